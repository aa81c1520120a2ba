#pragma once
// What a payment mode does for an order it took before the program stopped, at the next start:
// the order is read back from its row, handed to a fresh payment object of its mode and settled
// by these calls. A payment object lacking them cannot settle a stored order.
#include "core/OrderBagUnit.h"
#include "core/PMSDKUnit.h"

class IStoredOrderPayment {
public:
    virtual ~IStoredOrderPayment() = default;
    // Whether the kind gives back what the stored order O, sold as Sold before its delivery, sold
    // beyond its litres as it does live after a partial delivery: the whole receipt Sold back and
    // O's litres sold again (see SellToTape), rather than one unit of the difference; with
    // nothing poured, the whole receipt back as a dropped order's.
    virtual bool ReturnsWhole(const TOrderRec& Sold, const TOrderRec& O) = 0;
    // Amount of the stored order O given back on a return receipt: Sold itself when the kind
    // returns the whole receipt, else one unit of Amount.
    virtual bool ReturnToTape(const TOrderRec& Sold, const TOrderRec& O, Currency Amount) = 0;
    // After the whole receipt Sold went back, O's litres sold again on the tape.
    virtual bool SellToTape(const TOrderRec& Sold, const TOrderRec& O) = 0;
    // Amount of the stored order O given back to the card it was debited from, with no receipt.
    virtual bool ReturnToCard(const TOrderRec& O, Currency Amount) = 0;
    // The stored order will not be booked: what the payment kept with it is released.
    virtual bool DropStored(const TOrderRec& O) = 0;
    // The stored order O's debit after its delivery, Amount charged to the card the terminal asks
    // for, as the kind does it live (false for a kind that takes no card). Called where the order's
    // record says the kind owes it.
    virtual bool DebitToCard(const TOrderRec& O, Currency Amount) = 0;
    // The stored order booked as Booked, sold before its delivery as Sold: the kind's step after
    // the booking, as it takes it live (the pay sheet's quittance, waybill and card history).
    virtual void BookedStored(const TOrderRec& Sold, TOrderRec& Booked) = 0;
    // The change the kind's change window pays after the delivery of the stored order Poured
    // (priced as the kind books it, with the money handed over), Given handed out before: as the
    // kind decides it live, none where it shows no change window.
    virtual Currency ChangeStored(const TOrderRec& Poured, Currency Given)
    {
        return ChangeOwed(Poured.Received, Poured.Amount, Given);
    }
    // The litres of the stored order Poured (at the price it was sold or composed at) as the kind
    // prices a delivery that ends there; Composed: the order at the fuel's price it was composed
    // from, with the litres it was sold for (with Poured's litres where the kind kept its price:
    // nothing is found anew). A kind whose price does not follow the litres keeps Poured as it is.
    virtual TOrderRec PricedStored(const TOrderRec& Composed, const TOrderRec& Poured) const
    {
        (void)Composed;
        return Poured;
    }
};
