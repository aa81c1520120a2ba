/*
 * Runs a fuel order paid by an agent's paysheet or card, from the choice of the agent to the
 * booked sale. The chosen agent and its cached sums go through context into the rules that verify
 * and price the order, and ConfirmChoisePM hands the priced order back. OrderEvent then drives the
 * rest: hold, receipt and card history before the delivery, repricing and receipts after it,
 * quittance and waybill after the booking. m_work is the order as sold, against which the poured
 * order is compared. For an order finished at a later start, takeStoredOrder restores the agent
 * and the discount from the order's own data.
 */
#include "payments/Agents/PaysheetPM.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/OrderBagUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/Agents/AgentData.h"
#include "payments/FuelPayment.h"
#include "payments/PMCheckPrinting.h"
#include "payments/PMOrderSteps.h"
#include "payments/PMUtilsUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "core/GlobalUnit.h"
#include "platform/report/DbReportDataSet.h"
#include "platform/report/Report.h"
#include "platform/report/ReportError.h"
#include "platform/report/ReportPreview.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Agents {

namespace {

QString PaysheetPMErr(const char* Op, const char* Code)
{
    return ErrorMsg((QByteArrayLiteral("TPaysheetFrame.") + Op).constData(), Code);
}

// The texts of the [Strings] section, read from one opening of the file.
void ReadPaysheetStrings(QString& VolumeUnit, QString& FullTankText)
{
    // The defaults are set before the file is opened, since a failure there is swallowed: the
    // caller then gets these texts, or the ones read up to that point.
    VolumeUnit = QStringLiteral("лит.");
    FullTankText = QStringLiteral("Полн.бак");
    try {
        const lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
        VolumeUnit = ini.readString(QStringLiteral("Strings"), QStringLiteral("VolumeString"), VolumeUnit);
        FullTankText = ini.readString(QStringLiteral("Strings"), QStringLiteral("FullTankString"), FullTankText);
    } catch (...) {
    }
}

// The wait cursor: paint events run, input waits.
class TWaitCursor {
public:
    TWaitCursor()
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// What a booking finished at the next start needs, kept in the order's bag and so in its row
// before the hold or any receipt: the agent, its partner and the key of the hold.
const QString RecoverySection = QStringLiteral("{C3A81F5E-6D2B-4E97-8B04-91F6A2D5C7E8}");

struct TKeptAgent {
    int AgentID = 0, PartnerID = 0;
    QString HoldKey;
};

void KeepAgent(TOrderRec& O, const TKeptAgent& A)
{
    // The bag is both the source and the target of SetXMLParams, so the source is a copy that the
    // writing cannot change.
    const QString bag = O.ExtData2;
    SetXMLParams(bag, RecoverySection,
                 {{QStringLiteral("AgentID"), QString::number(A.AgentID)},
                  {QStringLiteral("PartnerID"), QString::number(A.PartnerID)},
                  {QStringLiteral("HoldKey"), A.HoldKey}},
                 O.ExtData2);
}

TKeptAgent KeptAgent(const TOrderRec& O)
{
    const QStringList v = GetXMLParams(
        O.ExtData2, RecoverySection, {QStringLiteral("AgentID"), QStringLiteral("PartnerID"), QStringLiteral("HoldKey")});
    TKeptAgent a;
    // A number that is absent or unreadable becomes 0, and the callers take an agent number of 0
    // or less as no agent kept.
    a.AgentID = v.at(0).toInt();
    a.PartnerID = v.at(1).toInt();
    a.HoldKey = v.at(2);
    return a;
}

// A per-hose frame also answers the dispenser's authorisation question.
class TPaysheetAuthFrame : public TPaysheetFrame, public IPaymentAuthorization {
public:
    using TPaysheetFrame::TPaysheetFrame;
    TStopPumpEvent SetOnStopPump(TStopPumpEvent Handler) override
    {
        TStopPumpEvent old = m_stop;
        m_stop = std::move(Handler);
        return old;
    }
    bool IsAuthorized() override { return m_authorized; }

protected:
    bool perHose() const override { return true; }
    void carIdentifierEvent(const QString& Tag) override
    {
        const QString line = QStringLiteral("Колонка %1. Вид топлива %2. Рукав %3. Предъявлен идентификатор <%4>. ")
                                 .arg(m_work.PumpNum)
                                 .arg(m_work.FuelName)
                                 .arg(m_work.HoseNum)
                                 .arg(Tag);
        // The tag at the car must equal the card code the agent was chosen by. The permission is
        // withdrawn before the stop handler runs, so a handler that asks IsAuthorized already gets
        // the refusal. A later matching tag gives the permission back.
        if (Tag != m_cardCode) {
            m_authorized = false;
            if (m_stop) m_stop();
            if (EventLog)
                EventLog->ToLog(125, line + QStringLiteral("Ожидается <%1>. Отпуск топлива запрещен.").arg(m_cardCode));
        } else {
            m_authorized = true;
            if (EventLog) EventLog->ToLog(124, line + QStringLiteral("Отпуск топлива разрешен."));
        }
    }

private:
    TStopPumpEvent m_stop;
};

} // namespace

std::shared_ptr<IPayment> MakePaysheetPayment(const TPaysheetOptions& Options)
{
    const std::shared_ptr<IDevice> d = DeviceIDSet(Options.Identifier) ? DeviceByID(Options.Identifier) : nullptr;
    // The device decides the class: one that provides an identifier per hose needs the frame that
    // can authorise the dispenser, and any other device, or none, gets the plain frame.
    if (std::dynamic_pointer_cast<IHoseIdentifierProvider>(d)) return std::make_shared<TPaysheetAuthFrame>(Options);
    return std::make_shared<TPaysheetFrame>(Options);
}

TPaysheetFrame::TPaysheetFrame(const TPaysheetOptions& Options)
    : TPaysheetChooser(Options, QStringLiteral("TPaysheetFrame"), true)
{
    InitOrderRec(m_work);
    InitOrderRec(m_confirmed);
    ReadPaysheetStrings(m_volumeUnit, m_fullTankText);

    auto* panel = new QGridLayout;
    // A pair fills two grid columns, caption then value: Col 0 uses columns 0 and 1, Col 1 uses
    // columns 2 and 3. The object name goes to the value label.
    const auto pair = [&](int Row, int Col, const QString& Caption, const char* Name) {
        panel->addWidget(new QLabel(Caption, this), Row, Col * 2);
        auto* v = new QLabel(this);
        v->setObjectName(QLatin1String(Name));
        panel->addWidget(v, Row, Col * 2 + 1);
        return v;
    };
    m_lbPassword = pair(0, 0, QStringLiteral("Пароль:"), "lbPassword");
    m_lbEnd = pair(0, 1, QStringLiteral("Оконч.:"), "lbEnd");
    m_lbLimit = pair(1, 0, QStringLiteral("Лимит.:"), "lbLimit");
    m_lbDiscount = pair(1, 1, QStringLiteral("Скидка:"), "lbDiscount");
    m_lbAction = pair(2, 0, QStringLiteral("Блок.:"), "lbAction");
    m_lbType = pair(2, 1, QStringLiteral("Тип:"), "lbType");
    m_lbPeriod = pair(3, 0, QStringLiteral("Период:"), "lbPeriod");
    m_lbThreshold = pair(3, 1, QStringLiteral("Порог:"), "lbThreshold");
    m_lbStatus = pair(4, 0, QStringLiteral("Статус.:"), "lbStatus");
    m_lbCachePeriod = pair(4, 1, QStringLiteral("Период:"), "lbCachePeriod");
    m_top->insertLayout(m_top->indexOf(m_conclusion), panel);
    // The conclusion (a refusal says why Enter does nothing) heads the frame, where it is seen
    // however little room the payment screen leaves the frame.
    m_top->removeWidget(m_conclusion);
    m_top->insertWidget(0, m_conclusion);
    m_conclusion->setWordWrap(true);
    m_conclusion->installEventFilter(this);
    m_partnerBox->installEventFilter(this);
}

TPaysheetFrame::~TPaysheetFrame()
{
    // The callback goes first, so that the device no longer calls into a frame being destroyed.
    // The hold is released next, and closing the lists ends the read transaction.
    unhookIdentifier(false);
    try {
        dropHold();
    } catch (...) {
    }
    closeLists();
}

bool TPaysheetFrame::event(QEvent* E)
{
    // Setting a parent is what starts the frame: each time it is put into a window, the identifier
    // is hooked and the lists are read anew.
    if (E->type() == QEvent::ParentChange) {
        if (parentWidget()) attach();
        // with no parent the frame is only taken off the screen
    }
    return QFrame::event(E);
}

bool TPaysheetFrame::eventFilter(QObject* Watched, QEvent* E)
{
    if (Watched == m_conclusion && E->type() == QEvent::MouseButtonRelease) {
        ConclusionTxtClick();
        return true;
    }
    // The partner choice never sees Ctrl: it recomputes the order instead.
    if (Watched == m_partnerBox && (E->type() == QEvent::KeyPress || E->type() == QEvent::KeyRelease)
        && static_cast<QKeyEvent*>(E)->key() == Qt::Key_Control)
        return true;
    return QFrame::eventFilter(Watched, E);
}

void TPaysheetFrame::attach()
{
    try {
        // With cards the agent comes from the identifier, so the operator can change neither the
        // partner nor the row by hand.
        if (m_opt.AgentType != akPaySheet) {
            m_partnerBox->setEnabled(false);
            m_grid->setEnabled(false);
        }
        hookIdentifier();
        m_partnerAmount.reset();
        m_agentRealiz.reset();
        m_discountSpent.reset();
        openLists();
        if (m_opt.AgentType == akPaySheet) {
            if (m_opt.Partner > 0) {
                m_partnerBox->setEnabled(false);
                m_grid->setFocus();
            } else {
                m_partnerBox->setFocus();
            }
        }
    } catch (...) {
        ShowError(PaysheetPMErr("SetParent", "3B5C0D11"));
    }
}



void TPaysheetFrame::hookIdentifier()
{
    if (!DeviceIDSet(m_opt.Identifier)) return;
    std::shared_ptr<IDevice> d = DeviceByID(m_opt.Identifier);
    // A provider gives an identifier for the hose of m_work, so the order has to reach m_work
    // before the frame gets its parent. A shared identifier is disconnected first and then
    // initialised again below for this frame.
    if (auto provider = std::dynamic_pointer_cast<IHoseIdentifierProvider>(d)) {
        m_ident = provider->HoseIdentifier(m_work.HoseNum);
    } else {
        m_ident = std::dynamic_pointer_cast<IUniversalIdentifier>(d);
        if (m_ident) m_ident->Disconnect();
    }
    if (!m_ident) {
        show(QStringLiteral("Устр. идентификации недоступно"));
        return;
    }
    // The callback may come when the frame no longer exists. The weak pointer is then null and the
    // call does nothing.
    QPointer<TPaysheetFrame> self(this);
    m_ident->SetCallBack([self](std::shared_ptr<IDevice> Device) {
        auto id = std::dynamic_pointer_cast<IUniversalIdentifier>(Device);
        if (self && id) self->identifierEvent(id->GetIdentifier());
    });
    if (m_ident->Init() != 0) show(QStringLiteral("Устр. идентификации недоступно"));
}

void TPaysheetFrame::unhookIdentifier(bool Disconnect)
{
    if (!m_ident) return;
    m_ident->SetCallBack(nullptr);
    if (Disconnect) m_ident->Disconnect();
}

// Partners come first, because fillPartners also opens the transaction used below. A partner fixed
// in the options is looked up by its key; if it is missing, the box is left with no choice and the
// message is shown. With no fixed partner, a paysheet starts at the default buyer. Card kinds
// without a fixed partner start with none.
void TPaysheetFrame::openLists()
{
    fillPartners();
    // The index is set with signals muted, so that the agents are loaded once, by openAgents, and
    // not a second time by the box's own signal.
    m_selecting = true;
    int p = m_opt.Partner > 0 ? m_partnerBox->findData(m_opt.Partner) : -1;
    if (m_opt.AgentType == akPaySheet && m_opt.Partner > 0 && p < 0)
        show(QStringLiteral("Контрагент, указанный в настройках вида оплаты, не найден"));
    if (p < 0 && m_opt.AgentType == akPaySheet && m_opt.Partner <= 0) {
        // The default buyer of new documents comes first.
        const QVariant def = Query::scalar(m_tr, QStringLiteral(R"(SELECT "IntegerValue" FROM "sysConsts" WHERE "ConstID" = 12)"));
        p = m_partnerBox->findData(def.toInt());
    }
    m_partnerBox->setCurrentIndex(p);
    m_selecting = false;
    openAgents();
}

void TPaysheetFrame::partnerChanged()
{
    try {
        loadAgents();
        if (!m_agents.isEmpty()) {
            // The cursor moved quietly: the agent is taken once, not again by the grid's signal.
            m_selecting = true;
            selectRow(0);
            m_selecting = false;
            agentChanged(0);
        } else {
            // A partner without agents leaves a blank, disabled agent with ID 0, so the agent of
            // the partner shown before cannot go on into the order.
            m_agent = TAgentRecord();
            m_agent.Enable = false;
            showAgent();
        }
    } catch (...) {
        ShowError(PaysheetPMErr("PartnerScroll", "0F7D42A9"));
    }
}

void TPaysheetFrame::agentChanged(int Row)
{
    try {
        // The cached sums belong to the former agent and are dropped before the new one is taken.
        // They are read again when a context with sums is asked for.
        m_partnerAmount.reset();
        m_agentRealiz.reset();
        m_discountSpent.reset();
        TAgentData data(m_tr);
        if (!takeAgent(Row, data)) return;
        if (m_opt.AgentType != akPaySheet) {
            // The partner box follows the card's owner. It is muted, because its signal would load
            // the agents again and move the cursor off the card just found.
            m_selecting = true;
            const int p = m_partnerBox->findData(m_agent.PartnerID);
            if (p >= 0) m_partnerBox->setCurrentIndex(p);
            m_selecting = false;
        }
        // The exception is looked up for agent and fuel together, so m_fuelID must be known by
        // now. ConfirmChoisePM sets it and then calls this method again for the same agent.
        m_params = EffectiveParams(m_agent, m_partner, data.Exception(m_agent.AgentID, m_fuelID));
        showAgent();
        // Agent 0 is the placeholder row and is not verified. For a real agent the context is
        // built without sums, so moving through the list does not start the debt and realization
        // queries.
        if (m_agent.AgentID != 0) {
            QString msg;
            const TFuelContext c = context(m_work, false);
            if (PreliminaryVerification(m_work, c, msg)) PrimaryVerification(m_work, c, lovir::Clock::now(), msg);
            show(msg);
        }
        refreshPanel(m_work);
    } catch (...) {
        m_selecting = false;
        ShowError(PaysheetPMErr("AgentSetAfterScroll", "6E21B0D4"));
    }
}

void TPaysheetFrame::showAgent()
{
    const auto& f = lovir::FormatSettings::current();
    m_lbPassword->setText(m_agent.Password);
    m_lbEnd->setText(m_agent.VerifyFinalAgentDate ? f.formatDate(m_agent.FinalAgentDate.date()) : QString());
    m_lbLimit->setText(f.formatGeneral(m_params.Limit.Limit) + f.currencyString);
    static const QStringList actions = {QStringLiteral("Нет"), QStringLiteral("Предупр."), QStringLiteral("Блок.")};
    // An action code outside the list gives an empty text instead of a failed index; the discount
    // type below is looked up in the same way.
    m_lbAction->setText(actions.value(m_params.Limit.LimitAction));
    m_lbPeriod->setText(QString::number(m_params.Limit.LimitPeriod) + QStringLiteral(" дн."));
    m_lbStatus->setText(m_agent.Enable ? QStringLiteral("Актив.") : QStringLiteral("Блок."));
    m_lbDiscount->setText(f.formatGeneral(m_params.Discount.Value));
    const QStringList types = {QStringLiteral("Нет"), QStringLiteral("%"), f.currencyString + QLatin1Char('/') + m_volumeUnit,
                               QStringLiteral("цена")};
    m_lbType->setText(types.value(m_params.Discount.Type));
    m_lbThreshold->setText(f.formatGeneral(m_params.Discount.Threshold) + f.currencyString);
    m_lbCachePeriod->setText(QString::number(m_params.Discount.CachePeriod) + QStringLiteral(" дн."));
}

void TPaysheetFrame::identifierEvent(const QString& Code)
{
    try {
        if (EventLog) EventLog->ToLog(120, QStringLiteral("Предъявленна карта: ") + Code);
        TAgentData data(m_tr);
        std::optional<TAgentRecord> a;
        // A code that no card can have, or a card shown before the read transaction exists, skips
        // the query and counts as not found.
        if (!LookupCode(Code).isEmpty() && m_tr) a = data.AgentByCode(Code, false);
        // The card must be of this payment's kind and also stand in the loaded list. SelectAgent
        // runs the whole agentChanged, so the agent's conclusion is already shown when the code is
        // remembered for the later check at the hose.
        if (a && a->AgentTypeID == m_opt.AgentType && SelectAgent(a->AgentID)) {
            m_cardCode = Code;
            m_authorized = true;
            return;
        }
        // An unknown card puts the cursor on the placeholder and withdraws the authorisation, so
        // the card accepted before it does not stay in force.
        SelectAgent(0);
        show(QStringLiteral("Карта не найдена"));
        m_cardCode.clear();
        m_authorized = false;
    } catch (...) {
        ShowError(PaysheetPMErr("IdentifierEvent", "1D9A3C70"));
    }
}

Currency TPaysheetFrame::partnerAmount()
{
    // The partner's debt is kept with its sign turned: a debt sum of 300 is stored as -300, the
    // form in which TFuelContext expects it. It is read once and kept until the agent changes.
    if (!m_partnerAmount) m_partnerAmount = -TAgentData(m_tr).DebtSum(m_agent.PartnerID);
    return *m_partnerAmount;
}

Currency TPaysheetFrame::agentRealiz()
{
    if (!m_agentRealiz) {
        const QDateTime now = lovir::Clock::now();
        // The window is counted in calendar days: with a period of 1 it starts at 00:00 today.
        // When the limit comes from an exception, only the exception's fuel is counted; 0 asks for
        // no such restriction.
        m_agentRealiz = TAgentData(m_tr).Realization(m_agent.AgentID,
                                                     CalendarPeriodStart(now.date(), m_params.Limit.LimitPeriod), now,
                                                     m_params.FromException ? m_fuelID : 0);
    }
    return *m_agentRealiz;
}

Currency TPaysheetFrame::discountSpent()
{
    const TDiscountParams& d = m_params.Discount;
    // Without a discount, or without an accumulation period, nothing has to be summed, so the
    // answer is zero with no query.
    if (d.Type == 0 || d.CachePeriod == 0) return Currency();
    if (!m_discountSpent) {
        const QDateTime now = lovir::Clock::now();
        m_discountSpent = TAgentData(m_tr).Realization(m_agent.AgentID, CalendarPeriodStart(now.date(), d.CachePeriod), now,
                                                       m_params.FromException ? m_fuelID : 0);
    }
    return *m_discountSpent;
}

bool TPaysheetFrame::discountPasses(const TOrderRec& O) const
{
    const TDiscountParams& d = m_params.Discount;
    const Currency spent = d.Type != 0 && d.CachePeriod != 0 ? m_discountSpent.value_or(Currency()) : Currency();
    Currency amount = O.Amount;
    // The threshold is tested against the undiscounted sum. An order by volume of 20 at a base
    // price of 50.00 counts as 1000.00, even if its Amount already carries a discount. Orders of
    // another type are tested by their own Amount.
    if (O.OrderType == otByVolume && HasOrderField(O.Filled, ofVolume)) amount = RoundByType(O.RoundMode, m_basePrice * O.Volume);
    return DiscountApplies(spent, amount, d.Threshold);
}

bool TPaysheetFrame::sumsRead() const
{
    // The common condition for reading the sums and for using them: a transaction and a real
    // agent. A sum that is not in its cache at that moment counts as zero in contextOf.
    return m_tr && m_agent.AgentID != 0;
}

// The sums are read once for the agent chosen; the order's price is worked out from them.
void TPaysheetFrame::readSums()
{
    if (!sumsRead()) return;
    partnerAmount();
    agentRealiz();
    discountSpent();
}

TFuelContext TPaysheetFrame::context(const TOrderRec& O, bool Sums)
{
    // The sums are read here, because contextOf is const and works from the caches alone. Priced
    // calls contextOf directly and so starts no query for the sums.
    if (Sums) readSums();
    return contextOf(O, Sums);
}

TFuelContext TPaysheetFrame::contextOf(const TOrderRec& O, bool Sums) const
{
    TFuelContext c;
    c.AgentType = m_opt.AgentType;
    c.FullTankType = m_opt.FullTankType;
    c.AmountType = m_opt.AmountType;
    c.PayCategory = m_opt.PayCategory;
    c.Agent = m_agent;
    c.Params = m_params;
    c.SaleDebt = m_partner.SaleDebt;
    c.BasePrice = m_basePrice;
    c.FullTankText = m_fullTankText;
    // Otherwise the three fields keep their defaults, zero sums and no discount passed, so a
    // context without sums suits the checks made before pricing and not the pricing itself.
    if (Sums && sumsRead()) {
        c.PartnerAmount = m_partnerAmount.value_or(Currency());
        c.AgentRealiz = m_agentRealiz.value_or(Currency());
        c.DiscountPasses = discountPasses(O);
    }
    return c;
}

bool TPaysheetFrame::fullVerification(const TOrderRec& O)
{
    // The tests run from the agent's own rules to the registrar and then to the money, and the
    // first refusal ends them with its text on the conclusion line. Without a registrar in the
    // options that step is skipped; one that is set but missing or not initialised refuses the
    // order.
    const TFuelContext c = context(O);
    QString msg;
    if (!PrimaryVerification(O, c, lovir::Clock::now(), msg)) {
        show(msg);
        return false;
    }
    if (DeviceIDSet(m_opt.Registrator)) {
        const std::shared_ptr<IRegistrator> fr = registrar();
        if (!fr || fr->Init() != 0) {
            show(QStringLiteral("Фискал. регистратор недоступен"));
            return false;
        }
    }
    // The partner's balance does not bind discount cards. For the other kinds both the balance and
    // the agent's limit are tested.
    const TMoneyTest t = BalanceAndLimitTest(O.Amount, m_opt.AgentType != akDiscountCard, c.SaleDebt, c.PartnerAmount,
                                             m_params.Limit.LimitAction, m_params.Limit.Limit, c.AgentRealiz, msg);
    if (t == mtFail) {
        show(msg);
        return false;
    }
    if (t == mtAsk) {
        show(msg);
        // A non-zero answer to the question refuses the order; zero lets it go on to the hold,
        // which can still refuse.
        if (EventLog && EventLog->ToLog(92, msg + QStringLiteral("\r") + QStringLiteral("Разрешить выполнение заказа?  ")))
            return false;
    }
    return true;
}

bool TPaysheetFrame::ConfirmChoisePM(TOrderRec& Order, bool HasFrame)
{
    try {
        // The frame keeps its own Payment through the assignment. The caller's order holds this
        // very object, and storing that pointer here would be a shared-pointer cycle that keeps
        // the frame alive for ever.
        const std::shared_ptr<IPayment> own = m_work.Payment;
        m_work = Order;
        m_work.Payment = own;
        // The price that comes in is the one before any discount. Pricing works on a copy, so
        // m_work and m_basePrice keep it as the starting point for the next confirmation.
        m_basePrice = Order.Price;
        // Read where the agent's rows are read, not in a transaction apiece.
        m_fuelID = GetFuelID(Order.FuelName, m_tr);
        m_section = m_opt.IsFixSection ? m_opt.FixSection : GetFuelSection(Order.FuelName, m_tr);
        m_receiptInstant = m_opt.PrintCheckInstant;
        m_quittanceInstant = m_opt.PrintQuittanceMethod;
        TOrderRec copy = m_work;
        QString msg;
        bool ok = PreliminaryVerification(copy, context(copy, false), msg);
        show(msg);
        // With HasFrame set, or after a refused preliminary check, nothing is priced or held and
        // the caller's order is not touched; the method only shows the verdict and returns it.
        if (!HasFrame && ok) {
            // The agent is taken again now that the fuel is known, since an exception for this
            // fuel may replace its limit and discount. This also empties the cached sums, so the
            // verification below works with newly read ones.
            for (int i = 0; i < m_agents.size(); ++i)
                if (m_agents.at(i).AgentID == m_agent.AgentID) agentChanged(i);
            TCalcEffects fx;
            try {
                if (!CalculateOrder(copy, context(copy), fx)) ShowError(PaysheetPMErr("CalculateOrder", "4C0A9E17"));
            } catch (const EPMArithmetic& e) {
                show(QString::fromStdString(e.what()));
                refreshPanel(copy);
                return false;
            }
            // With a full tank the final sum is known only after the delivery. The receipt moves
            // there, a quittance that is switched on moves there too, and the card history waits
            // for the booking.
            if (fx.FullTank) {
                m_receiptInstant = 1;
                if (m_quittanceInstant != 0) m_quittanceInstant = 2;
                m_historyDeferred = true;
            }
            ok = fullVerification(copy);
            if (ok) {
                m_confirmed = copy;
                m_confirmed.Payment.reset();
                m_confirmedSet = true;
                const std::shared_ptr<IPayment> payment = Order.Payment;
                // The caller's order changes only after every check has passed, and it keeps its
                // own Payment. The agent is written into the bag last, because the assignment
                // replaces the bag as well.
                Order = copy;
                Order.Payment = payment;
                KeepAgent(Order, {m_agent.AgentID, m_agent.PartnerID, m_holdKey});
            }
        }
        refreshPanel(copy);
        return ok;
    } catch (...) {
        ShowError(PaysheetPMErr("ConfirmChoisePM", "72D4E0B5"));
    }
    return false;
}

void TPaysheetFrame::ConclusionTxtClick()
{
    // The whole confirmation runs on a throwaway copy, so the operator sees the new verdict and
    // the priced order while m_work keeps its undiscounted price. A second press therefore does
    // not discount the price twice.
    TOrderRec copy = m_work;
    ConfirmChoisePM(copy, false);
}

void TPaysheetFrame::refreshPanel(const TOrderRec& O)
{
    FuelPayment::ShowOnPanel(m_panel, O, O.ExtData);
}

bool TPaysheetFrame::PayKeyDown(int& Key, Qt::KeyboardModifiers)
{
    const bool partnerFocus = m_partnerBox->hasFocus();
    // A key handled here is reported as used. Enter in the partner box moves on to the agents,
    // while Enter in the grid falls through and is left to the caller. Escape goes back to the
    // partners only where the partner may be changed.
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && partnerFocus) {
        m_partnerBox->hidePopup();
        m_grid->setFocus();
        return true;
    }
    if (Key == Qt::Key_Down && partnerFocus) {
        m_partnerBox->showPopup();
        return true;
    }
    if (Key == Qt::Key_Escape && m_grid->hasFocus() && m_partnerBox->isEnabled()) {
        m_partnerBox->setFocus();
        m_partnerBox->showPopup();
        return true;
    }
    if (Key == Qt::Key_Control) {
        ConclusionTxtClick();
        return true;
    }
    return false;
}

