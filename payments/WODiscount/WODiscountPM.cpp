/*
 * Carries one fuel order from the choice of payment to its booking. ConfirmChoisePM checks and
 * adjusts the order, OrderEvent hands the shared stage routine the callbacks for showing,
 * composing, preparing and undoing, and Registration books the result. composeOrder works the card
 * terminal and the registrar before the delivery; prepareRegistration reprices what was poured,
 * then settles the card and the receipts. The two halves meet in m_dev, which holds what was
 * charged and printed, and in m_confirmed, whose volume decides whether a delivery counts as
 * whole. m_converted runs through both: it marks a full tank that money turned into an order by
 * amount.
 */
#include "payments/WODiscount/WODiscountPM.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/OrderBagUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/FuelPayment.h"
#include "payments/PMCheckPrinting.h"
#include "payments/PMOrderSteps.h"
#include "payments/PMScenarios.h"
#include "payments/PMUtilsUnit.h"
#include "payments/WODiscount/frWODiscountMain.h"
#include "platform/db/Query.h"
#include "platform/ui/MessageBox.h"

#include <stdexcept>
namespace WODiscount {

using lovir::ShowMessage;
using lovir::MsgIcon;

namespace {

using PMSteps::FrInitError;
using PMSteps::Given;

void Report(const QString& Op)
{
    FuelPayment::Report(QStringLiteral("TPM.") + Op, WODiscountKindName);
}

void Error(const QString& Text)
{
    ShowMessage(Text, QStringLiteral("Ошибка"), MsgIcon::Error, lovir::Ok);
}

// The copies the payment object keeps of its order must not own the payment object itself:
// the order's Payment points back here, and a shared pointer both ways is never freed.
TOrderRec Kept(const TOrderRec& O)
{
    TOrderRec c = O;
    c.Payment.reset();
    return c;
}

} // namespace

// The fiscal registrar of the instance is ready, or none is set and none is demanded.
bool RegistrarReady(const QString& InstID)
{
    const std::shared_ptr<IDevice> d = DeviceIDSet(InstID) ? DeviceByID(InstID) : nullptr;
    if (d) {
        auto fr = std::dynamic_pointer_cast<IRegistrator>(d);
        // An id that leads to a device of another type fails the cast and answers not ready; a
        // registrar passes when Init returns 0.
        return fr && fr->Init() == 0;
    }
    // Reached with no id set and also when the id leads to no device; in both cases the answer
    // depends on whether a fiscal device is demanded.
    return !RequireFiscalDevice();
}

// Copies the instance's settings and does not keep the frame. The two callbacks given to m_dev
// capture this, so the object must stay at one address: a copied TPM would call back into the one
// it was copied from.
TPM::TPM(std::shared_ptr<TfrContainer> Instance) : m_inst(std::make_shared<TWODiscountSettings>(Instance->Settings()))
{
    const QString term = m_inst->GetTerminal();
    m_hasTerminal = DeviceIDSet(term) && std::dynamic_pointer_cast<IPaymentTerminal>(DeviceByID(term)) != nullptr;
    InitOrderRec(m_confirmed);
    m_dev.WarnUndo = false;
    m_dev.Debit = [this](const TOrderRec& O, bool Return, bool Check) {
        // TermDebit works on its own copy, so what it writes there does not reach the caller's
        // order.
        TOrderRec c = O;
        return TermDebit(c, m_inst->GetTerminal(), Return, Check);
    };
    m_dev.Print = [this](const TOrderRec& O, bool IsReturn) { return check(O, IsReturn, false); };
}

QString TPM::PaymentModeName()
{
    return m_inst->GetName();
}

int TPM::PaymentModeID()
{
    return m_inst->GetPaymentModeID();
}

bool TPM::IsCash()
{
    return m_inst->GetIsOnHand() == 1;
}

quint8 TPM::scenario(bool Before) const
{
    return PMSteps::InstanceScenario(*m_inst, Before);
}

bool TPM::inSet(int Step, bool Before) const
{
    return InScenarioSet(TScenarioStep(Step), scenario(Before));
}

Currency TPM::round(const TOrderRec& O, Currency X) const
{
    return RoundByType(O.RoundMode, X);
}

Currency TPM::calc(const TOrderRec& O, Currency Amount) const
{
    return CalcByType(O.RoundMode, O.Discrete, O.Price, Amount);
}

void TPM::warn(const QString& Text)
{
    ShowMessage(Text, QStringLiteral("Внимание"), MsgIcon::Warning, lovir::Ok);
}

// Rounds the amount and brings the volume and the money received in line with it. It runs when the
// payment is confirmed and again at the end of composeOrder, so it has to cope with an order whose
// card is already charged.
void TPM::fitAmount(TOrderRec& O)
{
    O.Amount = round(O, O.Amount);
    // Litres already charged to the card stay as they are. Otherwise an order by amount or a full
    // tank gets its volume from the amount, and a given composed amount goes before the current
    // one.
    if (O.OrderType != otByVolume && !m_dev.Debited)
        O.Volume = calc(O, m_composedSet && Given(m_dev.Composed, ofAmount) ? m_dev.Composed.Amount : O.Amount);
    if (!m_inst->GetPrintFullCheck()) {
        if (O.Received < O.Amount) O.Received = O.Amount;
        if (m_inst->GetPrintBefore()) {
            // With the receipt before delivery the money must also cover the litres at the order's
            // price: 20.5 litres at 50 make 1025, so a Received of 1000 rises to 1025.
            const Currency pv = round(O, O.Price * O.Volume);
            if (O.Received < pv) O.Received = pv;
        }
    }
}

bool TPM::limitsOk(const TOrderRec& O)
{
    return FuelPayment::WithinLimits(O, true);
}

// A non-cash order is charged what the delivered volume costs, no more.
void TPM::amountFromVolume(TOrderRec& O)
{
    // With these arguments PriceTerms sets ChargeLitres. The callers make sure that the order is
    // non-cash and that the full-check form is off.
    FuelPayment::TPriceTerms t = PriceTerms(false, false, false);
    t.Round = FuelPayment::TPriceTerms::TRound::Kept;
    O = FuelPayment::Priced(O, t);
}

// ChargeLitres is off for cash. For non-cash it is on without the full check, and with it when the
// delivery was not whole: (false, true, true) gives false, (false, true, false) gives true.
FuelPayment::TPriceTerms PriceTerms(bool Cash, bool FullCheck, bool Whole)
{
    FuelPayment::TPriceTerms t;
    t.FullCheck = FullCheck;
    t.ChargeLitres = !Cash && (!FullCheck || !Whole);
    return t;
}

// Whole: the litres confirmed on the payment screen were poured.
TOrderRec TPM::Priced(const TOrderRec&, const TOrderRec& Poured) const
{
    // The ordered record is ignored: the poured litres are compared with m_confirmed, exactly and
    // without tolerance.
    return FuelPayment::Priced(Poured, PriceTerms(m_inst->GetIsOnHand() == 1, m_inst->GetPrintFullCheck(),
                                                  Poured.Volume == m_confirmed.Volume));
}

// A broken rule clears ok and lets the checks run on, so several messages can appear in one go,
// while a broken limit returns at once. The order is adjusted in place even when the answer is
// false. An exception is reported and counts as a refusal.
bool TPM::ConfirmChoisePM(TOrderRec& Order, bool)
{
    try {
        if (!limitsOk(Order)) return false;
        bool ok = true;
        fitAmount(Order);
        const QString forFuel = m_inst->GetForFuel();
        // An empty setting admits any fuel. Otherwise the fuel's name must occur somewhere in the
        // setting's text, ignoring case: АИ-95 passes with the text "аи-92, аи-95".
        if (Given(Order, ofFuelName) && !Order.FuelName.isEmpty() && !forFuel.isEmpty()
            && !forFuel.contains(Order.FuelName, Qt::CaseInsensitive)) {
            warn(QStringLiteral("Выбранный вид оплаты не может быть использован\r\nвместе с выбранным видом топлива!"));
            ok = false;
        }
        const bool before = m_inst->GetPrintBefore();
        const quint8 sc = scenario(before);
        const bool cash = m_inst->GetIsOnHand() == 1;
        // A full tank needs money handed over first when the scenario demands a deposit, or when
        // the instance forbids full tanks without one and the payment is non-cash.
        if (Order.OrderType == otFullTank
            && (PawnRequired(sc) || (m_inst->GetDisablePBwoPawn() && !cash))
            && !(Given(Order, ofReceived) && Order.Received > Currency())) {
            Error(QStringLiteral("Отпуск полного бака без залога невозможен!"));
            ok = false;
        }
        if (Order.OrderType == otFullTank && Given(Order, ofReceived) && Order.Received > Currency()) {
            // Money handed over puts a ceiling on the full tank: with 2000 received the order
            // becomes one by amount for 2000 and takes its volume from calc. m_converted keeps its
            // origin, because later steps choose the receipts as for a full tank.
            m_converted = true;
            Order.Amount = Order.Received;
            IncludeOrderField(Order.Filled, ofAmount);
            Order.OrderType = otByAmount;
            Order.Volume = calc(Order, Order.Amount);
            IncludeOrderField(Order.Filled, ofVolume);
        }
        if (CashMustCover(sc) && Order.Received < Order.Amount) {
            Error(ReceivedShortText);
            ok = false;
        }
        if (!m_inst->GetPrintFullCheck()) {
            m_typeAtConfirm = Order.OrderType;
            m_typeAtConfirmSet = true;
            if (Order.OrderType == otByVolume) Order.Amount = round(Order, Order.Price * Order.Volume);
        }
        // Checked a second time because fitting, conversion and pricing may have moved the amount
        // or the volume past a limit.
        if (!limitsOk(Order)) return false;
        return ok;
    } catch (...) {
        Report(QStringLiteral("ConfirmChoisePM"));
    }
    return false;
}

// The stages and events are sorted out in FuelPayment::OnOrderEvent; this kind supplies its own
// work as callbacks, with m_dev.Abort as the way back.
bool TPM::OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order)
{
    FuelPayment::TKindSteps kind;
    kind.Show = [this](TOrderRec& O) {
        if (!m_panel) return true;
        // Once a device has printed, checked or charged something, the panel shows the order's
        // figures as they stand instead of working them out again.
        const bool nothingDone = !m_dev.ReceiptPrinted && !m_dev.PawnPrinted && !m_dev.Debited && !m_dev.Checked;
        TOrderRec shown = O;
        shown.Payment.reset();
        if (O.OrderType == otByAmount && !m_inst->GetPrintFullCheck() && nothingDone) {
            // The volume changes in the order itself, the amount just in the copy shown. If calc
            // answers 20.83 litres for 1000 at 48, the panel gets 999.84, rounded by the order's
            // mode, while O.Amount stays 1000.
            O.Volume = shown.Volume = calc(O, O.Amount);
            shown.Amount = round(O, O.Price * O.Volume);
        }
        FuelPayment::ShowOnPanel(m_panel, shown);
        return true;
    };
    kind.Compose = [this](TOrderRec& O) { return composeOrder(O); };
    kind.Prepare = [this](TOrderRec& O) { return prepareRegistration(O); };
    kind.Abort = [this](const TOrderRec&) { return m_dev.Abort(); };
    kind.Report = [](const QString& Step) { Report(Step); };
    return FuelPayment::OnOrderEvent(Stage, Event, Order, kind);
}

