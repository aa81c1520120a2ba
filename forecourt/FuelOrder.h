#pragma once
// The rules of one fuel order that need neither a widget nor the database: what a typed text
// orders, the dispenser's own check of a composed order, the money of a delivery cut short,
// whether the order may move to another dispenser, and the order that registers a counter
// mismatch. The dispenser row renders what these answer.
#include "OrderPorts.h"
#include "PumpSettings.h"
#include "core/FuelPriceRule.h"
#include "core/PMSDKUnit.h"
#include "core/PumpSDK.h"
#include "platform/sys/Currency.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace FuelOrder {

using lovir::Currency;

// What the dispenser takes: the settings' limits and the volume step of an order by amount.
struct TLimits {
    Currency MaxVolume;
    Currency MaxAmount;
    Currency Factor;
};

// A typed text read as an order of one type at one price.
struct TTyped {
    // Within the type's limit and at most two decimals. A text that is not is refused; Value
    // is then what stands instead: cut back to the limit, or to two decimals.
    bool Accepted = true;
    Currency Value;
    Currency Volume, Amount;
};

// The full tank and an empty text order nothing. By volume the amount is the volume at the
// price; by amount the volume is the whole factor steps the amount buys (none at a price or
// factor of 0: the check then refuses the zero volume).
TTyped Typed(quint8 OrderType, const QString& Text, Currency Price, const TLimits& Limits);

// Why the dispenser refuses a composed order ("" when it takes it). PumpNum and HoseFuel are
// the dispenser's and the hose's; MaxAmount is the settings' limit.
QString Refusal(const TOrderRec& O, int PumpNum, const QString& HoseFuel, Currency MaxAmount);

// The money the residue (litres still to pour) stands for.
Currency ResidueAmount(const TOrderRec& O, Currency Residue);

// The amount of Volume at the order's price, to the currency's decimals.
Currency AmountOf(const TOrderRec& O, Currency Volume);

// What an order stopped with Residue litres still to pour delivered, priced by its payment's
// Rule (none: the poured litres at the order's price).
TOrderRec Delivered(const TOrderRec& Ordered, Currency Residue, const IFuelPriceRule* Rule = nullptr);

// An order moves to another dispenser only while nothing of it is poured.
bool Movable(const TOrderRec& O, Currency Residue);

// The order that registers a counter mismatch on a hose: by volume, at the hose's price, the
// volume fixed to the mismatch, no money until a payment is chosen for it.
TOrderRec MismatchOrder(Currency Mismatch, Currency Price, Currency MaxAmount);
// A payment chosen for a mismatch may not change the volume it registers.
bool MismatchKept(const TOrderRec& O, Currency Mismatch);

// What the dispenser gives at most: the driver's limit, the settings' and, for the volume, what
// the hose's tank still holds (when it is known).
Currency VolumeLimit(Currency Driver, Currency Settings, std::optional<Currency> TankAvailable);
Currency AmountLimit(Currency Driver, Currency Settings);

// Volume is a whole number of Discrete steps (any volume when the step is 0).
bool WholeSteps(Currency Volume, Currency Discrete);

// What the dispenser poured of the order while Residue litres are still to pour.
Currency Poured(const TOrderRec& O, Currency Residue);
// The residue as a percentage of the ordered volume, for the progress bar.
int ResiduePercent(Currency Residue, Currency Ordered);
// The change the customer gets back (negative when the order took more than was received).
Currency Change(const TOrderRec& O);

// Density times volume in kilograms, two decimals.
Currency MassOf(int Density, Currency Volume);

// What the order's payment sold before delivery, as its bag says (none when it sold nothing a
// start after a crash could work out): Amount on the receipt or the card (nothing for a kind
// that takes no money), the Price per litre what was poured is booked at, and the part of
// Amount the card was debited with.
struct TSoldBefore {
    Currency Amount, Price, Debited;
};
std::optional<TSoldBefore> SoldBefore(const TOrderRec& O);
// The card's debit after the delivery its payment could not take, as its bag says (none when
// nothing is due).
std::optional<Currency> DebitAfterDue(const TOrderRec& O);
// Whether the order's payment said, before its booking, that it takes a step on its devices after
// it (StepAfterBookingKey).
bool StepAfterBooking(const TOrderRec& O);
// Before a payment composes the order: what an earlier payment of it printed says nothing.
void ForgetReceiptBefore(TOrderRec& O);

// Gives the order its registration keys (TOrderRec::RegKeys), which the payments of this process
// read, and writes them into the registration section of its bag, where the stored row and
// other workplaces read them. Throws when the bag cannot be written, the order left with none.
void PutRegSection(TOrderRec& O, const TFillingData& D, const QDateTime& Instant, int DocID);
void PutRegSection(TOrderRec& O, const TRegistrationKeys& K);
// The keys of an order registered from D at Instant as document DocID.
TRegistrationKeys RegistrationKeys(const TFillingData& D, const QDateTime& Instant, int DocID);