bool TPaysheetFrame::takeHold(const TOrderRec& O)
{
    // Discount cards and orders without a real agent need no hold, and that counts as success. For
    // the others the period and the fuel are chosen as in agentRealiz, so the hold covers the same
    // window as the limit test.
    if (m_opt.AgentType == akDiscountCard || m_agent.AgentID <= 0) return true;
    return holdAmount(O.Amount, m_params.FromException ? m_fuelID : 0,
                      CalendarPeriodStart(lovir::Clock::today(), m_params.Limit.LimitPeriod));
}

bool TPaysheetFrame::OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order)
{
    try {
        // Saved before m_work is overwritten, because the events below copy the order in and then
        // put the frame's own pointer back, for the same reason as in ConfirmChoisePM.
        const std::shared_ptr<IPayment> own = m_work.Payment;
        switch (Event) {
        case evChoisePaymentMode:
            m_work = Order;
            m_work.Payment = own;
            if (Stage == 0) refreshPanel(m_work);
            return true;
        case evFormConfirm:
            if (m_ident) {
                // A per-hose identifier stays connected and from now on checks the tag at the car
                // instead of choosing an agent. A shared one is disconnected, so that it is free
                // for the next order.
                if (perHose()) {
                    QPointer<TPaysheetFrame> self(this);
                    m_ident->SetCallBack([self](std::shared_ptr<IDevice> Device) {
                        auto id = std::dynamic_pointer_cast<IUniversalIdentifier>(Device);
                        if (self && id) self->carIdentifierEvent(id->GetIdentifier());
                    });
                } else {
                    unhookIdentifier(true);
                }
            }
            closeLists();
            return true;
        case evFormCancel:
            if (m_ident) unhookIdentifier(!perHose());
            closeLists();
            dropHold();
            return true;
        case evComposeOrder:
            if (Stage == 1) TableauDisplay(Order);
            return true;
        case evPumping:
            if (Stage == 0) {
                // From here m_work is the order as sold. The steps after the delivery compare the
                // poured volume and amount with it to decide what to return, print again or
                // rewrite.
                m_work = Order;
                m_work.Payment = own;
                m_historyTaken = false;
                m_afterPrinted = false;
                // The hold comes before any paper: if the limit or the credit no longer covers the
                // amount, the order stops with nothing printed and nothing written to the card.
                if (!takeHold(Order)) return false;
                bool ok = true;
                if (m_receiptInstant == 0) {
                    // The discount is noted before the receipt is printed, so that takeStoredOrder
                    // can show the same discount on a return receipt after a stop of the program.
                    RecordOrderFact(DiscountTypeKey, QString::number(m_params.Discount.Type));
                    RecordOrderFact(DiscountValueKey, BagCurrency(m_params.Discount.Value));
                    ok = printCheck(Order, 0);
                    m_receiptFailed = !ok;
                    m_receiptBefore = ok;
                    if (!ok) {
                        dropHold();
                        return false;
                    }
                } else if (m_opt.IsPrintPawnCheck && m_opt.AgentType == akDiscountCard) {
                    // With the receipt due only after the delivery, a discount card can have a
                    // pawn receipt now, if the options ask for one.
                    PrintPawnCheck(Order, m_opt.Registrator, m_opt.OptionalCheckString);
                }
                if (m_quittanceInstant == 1) printQuittance(Order);
                if (!m_historyDeferred) {
                    // If the card is not written, the delivery does not start and the hold is
                    // released. A success is remembered, so that an aborted order knows it must
                    // give the volume back on the card.
                    if (!writeCardHistory(false, Order)) {
                        dropHold();
                        return false;
                    }
                    m_historyTaken = true;
                }
                // A start after a crash books what was poured to the agent kept in the row and
                // returns the rest of the receipt.
                if (m_receiptBefore && !PMSteps::FullTank(Order)) FuelPayment::MarkSoldBefore(Order, Order.Amount, Order.Price);
                return ok;
            }
            // The car's tag matters only until the delivery ends; after that the order is priced
            // for what was poured.
            if (m_ident && perHose()) unhookIdentifier(false);
            afterDelivery(Order);
            return true;
        case evRegistration:
            if (Stage == 0) {
                // a delivery nobody registered, sold at the next start: charged what was poured
                if (!m_confirmedSet && m_agent.AgentID <= 0) {
                    takeStoredOrder(Order);
                    Order.Received = Order.Amount;
                    m_work = Order;
                    m_work.Payment.reset();   // the order holds this object: no cycle through it
                }
                TableauDisplay(Order);
                // once, though the dispenser may try the registration again
                if (!m_afterPrinted) {
                    receiptsAfter(Order);
                    // Set only when the receipt came out. After a failure the flag stays down and
                    // the registration is refused, so the next attempt prints the receipt again.
                    m_afterPrinted = !m_receiptFailed;
                }
                // The quittance is printed after the booking, so the order carries a mark that a
                // step is still due. Blank order data first gets the empty document that the mark
                // is written into.
                if (quittanceAfter(Order)) {
                    if (Order.ExtData.trimmed().isEmpty()) Order.ExtData = EmptyOrderData;
                    PutXMLParam(Order.ExtData, RegistrationSectionGUID, StepAfterBookingKey, QStringLiteral("1"));
                }
                return !m_receiptFailed;
            }
            afterRegistration(Order);
            return true;
        case evOrderAborted:
            // Each thing undone clears its own flag, and a failed step leaves its flag set. A
            // repeated event thus does only what is left, and the answer is true once neither a
            // receipt nor a card entry is outstanding.
            releaseHolds(Order);
            // The receipt printed for the whole order goes back as printed.
            if (m_receiptBefore && printCheck(m_work, 2)) m_receiptBefore = false;
            // The card was told the whole order was taken: it is given back, once.
            if (m_historyTaken) {
                TOrderRec none = m_work;
                none.Volume = none.Amount = Currency();
                if (writeCardHistory(true, none)) m_historyTaken = false;
            }
            return !m_receiptBefore && !m_historyTaken;
        default:
            return true;
        }
    } catch (...) {
        ShowError(PaysheetPMErr("OrderEvent", "2AF81C63"));
    }
    return false;
}

