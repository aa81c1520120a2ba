#pragma once
// What the next start does with a fuel order whose end nobody booked and whose stored state
// does not say whether its payment printed or charged anything (the program stopped between the
// order's row and the payment's mark): decided from what its devices say they did after the
// marks stored with the row, the order as composed and the dispenser's counter. A plain rule,
// no database and no device.
#include "platform/sys/Currency.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

namespace OrderRecovery {

using lovir::Currency;

// What the order's devices did after its marks: the registrar's sale and return receipts, the
// terminal's debits and credits, and the litres of the receipts (sales less returns; none when
// the registrar does not say).
struct TDevicesSay {
    Currency sold, returned;
    Currency debited, credited;
    Currency soldLitres;
    int documents = 0;   // the registrar's documents of any kind (a quittance among them)
};

struct TOrderState {
    Currency volume, amount, price;   // as composed, before the payment printed anything
    QDateTime composed;
    // None: a device of the marks cannot say (not a numbering device, or the numbers after its
    // mark are not kept any more).
    std::optional<TDevicesSay> devices;
    // The litres the dispenser's counter shows beyond the stored value; none when it keeps none
    // or was not read.
    std::optional<Currency> counter;
    // What the order's record says of a whole return of the receipt before the delivery that the
    // kind began after a partial one, to sell the litres poured again: its sum, whether it was
    // printed, and the sale again's sum once that was printed.
    Currency wholeReturn{};
    bool wholeReturned = false;
    std::optional<Currency> soldAgain{};
};

enum class TAction {
    // Nothing was printed or charged and nothing poured: the order is dropped (its hold
    // released), quietly.
    Drop,
    // Nothing was printed or charged, and the dispenser's counter is not read or shows litres (a
    // payment that sells after the delivery, cut short before it did): the counter settles it,
    // what was poured booked through the payment as after any delivery, nothing poured dropped.
    Deliver,
    // A sale was printed or a card debited before the delivery was booked: the order is settled
    // as sold (booked at what the dispenser's counter shows poured, the rest given back).
    Sold,
    // A card was debited, no receipt printed and the counter shows nothing poured: the debit is
    // credited back and the order dropped (with litres poured, or the counter not read, it is
    // Deliver with the debit taken).
    Refund,
    // No device can tell: the operator is asked whether the sale receipt was printed.
    Ask,
};

struct TDecision {
    TAction action = TAction::Drop;
    Currency sold;      // Sold: what the sale came to on the tape (or was debited)
    Currency debited;   // Sold, Deliver: of it, taken from a card; Refund: what goes back to the card
    Currency volume;    // Sold: the litres it was sold for; Deliver: as composed
    Currency price;     // Sold: the price per litre it was sold at; Deliver: as composed
    bool after = false; // Sold: the receipt is known to be one after the delivery (fewer litres than ordered)
    // Sold: the receipt went back whole already (the kind sells the litres poured again).
    bool returnedWhole = false;
    QString question;   // Ask: the question, with the document's kind, sum and time
};

TDecision Decide(const TOrderState& S);

// The answer to Ask: Yes makes it Sold at the order's amount, No is as when nothing was done.
TDecision Answered(const TOrderState& S, bool Printed);

// Each numbering device's last number, by the device's id: "{id}=n;{id}=m".
using TDeviceMarks = QMap<QString, int>;
TDeviceMarks ReadDeviceMarks(const QString& Text);
QString DeviceMarksText(const TDeviceMarks& Marks);

// A step of an order's payment that may print or charge: the devices' numbers before it and,
// once it has ended, after it. An order's steps are kept as "before>after|before>after|before";
// one not ended is last, or it ended where the next began (the legacy form, one mark string, is
// a single step not ended).
struct TStep {
    TDeviceMarks before;
    std::optional<TDeviceMarks> after;
};
std::vector<TStep> ReadSteps(const QString& Text);
// The steps with one more: begun (no After) or ended (After: only the devices that moved).
QString WithStep(const QString& Steps, const TDeviceMarks& Before, const std::optional<TDeviceMarks>& After);

// What a numbering device tells of itself: its last number, whether it is a terminal, and each
// document or operation it still keeps (a registrar's kind: 0 sale, 2 sale return; a terminal's:
// 0 debit, 1 credit).
struct TKept {
    int kind = -1;
    Currency sum, quantity;
};
struct TDeviceBook {
    bool terminal = false;
    int last = 0;
    QMap<int, TKept> kept;
};
using TDeviceBooks = QMap<QString, TDeviceBook>;

// What the devices did within the order's own steps, less what other orders' steps (Others, each
// an order's steps) did inside them: another order's step begun inside this order's step that
// never ended cuts it there. None when a device of the steps cannot say (unknown, reset, its
// documents no longer kept) or two steps never ended began at the same numbers, so that whose
// documents follow cannot be told.
std::optional<TDevicesSay> OwnDocuments(const std::vector<TStep>& Own, const std::vector<std::vector<TStep>>& Others,
                                        const TDeviceBooks& Books);

} // namespace OrderRecovery