void TPM::StoredFailed(const QString& Call)
{
    Report(Call);
}

bool TPM::registrarReady()
{
    if (RegistrarReady(m_inst->GetRegistrator())) return true;
    EventLog->ToLog(94, FrInitError);
    return false;
}

// The steps run in a fixed order: price, charge the card, then print. A refusal after the terminal
// step goes through fail, which gives the debit back. m_confirmed is taken at the end, once
// fitAmount has settled the figures.
bool TPM::composeOrder(TOrderRec& O)
{
    const bool fullCheck = m_inst->GetPrintFullCheck();
    const bool cash = m_inst->GetIsOnHand() == 1;
    if (!fullCheck) {
        // Noted before OrderType is switched to otFullTank below, so terminalBefore can still see
        // the type the order really has.
        m_typeAtConfirm = O.OrderType;
        m_typeAtConfirmSet = true;
        if (O.OrderType == otByVolume) O.Amount = round(O, O.Price * O.Volume);
    }
    if (!cash && !fullCheck) amountFromVolume(O);
    // Composed before the terminal and before the type switch: receiptsAfter later measures a
    // short delivery against this amount or volume, and a converted order is kept here as one by
    // amount.
    m_dev.Compose(O);
    m_composedSet = true;
    const quint8 sc = scenario(m_inst->GetPrintBefore());
    if (m_converted) {
        // For choosing the receipt a converted order counts as a full tank. Each return below goes
        // through restoreType, so the caller gets the real type back.
        m_savedType = O.OrderType;
        O.OrderType = otFullTank;
    }
    const auto restoreType = [&] {
        if (m_converted) O.OrderType = m_savedType;
    };
    if (DeviceIDSet(m_inst->GetTerminal()) && !terminalBefore(O)) {
        // terminalBefore sets Debited after a successful debit and then returns true, so a false
        // here has no charge to undo.
        restoreType();
        return false;
    }
    // Past this point a refusal must not leave the customer charged.
    const auto fail = [&] {
        m_dev.UndoDebit();
        restoreType();
        return false;
    };
    m_dev.FollowDebit(O);
    // The terminal step works on O by reference, so the litres are priced again before the sum is
    // displayed or printed.
    if (!cash && !fullCheck) amountFromVolume(O);
    if (O.Received < O.Amount) O.Received = O.Amount;
    TableauDisplay(O);
    // Asked even when the instance has no registrar, because one may be demanded. Coming after the
    // debit, a refusal has to undo it.
    if (!registrarReady()) return fail();
    if (DeviceIDSet(m_inst->GetRegistrator())) {
        const bool full = O.OrderType == otFullTank;
        switch (ReceiptBeforeStep(sc, full)) {
        case TReceiptBefore::Sale:
            if (!check(O, false, fullCheck)) return fail();
            m_dev.ReceiptPrinted = true;
            // This copy, not the current order, is what returnAndSale takes back later, so the
            // return matches the receipt that was printed.
            m_dev.Printed = Kept(O);
            // What a start after a crash books and gives back: the receipt, and the card's debit
            // when it charged what the receipt sold (else the two cannot be told apart).
            if (!full && !m_converted) m_dev.MarkSold(O, fullCheck ? O.Amount : round(O, O.Price * O.Volume));
            break;
        case TReceiptBefore::FullTankPawn:
            // PrintPawn can switch off the deposit receipt of a full tank; the Pawn step prints it
            // regardless.
            if (!m_inst->GetPrintPawn()) break;
            [[fallthrough]];
        case TReceiptBefore::Pawn:
            pawnCheck(O);
            m_dev.PawnPrinted = true;
            break;
        case TReceiptBefore::ZeroSale: {
            TOrderRec zero = O;
            // A zero receipt states litres without money: price, amount and received are cleared,
            // the volume is kept.
            zero.Price = zero.Amount = zero.Received = Currency();
            if (!check(zero, false, false)) return fail();
            m_dev.ZeroPrinted = true;
            m_dev.Printed = Kept(zero);
            break;
        }
        case TReceiptBefore::None:
            break;
        }
    }
    restoreType();
    fitAmount(O);
    // The yardstick for a whole delivery. The volume and the full-tank mark are recorded as well,
    // so a fresh payment object can get them back in restoreStored.
    m_confirmed = Kept(O);
    FuelPayment::RecordConfirmed({m_confirmed.Volume, m_converted || m_dev.Composed.OrderType == otFullTank});
    return true;
}