void TPaysheetFrame::releaseHolds(const TOrderRec& O)
{
    // This object's own hold goes first. A key kept in the order that equals this object's key is
    // not dropped a second time.
    dropHold();
    // An order cut short by a stop of the program is dropped at the next start by a fresh
    // object: the hold it took is the one kept with the order.
    if (const QString kept = KeptAgent(O).HoldKey; !kept.isEmpty() && kept != m_holdKey) DropHold(CommonDM->Database, kept);
}

// With 40 sold, nothing poured returns the whole receipt, 25 poured does so only when both return
// options are set, and 40 poured returns nothing.
bool TPaysheetFrame::ReturnsWhole(const TOrderRec& Sold, const TOrderRec& O)
{
    // nothing poured: the receipt goes back whole, as a dropped order's does live
    return O.Volume < Sold.Volume && (O.Volume <= Currency() || (m_opt.IsPrintReturnCheck && m_opt.IsPrintFullReturnCheck));
}

// A stored order booked at a start after a crash at less than its receipt sold.
bool TPaysheetFrame::ReturnToTape(const TOrderRec& Sold, const TOrderRec& O, Currency Amount)
{
    try {
        const bool whole = ReturnsWhole(Sold, O);
        // the kind that prints no return after a partial delivery live prints none here either
        if (!whole && !m_opt.IsPrintReturnCheck) return true;
        // The receipt prints the agent, the discount and the section, so they are restored first.
        // A whole return then repeats the sold order, and a partial one gives back just the amount
        // as a single unit.
        takeStoredOrder(O);
        if (whole) {
            TOrderRec sold = Sold;
            sold.Payment.reset();
            return printCheck(sold, 2);
        }
        // The unit's price is the money returned and not a fuel price, so discount lines worked
        // out from it would make no sense.
        m_discountLinesOff = true;
        return printCheck(FuelPayment::ReturnUnit(O, Amount), 2);
    } catch (...) {
        ShowError(PaysheetPMErr("ReturnToTape", "6B2E91D4"));
    }
    return false;
}

