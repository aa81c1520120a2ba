/*
 * Charges one shop sale to an agent of a partner. The lists or a presented card choose the agent,
 * agentChanged works out the terms kept in m_params, and reprice and the money checks read them
 * from there. m_work is the working copy of the sale: ConfirmChoisePM and OrderEvent fill it from
 * the caller's order, change it and copy it back. At payment the hold is taken before the receipt
 * is printed and dropped if printing fails. Registration comes last and turns the hold into a
 * stored document in one transaction.
 */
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
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Agents {

namespace {

// Puts the class name in front of Op, so callers pass just the method name and its error code.
QString PaysheetTrErr(const char* Op, const char* Code)
{
    return ErrorMsg((QByteArrayLiteral("TPaysheetTrFrame.") + Op).constData(), Code);
}

} // namespace

TPaysheetTrFrame::TPaysheetTrFrame(const TPaysheetOptions& Options)
    : TPaysheetChooser(Options, QStringLiteral("TPaysheetTrFrame"), false)
{
}

// The identifier is shared and may outlive the frame, so the callback is taken off it here as well
// as on losing the parent.
TPaysheetTrFrame::~TPaysheetTrFrame()
{
    if (m_ident) m_ident->SetCallBack(nullptr);
}

// The parent drives the frame's working life: gaining one connects the card device and opens the
// lists, losing it disconnects the callback and closes them. Moving straight from one parent to
// another runs attach again without the closing branch.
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
        // For agent types other than akPaySheet both lists are locked, which leaves the card as
        // the way to choose an agent here.
        if (m_opt.AgentType != akPaySheet) {
            m_partnerBox->setEnabled(false);
            m_grid->setEnabled(false);
        }
        if (DeviceIDSet(m_opt.Identifier)) {
            // The cast gives null when the configured device is not an identifier; that case ends
            // in the same message as a failed Init below.
            m_ident = std::dynamic_pointer_cast<IUniversalIdentifier>(DeviceByID(m_opt.Identifier));
            if (m_ident) {
                m_ident->Disconnect();
                // The callback holds a QPointer, not a bare this: it turns null when the frame is
                // destroyed, so a late card event is dropped instead of reaching a dead object.
                QPointer<TPaysheetTrFrame> self(this);
                m_ident->SetCallBack([self](std::shared_ptr<IDevice> Device) {
                    auto id = std::dynamic_pointer_cast<IUniversalIdentifier>(Device);
                    if (self && id) self->CardPresented(id->GetIdentifier());
                });
            }
            if (!m_ident || m_ident->Init() != 0) show(QStringLiteral("Устр. идентификации недоступно"));
        }
        // Runs even when the identifier is unavailable, so a missing card device does not keep the
        // lists from opening.
        openLists();
    } catch (...) {
        ShowError(PaysheetTrErr("SetParent", "61C2A0F8"));
    }
}

void TPaysheetTrFrame::openLists()
{
    fillPartners();
    // m_selecting is raised around the index change to mark it as made by the code and not by the
    // operator; the agents are then loaded explicitly by openAgents. A partner that is not in the
    // list gives index -1, the same as no preset partner.
    m_selecting = true;
    m_partnerBox->setCurrentIndex(m_opt.Partner > 0 ? m_partnerBox->findData(m_opt.Partner) : -1);
    if (m_opt.AgentType == akPaySheet && m_opt.Partner > 0) m_partnerBox->setEnabled(false);
    m_selecting = false;
    openAgents();
}

// Loads the new partner's agents and takes the first one at once, so m_agent and m_params follow
// the partner. With no agents, agentChanged is not called.
void TPaysheetTrFrame::partnerChanged()
{
    try {
        loadAgents();
        if (!m_agents.isEmpty()) agentChanged(0);
    } catch (...) {
        ShowError(PaysheetTrErr("PartnerScroll", "1E7C55B0"));
    }
}

// Makes the agent in Row current and derives m_params from agent and partner. When takeAgent
// refuses the row, m_params stays as it was. The hint is shown before primary runs, so a message
// about a blocked or expired agent comes after it.
void TPaysheetTrFrame::agentChanged(int Row)
{
    try {
        TAgentData data(m_tr);
        if (!takeAgent(Row, data)) return;
        // No exception row binds a shop sale.
        m_params = EffectiveParams(m_agent, m_partner, TExceptionRecord());
        show(QStringLiteral("Для перерасчета - нажмите Ctrl"));
        if (m_agent.AgentID != 0) primary();
    } catch (...) {
        ShowError(PaysheetTrErr("AgentSetAfterScroll", "7B0E93C2"));
    }
}

