/*
 * Finds the agent account an order is charged to, by a card reader or by a choice from lists, and
 * decides whether the order may go on it. Both dialogs pass the record they find to CheckAccount,
 * which collects limits, spending and partner debt, lets the registered handler change the order's
 * volume and amount, and fills in a verdict and a message. That verdict decides whether Enter
 * accepts the dialog. TAgentRegistry is one shared plugin object that creates the dialogs, the
 * report and the settings page on first use and keeps them. The dialogs renew their read
 * transaction at each showing.
 */
#include "payments/Agents/AgentRegistry.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "core/LawUnit.h"
#include "payments/Agents/AgentConfigPage.h"
#include "payments/Agents/AgentData.h"
#include "payments/Agents/AgentReport.h"
#include "payments/Agents/KeyedRows.h"
#include "payments/PMCheckPrinting.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Agents {

namespace {

// Holds the single registry. It is a static inside a function so that it exists by the first call
// whatever the order of static initialisation, and it is returned by reference so that
// AgentRegistry can fill it.
std::shared_ptr<TAgentRegistry>& Registry()
{
    static std::shared_ptr<TAgentRegistry> r;
    return r;
}

QString Plain(Currency V)
{
    return lovir::FormatSettings::current().formatGeneral(V);
}

// A kind outside the three gives an empty caption rather than an error.
QString KindCaptionOf(int Kind)
{
    switch (Kind) {
    case akPaySheet: return QStringLiteral("Не карта");
    case akDiscountCard: return QStringLiteral("Дисконтная карта");
    case akDebitCard: return QStringLiteral("Дебетовая карта");
    default: return QString();
    }
}

QString DiscountTypeName(Transaction* Tr, int Type)
{
    return Query::scalar(Tr, QStringLiteral(R"(SELECT "Name" FROM "dcDiscountTypes" WHERE "DiscountTypeID" = :t)"),
                         {{QStringLiteral("t"), Type}})
        .toString();
}

// The stored date counts only while VerifyFinalAgentDate is set; without it the text says there is
// no limit, even if a date is present.
QString ExpiryText(const TAgentRecord& A)
{
    return A.VerifyFinalAgentDate ? lovir::FormatSettings::current().formatDate(A.FinalAgentDate.date())
                                  : QStringLiteral("Не ограничен");
}

// CardRead fills the second column by position, so these nine captions and its list of values must
// stay in the same order and of the same length.
const QStringList CardRows = {QStringLiteral("Контрагент"), QStringLiteral("Ф.И.О."),     QStringLiteral("Номер АМ"),
                              QStringLiteral("Ограничение"), QStringLiteral("Остаток"),  QStringLiteral("Период ограничения"),
                              QStringLiteral("Скидка"),      QStringLiteral("Тип скидки"), QStringLiteral("Срок действия")};

// Gives the reader assigned to agent identification, or null when a link in the chain is absent:
// the plugin manager, the alias plugin, an assigned device, or a device that can identify. Callers
// must be ready for null.
std::shared_ptr<IUniversalIdentifier> AgentsCardReader()
{
    if (!PluginManager) return nullptr;
    auto roles = std::dynamic_pointer_cast<IDrvAlias>(PluginManager->PluginByID(DrvAliasPluginID, true));
    if (!roles) return nullptr;
    const QString id = roles->AgentIdentGUID();
    return DeviceIDSet(id) ? std::dynamic_pointer_cast<IUniversalIdentifier>(DeviceByID(id)) : nullptr;
}

} // namespace

// Each use reads through a transaction of the connection open now.
void renewTransaction(Transaction*& Tr, QObject* Owner)
{
    // A transaction still open is committed before it is deleted. On a first call with a null Tr
    // both steps do nothing. Tr is a reference, so the caller's pointer moves to the new
    // transaction, which belongs to Owner.
    if (Tr && Tr->inTransaction()) Tr->commit();
    delete Tr;
    Tr = new Transaction(CommonDM->Database, TransactionParams::readCommittedRead(), Owner);
}