bool TPaysheetFrame::SellToTape(const TOrderRec& Sold, const TOrderRec& O)
{
    try {
        // Restoring the agent, its discount and the section first lets the new sale receipt carry
        // the same kind of lines as the one it replaces.
        takeStoredOrder(O);
        return printCheck(FuelPayment::SoldAgain(Sold, O), 0);
    } catch (...) {
        ShowError(PaysheetPMErr("SellToTape", "3C7A5E19"));
    }
    return false;
}

bool TPaysheetFrame::ReturnToCard(const TOrderRec&, Currency)
{
    return false;
}

bool TPaysheetFrame::DropStored(const TOrderRec& O)
{
    try {
        // Only the reserved money is given back here, by the key kept in the order. A failure
        // answers false, so the caller learns that the hold was not released.
        releaseHolds(O);
        return true;
    } catch (...) {
        ShowError(PaysheetPMErr("DropStored", "3F07C5A8"));
    }
    return false;
}

// The agent kept with the row, and the order as sold before the delivery: the quittance, the
// waybill and the card's history follow what was booked as after a live delivery.
void TPaysheetFrame::BookedStored(const TOrderRec& Sold, TOrderRec& Booked)
{
    try {
        // Restoring the agent does not load its partner, so that follows here, as the quittance
        // prints the partner's name. With no order confirmed in this object, the sold one becomes
        // m_work, and afterRegistration can tell whether the booked volume or amount differs.
        takeStoredOrder(Booked);
        if (m_partner.PartnerID <= 0 && m_agent.PartnerID > 0)
            if (const std::optional<TPartnerRecord> partner = TAgentData(readTr()).Partner(m_agent.PartnerID)) m_partner = *partner;
        if (!m_confirmedSet) {
            m_work = Sold;
            m_work.Payment.reset();
        }
        // the card's history is rewritten on the card the identifier holds, as after a live delivery
        if (!m_ident && DeviceIDSet(m_opt.Identifier))
            m_ident = std::dynamic_pointer_cast<IUniversalIdentifier>(DeviceByID(m_opt.Identifier));
        afterRegistration(Booked);
    } catch (...) {
        ShowError(PaysheetPMErr("BookedStored", "8E41C2B7"));
    }
}

