#pragma once
// The rules of one fuel order that need neither a widget nor the database: what a typed text
// orders, the dispenser's own check of a composed order, the money of a delivery cut short,
// whether the order may move to another dispenser, and the order that registers a counter
// mismatch. The dispenser row renders what these answer.
#include "core/PMSDKUnit.h"
#include "core/PumpSDK.h"
#include "platform/sys/Currency.h"

#include <QDateTime>
#include <QString>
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

// What an order stopped with Residue litres still to pour delivered.
TOrderRec Delivered(const TOrderRec& Ordered, Currency Residue);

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
// Before a payment composes the order: what an earlier payment of it printed says nothing.
void ForgetReceiptBefore(TOrderRec& O);

// Writes the registration section of the order's bag, in the locale-free forms the payments
// read back. Throws when the bag cannot be written.
void PutRegSection(TOrderRec& O, const TFillingData& D, const QDateTime& Instant, int DocID);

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