// What becomes of a counter mismatch: offered to the payment screen, booked the standard way
// (payment mode 0), or left in the stored counter for the next check.
enum class TMismatchWay { Choose, Standard, Left };
// Whether the operator is asked before a payment is offered: only for a surplus that the
// settings let be paid, and not when the shift closes (Quiet).
bool MismatchAsks(Currency Mismatch, bool Distribute, bool Quiet);
// Declined: the operator's answer to that question (ignored when no question is asked).
TMismatchWay MismatchWay(Currency Mismatch, bool Distribute, bool Quiet, bool Declined);
// A screen that keeps answering without a usable payment gives up after this many rounds, and
// the standard way takes over.
constexpr int MismatchRounds = 20;

// The journal's texts of a mismatch: the head of the question, the one booked with a payment,
// the one booked the standard way.
QString MismatchHead(int PumpNum, const QString& FuelName, Currency Mismatch);
QString MismatchPaidJournal(const TOrderRec& O, int PumpNum, const QString& FuelName, const QString& PaymentName,
                            const QString& VolumeUnit);
QString MismatchStandardJournal(int OrderNum, int PumpNum, int NumInPump, int HoseNum, const QString& FuelName,
                                Currency Mismatch, const QString& VolumeUnit, const QString& PaymentName);

} // namespace FuelOrder

// The states of a dispenser's order: none (idle, a hose being chosen), an outside device's
// order being loaded, typed, poured, an outside device's order started at the dispenser;
// another workplace's order; blocked.
enum TPumpState : quint8 {
    psIdle = 0, psSelectHose = 1, psOutsideInit = 2, psEntering = 3, psActive = 4, psOutsideOrder = 5, psBusy = 6, psDisabled = 7
};

// One dispenser's order through its life: composed with its payment, stored, started, followed
// while it pours, ended (whole, cut short, a full tank), registered with its payment, moved to
// another dispenser, or dropped with its payment's work undone; and the counter mismatches of
// its hoses registered as orders of their own. It holds the order and everything about it;
// the row that shows it renders what it holds.
class TFuelOrder {
public:
    struct TSettings {
        int PumpID = 0, PumpNum = 0;
        lovir::Currency MaxVolume = lovir::Currency::fromInt(TPumpSettings{}.MaxOrderVolume),
                        MaxAmount = lovir::Currency::fromInt(TPumpSettings{}.MaxOrderAmount);
        bool UseDosePass = false, OverflowDistribution = false, TakeOverflowAfterOrder = false;
        QString VolumeString = QStringLiteral("лит."), FullTankString = QStringLiteral("Полн.бак");
    };

    TFuelOrder(IOrderStore& Store, IOrderDispenser& Dispenser, IOrderPrompts& Prompts);
    void Configure(const TSettings& Settings) { FSet = Settings; }
    const TSettings& Settings() const { return FSet; }

    quint8 State() const { return FState; }
    void SetState(quint8 State) { FState = State; }
    bool Is(quint8 State) const { return FState == State; }
    TOrderRec& Order() { return FOrder; }
    const TOrderRec& Order() const { return FOrder; }
    int OrderID() const { return FOrderID; }
    lovir::Currency ResidueVolume() const { return FResidueVolume; }
    lovir::Currency ResidueAmount() const { return FResidueAmount; }
    bool ResidueVisible() const { return FResidueVisible; }
    void SetResidueVisible(bool Flag) { FResidueVisible = Flag; }
    std::shared_ptr<IPayment> Payment() const { return FOrder.Payment; }

    // The row's events: the order composed (Emulated: a full tank its payment turned into an
    // order by amount), its start refused by its payment, registered.
    std::function<void(bool Emulated)> OnComposed;
    std::function<void()> OnStartRefused;
    std::function<void()> OnRegistered;

    // Forgets the order, dropping it first when it is composed and not registered.
    void Clear();
    // The typed order on hose Hose: composed, checked, stored and handed to the dispenser; it
    // then pours (its residue the whole order). False (the order to be typed again) when
    // anything refuses it.
    bool Assign(int Hose);
    // The dispenser's residue while it pours this order / another workplace's.
    void Dose(lovir::Currency Residue);
    void OthersDose(lovir::Currency Residue);

    // The driver's ends, reported for this workplace's order (Mine) or another's: the whole
    // order poured (true: the row resets now), cut short, a full tank. Another workplace's
    // end frees a dispenser it kept busy, and nothing else. The delivered order is priced here
    // by its payment's rule, once: what the row shows, stores and journals.
    bool End(int Hose, bool Mine);
    void Return(int Hose, bool Unstable, bool Mine);
    void FullTankEnd(int Hose, bool Unstable, bool Mine);
    // An outside device registers what it poured on Hose (-1: no hose pours its fuel).
    bool RegisterOutside(const TOrderRec& Given, int Hose);
    // Another workplace's order ended: the dispenser is free again. True when it was busy.
    bool ReleaseBusy();
    // The operator's total cancel: the order is dropped by ResetRow or, its registration
    // begun, forgotten.
    void TotalCancel(const std::function<void()>& ResetRow);
    // An outside device is told when its order is registered.
    void SetCompleted(TActiveOrderCompleted Completed) { FCompleted = std::move(Completed); }
    bool OutsideInitialized() const { return FOutsideInitialized; }
    void SetOutsideInitialized() { FOutsideInitialized = true; }