// Gathers everything that decides an order on one account. Without an account it returns at once
// with Found false. OrderVolume and OrderAmount are references: the listener may change them, and
// the caller sees the changed figures.
TAccountCheck CheckAccount(Transaction* Tr, const std::optional<TAgentRecord>& Account, int FuelID,
                           Currency& OrderVolume, Currency& OrderAmount, IAgentRegistryPrivate* Listener)
{
    TAccountCheck c;
    if (!Account) return c;
    c.Found = true;
    c.Agent = *Account;
    TAgentData data(Tr);
    // An agent whose partner is not found is checked against an empty partner record, so the code
    // below needs no null test.
    const auto partner = data.Partner(c.Agent.PartnerID);
    c.Partner = partner ? *partner : TPartnerRecord();
    // Settles which limit and discount apply, from the agent, the partner and the exception for
    // this fuel. The figures below must use these parameters and not the agent's own, or spending
    // would be counted over the wrong period.
    c.Params = EffectiveParams(c.Agent, c.Partner, data.Exception(c.Agent.AgentID, FuelID));
    // Spending is counted over the period that binds the agent, the one the dialog shows.
    const QDateTime now = lovir::Clock::now();
    // If the parameters came from an exception, only this fuel's spending counts against them;
    // otherwise 0 is passed and all fuels count. With an exception for fuel 3 and a period of 30,
    // that is fuel 3 over the last 30 days. qAbs lets a period of -30 reach back just as far, and
    // one reading of the clock serves both ends.
    c.Realization = data.Realization(c.Agent.AgentID, RollingPeriodStart(now, qAbs(c.Params.Limit.LimitPeriod)), now,
                                     c.Params.FromException ? FuelID : 0);
    c.DebtSum = data.DebtSum(c.Agent.PartnerID);
    c.Available = Available(c.Partner.SaleDebt, c.DebtSum, c.Params.Limit.Limit, c.Realization,
                            c.Params.Limit.LimitAction);
    // Account 0 stands for no agent: its figures are filled in, but no discount is offered and no
    // permission worked out, so the verdict keeps its initial value.
    if (c.Agent.AgentID > 0) {
        // The listener has to run before CheckPermission, because it may change the volume and
        // amount, and the limit must be tested against the order as it stands after the discount.
        if (Listener)
            Listener->IntChangeDiscount(quint8(c.Params.Discount.Type), c.Agent.AgentID, c.Params.Discount.Value,
                                        c.Params.Discount.CachePeriod, c.Params.Discount.Threshold, OrderVolume,
                                        OrderAmount, c.Available);
        CheckPermission(c.Agent.AgentTypeID, c.Params.Limit.LimitAction, c.Params.Limit.LimitPeriod, OrderAmount,
                        OrderVolume, c.Partner.SaleDebt, c.Realization, c.DebtSum, c.Params.Limit.Limit,
                        c.Params.Discount.Value, c.Params.Discount.Type, c.Agent.FinalAgentDate,
                        c.Agent.VerifyFinalAgentDate, c.Agent.Enable, c.Message, c.Verdict);
    }
    return c;
}

// ---- card dialog ----

