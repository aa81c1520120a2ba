#include "payments/Agents/PaysheetTr.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/Agents/AgentData.h"
#include "payments/PMCheckPrinting.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace Agents {

namespace {

QString Err(const char* Op, const char* Code)
{
    return ErrorMsg((QByteArrayLiteral("TPaysheetTrFrame.") + Op).constData(), Code);
}

} // namespace

TPaysheetTrFrame::TPaysheetTrFrame(const TPaysheetOptions& Options) : m_opt(Options)
{
    setObjectName(QStringLiteral("TPaysheetTrFrame"));
    m_holdKey = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("Контрагент:"), this));
    m_partnerBox = new QComboBox(this);
    m_partnerBox->setObjectName(QStringLiteral("cbPartner"));
    top->addWidget(m_partnerBox);
    top->addWidget(new QLabel(QStringLiteral("Представитель:"), this));
    m_grid = new QTableWidget(0, 1, this);
    m_grid->setObjectName(QStringLiteral("grAgents"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Ф.И.О.")});
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    top->addWidget(m_grid, 1);
    m_conclusion = new QLabel(this);
    m_conclusion->setObjectName(QStringLiteral("ConclusionTxt"));
    top->addWidget(m_conclusion);
    connect(m_partnerBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (!m_selecting) partnerChanged();
    });
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int Row, int, int, int) {
        if (!m_selecting) agentChanged(Row);
    });
}

TPaysheetTrFrame::~TPaysheetTrFrame()
{
    if (m_ident) m_ident->SetCallBack(nullptr);
    if (m_held) {
        try {
            DropHold(CommonDM->Database, m_holdKey);
        } catch (...) {
        }
    }
}

QString TPaysheetTrFrame::Conclusion() const
{
    return m_conclusion->text();
}

void TPaysheetTrFrame::show(const QString& Text)
{
    m_conclusion->setText(Text);
}

bool TPaysheetTrFrame::event(QEvent* E)
{
    if (E->type() == QEvent::ParentChange) {
        if (parentWidget()) attach();
        else {
            if (m_ident) m_ident->SetCallBack(nullptr);
            closeLists();
        }
    }
    return QFrame::event(E);
}

void TPaysheetTrFrame::attach()
{
    try {
        if (m_opt.AgentType != akPaySheet) {
            m_partnerBox->setEnabled(false);
            m_grid->setEnabled(false);
        }
        if (DeviceIDSet(m_opt.Identifier)) {
            m_ident = std::dynamic_pointer_cast<IUniversalIdentifier>(DeviceByID(m_opt.Identifier));
            if (m_ident) {
                m_ident->Disconnect();
                QPointer<TPaysheetTrFrame> self(this);
                m_ident->SetCallBack([self](std::shared_ptr<IDevice> Device) {
                    auto id = std::dynamic_pointer_cast<IUniversalIdentifier>(Device);
                    if (self && id) self->CardPresented(id->GetIdentifier());
                });
            }
            if (!m_ident || m_ident->Init() != 0) show(QStringLiteral("Устр. идентификации недоступно"));
        }
        openLists();
        if (m_opt.AgentType != akPaySheet) SelectAgent(0);
    } catch (...) {
        ShowError(Err("SetParent", "61C2A0F8"));
    }
}

void TPaysheetTrFrame::openLists()
{
    if (!m_tr) m_tr = new Transaction(CommonDM->Database, TransactionParams::readCommittedRead(), this);
    m_selecting = true;
    m_partnerBox->clear();
    Query q(m_tr, QStringLiteral(R"(SELECT "PartnerID", "Name" FROM "dcPartners" WHERE "PartnerID" <> 0 ORDER BY "Name")"));
    q.execute();
    while (q.next()) m_partnerBox->addItem(q.value(1).toString(), q.value(0).toInt());
    q.close();
    m_partnerBox->setCurrentIndex(m_opt.Partner > 0 ? m_partnerBox->findData(m_opt.Partner) : -1);
    if (m_opt.AgentType == akPaySheet && m_opt.Partner > 0) m_partnerBox->setEnabled(false);
    m_selecting = false;
    partnerChanged();
}