    // Moving the order to another dispenser: whether nothing of it is poured; handed away (the
    // reset does not drop it); taken on Hose, then, shown, started: journalled with its head,
    // the data for the driver answered.
    bool Movable() const;
    TFillingData GiveAway(int Hose);
    void Take(const TFillingData& Data, int Hose, const QDateTime& StartTime);
    TFillingData Taken(int Hose, const QString& JournalHead);
    // Drops an order after composing, undoing its payment's part: this one (once) or one in
    // hand (a moved order neither dispenser took). False (the note kept) when its payment could
    // not undo it.
    void Drop();
    bool DropComposed(TOrderRec& O, int OrderID);

    // The counter of Hose against its stored value, a difference registered (offered to the
    // payment screen when Distribute and the operator agrees). Quiet: no question (the shift
    // closes).
    void RegistrationOverflow(int Hose, bool Distribute, bool Quiet);
    // RegistrationOverflow with the settings' distribution.
    void CheckAdder(int Hose) { RegistrationOverflow(Hose, FSet.OverflowDistribution, false); }
    // At the start: the orders sold before a delivery the last run never booked, settled from
    // the hoses' counters.
    void SettlePrintedAtStart();
    bool SettlePrinted(int Hose, lovir::Currency& Mismatch);
    bool NoteSold();

    // The order's fields its payment left empty, from the dispenser and hose Hose.
    void FillEmptyFields(TOrderRec& O, int Hose) const;
    static bool IsValid(const TOrderRec& O);
    QString AllowedFuels() const;
    QString RemoveInvalidFuels(const QString& List) const;
    // The hose that pours O's fuel (its number in the dispenser first), -1 for none.
    int FuelIndex(const TOrderRec& O) const;
    TFillingData FillingData(int Hose) const;
    QString OrderDataXml(int Hose) const;

private:
    bool Compose(int Hose);
    bool Persist(int Hose);
    // The facts the payment recorded while composing, stored with the order's row.
    void RecordFacts();
    bool Check(int Hose);
    void ForgetPrinted(const TOrderRec& O, int OrderID);
    bool Registration(int Hose);
    // The payment's debit after the delivery was not taken: the order is left unbooked, noted
    // for its hose's counter to settle, and the operator told (see NoteDebitLeftDue).
    void LeaveDebitDue(Currency Due);
    void PutRegSection(TOrderRec& O, const TRegistrationKeys& K);
    // The registration section of the order's own bag, written when a reader of the bag comes
    // (its payment, the post-processing, an outside device): with none, the bag is dropped with
    // the order unread.
    void WriteDueRegSection();
    void Completed(const TOrderRec& Ordered);
    // The payment's price rule, when it has one.
    const IFuelPriceRule* PriceRule() const;
    QString AssignJournal(int Hose, const QString& Head) const;
    QString EndJournal(const TOrderRec& Ordered, const TOrderRec& Delivered, const QString& FuelName, bool Return) const;
    // A mismatch: measured (false when there is nothing to book), its order, and booked with
    // a payment chosen for it or the standard way.
    bool MeasureMismatch(int Hose, bool Quiet, lovir::Currency& Mismatch);
    TFillingData MismatchRecord(int Hose, lovir::Currency Mismatch) const;
    bool BookChosen(int Hose, TFillingData& Rec, lovir::Currency Mismatch);
    void BookStandard(int Hose, TFillingData& Rec, lovir::Currency Mismatch);

    IOrderStore& FStore;
    IOrderDispenser& FDispenser;
    IOrderPrompts& FPrompts;
    TSettings FSet;

    TOrderRec FOrder;
    int FOrderID = 0;
    quint8 FState = psIdle;
    // The order is stored or handed to its payment and not yet registered: dropping it now
    // must undo both.
    bool FDropDue = false;
    QString FRowBag;   // the bag stored with the order's row at its start
    // The order ended with its card debit due: its litres wait in the counter, not as an overflow.
    bool FDebitLeftDue = false;
    lovir::Currency FResidueVolume, FResidueAmount;
    bool FResidueVisible = false;
    QDateTime FStartTime, FRegInstant;
    std::optional<TRegistrationKeys> FRegSectionDue;
    bool FReturnGuard = false;
    bool FOutsideInitialized = false;
    TActiveOrderCompleted FCompleted;
};