TfChoiceCard::TfChoiceCard(IAgentRegistryPrivate* Registry) : m_registry(Registry)
{
    setObjectName(QStringLiteral("TfChoiceCard"));
    setWindowTitle(QStringLiteral("Авторизация"));
    // The flags ask for a title bar and no close button; the dialog is ended through
    // keyPressEvent.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint);
    auto* top = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lbMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    top->addWidget(m_message);
    auto* line = new QHBoxLayout;
    line->addWidget(new QLabel(QStringLiteral("Номер"), this));
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("edCode"));
    // The number comes from the reader and not from typing. Without focus on this box or the
    // table, Enter and Esc go to the dialog's own keyPressEvent.
    m_code->setReadOnly(true);
    m_code->setFocusPolicy(Qt::NoFocus);
    line->addWidget(m_code);
    m_kind = new QLabel(this);
    m_kind->setObjectName(QStringLiteral("lbKind"));
    line->addWidget(m_kind);
    top->addLayout(line);
    auto* box = new QGroupBox(QStringLiteral("Информация о выбраном агенте"), this);
    auto* boxLayout = new QVBoxLayout(box);
    m_values = new QTableWidget(int(CardRows.size()), 2, box);
    m_values->setObjectName(QStringLiteral("vlValues"));
    m_values->horizontalHeader()->setVisible(false);
    m_values->verticalHeader()->setVisible(false);
    m_values->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_values->setFocusPolicy(Qt::NoFocus);
    // Both cells of each row are created here because Value, Notify and CardRead use item(i, 1)
    // without testing it for null.
    for (int i = 0; i < CardRows.size(); ++i) {
        m_values->setItem(i, 0, new QTableWidgetItem(CardRows.at(i)));
        m_values->setItem(i, 1, new QTableWidgetItem());
    }
    m_values->horizontalHeader()->setStretchLastSection(true);
    boxLayout->addWidget(m_values);
    top->addWidget(box);
}

// The reader is shared with the device layer and can outlive the dialog, so the callback must be
// taken back here if no key has done it.
TfChoiceCard::~TfChoiceCard()
{
    release();
}

// The callback is removed before the disconnect so that a late card cannot reach a dialog that is
// finishing. Dropping the pointer makes a second call harmless, which matters as both the keys and
// the destructor call this.
void TfChoiceCard::release()
{
    if (!m_ident) return;
    m_ident->SetCallBack(nullptr);
    m_ident->Disconnect();
    m_ident.reset();
}

QString TfChoiceCard::Message() const
{
    return m_message->text();
}

QString TfChoiceCard::KindCaption() const
{
    return m_kind->text();
}

// Row must be an index into CardRows, 0 to 8, as the table has no item outside that range.
QString TfChoiceCard::Value(int Row) const
{
    return m_values->item(Row, 1)->text();
}

// Prepares the dialog for another showing. The transaction is renewed before the reader gets its
// callback, since CardRead reads through it.
void TfChoiceCard::Notify()
{
    renewTransaction(m_tr, this);
    // Without a reader the dialog still opens with its waiting text, and Esc is the way out.
    m_ident = AgentsCardReader();
    if (m_ident) {
        // The guarded pointer turns null when the dialog is destroyed, so a callback that still
        // arrives does nothing instead of using a dead object.
        QPointer<TfChoiceCard> self(this);
        m_ident->SetCallBack([self](std::shared_ptr<IDevice> Device) {
            auto id = std::dynamic_pointer_cast<IUniversalIdentifier>(Device);
            if (self && id) self->CardRead(id->GetIdentifier());
        });
        m_ident->Init();
    }
    m_code->clear();
    m_cancel = false;
    // Takes back the verdict of the last showing; otherwise Enter would accept the dialog before
    // any card had been read.
    Verdict = vdNoAccount;
    for (int i = 0; i < CardRows.size(); ++i) m_values->item(i, 1)->setText(QString());
    m_kind->clear();
    m_message->setText(QStringLiteral("Ожидание ответа устройства авторизации\rEsc - отмена"));
}

