/*
 * Reduces the settings to one scenario number and answers from a fixed table which step that
 * scenario takes. ChooseScenario comes first; its result is then passed to the step functions,
 * which test table rows and return a decision without touching a device. Nothing here changes
 * after start, so the same arguments give the same answer. In the step functions the order of the
 * tests matters, since the first matching row wins.
 */
#include "payments/PMScenarios.h"

#include <bit>
#include <initializer_list>

namespace {
// Sets bit n for each listed n: Of({6, 8}) gives 0x0140. Numbers must lie in 0..15, as the cast to
// 16 bits would silently drop bit 16.
constexpr TScenarioSet Of(std::initializer_list<int> scenarios)
{
    TScenarioSet s = 0;
    for (int n : scenarios) s |= TScenarioSet(1u << n);
    return s;
}
constexpr TScenarioSet None = 0;
constexpr TScenarioSet All = 0xFFFF;
} // namespace

// A row's position is its TScenarioStep value, so a new step needs its row at the same place here.
// A row left out at the end would compile and become an empty set. Example: row 22,
// ssReturnAndSaleAfterPartial, holds 0, 2, 4 and 10, which is 0x0415.
const std::array<TScenarioSet, ssCount> PMScenarioSets = {
    Of({2, 3, 4, 5, 8, 9}),                          // 0
    Of({2, 3, 4, 5, 8, 9}),                          // 1
    Of({0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14}), // 2
    Of({0, 1, 2, 3, 4, 5, 10, 11}),                  // 3
    None,                                            // 4
    Of({6, 8}),                                      // 5
    Of({0, 1, 4, 5, 6, 8}),                          // 6
    Of({13, 14}),                                    // 7
    All,                                             // 8
    Of({0, 1, 2, 3, 4, 5, 10, 11, 13, 14}),          // 9
    Of({6, 7, 8, 9, 12, 15}),                        // 10
    None,                                            // 11
    All,                                             // 12
    None,                                            // 13
    Of({0, 1, 2, 3, 4, 5, 8, 9}),                    // 14
    All,                                             // 15
    Of({6, 7, 8, 9, 12}),                            // 16
    Of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),  // 17
    Of({15}),                                        // 18
    Of({13, 14, 15}),                                // 19
    Of({15}),                                        // 20
    Of({13}),                                        // 21
    Of({0, 2, 4, 10}),                               // 22
    All,                                             // 23
    Of({6, 7, 8, 9, 12, 15}),                        // 24
    All,                                             // 25
    All,                                             // 26
    All,                                             // 27
    All,                                             // 28
    Of({2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15}),  // 29
    None,                                            // 30
    Of({0, 1, 6, 7}),                                // 31
    None,                                            // 32
    None,                                            // 33
    None,                                            // 34
    Of({0, 1, 6, 7}),                                // 35
};

// Starts from the scenarios that IsOnHand allows and lets each setting strike out those that
// contradict it. Example: cash with Before, DisablePBwoPawn and PrintPawn on and PrintReturn off
// goes 0x03FF, 0x003F, 0x003C, 0x0030, 0x0020, which is scenario 5.
quint8 ChooseScenario(const TScenarioSettings& S)
{
    quint16 mask = S.IsOnHand == 0 ? 0xFC00 : S.IsOnHand == 1 ? 0x03FF : 0xFFFF;
    // This setting separates 10..12 from 13..15 only, so it makes no difference to cash, whose
    // scenarios are 0..9. A value outside 0..2 strikes out nothing and leaves non-cash settings
    // with several candidates, hence an exception.
    if (S.PrintBeznal == 0) mask &= 0x1FFF;
    else if (S.PrintBeznal == 1 || S.PrintBeznal == 2) mask &= 0xE3FF;
    mask &= S.Before ? 0x6C3F : 0x93C0;
    mask &= S.DisablePBwoPawn ? 0xFF3C : 0xFCC3;
    mask &= S.PrintPawn ? 0xFD73 : 0xFE8F;
    mask &= S.PrintReturn ? 0xB7D5 : 0xDBEA;
    const int bits = std::popcount(mask);
    if (bits == 0) throw EScenario("Не выбрано сценариев обработки!");
    if (bits > 1) throw EScenario("Выбрано много сценариев обработки!");
    // With exactly one bit left, the count of zeros below it is the scenario number.
    return static_cast<quint8>(std::countr_zero(mask));
}

