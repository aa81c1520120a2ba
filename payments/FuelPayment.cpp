/*
 * Carries a fuel order through its payment: checks before composing, device work before delivery,
 * pricing and settlement after it, then booking. OnOrderEvent routes each event to the step a kind
 * supplied and turns an exception into a reported false. TDeviceSteps remembers in its flags and
 * order copies what the terminal and registrar have done, so that an undo, a refund or a retry
 * acts only on what still stands. The progress a restart needs is written into the order's bag or
 * recorded as order facts, and TStoredSteps later drives the same printing and terminal calls for
 * a stored order.
 */
#include "payments/FuelPayment.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/OrderBagUnit.h"
#include "payments/PMCheckPrinting.h"
#include "payments/PMOrderSteps.h"
#include "payments/PMScenarios.h"
#include "payments/PMUtilsUnit.h"
#include "platform/db/Query.h"

#include <algorithm>
#include <stdexcept>

namespace FuelPayment {

using namespace PMSteps;

namespace {

const QString RefundDueText =
    QStringLiteral("Возврат средств на карту клиента не выполнен: с карты списано больше стоимости отпущенного "
                   "топлива.\r\nЗаказ не будет зарегистрирован как оплаченный, пока операция на терминале не выполнена.");
const QString RedebitDueText =
    QStringLiteral("Списание стоимости отпущенного топлива с карты клиента не выполнено.\r\nЗаказ не будет "
                   "зарегистрирован как оплаченный, пока операция на терминале не выполнена.");
const QString NotBookedText =
    QStringLiteral("Операция на терминале не выполнена: сумма на карте клиента не равна стоимости отпущенного "
                   "топлива.\r\nЗаказ не зарегистрирован как оплаченный.");

} // namespace

void ShowOnPanel(const std::shared_ptr<IPMInfoPanel>& Panel, const TOrderRec& O, const QString& PriceNote)
{
    if (!Panel) return;
    Panel->SetVolume(O.Volume);
    Panel->SetAmount(O.Amount);
    Panel->SetPrice(O.Price, PriceNote);
    Panel->SetFuelName(O.FuelName);
    Panel->SetPumpNum(quint8(O.PumpNum));
}

bool WithinLimits(const TOrderRec& O, bool CountReceived)
{
    // A limit counts only when the order marks it as given, and a value equal to the limit passes.
    // The volume is tested first, so an order breaking both limits shows one message.
    if (Given(O, ofMaxVolume) && O.Volume > O.MaxVolume) {
        ErrorBox(QStringLiteral("Запрошеный обьем слишком велик!\r\nЗаказ не может быть выполнен."));
        return false;
    }
    // With a limit of 1000, an amount of 990 and 1050 received, the order passes unless
    // CountReceived is set.
    if (Given(O, ofMaxAmount) && (O.Amount > O.MaxAmount || (CountReceived && O.Received > O.MaxAmount))) {
        ErrorBox(QStringLiteral("Сумма заказа превышает установленное ограничение!\r\nЗаказ не может быть выполнен."));
        return false;
    }
    return true;
}

void Book(const TOrderRec& O, int IsCash, const QVariant& CashID, bool InstantRequired)
{
    const TRegistrationKeys keys = RegistrationKeys(O, InstantRequired);
    // The sum booked is the order's amount, not the money received, which may include change.
    Query::executeOnce(CommonDM->Database, DoOrderSql, DoOrderParams(keys, QVariant(), IsCash, QVariant(), O.Amount, CashID));
}

void MarkSoldBefore(TOrderRec& O, Currency Amount, Currency Price, Currency Debited)
{
    if (O.ExtData.trimmed().isEmpty()) O.ExtData = EmptyOrderData;
    // A debit of zero is written as an empty value, so a repeated call replaces an earlier debit
    // mark.
    SetXMLParams(O.ExtData, RegistrationSectionGUID,
                 {{ReceiptBeforeKey, BagCurrency(Amount)},
                  {SettlePriceKey, BagCurrency(Price)},
                  {DebitBeforeKey, Debited > Currency() ? BagCurrency(Debited) : QString()}},
                 O.ExtData);
}

void RecordConfirmed(const TConfirmed& C)
{
    RecordOrderFact(ConfirmedVolumeKey, BagCurrency(C.Volume));
    // The flag is written only for a full tank; StoredConfirmed reads anything other than "1" as
    // not full.
    if (C.Full) RecordOrderFact(FullTankKey, QStringLiteral("1"));
}

TConfirmed StoredConfirmed(const TOrderRec& O)
{
    TConfirmed c;
    // The volume is read before the flag, so if reading the flag throws, the volume already read
    // is kept.
    try {
        c.Volume = BagMoney(O.ExtData, RegistrationSectionGUID, ConfirmedVolumeKey).value_or(Currency());
        QString full;
        GetXMLParam(O.ExtData, RegistrationSectionGUID, FullTankKey, full);
        c.Full = full == QLatin1String("1");
    } catch (...) {
        // a damaged bag: taken as the stored order says
    }
    return c;
}

TOrderRec ReturnUnit(const TOrderRec& O, Currency Amount)
{
    TOrderRec r = O;
    r.Payment.reset();
    // One unit priced at the whole sum keeps price times volume equal to the amount: 350.50 goes
    // back as 1 x 350.50, with no rounding of litres.
    r.Volume = Currency::fromInt(1);
    r.Price = r.Amount = r.Received = Amount;
    return r;
}

TOrderRec SoldAgain(const TOrderRec& Sold, const TOrderRec& Poured)
{
    TOrderRec r = Poured;
    r.Payment.reset();
    // Only the price changes; the amount stays the one booked and is not recomputed from the
    // litres. Received is then set to that amount, so the new receipt shows no change due.
    if (Sold.Price > Currency()) r.Price = Sold.Price;
    r.Received = r.Amount;
    return r;
}

void ReturnWholeAndSellAgain(Currency Whole, Currency Again, const std::function<bool()>& Return, const std::function<bool()>& Sale)
{
    const QString whole = BagCurrency(Whole);
    // The intention is recorded before printing and the result after it. A refused return leaves
    // only the first record; a stop between the two receipts leaves the first two without
    // SoldAgainKey, which shows that the sale is still owed.
    RecordOrderFact(WholeReturnKey, whole);
    if (!Return()) return;
    RecordOrderFact(WholeReturnedKey, whole);
    if (Sale && Sale()) RecordOrderFact(SoldAgainKey, BagCurrency(Again));
}

TOrderRec Priced(const TOrderRec& Poured, const TPriceTerms& Terms)
{
    TOrderRec d = Poured;
    if (Terms.Nothing) {
        d.Price = d.Amount = d.Received = Currency();
        return d;
    }
    const Currency litres = d.Price * d.Volume;
    const auto rounded = [&](Currency X) {
        return Terms.Round == TPriceTerms::TRound::Kopecks ? X.roundedTo(2) : RoundByType(d.RoundMode, X);
    };
    if (Terms.Round != TPriceTerms::TRound::Kept) {
        // In kopeck rounding only an exact match stands. By mode, the amount stands only in the
        // full-check form and strictly within one step: at price 50 and step 0.01 the tolerance is
        // 0.50, so for litres worth 1000.50 an amount of 1000.20 stays, while 1000.00 is
        // recomputed.
        const bool stands = Terms.Round == TPriceTerms::TRound::Kopecks
                                ? litres == d.Amount
                                : Terms.FullCheck && Abs(litres - d.Amount) < d.Price * d.Discrete;
        if (!stands) {
            d.Amount = rounded(litres);
            IncludeOrderField(d.Filled, ofAmount);
        }
    }
    // Applied after the tolerance, so it overrides an amount that was allowed to stand, even with
    // Kept, where the order's round mode is used.
    if (Terms.ChargeLitres) d.Amount = rounded(litres);
    // Received is only ever lowered: 1000 received for 950 charged becomes 950, while 900 received
    // stays 900.
    if ((Terms.ChargeLitres || Terms.CapReceived) && d.Received > d.Amount) d.Received = d.Amount;
    return d;
}

bool WithinStepOfReceived(const TOrderRec& O)
{
    // The boundary is included here, unlike the tolerance in Priced: at price 50 and step 0.01 a
    // difference of exactly 0.50 still counts as within the step.
    return Abs(O.Received - O.Amount) <= O.Price * O.Discrete;
}

void Report(const QString& ClassDotStep, const QString& KindName)
{
    ShowError(PMErrorMsg(ClassDotStep, KindName));
}

namespace {

bool Dispatch(quint8 Stage, quint8 Event, TOrderRec& O, const TKindSteps& Kind)
{
    // Failed runs only after an exception. A step that answers false by itself is passed on
    // unchanged, without a report and without the undo.
    const auto guarded = [&](const QString& Step, const auto& Run, const std::function<void()>& Failed) {
        try {
            return Run();
        } catch (...) {
            if (Kind.Report) Kind.Report(QStringLiteral("OrderEvent ") + Step);
            if (Failed) Failed();
        }
        return false;
    };
    switch (Event) {
    case evChoisePaymentMode:
        if (!Kind.Show) return true;
        return guarded(QStringLiteral("evChoisePaymentMode"), [&] { return Kind.Show(O); }, nullptr);
    // Composing and registration run at one stage each. The same event at another stage answers
    // true, so it does not hold up the order.
    case evComposeOrder:
        if (Stage != 1 || !Kind.Compose) return true;
        return guarded(QStringLiteral("evComposeOrder"), [&] { return Kind.Compose(O); }, Kind.ComposeFailed);
    case evRegistration:
        if (Stage != 0 || !Kind.Prepare) return true;
        return guarded(QStringLiteral("evRegistration"), [&] { return Kind.Prepare(O); }, nullptr);
    case evOrderAborted:
        if (!Kind.Abort) return true;
        return guarded(QStringLiteral("evOrderAborted"), [&] { return Kind.Abort(O); }, nullptr);
    default:
        return true;
    }
}

} // namespace

bool OnOrderEvent(quint8 Stage, quint8 Event, TOrderRec& O, const TKindSteps& Kind)
{
    const bool result = Dispatch(Stage, Event, O, Kind);
    // The payment is also attached when the event had no step to run, since that counts as passed.
    // A refused step leaves the order's payment as the step left it.
    if (result && Kind.Self && Event != evOrderAborted) O.Payment = Kind.Self;
    return result;
}

TDeviceSteps::TDeviceSteps()
{
    InitOrderRec(Composed);
    InitOrderRec(Printed);
    InitOrderRec(m_dueCredit);
    InitOrderRec(m_dueDebit);
}

void TDeviceSteps::Compose(const TOrderRec& O)
{
    Composed = O;
    // The payment is a shared pointer; keeping it in the copy could hold alive the very payment
    // that owns these steps.
    Composed.Payment.reset();
}

bool TDeviceSteps::TerminalBefore(TOrderRec& O, quint8 Sc, bool TermUseAfter)
{
    const TTermPlan plan = TerminalBeforeStep(Sc, FullTank(O), TermUseAfter);
    if (plan.Debit) {
        Warn(DebitText);
        // The last two arguments are Return and Check: this call charges the card, the one below
        // only tests it. Debited is set after success, so a refused debit leaves UndoDebit nothing
        // to credit.
        if (!Debit(O, false, false)) return false;
        Debited = true;
        return true;
    }
    // A check moves no money and so needs no undo; passing it commits the kind to a debit after
    // delivery, recorded below. A debit made above returns before reaching that record.
    if (plan.Check) {
        Warn(CheckText);
        if (!Debit(O, false, true)) return false;
        Checked = true;
    }
    // a full tank, or a card checked, is debited once the delivery ends
    if (Checked || FullTank(O)) RecordDebitAfter(O);
    return true;
}

void TDeviceSteps::RecordDebitAfter(TOrderRec& O)
{
    DebitsAfter = true;
    if (O.ExtData.trimmed().isEmpty()) O.ExtData = EmptyOrderData;
    SetXMLParam(O.ExtData, RegistrationSectionGUID, DebitAfterKey, O.ExtData, BagCurrency(O.Amount));
}

void TDeviceSteps::FollowDebit(const TOrderRec& O)
{
    // UndoDebit and RefundAfter credit from Composed, so it must follow any change of amount,
    // price or volume made after the debit. Without a debit, or with all three equal, nothing is
    // recorded.
    if (!Debited || (Composed.Amount == O.Amount && Composed.Price == O.Price && Composed.Volume == O.Volume)) return;
    Compose(O);
    ChangedAfterDebit = true;
    RecordOrderFact(KeptPriceKey, BagCurrency(O.Price));
}

void TDeviceSteps::KeepPrinted(const TOrderRec& O, bool Zero)
{
    // Sale and zero-price receipts share this one copy, which Abort prints as the return.
    Printed = O;
    Printed.Payment.reset();
    (Zero ? ZeroPrinted : ReceiptPrinted) = true;
}

bool TDeviceSteps::ReceiptBefore(const TOrderRec& O, quint8 Sc, bool Full, bool PawnForFull)
{
    switch (ReceiptBeforeStep(Sc, Full)) {
    case TReceiptBefore::Sale:
        if (!Print(O, false)) return false;
        KeepPrinted(O, false);
        break;
    case TReceiptBefore::FullTankPawn:
        // A full tank whose pawn is not wanted passes with nothing printed; otherwise it takes the
        // same path as an ordinary pawn.
        if (!PawnForFull) break;
        [[fallthrough]];
    case TReceiptBefore::Pawn:
        Pawn(O);
        PawnPrinted = true;
        break;
    case TReceiptBefore::ZeroSale: {
        // The zero-price copy, not the order, is kept as printed, so a later return matches the
        // receipt that came out.
        const TOrderRec z = ZeroCopy(O);
        if (!(PrintZero ? PrintZero(z) : Print(z, false))) return false;
        KeepPrinted(z, true);
        break;
    }
    case TReceiptBefore::None:
        break;
    }
    return true;
}

void TDeviceSteps::MarkSold(TOrderRec& O, Currency Sold) const
{
    // With 1000 debited and a receipt for 980, nothing is noted at all, not even the receipt.
    if (Debited && Composed.Amount != Sold) return;
    MarkSoldBefore(O, Sold, O.Price, Debited ? Sold : Currency());
}

void TDeviceSteps::UndoDebit()
{
    if (!Debited) return;
    if (WarnUndo) Warn(RefundText);
    // The flag is cleared only when the terminal accepts the credit, so a refused one can be tried
    // again and an accepted one is never repeated.
    if (Debit(Composed, true, false)) Debited = false;
}

bool TDeviceSteps::Abort()
{
    UndoDebit();
    // The receipt is returned even if the card credit was refused. Abort then answers false, and a
    // second call repeats only the part that is still standing.
    if ((ReceiptPrinted || ZeroPrinted) && Print(Printed, true)) ReceiptPrinted = ZeroPrinted = false;
    return !Debited && !ReceiptPrinted && !ZeroPrinted;
}

bool TDeviceSteps::DebitAfter(TOrderRec& O)
{
    Warn(DebitText);
    // due until the terminal says it is done: a debit that throws is as one refused
    const auto due = [&](bool Due) {
        m_debitAfterDue = Due;
        if (O.ExtData.trimmed().isEmpty()) O.ExtData = EmptyOrderData;
        SetXMLParam(O.ExtData, RegistrationSectionGUID, DebitAfterDueKey, O.ExtData, Due ? BagCurrency(O.Amount) : QString());
    };
    // Marked due before the terminal is called, so an exception leaves both the flag and the bag
    // saying that the debit is owed; success clears both.
    due(true);
    if (!Debit(O, false, false)) return false;
    due(false);
    return true;
}

bool TDeviceSteps::RefundAfter(const TOrderRec& O, const TRefundWay& Way, const QString& TerminalID)
{
    // Kind and option are joined into one number: kind 2 with option 1 gives 21. Codes 10, 20 and
    // 21 take the full refund with a new debit, 0 is refused by exception, and the rest, including
    // -1 for a kind that ignores the terminal, refund the difference.
    const int code = Way.ByTerminalKind ? GetRefundKind(TerminalID) * 10 + GetRefundOption(TerminalID) : -1;
    if (code == 0) throw std::runtime_error(QStringLiteral("Не возможно выполнить операцию возврата").toStdString());
    m_debitDue = false;
    if (code == 10 || code == 20 || code == 21) {
        Warn(RefundText);
        m_dueCredit = Composed;
        // When nothing was poured the full refund settles the card, and no new debit follows.
        m_debitDue = O.Volume > Currency();
        m_dueDebit = O;
        m_dueDebit.Payment.reset();
        m_warnDueDebit = Way.WarnRedebit;
    } else {
        if (Way.Difference) {
            m_dueCredit = Way.Difference(Composed, O);
        } else {
            // With 1000 charged for 20 litres and 750 poured as 15, the credit is 250 for 5
            // litres.
            m_dueCredit = Composed;
            m_dueCredit.Amount = Composed.Amount - O.Amount;
            m_dueCredit.Volume = Composed.Volume - O.Volume;
            m_dueCredit.ExtData = O.ExtData;
        }
        // The change window after the delivery paid the customer's money back in cash: the card
        // is given back only what that change did not pay.
        m_dueCredit.Amount -= std::max(ChangeHandedOut(O.ExtData) - ChangeHandedOut(Composed.ExtData), Currency());
        // Only cash handed out since composing is subtracted: of a 250 difference, 100 paid as
        // change leaves 150 for the card. If cash covered it all, the terminal is not called and
        // nothing becomes due.
        if (m_dueCredit.Amount <= Currency()) return true;
        if (Way.WarnDifference) Warn(RefundText);
    }
    m_dueCredit.Payment.reset();
    m_creditDue = true;
    if (settleDue()) return true;
    // A credit no longer due means the refund went through and the new debit was the part that
    // failed, so the message names the operation still outstanding.
    ErrorBox(m_creditDue ? RefundDueText : RedebitDueText);
    return false;
}

bool TDeviceSteps::settleDue()
{
    // The credit goes before the new debit, and each flag drops as soon as its operation succeeds.
    // A retry therefore resumes at the failed operation and does not credit the card twice.
    if (m_creditDue) {
        if (!Debit(m_dueCredit, true, false)) return false;
        m_creditDue = false;
    }
    if (m_debitDue) {
        if (m_warnDueDebit) Warn(DebitText);
        if (!Debit(m_dueDebit, false, false)) return false;
        m_debitDue = false;
    }
    return true;
}

bool TDeviceSteps::SettledForBooking()
{
    // the debit after the delivery is settled with the dispenser's counter, not here
    if (m_debitAfterDue) return false;
    if (!RefundDue()) return true;
    Warn(m_creditDue ? RefundText : DebitText);
    // If only the new debit is left, its warning has just been shown, so settleDue must not show
    // it again. With the credit still due, the kind's own choice about the second warning is kept.
    m_warnDueDebit = m_warnDueDebit && m_creditDue;
    if (settleDue()) return true;
    ErrorBox(NotBookedText);
    return false;
}

void TDeviceSteps::ReceiptsAfter(TOrderRec& O, quint8 Sc, bool Complete, const TReceiptWay& Way) const
{
    const bool fc = Way.FullCheck;
    const bool full = FullTank(O);
    const bool emulated = Way.Emulated;
    const auto zeroSale = [&](const TOrderRec& R) { Way.Print(ZeroCopy(R), false, false); };
    const auto in = [Sc](TScenarioStep Step) { return InScenarioSet(Step, Sc); };
    if (Complete) {
        // Follows the money the change window confirmed, so it stays here rather than in the price
        // rule, which is decided when the delivery ends.
        if (O.OrderType == otByAmount && fc && WithinStepOfReceived(O)) O.Amount = O.Received;
        if (in(ssSaleAfterNotFull) && !full && !emulated && Delivered(O)) Way.Print(O, false, fc);
        if (in(ssReturnAndSaleAfterFull) && full && Delivered(O)) Way.Print(O, false, fc);
        if (in(ssZeroSaleAfterFullDelivery) && !full && !emulated) zeroSale(O);
        if (in(ssZeroSaleAfterFull) && full) zeroSale(O);
        return;
    }
    // ZeroVolumeSale makes an empty delivery count as poured, but only for the receipts that test
    // this value; those that test Delivered are not affected.
    const bool poured = O.Volume > Currency() || Way.ZeroVolumeSale;
    if (in(ssSaleAfterNotFull) && !full && !emulated && Delivered(O)) Way.Print(O, false, fc);
    if (in(ssReturnAndSaleAfterFull) && (full || emulated) && Delivered(O)) Way.Print(O, false, false);
    if (in(ssZeroSaleAfterPartial) && !full && Delivered(O)) zeroSale(O);
    if (in(ssZeroReturnAndSaleAfterPartial) && !full) {
        // The zero-price return covers either the whole composed order or just the excess, and
        // only a whole return is followed by a zero-price sale of what was poured.
        Way.Print(ZeroCopy(Way.FullReturn ? Composed : Way.Difference(Composed, O)), true, false);
        if (Way.FullReturn && Delivered(O)) zeroSale(O);
    }
    if (in(ssZeroSaleAfterFull) && full && poured) zeroSale(O);
    if (in(ssReturnAndSaleAfterPartial) && !full && !emulated) {
        const TOrderRec& before = Way.ReturnComposed ? Composed : Printed;
        // For 1000 printed before delivery and 750 poured, a full return prints a return of 1000
        // and then a sale of 750; otherwise one return covers the difference. With no sale receipt
        // printed before, there is nothing to return and only the poured litres are sold.
        if (Way.FullReturn) {
            if (ReceiptPrinted) {
                ReturnWholeAndSellAgain(
                    before.Amount, O.Amount, [&] { return Way.Print(before, true, fc); },
                    O.Volume > Currency() ? std::function<bool()>([&] { return Way.Print(O, false, false); }) : nullptr);
            } else if (poured) {
                Way.Print(O, false, false);
            }
        } else if (ReceiptPrinted) {
            Way.Print(Way.Difference(before, O), true, false);
        } else if (poured) {
            Way.Print(O, false, fc);
        }
    }
}

void TDeviceSteps::Into(TKindSteps& Kind)
{
    // Both callbacks hold a pointer to this object, so it must outlive the Kind that carries them.
    Kind.ComposeFailed = [this] { UndoDebit(); };
    Kind.Abort = [this](const TOrderRec&) { return Abort(); };
}

quint8 TDeviceSteps::ChangeWindowMode(const TOrderRec& O, quint8 Sc, bool VolumeChanged)
{
    return ChangeWindowStep(Sc, FullTank(O), !VolumeChanged, Delivered(O));
}

bool TStoredSteps::ReturnsWhole(const TOrderRec& Sold, const TOrderRec& O)
{
    // nothing poured: the receipt goes back whole, as a dropped order's does live
    return O.Volume < Sold.Volume && (O.Volume <= Currency() || StoredFullReturn());
}

bool TStoredSteps::ReturnToTape(const TOrderRec& Sold, const TOrderRec& O, Currency Amount)
{
    try {
        // A whole return prints the original receipt and ignores Amount; otherwise Amount goes
        // back as one unit.
        if (ReturnsWhole(Sold, O)) {
            TOrderRec sold = Sold;
            sold.Payment.reset();
            return StoredSteps().Print(sold, true);
        }
        return StoredSteps().Print(ReturnUnit(O, Amount), true);
    } catch (...) {
        StoredFailed(QStringLiteral("ReturnToTape"));
    }
    return false;
}

bool TStoredSteps::SellToTape(const TOrderRec& Sold, const TOrderRec& O)
{
    try {
        // With nothing poured there is nothing to sell again, and the call answers true without
        // printing.
        return O.Volume <= Currency() || StoredSteps().Print(SoldAgain(Sold, O), false);
    } catch (...) {
        StoredFailed(QStringLiteral("SellToTape"));
    }
    return false;
}

bool TStoredSteps::ReturnToCard(const TOrderRec& O, Currency Amount)
{
    try {
        return StoredSteps().Debit(ReturnUnit(O, Amount), true, false);
    } catch (...) {
        StoredFailed(QStringLiteral("ReturnToCard"));
    }
    return false;
}

bool TStoredSteps::DropStored(const TOrderRec&)
{
    return true;
}

bool TStoredSteps::DebitToCard(const TOrderRec& O, Currency Amount)
{
    try {
        // the question that led here told the operator to have the card ready: no warning box
        TOrderRec d = O;
        d.Payment.reset();
        // Only the money is replaced; the litres and the price stay as the order has them, so
        // their product may differ from the sum debited.
        d.Amount = d.Received = Amount;
        return StoredSteps().Debit(d, false, false);
    } catch (...) {
        StoredFailed(QStringLiteral("DebitToCard"));
    }
    return false;
}

} // namespace FuelPayment
