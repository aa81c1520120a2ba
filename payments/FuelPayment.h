#pragma once
// The fuel payment flow that every payment kind takes: the order shown on the payment screen,
// its limits, what the card terminal and the registrar do before delivery and how a dropped
// order undoes it, and the booking through pmDoOrder. A kind supplies only what is its own:
// its receipt lines, its terminal, its amounts.
#include "core/PMSDKUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/StoredOrderPayment.h"

#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace FuelPayment {

// The payment screen's panel shows the order as it stands (nothing without a panel); PriceNote
// goes beside the price.
void ShowOnPanel(const std::shared_ptr<IPMInfoPanel>& Panel, const TOrderRec& O, const QString& PriceNote = QString());

// The order within its given limits; the operator is told which one it breaks. CountReceived:
// the money received counts against the amount limit as well.
bool WithinLimits(const TOrderRec& O, bool CountReceived);

// Books the registered order's payment through pmDoOrder, with the order's own keys from its
// registration section. Throws on a missing key or a refusal of the database.
void Book(const TOrderRec& O, int IsCash, const QVariant& CashID, bool InstantRequired);

// What the kind sold before delivery, noted in the order's bag: Amount (its receipt, its card
// debit; nothing for a kind that takes no money), the Price per litre it sells at and the part
// Debited from a card. Should the program stop before the delivery is booked, the next start
// books what was poured at Price and gives back the rest (to the card, the part debited).
void MarkSoldBefore(TOrderRec& O, lovir::Currency Amount, lovir::Currency Price, lovir::Currency Debited = {});

// What a kind confirmed when it composed the order, for its change window after the delivery: the
// litres (a delivery of them is whole) and whether it takes the order as a full tank. Recorded with
// the order's row in the kind's step (ConfirmedVolumeKey, FullTankKey); read back from a stored
// order's bag (nothing where it holds none).
struct TConfirmed {
    lovir::Currency Volume;
    bool Full = false;
};
void RecordConfirmed(const TConfirmed& C);
TConfirmed StoredConfirmed(const TOrderRec& O);
// Amount given back of the order O (a stored order booked at a start after a crash at less than
// its receipt before delivery sold), as one unit of it.
TOrderRec ReturnUnit(const TOrderRec& O, lovir::Currency Amount);
// The litres Poured of a stored order sold again after its whole receipt Sold went back: at the
// price the receipt sold them at, for the money booked.
TOrderRec SoldAgain(const TOrderRec& Sold, const TOrderRec& Poured);
// After a partial delivery, the receipt sold before given back whole (its sum Whole, by Return),
// then the litres poured sold again (their sum Again, by Sale; none when nothing was poured), each
// recorded with the order as intended and as printed: a start after a crash between them books
// the litres and sells them again, never printing the return twice. Nothing is sold again when the
// return did not print.
void ReturnWholeAndSellAgain(lovir::Currency Whole, lovir::Currency Again, const std::function<bool()>& Return,
                             const std::function<bool()>& Sale);

// How a kind prices the litres a delivery poured (its price rule): the rounding, the full-check
// form's tolerance, what a non-cash order is charged, a kind that takes no money.
struct TPriceTerms {
    // Kept: the poured amount stands; else the poured litres at the price, rounded by the order's
    // round mode or to the kopeck.
    enum class TRound : quint8 { Kept, ByMode, Kopecks };
    TRound Round = TRound::ByMode;
    // The full-check form: an amount within one volume step of the litres' price stands.
    bool FullCheck = false;
    // Charged the litres' price however the form rounds, and never given more than that.
    bool ChargeLitres = false;
    // Never given more than the amount.
    bool CapReceived = false;
    // Registered with no price and no money.
    bool Nothing = false;
};
// The delivered order Poured (the litres poured, their amount at the order's price) as a kind
// with these terms books it. Pricing it again answers the same.
TOrderRec Priced(const TOrderRec& Poured, const TPriceTerms& Terms);
// The full-check form books an order by amount poured within one volume step of the money
// received at the money received.
bool WithinStepOfReceived(const TOrderRec& O);

// One line for every error a payment kind reports: the class and the step, and the kind's name.
void Report(const QString& ClassDotStep, const QString& KindName = QString());