void TPaysheetTrFrame::CardPresented(const QString& Code)
{
    try {
        std::optional<TAgentRecord> a;
        // Without an open transaction no lookup is made and the card counts as not found. A known
        // card is still turned down when its agent's type differs from the configured one, or when
        // SelectAgent cannot take the agent.
        if (m_tr) a = TAgentData(m_tr).AgentByCode(Code, false);
        if (a && a->AgentTypeID == m_opt.AgentType && SelectAgent(a->AgentID)) return;
        SelectAgent(0);
        show(QStringLiteral("Карта не найдена"));
    } catch (...) {
        ShowError(PaysheetTrErr("IdentifierEvent", "08D6F2A1"));
    }
}

// Tells whether the agent may be used at all. The block is tested before the expiry date, so an
// agent that is both blocked and expired gets the first message alone.
bool TPaysheetTrFrame::primary()
{
    if (!m_agent.Enable) show(QStringLiteral("Представитель заблокирован."));
    else if (ExpiredForPayment(m_agent, lovir::Clock::now())) show(QStringLiteral("Окончен срок действия"));
    else return true;
    return false;
}

// Sums what the agent has taken from the start of the rolling limit period up to now. One clock
// reading serves both ends, so the period cannot shift between them.
Currency TPaysheetTrFrame::agentRealiz()
{
    const QDateTime now = lovir::Clock::now();
    return TAgentData(m_tr).Realization(m_agent.AgentID, RollingPeriodStart(now, m_params.Limit.LimitPeriod), now, 0);
}

// Tests run from agent to registrar to money, and the first refusal ends them. Nothing is reserved
// here; the hold is taken later, in OrderEvent.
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
    // The partner's balance does not bind a discount card, which is registered as cash, nor a
    // return.
    const bool balanceBinds = m_opt.AgentType != akDiscountCard && !Sale.IsReturn;
    QString msg;
    // DebtSum goes in with its sign turned: a sum of 500 is passed as a balance of -500.
    const TMoneyTest t = BalanceAndLimitTest(Sale.Amount, balanceBinds, m_partner.SaleDebt, -data.DebtSum(m_agent.PartnerID),
                                             m_params.Limit.LimitAction, m_params.Limit.Limit, agentRealiz(), msg);
    if (t == mtFail) {
        show(msg);
        return false;
    }
    if (t == mtAsk) {
        show(msg);
        // A non-zero answer from ToLog means the operator declined, so the sale is refused.
        if (EventLog && EventLog->ToLog(92, msg + QStringLiteral("\r") + QStringLiteral("Разрешить выполнение заказа?  ")))
            return false;
    }
    return true;
}

void TPaysheetTrFrame::reprice(TTrOrderRec& Sale)
{
    TShopContext c;
    c.Discount = m_params.Discount;
    // The spent sum is read from the database just when the discount has a type and an
    // accumulation period; otherwise Spent keeps its default. The period is the discount's own,
    // not the limit's used by agentRealiz.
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
        // Order.Payment may point to this very object. Kept in the member m_work, such a pointer
        // would make the object own itself and it would not be freed.
        m_work.Payment.reset();
        // Takes the current agent again so that m_params is worked out afresh before the sale is
        // priced.
        for (int i = 0; i < m_agents.size(); ++i)
            if (m_agents.at(i).AgentID == m_agent.AgentID) agentChanged(i);
        show(QStringLiteral("Для перерасчета - нажмите Ctrl"));
        bool ok = true;
        // With HasFrame set the sale is neither repriced nor verified and the answer is true.
        if (!HasFrame) {
            reprice(m_work);
            ok = fullVerification(m_work);
        }
        if (m_panel) m_panel->SetAmount(m_work.Amount);
        // ExtData and Payment belong to the caller: they are set aside and put back after m_work
        // overwrites the order. An exception before that assignment leaves the caller's order
        // untouched.
        const QString bag = Order.ExtData;
        const std::shared_ptr<ITrPayment> payment = Order.Payment;
        Order = m_work;
        Order.ExtData = bag;
        Order.Payment = payment;
        return ok;
    } catch (...) {
        ShowError(PaysheetTrErr("ConfirmChoisePM", "3F5A7D20"));
    }
    return false;
}