// Does the terminal's part before delivery: a real debit, a check whether the card could pay, or
// nothing. On false composeOrder refuses the order.
bool TPM::terminalBefore(TOrderRec& O)
{
    const bool after = m_inst->GetTermUseAfter();
    // The terminal has its own timing: this scenario follows TermUseAfter, while the receipts go
    // by PrintBefore.
    const quint8 sc = scenario(!after);
    const quint8 type = m_typeAtConfirmSet ? m_typeAtConfirm : O.OrderType;
    const bool full = type == otFullTank && !m_converted;
    // A full tank turned into an order by amount is debited as one before delivery.
    const TTermPlan plan = TerminalBeforeStep(sc, full, after && !m_converted);
    const bool debit = plan.Debit, check = plan.Check;
    const QString term = m_inst->GetTerminal();
    if (debit) {
        // A full tank may have no volume yet, so zero litres stop just the other orders.
        if (!full && O.Volume <= Currency()) {
            Error(QStringLiteral("Списание средств с терминала невозможно: объем заказа равен нулю."));
            return false;
        }
        warn(QStringLiteral("Сейчас будет проведена операция списания средств с терминала.\r\nПриготовьте карту клиента."));
        // The last two arguments are return and check, as in the Debit callback: (false, false)
        // charges the card, (false, true) below asks without charging.
        if (!TermDebit(O, term, false, false)) return false;
        m_dev.Debited = true;
    } else if (check) {
        warn(QStringLiteral("Сейчас будет проведена операция проверки возможности \r\nсписания средств с терминала.\r\n"
                            "Приготовьте карту клиента."));
        if (!TermDebit(O, term, false, true)) return false;
        m_dev.Checked = true;
    }
    // the debit terminalAfter takes once the delivery ends
    const quint8 afterSc = scenario(m_inst->GetPrintBefore());
    const bool set24 = InScenarioSet(ssDebitOrRefundAfter, afterSc) || InScenarioSet(ssDebitOrRefundAfter2, afterSc);
    // Foresees the choice made in terminalAfter. A full tank not yet debited is noted under the
    // AfterFull step; another order is noted if it was checked and one of the two other after
    // steps applies. So 30 litres merely checked leave a debit due, 30 litres already debited do
    // not.
    if (full ? !m_dev.Debited && InScenarioSet(ssDebitOrRefundAfterFull, afterSc) : set24 && m_dev.Checked) m_dev.RecordDebitAfter(O);
    return true;
}