// What a kind does at the order's events; a step it leaves empty passes.
struct TKindSteps {
    // The payment screen opens or changes: the kind shows the order.
    std::function<bool(TOrderRec&)> Show;
    // The order is composed: the kind's receipt, terminal and money before delivery.
    std::function<bool(TOrderRec&)> Compose;
    // A Compose that failed by an exception: what it had done is undone.
    std::function<void()> ComposeFailed;
    // The dispenser is about to book the delivered order: change, terminal and receipts after.
    std::function<bool(TOrderRec&)> Prepare;
    // The order is dropped after composing; answers whether nothing done is left standing.
    std::function<bool(const TOrderRec&)> Abort;
    // Reports a step's failure ("OrderEvent evComposeOrder" and the like).
    std::function<void(const QString& Step)> Report;
    // When set, the order is pointed at this payment after every step that went through, but
    // a drop.
    std::shared_ptr<IPayment> Self;
};

// The order's events in the one order every kind takes them: showing, composing (stage 1),
// preparing the booking (stage 0), dropping. A step that throws is reported under its event
// and answers false.
bool OnOrderEvent(quint8 Stage, quint8 Event, TOrderRec& O, const TKindSteps& Kind);

// How a kind gives back, after a partial delivery, what its debit before delivery charged
// beyond the poured order.
struct TRefundWay {
    // The terminal's refund kind chooses between a full refund with a new debit of the poured
    // order and a refund of the difference; otherwise always the difference.
    bool ByTerminalKind = true;
    // The warning boxes before crediting the difference and before the new debit.
    bool WarnDifference = true;
    bool WarnRedebit = true;
    // The difference as credited; empty: the charged order less the poured one.
    std::function<TOrderRec(const TOrderRec& Charged, const TOrderRec& Poured)> Difference;
};

// How a kind prints its receipts after delivery.
struct TReceiptWay {
    // Prints a receipt of O (a return when IsReturn) in the full-check form when FullCheck.
    std::function<bool(const TOrderRec& O, bool IsReturn, bool FullCheck)> Print;
    // The kind's full-check form, and whether a partial delivery returns the whole receipt
    // before delivery (else the difference).
    bool FullCheck = false;
    bool FullReturn = false;
    // A full tank served as an order by amount: receipted as a full tank.
    bool Emulated = false;
    // A sale receipt even when nothing was poured.
    bool ZeroVolumeSale = false;
    // The return is of the order as composed rather than as printed before delivery.
    bool ReturnComposed = false;
    // What was charged beyond the poured order, as one unit.
    std::function<TOrderRec(const TOrderRec& Charged, const TOrderRec& Poured)> Difference;
};

// What a kind did on its devices before delivery, and the steps that do it and undo it. The
// kind hands in how it prints a receipt and how it drives its terminal.
class TDeviceSteps {
public:
    std::function<bool(const TOrderRec& O, bool IsReturn)> Print;
    std::function<bool(const TOrderRec& O, bool Return, bool Check)> Debit;
    std::function<void(const TOrderRec& O)> Pawn;
    // The zero-price receipt, when the kind prints it otherwise than Print.
    std::function<bool(const TOrderRec& O)> PrintZero;

    // Whether a debit before delivery is credited back after a warning box.
    bool WarnUndo = true;

    // As composed (what a debit before delivery charged) and the receipt printed before it.
    TOrderRec Composed, Printed;
    bool Debited = false, Checked = false, ChangedAfterDebit = false;
    // RecordDebitAfter decided it: the delivery's end debits the litres poured, whole or not.
    bool DebitsAfter = false;
    bool ReceiptPrinted = false, ZeroPrinted = false, PawnPrinted = false;

    TDeviceSteps();