void TPaysheetTrFrame::closeLists()
{
    m_agents.clear();
    m_grid->setRowCount(0);
    if (m_tr && m_tr->inTransaction()) m_tr->commit();
}

void TPaysheetTrFrame::partnerChanged()
{
    try {
        m_selecting = true;
        Query q(m_tr, QStringLiteral(R"(SELECT "AgentID" FROM "dcAgents" WHERE
            (("PartnerID" = :p OR :up <> 1) AND "AgentTypeID" = :t) OR ("AgentID" = 0 AND :t <> 0) ORDER BY "Name")"));
        q.setParam(QStringLiteral("p"), m_partnerBox->currentData().toInt());
        q.setParam(QStringLiteral("up"), m_opt.AgentType == akPaySheet ? 1 : 0);
        q.setParam(QStringLiteral("t"), m_opt.AgentType);
        q.execute();
        QVector<int> ids;
        while (q.next()) ids << q.value(0).toInt();
        q.close();
        TAgentData data(m_tr);
        m_agents.clear();
        for (int id : ids)
            if (auto a = data.AgentByID(id)) m_agents << *a;
        m_grid->setRowCount(int(m_agents.size()));
        for (int i = 0; i < m_agents.size(); ++i) m_grid->setItem(i, 0, new QTableWidgetItem(m_agents.at(i).Name));
        m_selecting = false;
        if (!m_agents.isEmpty()) agentChanged(0);
    } catch (...) {
        m_selecting = false;
        ShowError(Err("PartnerScroll", "1E7C55B0"));
    }
}

bool TPaysheetTrFrame::SelectAgent(int AgentID)
{
    for (int i = 0; i < m_agents.size(); ++i)
        if (m_agents.at(i).AgentID == AgentID) {
            m_selecting = true;
            m_grid->setCurrentCell(i, 0);
            m_selecting = false;
            agentChanged(i);
            return true;
        }
    return false;
}

void TPaysheetTrFrame::agentChanged(int Row)
{
    try {
        if (Row < 0 || Row >= m_agents.size()) return;
        TAgentData data(m_tr);
        // The row as it stands now: the agents page may have changed it since the list was read.
        if (const auto fresh = data.AgentByID(m_agents.at(Row).AgentID)) m_agents[Row] = *fresh;
        m_agent = m_agents.at(Row);
        const auto partner = data.Partner(m_agent.PartnerID);
        m_partner = partner ? *partner : TPartnerRecord();
        // No exception row binds a shop sale.
        m_params = EffectiveParams(m_agent, m_partner, TExceptionRecord());
        show(QStringLiteral("Для перерасчета - нажмите Ctrl"));
        if (m_agent.AgentID != 0) primary();
    } catch (...) {
        ShowError(Err("AgentSetAfterScroll", "7B0E93C2"));
    }
}

void TPaysheetTrFrame::CardPresented(const QString& Code)
{
    try {
        std::optional<TAgentRecord> a;
        if (m_tr) a = TAgentData(m_tr).AgentByCode(Code, false);
        if (a && a->AgentTypeID == m_opt.AgentType && SelectAgent(a->AgentID)) return;
        SelectAgent(0);
        show(QStringLiteral("Карта не найдена"));
    } catch (...) {
        ShowError(Err("IdentifierEvent", "08D6F2A1"));
    }
}

bool TPaysheetTrFrame::primary()
{
    if (!m_agent.Enable) show(QStringLiteral("Представитель заблокирован."));
    else if (ExpiredForPayment(m_agent, lovir::Clock::now())) show(QStringLiteral("Окончен срок действия"));
    else return true;
    return false;
}

Currency TPaysheetTrFrame::agentRealiz()
{
    const QDateTime now = lovir::Clock::now();
    return TAgentData(m_tr).Realization(m_agent.AgentID, RollingPeriodStart(now, m_params.Limit.LimitPeriod), now, 0);
}

std::shared_ptr<IRegistrator> TPaysheetTrFrame::registrar()
{
    return DeviceIDSet(m_opt.Registrator) ? std::dynamic_pointer_cast<IRegistrator>(DeviceByID(m_opt.Registrator)) : nullptr;
}

bool TPaysheetTrFrame::fullVerification(const TTrOrderRec& Sale)
{
    if (!primary()) return false;
    if (DeviceIDSet(m_opt.Registrator)) {
        const auto fr = registrar();
        if (!fr || fr->Init() != 0) {
            show(QStringLiteral("Фискал. регистратор недоступен"));
            return false;
        }
    }
    TAgentData data(m_tr);
    const bool balanceBinds = m_opt.AgentType != akDiscountCard && !Sale.IsReturn;
    QString msg;
    const TMoneyTest t = BalanceAndLimitTest(Sale.Amount, balanceBinds, m_partner.SaleDebt, -data.DebtSum(m_agent.PartnerID),
                                             m_params.Limit.LimitAction, m_params.Limit.Limit, agentRealiz(), msg);
    if (t == mtFail) {
        show(msg);
        return false;
    }
    if (t == mtAsk) {
        show(msg);
        if (EventLog && EventLog->ToLog(92, msg + QStringLiteral("\r") + QStringLiteral("Разрешить выполнение заказа?  ")))
            return false;
    }
    return true;
}

void TPaysheetTrFrame::reprice(TTrOrderRec& Sale)
{
    TShopContext c;
    c.Discount = m_params.Discount;
    if (m_tr && m_agent.AgentID != 0 && c.Discount.Type != 0 && c.Discount.CachePeriod != 0) {
        const QDateTime now = lovir::Clock::now();
        c.Spent = TAgentData(m_tr).Realization(m_agent.AgentID, RollingPeriodStart(now, c.Discount.CachePeriod), now, 0);
    }
    CalculateSale(Sale, c);
}

bool TPaysheetTrFrame::ConfirmChoisePM(TTrOrderRec& Order, bool HasFrame)
{
    try {
        m_work = Order;
        m_work.Payment.reset();
        for (int i = 0; i < m_agents.size(); ++i)
            if (m_agents.at(i).AgentID == m_agent.AgentID) agentChanged(i);
        show(QStringLiteral("Для перерасчета - нажмите Ctrl"));
        bool ok = true;
        if (!HasFrame) {
            reprice(m_work);
            ok = fullVerification(m_work);
        }
        if (m_panel) m_panel->SetAmount(m_work.Amount);
        const QString bag = Order.ExtData;
        const std::shared_ptr<ITrPayment> payment = Order.Payment;
        Order = m_work;
        Order.ExtData = bag;
        Order.Payment = payment;
        return ok;
    } catch (...) {
        ShowError(Err("ConfirmChoisePM", "3F5A7D20"));
    }
    return false;
}

void TPaysheetTrFrame::ConclusionTxtClick()
{
    TTrOrderRec copy = m_work;
    ConfirmChoisePM(copy, false);
    if (!copy.Items.isEmpty()) TableauDisplayTr(copy, false);
}

bool TPaysheetTrFrame::PayKeyDown(int& Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_Control) {
        ConclusionTxtClick();
        return true;
    }
    return false;
}