// Handles one card and leaves the dialog open, so another card may follow and replace the result;
// the user confirms with Enter. Exceptions are reported here and do not travel back into the
// device code that made the call.
void TfChoiceCard::CardRead(const QString& Code)
{
    try {
        m_code->setText(Code);
        // Ends the reading done for the previous card, so that each card is checked in a
        // transaction of its own.
        if (m_tr->inTransaction()) m_tr->commit();
        // The rows are emptied before the lookup, so an unknown card is not shown with the figures
        // of the one before it.
        for (int i = 0; i < CardRows.size(); ++i) m_values->item(i, 1)->setText(QString());
        m_kind->clear();
        const TAccountCheck c =
            CheckAccount(m_tr, TAgentData(m_tr).AgentByCode(Code, true), FuelID, OrderVolume, OrderAmount, m_registry);
        // An unknown card gets a caption but no message, and its verdict keeps Enter from
        // accepting the dialog.
        if (!c.Found) {
            m_kind->setText(QStringLiteral("Неизвестная карта"));
            Verdict = vdNoAccount;
            m_message->clear();
            return;
        }
        // The order is that of CardRows. The fifth value is the rest, the limit less the spending
        // of the period: 5000 with 1200 spent shows 3800, and spending above the limit shows a
        // negative rest.
        const QStringList values = {c.Partner.FullName,
                                    c.Agent.Name,
                                    c.Agent.CarNumber,
                                    Plain(c.Params.Limit.Limit),
                                    Plain(c.Params.Limit.Limit - c.Realization),
                                    QString::number(c.Params.Limit.LimitPeriod),
                                    Plain(c.Params.Discount.Value),
                                    DiscountTypeName(m_tr, c.Params.Discount.Type),
                                    ExpiryText(c.Agent)};
        for (int i = 0; i < values.size(); ++i) m_values->item(i, 1)->setText(values.at(i));
        m_message->setText(c.Message);
        m_kind->setText(KindCaptionOf(c.Agent.AgentTypeID));
        Verdict = c.Verdict;
    } catch (...) {
        ShowError(ErrorMsg("TfChoiceCard.IdentifierEvent", "3D7E0A15"));
    }
}

void TfChoiceCard::keyPressEvent(QKeyEvent* E)
{
    // Enter is used up here even when the verdict forbids accepting, so QDialog does not act on
    // it. The reader is released before accept, so a further card cannot replace the result just
    // confirmed.
    if (E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter) {
        if (Verdict == vdWarned || Verdict == vdAllowed || m_cancel) {
            release();
            accept();
        }
        return;
    }
    if (E->key() == Qt::Key_Escape) {
        m_cancel = true;
        release();
        reject();
        return;
    }
    QDialog::keyPressEvent(E);
}

// ---- agent dialog ----

TfChoiceAgent::TfChoiceAgent(IAgentRegistryPrivate* Registry) : m_registry(Registry)
{
    setObjectName(QStringLiteral("TfChoiceAgent"));
    setWindowTitle(QStringLiteral("Выбор счета"));
    auto* top = new QVBoxLayout(this);
    m_partners = new QTableWidget(0, 1, this);
    m_partners->setObjectName(QStringLiteral("grPartners"));
    m_partners->setHorizontalHeaderLabels({QStringLiteral("Наименование контрагента")});
    m_agents = new QTableWidget(0, 2, this);
    m_agents->setObjectName(QStringLiteral("grAgents"));
    m_agents->setHorizontalHeaderLabels({QStringLiteral("Ф. И. О."), QStringLiteral("Номер АМ")});
    for (QTableWidget* g : {m_partners, m_agents}) {
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->horizontalHeader()->setStretchLastSection(true);
        top->addWidget(g);
    }
    // Sorting lets the user order the agents by a column, but partnerChanged has to switch it off
    // while it fills the table.
    m_agents->setSortingEnabled(true);
    auto* box = new QGroupBox(QStringLiteral("Водитель"), this);
    auto* grid = new QGridLayout(box);
    // Names and captions are paired by index. Open and agentChanged find the labels by these names
    // and use the result without a null test, so a renamed label must be changed there too.
    const char* names[] = {"lbLimit", "lbRest", "lbDiscount", "lbType", "lbPeriod", "lbExpiry"};
    const QStringList captions = {QStringLiteral("Ограничение:"), QStringLiteral("Остаток:"), QStringLiteral("Cкидка:"),
                                  QStringLiteral("Тип:"),          QStringLiteral("Период"),   QStringLiteral("Срок действия:")};
    for (int i = 0; i < 6; ++i) {
        grid->addWidget(new QLabel(captions.at(i), box), i, 0);
        auto* v = new QLabel(box);
        v->setObjectName(QLatin1String(names[i]));
        grid->addWidget(v, i, 1);
    }
    top->addWidget(box);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lbMessage"));
    m_message->setVisible(false);
    top->addWidget(m_message);
    // A change of partner refills the agents, and a change of agent runs the check; this chain is
    // how a selection arrives at a verdict.
    connect(m_partners, &QTableWidget::currentCellChanged, this, [this] { partnerChanged(); });
    connect(m_agents, &QTableWidget::currentCellChanged, this, [this] { agentChanged(); });
}