// A stored order handed to a fresh payment object: the litres and the full tank the kind
// confirmed when it composed it, for its change window after the delivery.
void TPM::restoreStored(const TOrderRec& O)
{
    // An object that composed the order itself uses m_confirmed, so the stored record is read just
    // by one that did not.
    if (!m_composedSet) m_stored = FuelPayment::StoredConfirmed(O);
}

// The change window after the delivery of O (priced, its type as the steps after it take it): 0 none.
quint8 TPM::changeWindow(const TOrderRec& O) const
{
    const bool fullDelivery = O.Volume == (m_composedSet ? m_confirmed.Volume : m_stored.Volume);
    const bool full = O.OrderType == otFullTank || (!m_composedSet && m_stored.Full);
    const bool positive = O.Amount > Currency() || O.Volume > Currency();
    return ChangeWindowStep(scenario(m_inst->GetPrintBefore()), full, fullDelivery, positive);
}

Currency TPM::ChangeStored(const TOrderRec& Poured, Currency Given)
{
    restoreStored(Poured);
    try {
        // No window means no change is owed. With a window, or when the scenario cannot be found,
        // the sum comes from ChangeOwed.
        if (!changeWindow(Poured)) return Currency();
    } catch (...) {
        // no scenario for the settings: the change as the money handed over leaves it
    }
    return ChangeOwed(Poured.Received, Poured.Amount, Given);
}

