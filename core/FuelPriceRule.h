#pragma once
// How a payment kind prices the fuel a delivery poured. The dispenser's order asks its payment
// for this once, when the delivery ends short, so the amount it shows, stores, journals and
// books is the kind's own; a payment that has no rule of its own is charged the poured litres at
// the order's price.
#include "core/PMSDKUnit.h"

class IFuelPriceRule {
public:
    virtual ~IFuelPriceRule() = default;
    // Ordered: the order as it was composed. Poured: the order with the litres delivered and
    // their amount at the order's price (for a whole delivery, the order as it was composed).
    // Answers the delivered order as the kind books it: its Amount, and its Price and Received
    // where the kind changes them.
    virtual TOrderRec Priced(const TOrderRec& Ordered, const TOrderRec& Poured) const = 0;
};