// Resets the state of the last showing and loads the partners. FuelID must be set beforehand,
// because the first agent is already checked in here.
void TfChoiceAgent::Open()
{
    renewTransaction(m_tr, this);
    m_cancel = false;
    Verdict = vdNoAccount;
    m_check = TAccountCheck();
    for (const char* n : {"lbLimit", "lbRest", "lbDiscount", "lbType", "lbPeriod", "lbExpiry"})
        findChild<QLabel*>(QLatin1String(n))->clear();
    FillPartners(m_partners, m_tr);
    // Selecting the first row sets off partnerChanged and through it agentChanged, so the verdict
    // and the figures are ready before the dialog is shown. The resets above must therefore come
    // first.
    if (m_partners->rowCount() > 0) m_partners->setCurrentCell(0, 0);
    m_partners->setFocus();
}

void TfChoiceAgent::Close()
{
    // Emptying the tables would otherwise set off partnerChanged and new queries. The verdict and
    // m_check are left alone, so the caller can still read the choice after the dialog has closed.
    QSignalBlocker a(m_agents), p(m_partners);
    m_agents->setRowCount(0);
    m_partners->setRowCount(0);
    if (m_tr->inTransaction()) m_tr->commit();
}

bool TfChoiceAgent::SelectPartner(int PartnerID)
{
    return SelectKey(m_partners, PartnerID);
}

bool TfChoiceAgent::SelectAgent(int AgentID)
{
    return SelectKey(m_agents, AgentID);
}

