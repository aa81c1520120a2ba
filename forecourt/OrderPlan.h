#pragma once
// What is left of a fuel order cut short, once the dispenser's counter shows what was poured: one
// typed plan made from what the order's record says its payment did (sold, debited, checked the
// card, handed out change) and the litres, never from the kind's settings. The question put to
// the operator is made from the plan, and the same plan then runs. A plain rule, no database and
// no device.
#include "platform/sys/Currency.h"

#include <QString>
#include <vector>

namespace OrderPlan {

using lovir::Currency;

struct TFacts {
    // Nothing was sold yet: the kind sells the litres poured now, as after any delivery.
    bool sells = false;
    Currency sold;       // what was sold (its receipt) before the cut; none when it sells now
    Currency debited;    // of it (or of the order), taken from the card
    // The kind checked the card before the delivery and debits the litres poured once it ends.
    bool debitsAfter = false;
    Currency poured;     // the litres the counter shows for the order
    Currency amount;     // their money at the order's price
    // A kind that takes cash: what the customer handed over, what the kind's price rule charges of
    // it and the change its change window still pays after the delivery (none where the kind shows
    // no change window), as the kind decides it.
    bool cash = false;
    Currency received, charged, change;
    // The kind gave the receipt sold back whole already, to sell the litres poured again.
    bool returnedWhole = false;
    // The kind gives back what it sold beyond the litres as it does after a partial delivery: the
    // whole receipt, then the litres poured sold again.
    bool returnsWhole = false;
};

enum class TStepKind {
    Debit,    // the card charged what is still due for the litres
    Sell,     // the kind's own steps after a delivery: its receipt, its change window
    Change,   // the change still owed to the customer (paid by the kind's change window)
    Book,     // the order's row at the litres and the payment's booking
    Return,   // a return receipt of what was sold beyond the litres (the whole receipt, for a kind that returns it whole)
    Credit,   // the card given back what it was charged beyond the litres
    SellAgain,   // the litres poured sold again, the receipt sold having gone back whole
};

struct TStep {
    TStepKind kind;
    Currency amount;
};

struct TPlan {
    // Nothing poured and nothing sold: the order is dropped, after a credit of a debit taken.
    bool drop = false;
    bool sells = false;
    Currency poured, amount;
    Currency received;   // Change: of what the customer handed over
    // What the booking leaves of the sale to give back: by the Return, or by the receipt gone back
    // whole and SellAgain.
    Currency returnDue;
    std::vector<TStep> steps;

    bool Has(TStepKind Kind) const;
    Currency Of(TStepKind Kind) const;
};

TPlan Build(const TFacts& F);

// What goes back to a card charged Debited for an order booked at Booked: what it was charged
// beyond the booking, within the return Back where one is printed, else all of it (a sale after
// the delivery sold only the litres).
Currency CardCredit(Currency Debited, Currency Booked, Currency Back);

// The question before the plan runs ("Зарегистрировать заказ ..., ... и ...?"); for a dropped
// order with a credit, what is given back and why.
QString Question(const TPlan& Plan);

} // namespace OrderPlan