void TPaysheetFrame::takeStoredOrder(const TOrderRec& O)
{
    // An agent already present is left alone, so several recovery steps may call this one after
    // another. An order with no agent kept changes nothing.
    if (m_agent.AgentID > 0) return;
    const int kept = KeptAgent(O).AgentID;
    if (kept <= 0) return;
    if (std::optional<TAgentRecord> a = TAgentData(readTr()).AgentByID(kept)) m_agent = *a;
    // the fuel's price the order was composed from, as at the choice: its receipts show the agent's discount from it
    m_basePrice = BagMoney(O.ExtData, RegistrationSectionGUID, ListPriceKey).value_or(O.Price);
    // and the discount its receipt before the delivery showed, for its return and its sale again
    const QStringList disc = GetXMLParams(O.ExtData, RegistrationSectionGUID, {DiscountTypeKey, DiscountValueKey});
    // The type is converted and tested in one condition. Stored facts "2" and a value restore
    // both; a text that is not a number sets the type to 0 and leaves the value as it was; an
    // empty type changes neither.
    if (bool ok = false; !disc.at(0).isEmpty() && (m_params.Discount.Type = disc.at(0).toInt(&ok), ok))
        m_params.Discount.Value = BagToCurrency(disc.at(1));
    m_fuelID = GetFuelID(O.FuelName, readTr());
    m_section = m_opt.IsFixSection ? m_opt.FixSection : GetFuelSection(O.FuelName, readTr());
    // No choice was made in this object, so the moments of printing come from the options, as
    // ConfirmChoisePM would take them before a full tank moves them.
    m_receiptInstant = m_opt.PrintCheckInstant;
    m_quittanceInstant = m_opt.PrintQuittanceMethod;
}

