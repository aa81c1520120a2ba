#pragma once
// The rules of one fuel order that need neither a widget nor the database: what a typed text
// orders, the dispenser's own check of a composed order, the money of a delivery cut short,
// whether the order may move to another dispenser, and the order that registers a counter
// mismatch. The dispenser row renders what these answer.
#include "core/PMSDKUnit.h"
#include "platform/sys/Currency.h"

#include <QString>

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

} // namespace FuelOrder