    // Keeps the order as composed, without its payment (the order points back at the payment).
    void Compose(const TOrderRec& O);
    // The terminal's step before delivery in scenario Sc: a debit, or a check that one would pass.
    bool TerminalBefore(TOrderRec& O, quint8 Sc, bool TermUseAfter);
    // The kind's step after the delivery, as it decides it before the delivery: it debits the
    // litres poured once the delivery ends. Recorded in the order's bag for the order's row, so
    // that a start after a crash takes the debit the kind owes.
    void RecordDebitAfter(TOrderRec& O);
    // A debit before delivery that the order then outgrew: the charged order is the composed one,
    // its price kept for the litres poured (recorded with the order's row).
    void FollowDebit(const TOrderRec& O);
    // The receipt printed before delivery (a zero-price one when Zero).
    void KeepPrinted(const TOrderRec& O, bool Zero);
    // The receipt before delivery in the numbered scenario Sc, the registrar being set: a sale,
    // a pawn or a zero-price receipt. Full: a full tank (or an order standing for one);
    // PawnForFull: a full tank gets its pawn receipt. Answers false when a receipt is refused.
    bool ReceiptBefore(const TOrderRec& O, quint8 Sc, bool Full, bool PawnForFull);
    // The sale receipt before delivery, of Sold at O's price, noted in O's bag for a start
    // after a crash (MarkSoldBefore), with the debit before delivery when it charged the same.
    // A debit of another amount is not noted: what to give back could not be told.
    void MarkSold(TOrderRec& O, lovir::Currency Sold) const;
    // A debit before delivery credited back.
    void UndoDebit();
    // The order is dropped after composing: the debit credited back and the receipt printed
    // before delivery returned, once. Answers whether nothing done before delivery is left.
    bool Abort();
    // The debit after delivery, after its warning box; a successful one is the charge standing.
    // One the terminal did not take stays due (DebitLeftDue, noted in O's bag): the kind then
    // takes no step after it and the order is not booked.
    bool DebitAfter(TOrderRec& O);
    bool DebitLeftDue() const { return m_debitAfterDue; }
    // The poured order O fell short of the debit before delivery: the card is given back the
    // excess as Way says. A refund the operator gives up stays due (the operator is told), and
    // the order must not be booked while it is (see SettledForBooking).
    bool RefundAfter(const TOrderRec& O, const TRefundWay& Way, const QString& TerminalID);
    // Whether the card holds other than the poured order's price: a refund, or the new debit
    // after a full refund, still due.
    bool RefundDue() const { return m_creditDue || m_debitDue; }
    // Before booking: a refund still due is tried again; answers whether the card now holds
    // what the order is booked at.
    bool SettledForBooking();

    // The receipts after delivery in the numbered scenario Sc; Complete: the order was poured as
    // composed.
    void ReceiptsAfter(TOrderRec& O, quint8 Sc, bool Complete, const TReceiptWay& Way) const;

    // The kind's drop and failed compose are these steps' undo.
    void Into(TKindSteps& Kind);

    // The change window's mode after delivery in the numbered scenarios (0: none, 1: read
    // only, 2: editable), for an order whose volume changed since composing or not.
    static quint8 ChangeWindowMode(const TOrderRec& O, quint8 Sc, bool VolumeChanged);

private:
    bool settleDue();

    TOrderRec m_dueCredit, m_dueDebit;
    bool m_creditDue = false, m_debitDue = false, m_warnDueDebit = false, m_debitAfterDue = false;
};

// A kind's calls for a stored order, through its device steps: the return printed or credited to
// the card as one unit of the amount; nothing the kind's devices did is kept with the row, so a
// drop has nothing to release. A call that throws is reported under its name and answers false.
class TStoredSteps : public IStoredOrderPayment {
public:
    bool ReturnsWhole(const TOrderRec& Sold, const TOrderRec& O) override;
    bool ReturnToTape(const TOrderRec& Sold, const TOrderRec& O, lovir::Currency Amount) override;
    bool SellToTape(const TOrderRec& Sold, const TOrderRec& O) override;
    bool ReturnToCard(const TOrderRec& O, lovir::Currency Amount) override;
    bool DropStored(const TOrderRec& O) override;
    bool DebitToCard(const TOrderRec& O, lovir::Currency Amount) override;
    // Nothing follows the booking of these kinds.
    void BookedStored(const TOrderRec&, TOrderRec&) override {}

protected:
    ~TStoredSteps() override = default;
    virtual TDeviceSteps& StoredSteps() = 0;
    // Whether the kind returns its whole receipt after a partial delivery (its own setting).
    virtual bool StoredFullReturn() = 0;
    // Reports the failed call ("ReturnToTape" and the like) as the kind reports its steps.
    virtual void StoredFailed(const QString& Call) = 0;
};

} // namespace FuelPayment
