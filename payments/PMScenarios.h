#pragma once
// Processing scenarios of the fuel payment objects. Six settings of a payment-mode instance
// give one scenario 0..15; every device step of a payment object runs only when the scenario
// is in the set that gates that step. The objects compute the scenario again at each step, so
// a change of settings takes effect with the next order.
#include <QtGlobal>
#include <array>
#include <stdexcept>

struct TScenarioSettings {
    bool DisablePBwoPawn = false;
    int IsOnHand = 0;          // 0 non-cash, 1 cash, anything else: not chosen
    bool Before = false;       // receipt before delivery (or, for the terminal step, not after)
    int PrintBeznal = 0;       // 0, 1 or 2
    bool PrintPawn = false;
    bool PrintReturn = false;
};

// Raised when no scenario or more than one fits the settings; the text is the operator's.
struct EScenario : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The scenario number; raises EScenario "Не выбрано сценариев обработки!" or
// "Выбрано много сценариев обработки!".
quint8 ChooseScenario(const TScenarioSettings& Settings);

// A set of scenarios, bit n for scenario n.
using TScenarioSet = quint16;

// The 36 sets by the step each gates, in their fixed order 0..35.
enum TScenarioStep : int {
    ssPawnRequired = 0,            // confirmation: money received must be given and above 0
    ssConvertFullTank,             // confirmation: full tank turned into an order by amount
    ssReceiptBefore,               // after composing: receipt steps before delivery run
    ssSaleBeforeNotFull,
    ssSaleBeforeFull,
    ssPawnBeforeNotFull,
    ssPawnBeforeFull,
    ssZeroSaleBeforeNotFull,
    ssTerminalBefore,              // after composing: terminal step before delivery runs
    ssDebitBefore,
    ssCanDebitBefore,
    ssDebitBeforeTermAfter,
    ssCanDebitBeforeTermAfter,
    ssDebitBeforeFull,
    ssCanDebitBeforeFull,
    ssReceiptAfter,                // registration: receipt steps after delivery run
    ssSaleAfterNotFull,
    ssReturnAndSaleAfterFull,
    ssZeroSaleAfterFullDelivery,
    ssZeroSaleAfterFull,
    ssZeroSaleAfterPartial,
    ssZeroReturnAndSaleAfterPartial,
    ssReturnAndSaleAfterPartial,
    ssTerminalAfter,               // registration: terminal step after delivery runs
    ssDebitOrRefundAfter,
    ssDebitOrRefundAfter2,
    ssDebitOrRefundAfterFull,
    ssChangeWindow,                // registration: the change window may be shown
    ssChangeReadOnlyPartialNotFull,
    ssChangeReadOnlyPartialFull,
    ssChangeEditablePartialNotFull,
    ssChangeEditablePartialFull,
    ssChangeReadOnlyFullNotFull,
    ssChangeReadOnlyFullFull,
    ssChangeEditableFullNotFull,
    ssChangeEditableFullFull,
    ssCount
};

extern const std::array<TScenarioSet, ssCount> PMScenarioSets;

inline bool InScenarioSet(TScenarioStep Step, quint8 Scenario)
{
    return Scenario < 16 && (PMScenarioSets.at(Step) >> Scenario) & 1u;
}

// The steps every fuel kind takes, decided here from the sets alone so that a kind cannot
// drift from them. Full: a full-tank order (or one that stands for it).

// Confirmation: a full tank needs money received above 0.
inline bool PawnRequired(quint8 Sc) { return InScenarioSet(ssPawnRequired, Sc); }
// Confirmation: the money received must cover the amount.
bool CashMustCover(quint8 Sc);

// The receipt before delivery (when a registrar is set). FullTankPawn is printed only where
// the kind prints a pawn receipt for a full tank.
enum class TReceiptBefore { None, Sale, Pawn, FullTankPawn, ZeroSale };
TReceiptBefore ReceiptBeforeStep(quint8 Sc, bool Full);

// The terminal before delivery: a debit, or a check that the debit would pass. UseAfter: the
// terminal is used after delivery (a full tank is one rule either way).
struct TTermPlan {
    bool Debit = false;
    bool Check = false;
};
TTermPlan TerminalBeforeStep(quint8 Sc, bool Full, bool UseAfter);

// The change window after delivery: 0 none, 1 the money received read only, 2 editable.
// Positive: the delivered amount or volume is above 0.
quint8 ChangeWindowStep(quint8 Sc, bool Full, bool FullDelivery, bool Positive);