bool TPM::check(const TOrderRec& O, bool IsReturn, bool FullCheck)
{
    EventLog->ToLog(118, IsReturn ? QStringLiteral("Начало формирования чека возврата")
                                  : QStringLiteral("Начало формирования чека"));
    TOrderRec c = O;
    // A return hands back exactly the amount: with 1000 received and 970 charged, the return
    // receipt carries 970 as received.
    if (IsReturn) c.Received = c.Amount;
    const int section = m_inst->GetFromFuel() ? GetFuelSection(O.FuelName) : m_inst->GetSection();
    const bool ok = PrintCheck(c, m_inst->GetRegistrator(), m_inst->GetCustomString(), FullCheck, false, IsReturn,
                               m_inst->GetPayCategory(), section, 0, Currency(), Currency());
    // Logged whether or not PrintCheck succeeded; the outcome is in ok.
    EventLog->ToLog(118, QStringLiteral("Завершенно формирование чека"));
    return ok;
}

void TPM::pawnCheck(const TOrderRec& O)
{
    EventLog->ToLog(118, QStringLiteral("Начало формирования залогового чека"));
    PrintPawnCheck(O, m_inst->GetRegistrator(), m_inst->GetCustomString());
    EventLog->ToLog(118, QStringLiteral("Завершенно формирование залогового чека"));
}