// Deliberately joins rows for ordinary and full-tank orders, since it is not told the kind of
// order. With the present table it is false for 6, 7, 12 and 15 and true for the rest.
bool CashMustCover(quint8 Sc)
{
    return InScenarioSet(ssSaleBeforeNotFull, Sc) || InScenarioSet(ssSaleBeforeFull, Sc)
           || InScenarioSet(ssDebitBefore, Sc) || InScenarioSet(ssCanDebitBeforeFull, Sc);
}

TReceiptBefore ReceiptBeforeStep(quint8 Sc, bool Full)
{
    // This row gates all the others. Scenarios 7, 12 and 15 stop here.
    if (!InScenarioSet(ssReceiptBefore, Sc)) return TReceiptBefore::None;
    // A sale outranks a pawn or zero receipt. Scenario 4 gives Sale for an ordinary order, but
    // FullTankPawn for a full tank, because the full-tank sale row is empty.
    if (InScenarioSet(Full ? ssSaleBeforeFull : ssSaleBeforeNotFull, Sc)) return TReceiptBefore::Sale;
    if (!Full && InScenarioSet(ssPawnBeforeNotFull, Sc)) return TReceiptBefore::Pawn;
    if (Full && InScenarioSet(ssPawnBeforeFull, Sc)) return TReceiptBefore::FullTankPawn;
    if (!Full && InScenarioSet(ssZeroSaleBeforeNotFull, Sc)) return TReceiptBefore::ZeroSale;
    return TReceiptBefore::None;
}

TTermPlan TerminalBeforeStep(quint8 Sc, bool Full, bool UseAfter)
{
    // Full is tested first, so UseAfter has no effect on a full tank. For an ordinary order in
    // scenario 4, UseAfter false gives a debit and true gives only a check.
    const TScenarioStep debit = Full ? ssDebitBeforeFull : UseAfter ? ssDebitBeforeTermAfter : ssDebitBefore;
    const TScenarioStep check = Full ? ssCanDebitBeforeFull : UseAfter ? ssCanDebitBeforeTermAfter : ssCanDebitBefore;
    TTermPlan p;
    p.Debit = InScenarioSet(debit, Sc);
    // Debit and Check are never both set; a debit makes the prior check pointless.
    p.Check = !p.Debit && InScenarioSet(check, Sc);
    return p;
}

quint8 ChangeWindowStep(quint8 Sc, bool Full, bool FullDelivery, bool Positive)
{
    if (!InScenarioSet(ssChangeWindow, Sc)) return 0;
    const auto in = [Sc](TScenarioStep Step) { return InScenarioSet(Step, Sc); };
    if (!FullDelivery) {
        // Read only needs something delivered, while editable does not. A partly delivered full
        // tank gives 1 in scenario 2 if Positive and otherwise 0, but 2 in scenario 0 either way.
        if (Positive && in(Full ? ssChangeReadOnlyPartialFull : ssChangeReadOnlyPartialNotFull)) return 1;
        if (in(Full ? ssChangeEditablePartialFull : ssChangeEditablePartialNotFull)) return 2;
    } else {
        if (Positive && in(Full ? ssChangeReadOnlyFullFull : ssChangeReadOnlyFullNotFull)) return 1;
        if (in(Full ? ssChangeEditableFullFull : ssChangeEditableFullNotFull)) return 2;
    }
    return 0;
}