TOrderRec TPaysheetFrame::Priced(const TOrderRec&, const TOrderRec& Poured) const
{
    // An order poured exactly as sold keeps its price, so rounding cannot shift a sum that is
    // already on a receipt.
    if (Poured.Amount == m_work.Amount && Poured.Volume == m_work.Volume) return Poured;
    // Without the payment screen's plug-in nothing is shown again, and nothing priced again.
    if (!PluginManager || !std::dynamic_pointer_cast<ISelectPM>(PluginManager->PluginByID(SelectPMPluginID, true))) return Poured;
    try {
        TOrderRec O = Poured;
        // Pricing starts again from the undiscounted price and the poured volume. With a base
        // price of 50.00 and 12 poured, Amount starts at 600.00 and CalculateOrder applies the
        // discount to that. Starting from the discounted price would discount it twice.
        O.OrderType = otByVolume;
        O.Price = m_basePrice;
        O.Amount = RoundByType(O.RoundMode, m_basePrice * O.Volume);
        IncludeOrderField(O.Filled, ofVolume);
        TCalcEffects fx;
        CalculateOrder(O, contextOf(O, true), fx);
        return O;
    } catch (...) {
        // The step after the delivery prices it again and reports what failed.
        return Poured;
    }
}

// A delivery that ends short: the payment screen shows its price (the price rule's) again.
void TPaysheetFrame::afterDelivery(TOrderRec& O)
{
    // A delivery that matches the sale in both volume and amount needs no new price and no second
    // look at the payment screen.
    if (O.Amount == m_work.Amount && O.Volume == m_work.Volume) return;
    const std::shared_ptr<IPlugin> plugin = PluginManager ? PluginManager->PluginByID(SelectPMPluginID, true) : nullptr;
    auto select = std::dynamic_pointer_cast<ISelectPM>(plugin);
    if (!select) return;
    // Priced so already when the dispenser asked; an order handed over otherwise (a stored one at
    // a start, whose agent no choice read the sums of) is priced here.
    readSums();
    // The first argument is not used: Priced compares with m_work itself. The confirmed copy below
    // drops its Payment, again to avoid holding this object through its own order.
    O = Priced(m_work, O);
    m_confirmed = O;
    m_confirmed.Payment.reset();
    m_panel = std::dynamic_pointer_cast<IPMInfoPanel>(plugin);
    refreshPanel(O);
    select->SelectPM(O, O.Received == Currency() ? 2 : 1, QString());
}

// The receipts after the delivery come out before the order's row is registered, as every kind's
// do: a stop of the program after them leaves the order for the next start to book or show,
// never a booked order with no receipt.
void TPaysheetFrame::receiptsAfter(const TOrderRec& O)
{
    // A receipt due now decides whether the order may be booked. One printed before the delivery
    // is corrected only if the amount changed and returns are switched on. Either the full sum
    // goes back and the poured one is sold again, or just the difference is returned.
    if (m_receiptInstant == 1) {
        m_receiptFailed = !printCheck(O, 0);
    } else if (O.Amount != m_work.Amount && m_opt.IsPrintReturnCheck) {
        if (m_opt.IsPrintFullReturnCheck) {
            FuelPayment::ReturnWholeAndSellAgain(
                m_work.Amount, O.Amount, [&] { return printCheck(m_work, 2); }, [&] { return printCheck(O, 0); });
        } else {
            // With 1000.00 sold and 730.00 poured, the return is one unit at 270.00, with price,
            // amount and receipt total all equal to the difference. Volume must not be zero, as
            // printCheck prints nothing for a zero volume.
            TOrderRec diff = m_work;
            diff.Volume = Currency::fromInt(1);
            diff.Price = diff.Amount = diff.Received = m_work.Amount - O.Amount;
            m_discountLinesOff = true;
            printCheck(diff, 2);
        }
    }
}