// Succeeds once: the flag tested first lets a repeated call return without printing or charging
// again. It is set at the very end, so a failed attempt leaves it clear.
bool TPM::prepareRegistration(TOrderRec& O)
{
    if (m_registrationPrepared) return true;
    restoreStored(O);
    const bool cash = m_inst->GetIsOnHand() == 1;
    const bool fullCheck = m_inst->GetPrintFullCheck();
    // Both records get the mark, since receiptsAfter can print from the order or from the composed
    // copy.
    SetXMLParam(O.ExtData, WODiscountSectionGUID, QStringLiteral("DoNotModifyVolume"), O.ExtData, QStringLiteral("1"));
    SetXMLParam(m_dev.Composed.ExtData, WODiscountSectionGUID, QStringLiteral("DoNotModifyVolume"), m_dev.Composed.ExtData,
                QStringLiteral("1"));
    // The dispenser priced a delivery that ended short by this kind's rule already; pricing it
    // again answers the same. A whole order, or one booked at the next start, is priced here.
    O = Priced(m_confirmed, O);
    const quint8 typeBefore = O.OrderType;
    // From here the steps see a converted order as a full tank. Its own type goes back in before
    // booking, while an order composed as a full tank keeps otFullTank.
    if (m_converted || m_dev.Composed.OrderType == otFullTank) O.OrderType = otFullTank;
    if (!Given(O, ofReceived) || O.Received < O.Amount) {
        O.Received = O.Amount;
        IncludeOrderField(O.Filled, ofReceived);
    }

    const bool fullDelivery = O.Volume == m_confirmed.Volume;
    try {
        // The window gets the order itself and may change the money received, so Received is
        // raised to the amount again after it.
        if (const quint8 mode = changeWindow(O)) PMSteps::ShowChangeWindow(O, mode);
    } catch (...) {
        Report(QStringLiteral("OrderEvent Форма"));
        return false;
    }
    try {
        if (O.Received < O.Amount) O.Received = O.Amount;
        if (DeviceIDSet(m_inst->GetTerminal())) terminalAfter(O, fullDelivery);
        // the card not charged: nothing printed or booked after it, the order stays with its debit due
        if (m_dev.DebitLeftDue()) return false;
        if (!cash && !fullCheck) amountFromVolume(O);
        if (O.Received < O.Amount) O.Received = O.Amount;
        TableauDisplay(O);
        if (InScenarioSet(ssReceiptAfter, scenario(m_inst->GetPrintBefore())) && DeviceIDSet(m_inst->GetRegistrator()))
            receiptsAfter(O, fullDelivery);
        if (m_inst->GetPrintBeznal() == 2 && !cash) {
            // Cleared after the receipts were printed from the real figures, so the booked record
            // carries the litres without money.
            O.Price = Currency();
            O.Amount = round(O, Currency());
            O.Received = O.Amount;
        }
        if (m_converted) O.OrderType = typeBefore;
        m_registrationPrepared = true;
        return true;
    } catch (...) {
        Report(QStringLiteral("OrderEvent После формы"));
    }
    return false;
}

// By now O holds the litres really poured. If the card was charged for 40 and 30 were poured,
// Debited is set and refund runs; if it was merely checked, debit charges for the 30. A whole
// delivery needs a debit just when the card was checked earlier.
void TPM::terminalAfter(TOrderRec& O, bool FullDelivery)
{
    const quint8 sc = scenario(m_inst->GetPrintBefore());
    const bool full = O.OrderType == otFullTank;
    const bool set24 = InScenarioSet(ssDebitOrRefundAfter, sc) || InScenarioSet(ssDebitOrRefundAfter2, sc);
    const auto debit = [&] {
        if (m_dev.DebitAfter(O)) m_dev.Debited = true;
    };
    // The plain sale credits back with no warning box but before a full refund.
    FuelPayment::TRefundWay way;
    way.WarnDifference = way.WarnRedebit = false;
    const auto refund = [&] { m_dev.RefundAfter(O, way, m_inst->GetTerminal()); };
    if (FullDelivery) {
        if (set24 && m_dev.Checked) debit();
    } else if (!full) {
        if (set24) {
            if (m_dev.Checked) debit();
            else if (m_dev.Debited) refund();
        }
    } else if (InScenarioSet(ssDebitOrRefundAfterFull, sc)) {
        // A full tank needs no earlier check here: it is refunded if it was charged before, and
        // charged now if not.
        if (m_dev.Debited) refund();
        else debit();
    }
}

bool TPM::StoredFullReturn() { return m_inst->GetFullReturn(); }