bool TPaysheetTrFrame::takeHold(const TTrOrderRec& Sale)
{
    if (m_opt.AgentType == akDiscountCard || m_agent.AgentID <= 0 || Sale.IsReturn) return true;
    THoldRequest r;
    r.Key = m_holdKey;
    r.AgentID = m_agent.AgentID;
    r.PartnerID = m_agent.PartnerID;
    r.AgentType = m_opt.AgentType;
    r.Amount = Sale.Amount;
    r.Limit = m_params.Limit;
    r.PeriodStart = RollingPeriodStart(lovir::Clock::now(), m_params.Limit.LimitPeriod);
    r.SaleDebt = m_partner.SaleDebt;
    QString msg;
    if (!TakeHold(CommonDM->Database, r, msg)) {
        lovir::ShowMessage(msg, QStringLiteral("Внимание"), lovir::MsgIcon::Warning, lovir::Ok);
        return false;
    }
    m_held = true;
    return true;
}

bool TPaysheetTrFrame::OrderEvent(quint8 Stage, quint8 Event, TTrOrderRec& Order)
{
    try {
        const QString bag = Order.ExtData;
        const std::shared_ptr<ITrPayment> payment = Order.Payment;
        m_work = Order;
        m_work.Payment.reset();
        bool ok = true;
        if (Event == evTrChoise || Event == evTrItems) {
            reprice(m_work);
            if (m_panel) m_panel->SetAmount(m_work.Amount);
            TableauDisplayTr(m_work, true);
        } else if (Event == evTrPayment && Stage == 0) {
            reprice(m_work);
            if (m_opt.PayCategory != 0 && m_work.Received != m_work.Amount) m_work.Received = m_work.Amount;
            if (!takeHold(m_work)) return false;
            TableauDisplayTr(m_work, false);
            if (m_opt.IsFixSection)
                for (TBillItem& i : m_work.Items) i.FRDepartment = m_opt.FixSection;
            TTrOrderRec printed = m_work;
            if (m_opt.AmountType == 1) {
                printed.Amount = printed.Received = Currency();
                for (TBillItem& i : printed.Items) i.Price = i.Amount = Currency();
            }
            if (DeviceIDSet(m_opt.Registrator)) {
                ok = PrintTrCheck(printed, m_opt.Registrator, m_opt.OptionalCheckString, m_params.Discount.Value,
                                  m_opt.IsPrintDiscount, m_opt.PayCategory, m_params.Discount.Type - 1);
                if (!ok) {
                    DropHold(CommonDM->Database, m_holdKey);
                    m_held = false;
                }
            }
            if (ok && (m_opt.PrintQuittanceMethod == 1 || m_opt.PrintQuittanceMethod == 2) && !m_work.IsReturn)
                printQuittance(m_work);
        }
        Order = m_work;
        Order.ExtData = bag;
        Order.Payment = payment;
        return ok;
    } catch (...) {
        ShowError(Err("OrderEvent", "4A9C06E3"));
    }
    return false;
}