// Replaces the list of agents with those of the current partner and makes sure agentChanged runs
// afterwards, with or without agents in the list.
void TfChoiceAgent::partnerChanged()
{
    try {
        const int partner = CurrentKey(m_partners);
        // While the rows are being replaced the current cell may change several times; the block
        // keeps agentChanged from checking accounts in a half-filled list.
        QSignalBlocker block(m_agents);
        // In a sorted table a row can move as soon as its sort cell is set, and its remaining
        // cells would then land in another row.
        m_agents->setSortingEnabled(false);
        m_agents->setRowCount(0);
        // Only agents of type 0 are offered here. The table has two columns for the name and the
        // car number, and AgentID goes along as the key of the row.
        Query q(m_tr, QStringLiteral(R"(SELECT "AgentID", "Name", "CarNumber" FROM "dcAgents"
                                        WHERE "PartnerID" = :p AND "AgentTypeID" = 0 ORDER BY "Name")"));
        q.setParam(QStringLiteral("p"), partner);
        q.execute();
        AppendKeyedRows(m_agents, q);
        q.close();
        m_agents->setSortingEnabled(true);
        // Signals must be on again before the selection below, as it is that selection which sets
        // off the check of the first agent.
        block.unblock();
        // An empty list has no cell to select and so sends no signal. The direct call then takes
        // back the verdict of the previous partner's agent, and Enter is refused.
        if (m_agents->rowCount() > 0) m_agents->setCurrentCell(0, 0);
        else agentChanged();
    } catch (...) {
        ShowError(ErrorMsg("TfChoiceAgent.PartnerAfterScroll", "5B2F7C08"));
    }
}

void TfChoiceAgent::agentChanged()
{
    try {
        const int id = CurrentKey(m_agents);
        // The verdict and the check are cleared before anything is read, so if a query fails the
        // dialog cannot be accepted on the figures of the agent before.
        Verdict = vdNoAccount;
        m_check = TAccountCheck();
        // No selected row, or agent 0, is not looked up and leaves the check empty.
        if (id > 0) m_check = CheckAccount(m_tr, TAgentData(m_tr).AgentByID(id), FuelID, OrderVolume, OrderAmount, m_registry);
        const auto set = [this](const char* Name, const QString& Text) { findChild<QLabel*>(QLatin1String(Name))->setText(Text); };
        if (m_check.Found) {
            set("lbLimit", Plain(m_check.Params.Limit.Limit));
            set("lbRest", Plain(m_check.Params.Limit.Limit - m_check.Realization));
            set("lbPeriod", QString::number(m_check.Params.Limit.LimitPeriod));
            set("lbDiscount", Plain(m_check.Params.Discount.Value));
            set("lbType", DiscountTypeName(m_tr, m_check.Params.Discount.Type));
            set("lbExpiry", ExpiryText(m_check.Agent));
        }
        Verdict = m_check.Verdict;
        m_message->setText(m_check.Message);
        // The message is shown for every verdict but vdAllowed. With vdWarned the text is
        // therefore visible while the agent can still be accepted.
        m_message->setVisible(Verdict != vdAllowed);
    } catch (...) {
        ShowError(ErrorMsg("TfChoiceAgent.AgentAfterScroll", "0C4D9E61"));
    }
}

QString TfChoiceAgent::Message() const
{
    return m_message->text();
}

bool TfChoiceAgent::MessageShown() const
{
    // isHidden reflects the label's own setting, whereas isVisible would also be false while the
    // dialog itself is not on the screen.
    return !m_message->isHidden();
}

QString TfChoiceAgent::LabelText(const char* Name) const
{
    const auto* l = findChild<QLabel*>(QLatin1String(Name));
    // A name without a label gives an empty string.
    return l ? l->text() : QString();
}

// Decides for both Enter and the closing of the window: an agent must be selected and the verdict
// must be allowed or warned.
bool TfChoiceAgent::canClose() const
{
    return m_check.Agent.AgentID != 0 && (Verdict == vdWarned || Verdict == vdAllowed);
}

void TfChoiceAgent::keyPressEvent(QKeyEvent* E)
{
    if (E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter) {
        // In the list of partners Enter only moves on to the agents, so accepting from there takes
        // a second Enter. A refused agent leaves the dialog open.
        if (m_partners->hasFocus()) m_agents->setFocus();
        else if (canClose()) accept();
        return;
    }
    if (E->key() == Qt::Key_Escape) {
        // The flag is set before reject so that a close event coming from it is let through by
        // closeEvent.
        m_cancel = true;
        reject();
        return;
    }
    QDialog::keyPressEvent(E);
}

// Without Esc or an acceptable agent the window refuses to close.
void TfChoiceAgent::closeEvent(QCloseEvent* E)
{
    if (m_cancel || canClose()) E->accept();
    else E->ignore();
}

// ---- registry ----

TAgentRegistry::TAgentRegistry() = default;

QWidget* TAgentRegistry::GetConfigFrame()
{
    try {
        // Bit 2 of the mask is the right to read and bit 4 the right to write. A mask of 6 opens
        // the page for editing and 2 for viewing, while 4 alone gives no page, as writing without
        // reading is not offered.
        const quint8 mask = GetLawMask(AgentPluginID);
        const bool read = (mask & 2) != 0, write = (mask & 4) != 0;
        if (!read) return nullptr;
        if (!m_config) m_config = std::make_unique<TfrAgentConfig2>();
        m_config->Notify(read, write);
        // The page stays owned by m_config and is used again by the next call; the caller gets a
        // plain pointer and must not delete it.
        return m_config.get();
    } catch (...) {
        ShowError(ErrorMsg("TAgentRegistry.GetConfigFrame", "0B6E4A97"));
    }
    return nullptr;
}
TAgentRegistry::~TAgentRegistry() = default;

TPluginInfo TAgentRegistry::GetInfo()
{
    TPluginInfo info = ModuleInfo(QStringLiteral("AgentPlugin"), AgentPluginID);
    info.Version = QStringLiteral("1.0");
    info.Description = QStringLiteral("Представители");
    return info;
}

// Passes the check's figures on to the handler. OrderVolume and OrderAmount go through by
// reference, so the handler's changes reach CheckAccount; without a handler they stay as they
// were.
void TAgentRegistry::IntChangeDiscount(quint8 DiscountType, int AgentID, Currency DiscountValue, int CachePeriod,
                                       Currency DiscountThreshold, Currency& OrderVolume, Currency& OrderAmount,
                                       Currency Available)
{
    if (m_handler)
        m_handler(DiscountType, AgentID, DiscountValue, CachePeriod, DiscountThreshold, OrderVolume, OrderAmount, Available);
}

// Returns the handler that was set before, so a caller can put it back when it is done.
TChangeDiscountEvent TAgentRegistry::SetOnChangeDiscount(TChangeDiscountEvent Handler)
{
    TChangeDiscountEvent old = m_handler;
    m_handler = std::move(Handler);
    return old;
}

bool TAgentRegistry::ShowAgentDialog(QRect& Rect, int FuelID)
{
    bool ok = false;
    try {
        if (!m_agent) m_agent = std::make_unique<TfChoiceAgent>(this);
        // The fuel has to be set before Open, which already checks the first agent against that
        // fuel's exception.
        m_agent->FuelID = FuelID;
        m_agent->Open();
        m_agent->move(Rect.left(), Rect.top());
        // Rect.bottom() is used as the height itself: 400 makes the dialog 400 high wherever its
        // top is. Zero or less keeps the present height, and the width is not changed.
        if (Rect.bottom() > 0) m_agent->resize(m_agent->width(), Rect.bottom());
        ok = lovir::RunModal(m_agent.get()) == QDialog::Accepted;
    } catch (...) {
        ShowError(ErrorMsg("TAgentRegistry.ShowAgentDialog", "7A1C5E02"));
        ok = false;
    }
    // Runs after a choice, a cancel or an exception alike, to empty the lists and end the read
    // transaction.
    if (m_agent) m_agent->Close();
    return ok;
}

bool TAgentRegistry::ShowCardDialog(QRect& Rect, int FuelID)
{
    try {
        if (!m_card) m_card = std::make_unique<TfChoiceCard>(this);
        m_card->FuelID = FuelID;
        m_card->move(Rect.left(), Rect.top());
        if (Rect.bottom() > 0) m_card->resize(m_card->width(), Rect.bottom());
        // Notify comes after the placing because it connects the reader and starts the wait for a
        // card. The reader is let go by Enter or Esc in the dialog, so there is no closing step
        // here.
        m_card->Notify();
        return lovir::RunModal(m_card.get()) == QDialog::Accepted;
    } catch (...) {
        ShowError(ErrorMsg("TAgentRegistry.ShowCardDialog", "18E4B3A9"));
    }
    return false;
}

void TAgentRegistry::ShowCustomReport(quint8 Kind)
{
    try {
        if (!m_report) m_report = std::make_unique<TfAgentReport>();
        // The report is opened before its kind is set, and closed once the modal run ends; the
        // object itself is kept for the next call.
        m_report->Open();
        m_report->SetKind(Kind);
        lovir::RunModal(m_report.get());
        m_report->Close();
    } catch (...) {
        ShowError(ErrorMsg("TAgentRegistry.ShowCustomReport", "2E90D7B4"));
    }
}

// Creates the registry on the first call and returns the same object from then on. The static
// pointer keeps it alive even when callers drop theirs.
std::shared_ptr<TAgentRegistry> AgentRegistry()
{
    if (!Registry()) Registry() = std::make_shared<TAgentRegistry>();
    return Registry();
}

void RegisterAgentPlugin()
{
    // Both functions go through AgentRegistry(), so registering creates nothing by itself; the
    // object appears with the first request for the plugin or its info, and both requests meet the
    // same one.
    RegisterPlugin(
        PluginIndexByID(AgentPluginID),
        [](std::shared_ptr<IPluginManager>, bool) -> std::shared_ptr<IPlugin> { return AgentRegistry(); },
        [](TPluginInfo& Info) { Info = AgentRegistry()->GetInfo(); });
}

} // namespace Agents