bool TPaysheetFrame::quittanceAfter(const TOrderRec& O) const
{
    // Method 2 prints after the booking. Method 1 has printed before the delivery and prints again
    // only if the volume or the amount changed. Any other value prints nothing here.
    return m_quittanceInstant == 2 || (m_quittanceInstant == 1 && (O.Amount != m_work.Amount || O.Volume != m_work.Volume));
}

void TPaysheetFrame::afterRegistration(TOrderRec& O)
{
    const bool changed = O.Amount != m_work.Amount || O.Volume != m_work.Volume;
    // Cleared before the card is written below, so that an abort arriving later does not give back
    // an order already booked.
    m_historyTaken = false;   // booked: what the card was told stands or is rewritten below
    if (m_receiptInstant == 1 && m_historyDeferred) writeCardHistory(false, O);
    if (quittanceAfter(O)) printQuittance(O);
    // The card told before the delivery is corrected only when the poured order differs. A
    // deferred history has just been written with the poured figures and needs no correction.
    if (!m_historyDeferred && changed) writeCardHistory(true, O);
    if (m_opt.IsPrintWaybill && O.Volume != Currency()) ShowWaybill(O);
}

// The next waybill number, kept beside the program; taken only when a preview opens.
int TakeWaybillNumber()
{
    lovir::IniFile ini(QStringLiteral("ini\\Waybill.ini"));
    // A missing file or key reads as 0, so the first waybill gets number 1.
    const int n = ini.readInteger(QStringLiteral("Waybill"), QStringLiteral("WaybillNum"), 0) + 1;
    ini.writeInteger(QStringLiteral("Waybill"), QStringLiteral("WaybillNum"), n);
    return n;
}

void TPaysheetFrame::ShowWaybill(const TOrderRec& O)
{
    using namespace lovir::report;
    const TOrderRec work = O;
    const QString path =
        lovir::ResolvePath(QStringLiteral("ReportPatterns\\Pumps\\Waybill\\") + m_opt.WaybillPatternFileName);
    // A key the order lacks is left blank on the form.
    const TRegistrationKeys keys = RegistrationOf(work);
    const QString temperature = keys.Temperature ? QString::number(*keys.Temperature) : QString();
    const QString tankNum = keys.Has(RegKey::TankNum) ? QString::number(keys.TankNum) : QString();
    const QString mass = keys.Has(RegKey::Mass) ? BagCurrency(keys.Mass) : QString();
    const auto config = [](const char* Name) {
        return CommonDM ? CommonDM->GetProgConfig(QLatin1String(Name), true).toString() : QString();
    };
    // Names are in capitals because the provider below looks them up in upper case. Density is
    // divided by 1000 for the form: 745 becomes 0.745.
    const QVariantMap values = {
        {QStringLiteral("FUELCODE"), keys.FuelCode},
        {QStringLiteral("FUELNAME"), work.FullFuelName},
        {QStringLiteral("CONSIGNORNAME"), config("AZSName") + QLatin1Char(' ') + config("AZSCode")},
        {QStringLiteral("CONSIGNORADDRESS"), config("AZSAddress")},
        {QStringLiteral("PARTNERID"), m_agent.PartnerID},
        {QStringLiteral("AGENTID"), m_agent.AgentID},
        {QStringLiteral("PRICE"), QVariant::fromValue(work.Price)},
        {QStringLiteral("AMOUNT"), QVariant::fromValue(work.Amount)},
        {QStringLiteral("VOLUME"), QVariant::fromValue(work.Volume)},
        {QStringLiteral("ORDERNUM"), work.OrderNum},
        {QStringLiteral("DENSITY"), QVariant::fromValue(Currency::fromInt(keys.Density) / Currency::fromInt(1000))},
        {QStringLiteral("TEMPERATURE"), temperature},
        {QStringLiteral("TANKNUM"), tankNum},
        {QStringLiteral("MASS"), mass},
        {QStringLiteral("OPERATORNAME"), CurrentUserName}};
    int number = 0;
    // Declared before the report, so that it outlives the report, whose query factory holds it by
    // reference.
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Report report;
    report.setVariableProvider([&](const QString& Name, QVariant& Value) {
        const QString n = Name.toUpper();
        // The number is not in the map, because it is still 0 when the map is built. The provider
        // reads the variable by reference, so the second preparation picks up the number taken in
        // the meantime.
        if (n == QLatin1String("WAYBILLNUM")) {
            Value = number;
            return true;
        }
        if (!values.contains(n)) return false;
        Value = values.value(n);
        return true;
    });
    report.setQueryFactory([&tr](const QString& Sql) { return std::make_shared<DbReportDataSet>(&tr, Sql); });
    try {
        // The first preparation is a trial with number 0: a broken template or query shows its
        // error here, before a number is used up.
        report.loadFromFile(path);
        report.prepare();
    } catch (const std::exception& e) {
        // No preview, and the number stays for the next waybill.
        lovir::ShowMessage(QStringLiteral("Не удалось подготовить товарно-транспортную накладную из шаблона \"%1\".\r%2")
                               .arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what())),
                           QStringLiteral("Ошибка"), lovir::MsgIcon::Error);
        return;
    }
    ReportPreview preview;
    // The preview lives on the stack, so Qt must not delete it when it closes.
    preview.setAttribute(Qt::WA_DeleteOnClose, false);
    // The number is taken when the window really appears, and the report is prepared once more so
    // that the form carries it.
    preview.onShown = [&] {
        number = TakeWaybillNumber();
        m_waybillNum = number;
        report.prepare();
        preview.setReport(report.prepared());
    };
    preview.setReport(report.prepared());
    lovir::RunModalWidget(&preview);
}