// Takes at most one branch of the scenario and prints its receipts. The helpers work on copies of
// the order; the one change made to O itself is the amount correction just below.
void TPM::receiptsAfter(TOrderRec& O, bool FullDelivery)
{
    const quint8 sc = scenario(m_inst->GetPrintBefore());
    const bool cash = m_inst->GetIsOnHand() == 1;
    const bool fullCheck = m_inst->GetPrintFullCheck();
    const bool fullReturn = m_inst->GetFullReturn();
    // Follows the money the change window confirmed, so it stays here rather than in the price
    // rule, which is decided when the delivery ends.
    if (O.OrderType == otByAmount && FullDelivery && fullCheck && FuelPayment::WithinStepOfReceived(O)) O.Amount = O.Received;
    // prepareRegistration has already given a converted order the type otFullTank, so full covers
    // it too.
    const bool full = O.OrderType == otFullTank;
    const bool positive = O.Amount > Currency() || O.Volume > Currency();
    const auto in = [sc](TScenarioStep s) { return InScenarioSet(s, sc); };
    const auto sale = [&](bool fc) {
        TOrderRec c = O;
        // Non-cash leaves no change, so the receipt shows as received just what was charged.
        if (!cash) c.Received = c.Amount;
        return check(c, false, fc);
    };
    const auto zero = [&](TOrderRec c, bool ret) {
        c.Price = c.Amount = c.Received = Currency();
        // With no litres there is no zero receipt.
        if (c.Volume > Currency()) check(c, ret, false);
    };
    // What the receipt before delivery charged beyond what was delivered, as one unit.
    const auto difference = [&] {
        TOrderRec d = O;
        // Example: 40 litres at 50 were charged as 2000 and 30 were poured for 1500, so the result
        // is one unit at 500. The full-check form starts from the composed amount instead of price
        // times volume.
        const Currency charged = fullCheck ? m_dev.Composed.Amount : round(O, O.Price * m_dev.Composed.Volume);
        d.Volume = Currency::fromInt(1);
        d.Price = d.Amount = d.Received = charged - O.Amount;
        return d;
    };
    const auto returnAndSale = [&] {
        // Three ways: with a full return the printed receipt is taken back whole and the poured
        // litres are sold anew; with no earlier receipt there is just the sale; otherwise a short
        // delivery returns the difference.
        if (fullReturn && m_dev.ReceiptPrinted) {
            TOrderRec r = m_dev.Printed;
            if (!fullCheck) {
                const Currency pv = round(r, r.Price * r.Volume);
                if (r.Amount < pv) r.Amount = pv;
            }
            // With nothing poured the second step is a null function, so no new sale can follow
            // the return.
            FuelPayment::ReturnWholeAndSellAgain(
                r.Amount, O.Amount, [&] { return check(r, true, fullCheck); },
                O.Volume > Currency() ? std::function<bool()>([&] { return sale(fullCheck); }) : nullptr);
        } else if (!m_dev.ReceiptPrinted) {
            if (O.Volume > Currency()) sale(fullCheck);
        } else if (!FullDelivery) {
            check(difference(), true, false);
        }
    };
    if (FullDelivery) {
        if (in(ssSaleAfterNotFull) && !full && positive) sale(fullCheck);
        else if (in(ssReturnAndSaleAfterFull) && full && positive) returnAndSale();
        else if (in(ssZeroSaleAfterFullDelivery) && !full) zero(O, false);
        else if (in(ssZeroSaleAfterFull) && full) zero(O, false);
    } else {
        if (in(ssSaleAfterNotFull) && !full && !m_converted) sale(false);
        else if (in(ssReturnAndSaleAfterFull) && (full || m_converted)) returnAndSale();
        else if (in(ssZeroSaleAfterPartial) && !full) zero(O, false);
        else if (in(ssZeroReturnAndSaleAfterPartial) && !full) {
            // With a full return the composed order is returned at zero and the poured litres are
            // sold at zero; without it a single zero return of one unit stands for the difference.
            zero(fullReturn ? m_dev.Composed : difference(), true);
            if (fullReturn) zero(O, false);
        } else if (in(ssZeroSaleAfterFull) && full) zero(O, false);
        else if (in(ssReturnAndSaleAfterPartial) && !full && !m_converted) returnAndSale();
    }
}

bool TPM::Registration(TOrderRec& Order)
{
    try {
        // An order whose device steps are not settled stays unbooked, and the caller gets false.
        if (!m_dev.SettledForBooking()) return false;
        FuelPayment::Book(Order, m_inst->GetIsOnHand(), 1, false);
        return true;
    } catch (...) {
        Report(QStringLiteral("Registration"));
    }
    return false;
}

} // namespace WODiscount