void TPaysheetTrFrame::printQuittance(const TTrOrderRec& Sale)
{
    const auto fr = registrar();
    if (!fr || Sale.Amount == Currency()) return;
    int rc = fr->PrintDocumentTitle(QStringLiteral("КВИТАНЦИЯ"), 0);
    if (rc == 0) lovir::Clock::wait(700);
    const QStringList lines = ShopQuittanceLines(m_partner.Name, m_agent.Name, Sale.Amount);
    for (int i = 0; i < lines.size() && rc == 0; ++i) rc = fr->PrintString(lines.at(i), i == 3 ? 1 : 0);
    if (rc == 0) rc = fr->CutCheck(-1);
    if (rc != 0 && EventLog) EventLog->ToLog(90, QStringLiteral("Возникли проблемы при печати квитанции."));
}

bool TPaysheetTrFrame::Registration(int DocID, TTrOrderRec& Order)
{
    try {
        const Currency amount = Order.IsReturn ? -Order.Amount : Order.Amount;
        const QVariantMap params = {{QStringLiteral("DocID"), DocID},
                                    {QStringLiteral("AgentID"), m_agent.AgentID},
                                    {QStringLiteral("IsCash"), m_opt.AgentType == akDiscountCard ? 1 : 0},
                                    {QStringLiteral("DocTypeID"), 5},
                                    {QStringLiteral("PartnerID"), m_agent.PartnerID},
                                    {QStringLiteral("FuelID"), 0},
                                    {QStringLiteral("Amount"), QVariant::fromValue(amount)},
                                    {QStringLiteral("CashID"), 1},
                                    {QStringLiteral("DocDateTime"), lovir::Clock::now()}};
        const int agent = m_agent.AgentID;
        RegisterWithHold(CommonDM->Database, m_holdKey, m_agent.AgentID, m_agent.PartnerID, params,
                         [agent, DocID](Transaction& Tr) {
                             Query::scalar(&Tr,
                                           QStringLiteral(R"(UPDATE "trFastTradeH" SET "AgentID" = :a WHERE "FastTradeHID" = :d)"),
                                           {{QStringLiteral("a"), agent}, {QStringLiteral("d"), DocID}});
                         });
        m_held = false;
        return true;
    } catch (...) {
        ShowError(Err("Registration", "2C8E41D7"));
    }
    return false;
}

} // namespace Agents