bool TPaysheetFrame::printCheck(const TOrderRec& O, int Kind)
{
    const std::shared_ptr<IRegistrator> fr = registrar();
    // These cases have nothing to print and count as success: no volume, no registrar, or a return
    // in the mode that prints zero sums. The callers may then go on as if the receipt had come
    // out.
    if (O.Volume == Currency() || !fr || (Kind == 2 && m_opt.AmountType == 1)) return true;
    const bool zero = m_opt.AmountType == 1;
    const Currency price = zero ? Currency() : O.Price;
    const int payKind = zero ? 0 : m_opt.PayCategory;
    // A sale (kind 0) is closed with the money received, a return with the order's amount. In the
    // mode of zero sums the price, the total and the payment kind all become 0.
    const Currency total = zero ? Currency() : (Kind == 0 ? O.Received : O.Amount);
    // Lines about a discount need a price that differs from the base price. A fixed price (type 3)
    // is no reduction that could be stated, so it prints none.
    const bool discountLines = !zero && !m_discountLinesOff && m_opt.IsPrintDiscount && O.Price != m_basePrice &&
                               m_params.Discount.Type != 3;
    const QString lineName = O.FullFuelName + QStringLiteral("  Колонка ") + QString::number(O.PumpNum);
    TWaitCursor wait;
    bool opened = false;
    int rc = fr->OpenCheck(Kind, 0);
    opened = rc == 0;
    // The first error code sticks in rc: the lines after it are skipped, and the one check at the
    // end handles a failure at whichever step it came.
    const auto line = [&](const QString& Text) {
        if (rc == 0) rc = fr->PrintString(Text, 0);
    };
    if (rc == 0)
        for (const QString& part : m_opt.OptionalCheckString.split(QLatin1Char(';'), Qt::SkipEmptyParts)) line(part);
    if (m_opt.IsPrintCardNum) line(CardNumberLine(m_agent.Code, m_opt.CardNumPosition, m_opt.CardNumSize));
    if (m_opt.IsPrintAgentName) line(TruncatedAgentName(m_agent.Name, m_opt.AgentNameTruncate));
    if (rc == 0 && m_opt.IsPrintRemains) {
        // Read through readTr, since the form's lists may be closed by now, or may not have been
        // opened at all for a stored order.
        const QDateTime now = lovir::Clock::now();
        for (const QString& l : RestsBlock(TAgentData(readTr()).FuelRests(m_agent.AgentID, now.date(), now), m_volumeUnit,
                                           m_opt.IsPrintLimints))
            line(l);
    }
    if (rc == 0) {
        // In this mode the sum is registered as one unit, with volume and price printed as text
        // above it. 13.37 at 54.90 gives 734.013, and registering the amount itself keeps the
        // receipt equal to the order however that was rounded.
        if (m_opt.AmountType == 2 && price != Currency()) {
            const auto& f = lovir::FormatSettings::current();
            line(lineName);
            line(f.formatFloat(O.Volume, 2) + QStringLiteral(" X ") +
                 f.formatFloat(price, qBound(0, f.currencyDecimals, 4)));
            if (rc == 0) rc = fr->Registration(1, O.Amount, QString(), m_section);
        } else {
            rc = fr->Registration(O.Volume.toDouble(), price, lineName, m_section);
        }
    }
    if (discountLines)
        for (const QString& l : DiscountLines(m_params.Discount.Type, m_params.Discount.Value, O.Price, O.Volume,
                                              O.Amount, m_volumeUnit))
            line(l);
    // The total follows the goods and discount lines, and the receipt is closed last. A failure at
    // any of these steps leaves rc non-zero for the check below.
    if (rc == 0) rc = fr->SetTotal(total, payKind);
    if (rc == 0) rc = fr->CloseCheck(QString());
    if (rc != 0) {
        // A receipt left open would take the next sale's lines.
        if (opened) fr->CancelCheck();
        if (EventLog) EventLog->ToLog(90, QStringLiteral("Возникли проблемы при печати чека заказа."));
        return false;
    }
    return true;
}

void TPaysheetFrame::printQuittance(const TOrderRec& O)
{
    const std::shared_ptr<IRegistrator> fr = registrar();
    // When nothing was poured there is no quittance, even if the changed volume asks for a new
    // one.
    if (O.Volume == Currency() || !fr) return;
    fr->PrintDocument(QStringLiteral("КВИТАНЦИЯ"),
                      FuelQuittanceText(O, m_opt.AmountType, m_partner.Name, m_agent.Name, m_volumeUnit), 0, -1);
}

bool TPaysheetFrame::writeCardHistory(bool Reregistration, const TOrderRec& O)
{
    // An identifier that keeps no history needs no writing, which counts as success so that the
    // order can go on.
    auto history = std::dynamic_pointer_cast<ICardHistory>(m_ident);
    if (!history) return true;
    TWaitCursor wait;
    const auto& f = lovir::FormatSettings::current();
    const QString question =
        (Reregistration ? QStringLiteral("Вставте карточку для перерегистрация заказа:\rКолонка: ")
                        : QStringLiteral("Вставте карточку для регистрация заказа:\rКолонка: ")) +
        QString::number(O.PumpNum) + QStringLiteral("\r") + QStringLiteral("Нефтепродукт: ") + O.FuelName +
        QStringLiteral("\r") + QStringLiteral("Объем: ") + f.formatGeneral(O.Volume) + QStringLiteral("\r") +
        QStringLiteral("Сумма: ") + f.formatCurrency(O.Amount);
    // The operator is asked to insert the card first; a non-zero answer means refusal and skips
    // the writing.
    bool ok = !EventLog || !EventLog->ToLog(92, question);
    const auto write = [&](const QString& Line) {
        QString old;
        // The old text is read whole and written back behind the new line, so the newest entry
        // stands first. Reading and writing are repeated while the operator agrees to try again; a
        // refusal ends with false.
        while (history->ReadHistory(old) != 0)
            if (!EventLog || EventLog->ToLog(96, QStringLiteral("Ошибка при получении истории карточки."))) return false;
        while (history->WriteHistory(Line + old) != 0)
            if (!EventLog || EventLog->ToLog(96, QStringLiteral("Ошибка при записи истории карточки."))) return false;
        return true;
    };
    const QDateTime now = lovir::Clock::now();
    if (ok) {
        if (!Reregistration) {
            ok = write(HistoryLine(now, O.FuelName, O.Volume, O.Amount, true));
        } else {
            // A correction cancels the sold order and then takes the poured one: after 40 sold and
            // 25 poured, 40 is given back and 25 taken. With a zero volume or amount the second
            // line is left out, which is how an aborted order just gives its volume back.
            ok = write(HistoryLine(now, m_work.FuelName, m_work.Volume, m_work.Amount, false));
            if (ok && O.Amount != Currency() && O.Volume != Currency())
                ok = write(HistoryLine(now, O.FuelName, O.Volume, O.Amount, true));
        }
    }
    if (!ok && EventLog) EventLog->ToLog(90, QStringLiteral("Оператор отменил операцию регистрации заказа на карточку."));
    return ok;
}

bool TPaysheetFrame::Registration(TOrderRec& Order)
{
    try {
        const TRegistrationKeys keys = PMSteps::RegistrationKeys(Order, false);
        const std::shared_ptr<IRegistrator> fr = registrar();
        // Booked for the agent kept with the order: the one confirmed, or, for a booking finished
        // at the next start, the only one known.
        TKeptAgent a = KeptAgent(Order);
        // An order that carries no agent falls back to the one chosen in this object, together
        // with this object's hold key, so that agent, partner and hold come from the same place.
        if (a.AgentID <= 0) a = {m_agent.AgentID, m_agent.PartnerID, m_holdKey};
        // Discount cards are marked by 1 and the other kinds by 0. Without a registrar the cash
        // number is 1.
        const QVariantMap params = PMSteps::DoOrderParams(keys, a.AgentID, m_opt.AgentType == akDiscountCard ? 1 : 0,
                                                          a.PartnerID, Order.Amount, fr ? fr->CashNumber() : 1);
        RegisterWithHold(CommonDM->Database, a.HoldKey, a.AgentID, a.PartnerID, params);
        // The booking has used up the hold, so the flag is cleared and the destructor does not try
        // to release it. If another object's key was booked, this object's own hold is left as it
        // is. A failed booking throws before this point and keeps the hold.
        if (a.HoldKey == m_holdKey) holdTaken();
        return true;
    } catch (...) {
        ShowError(PaysheetPMErr("Registration", "5D03B8E2"));
    }
    return false;
}

} // namespace Agents