void TPaysheetTrFrame::ConclusionTxtClick()
{
    // ConfirmChoisePM writes both its argument and m_work, so it gets a separate copy. Its answer
    // is not used: the repriced lines are displayed even when verification refuses, but not for a
    // sale without lines.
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

// True means the sale may go on, not that a hold exists: discount cards, returns and sales without
// an agent pass without one.
bool TPaysheetTrFrame::takeHold(const TTrOrderRec& Sale)
{
    if (m_opt.AgentType == akDiscountCard || m_agent.AgentID <= 0 || Sale.IsReturn) return true;
    return holdAmount(Sale.Amount, 0, RollingPeriodStart(lovir::Clock::now(), m_params.Limit.LimitPeriod));
}

// Choosing the payment or changing lines reprices and displays the sale. Payment at stage 0
// reprices again, takes the hold and prints. Other events give the order back as it came.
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
            // A non-zero category has no change to give: with 950 due and 1000 received, Received
            // becomes 950.
            if (m_opt.PayCategory != 0 && m_work.Received != m_work.Amount) m_work.Received = m_work.Amount;
            // The hold comes before printing, so a refusal leaves no receipt behind; the caller's
            // order is not yet written at this point.
            if (!takeHold(m_work)) return false;
            TableauDisplayTr(m_work, false);
            if (m_opt.IsFixSection)
                for (TBillItem& i : m_work.Items) i.FRDepartment = m_opt.FixSection;
            // Amount type 1 zeroes prices and sums on this copy alone. A sale of 950 prints as 0
            // while m_work keeps 950 for the quittance and for the order handed back.
            TTrOrderRec printed = m_work;
            if (m_opt.AmountType == 1) {
                printed.Amount = printed.Received = Currency();
                for (TBillItem& i : printed.Items) i.Price = i.Amount = Currency();
            }
            if (DeviceIDSet(m_opt.Registrator)) {
                // The discount type is passed one lower than stored, so type 0, which reprice
                // treats as no discount, goes out as -1.
                ok = PrintTrCheck(printed, m_opt.Registrator, m_opt.OptionalCheckString, m_params.Discount.Value,
                                  m_opt.IsPrintDiscount, m_opt.PayCategory, m_params.Discount.Type - 1);
                // Without a receipt the sale does not go on, so the reserved sum is released.
                if (!ok) dropHold();
            }
            if (ok && (m_opt.PrintQuittanceMethod == 1 || m_opt.PrintQuittanceMethod == 2) && !m_work.IsReturn)
                printQuittance(m_work);
        }
        Order = m_work;
        Order.ExtData = bag;
        Order.Payment = payment;
        return ok;
    } catch (...) {
        ShowError(PaysheetTrErr("OrderEvent", "4A9C06E3"));
    }
    return false;
}

// Each step runs only while rc is 0, so the first registrar error skips the remaining lines and
// the cut. The error is logged and not returned: the receipt is already printed and the sale
// stands.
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

// A sale finished after a restart: no hold is left, the agent and partner are those stored
// with the sale.
void TPaysheetTrFrame::RestoreSaleParty(int AgentID, int PartnerID)
{
    // The record is emptied first so that nothing of an earlier choice remains; the two ids set
    // below are the agent fields Registration reads.
    m_agent = TAgentRecord();
    m_agent.AgentID = AgentID;
    m_agent.PartnerID = PartnerID;
}

bool TPaysheetTrFrame::Registration(int DocID, TTrOrderRec& Order)
{
    try {
        // A return is registered with the opposite sign: 300 given back is stored as -300.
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
        // The header's agent and the closing of the sale are written through the transaction
        // handed to the callback. The agent id is captured by value, so the callback does not
        // depend on the frame.
        RegisterWithHold(CommonDM->Database, m_holdKey, m_agent.AgentID, m_agent.PartnerID, params,
                         [agent, DocID](Transaction& Tr) {
                             Query::scalar(&Tr,
                                           QStringLiteral(R"(UPDATE "trFastTradeH" SET "AgentID" = :a WHERE "FastTradeHID" = :d)"),
                                           {{QStringLiteral("a"), agent}, {QStringLiteral("d"), DocID}});
                             CloseShopSale(Tr, DocID);
                         });
        // Reached when RegisterWithHold has not thrown; after a failure the hold is not marked as
        // taken and the method answers false.
        holdTaken();
        return true;
    } catch (...) {
        ShowError(PaysheetTrErr("Registration", "2C8E41D7"));
    }
    return false;
}

} // namespace Agents
