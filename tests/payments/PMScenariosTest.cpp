/*
 * Checks how payment settings lead to one of the scenarios 0 to 15, and which steps each scenario
 * takes. Matching works out the fitting scenarios from a table of its own, and ChooseScenario has
 * to agree with it or raise EScenario when the settings leave more than one. The remaining tests
 * hold the scenario sets and the step functions against fixed strings. The functions take plain
 * values, so no fixture is needed.
 */
#include "payments/PMScenarios.h"

#include <QString>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
// The scenario table as the payment modes document it: -1 stands for "any".
struct Row { int scenario, cash, before, disable, pawn, ret, beznal; };
// Rows 0 to 9 are cash and 10 to 15 non-cash. In the beznal column 12 means "1 or 2"; the non-cash
// rows ignore disable and pawn.
const Row kTable[] = {
    {0, 1, 1, 0, -1, 1, -1}, {1, 1, 1, 0, -1, 0, -1}, {2, 1, 1, 1, 0, 1, -1}, {3, 1, 1, 1, 0, 0, -1},
    {4, 1, 1, 1, 1, 1, -1},  {5, 1, 1, 1, 1, 0, -1},  {6, 1, 0, 0, 1, -1, -1}, {7, 1, 0, 0, 0, -1, -1},
    {8, 1, 0, 1, 1, -1, -1}, {9, 1, 0, 1, 0, -1, -1},
    {10, 0, 1, -1, -1, 1, 0}, {11, 0, 1, -1, -1, 0, 0}, {12, 0, 0, -1, -1, -1, 0},
    {13, 0, 1, -1, -1, 1, 12}, {14, 0, 1, -1, -1, 0, 12}, {15, 0, 0, -1, -1, -1, 12},
};

// Only the table side can be a wildcard; a -1 among the settings gets no special treatment here.
bool Fits(int want, int have) { return want == -1 || want == have; }
bool FitsBeznal(int want, int have) { return want == -1 || (want == 12 ? (have == 1 || have == 2) : want == have); }

std::vector<int> Matching(const TScenarioSettings& s)
{
    std::vector<int> out;
    for (const Row& r : kTable) {
        // A value other than 0 or 1 filters nothing, so cash and non-cash rows both stay in.
        // PrintBeznal outside 0 to 2 works the same way on the next line.
        const bool cashOk = (s.IsOnHand != 0 && s.IsOnHand != 1) ? true : r.cash == s.IsOnHand;
        const bool beznalOk = (s.PrintBeznal >= 0 && s.PrintBeznal <= 2) ? FitsBeznal(r.beznal, s.PrintBeznal) : true;
        if (cashOk && beznalOk && Fits(r.before, s.Before) && Fits(r.disable, s.DisablePBwoPawn) &&
            Fits(r.pawn, s.PrintPawn) && Fits(r.ret, s.PrintReturn))
            out.push_back(r.scenario);
    }
    return out;
}

// Turns the number or the error message into one string, so both outcomes can be compared alike.
QString Choose(const TScenarioSettings& s)
{
    try {
        return QString::number(ChooseScenario(s));
    } catch (const EScenario& e) {
        return QString::fromUtf8(e.what());
    }
}
} // namespace

TEST(PMScenarios, EveryCombinationAgainstTheTable)
{
    int combinations = 0;
    for (int onHand : {0, 1})
        for (int before : {0, 1})
            for (int disable : {0, 1})
                for (int pawn : {0, 1})
                    for (int ret : {0, 1})
                        for (int beznal : {0, 1, 2}) {
                            // Filled by position: DisablePBwoPawn, IsOnHand, Before, PrintBeznal,
                            // PrintPawn, PrintReturn.
                            const TScenarioSettings s{bool(disable), onHand, bool(before), beznal, bool(pawn), bool(ret)};
                            const std::vector<int> m = Matching(s);
                            // Exactly one row must fit, which proves the table has no gaps or
                            // overlaps; it is fatal because front() needs an element.
                            ASSERT_EQ(m.size(), 1u) << onHand << before << disable << pawn << ret << beznal;
                            EXPECT_EQ(Choose(s), QString::number(m.front()))
                                << onHand << before << disable << pawn << ret << beznal;
                            ++combinations;
                        }
    // Five two-way settings and one three-way: 32 x 3 = 96.
    EXPECT_EQ(combinations, 96);
}

TEST(PMScenarios, EdgeCases)
{
    // Cash, receipt after delivery, pawn required, pawn receipt on: 8 whatever the return.
    EXPECT_EQ(Choose({true, 1, false, 0, true, false}), QStringLiteral("8"));
    EXPECT_EQ(Choose({true, 1, false, 0, true, true}), QStringLiteral("8"));
    // Non-cash, before, no return receipt, zero-price printing: 14.
    EXPECT_EQ(Choose({false, 0, true, 1, false, false}), QStringLiteral("14"));
    // By the table, the first case below fits rows 1 and 11, and the second fits rows 6 and 15.
    const QString many = QStringLiteral("Выбрано много сценариев обработки!");
    EXPECT_EQ(Choose({false, -1, true, 0, false, false}), many);
    EXPECT_EQ(Choose({false, 2, false, 1, true, true}), many);
    // PrintBeznal 3 leaves both non-cash groups; cash is unaffected.
    EXPECT_EQ(Choose({false, 0, true, 3, false, false}), many);
    // The cash value alone rules out rows 10 to 15, so the odd PrintBeznal leaves just row 1.
    EXPECT_EQ(Choose({false, 1, true, 3, false, false}), QStringLiteral("1"));
}

TEST(PMScenarios, SetsGateTheirSteps)
{
    EXPECT_TRUE(InScenarioSet(ssPawnRequired, 8));
    EXPECT_FALSE(InScenarioSet(ssPawnRequired, 0));
    EXPECT_FALSE(InScenarioSet(ssSaleBeforeFull, 0));
    for (quint8 s = 0; s < 16; ++s) {
        EXPECT_TRUE(InScenarioSet(ssTerminalBefore, s));
        EXPECT_TRUE(InScenarioSet(ssChangeWindow, s));
        // Scenarios 13 to 15, the non-cash ones with PrintBeznal 1 or 2, are outside this set.
        EXPECT_EQ(InScenarioSet(ssReturnAndSaleAfterFull, s), s <= 12) << int(s);
    }
    EXPECT_EQ(PMScenarioSets.at(ssChangeEditableFullFull), PMScenarioSets.at(ssChangeEditablePartialFull));
    // 16 is one past the last scenario, and even a set holding all of 0 to 15 must refuse it.
    EXPECT_FALSE(InScenarioSet(ssChangeWindow, 16));
}

// Each step every fuel kind takes, scenario by scenario 0..15, as the payment modes document
// it. A kind's device steps are tied to these same functions (FuelPaymentTest, WODiscountTest),
// so this table is where a change of one set shows.
TEST(PMScenarios, StepsOfEachScenario)
{
    // These helpers turn a step function into one character per scenario. The flags are captured
    // by value because the inner lambda outlives the call that made it.
    const auto receipt = [](bool full) {
        return [full](quint8 sc) {
            switch (ReceiptBeforeStep(sc, full)) {
            case TReceiptBefore::Sale: return 'S';
            case TReceiptBefore::Pawn: return 'P';
            case TReceiptBefore::FullTankPawn: return 'F';
            case TReceiptBefore::ZeroSale: return 'Z';
            case TReceiptBefore::None: break;
            }
            return '-';
        };
    };
    const auto terminal = [](bool full, bool after) {
        return [full, after](quint8 sc) {
            const TTermPlan p = TerminalBeforeStep(sc, full, after);
            // No expected string contains '!', so a plan that both debits and checks fails its
            // row.
            return p.Debit && p.Check ? '!' : p.Debit ? 'D' : p.Check ? 'C' : '-';
        };
    };
    const auto yes = [](bool (*rule)(quint8)) { return [rule](quint8 sc) { return rule(sc) ? 'Y' : '-'; }; };
    const auto change = [](bool full, bool fullDelivery, bool positive) {
        // The step number becomes a digit, which works for 0 to 9.
        return [=](quint8 sc) { return char('0' + ChangeWindowStep(sc, full, fullDelivery, positive)); };
    };
    struct Row { const char* step; std::function<char(quint8)> of; const char* scenarios0to15; };
    // The position in a string is the scenario number. In "SSSSSSP-P-SS-ZZ-" scenario 6 gives P, 7
    // gives nothing, and 13 and 14 give Z. The D marks of "terminal before" fall on the scenarios
    // whose before column in kTable is 1.
    const Row rows[] = {
        {"receipt before, not full tank", receipt(false), "SSSSSSP-P-SS-ZZ-"},
        {"receipt before, full tank", receipt(true), "FF--FFF-F-------"},
        {"terminal before", terminal(false, false), "DDDDDDCCCCDDCDDC"},
        {"terminal after delivery: check before", terminal(false, true), "CCCCCCCCCCCCCCCC"},
        {"terminal before, full tank", terminal(true, false), "CCCCCC--CC------"},
        {"terminal after, full tank", terminal(true, true), "CCCCCC--CC------"},
        {"money received covers the amount", yes(CashMustCover), "YYYYYY--YYYY-YY-"},
        {"full tank needs a pawn", yes(PawnRequired), "--YYYY--YY------"},
        {"change window, partial, full tank", change(true, false, true), "2211112211111111"},
        {"change window, partial, full tank, nothing poured", change(true, false, false), "2200002200000000"},
        {"change window, partial, not full", change(false, false, true), "1111111111111111"},
        {"change window, partial, not full, nothing poured", change(false, false, false), "0000000000000000"},
        {"change window, full delivery, full tank", change(true, true, true), "2200002200000000"},
        {"change window, full delivery, not full", change(false, true, true), "0000000000000000"},
    };
    for (const Row& r : rows) {
        std::string got;
        // The whole row is collected before comparing, so a failure shows all the scenarios that
        // moved at once.
        for (quint8 sc = 0; sc < 16; ++sc) got += r.of(sc);
        EXPECT_EQ(got, r.scenarios0to15) << r.step;
    }
    EXPECT_EQ(ReceiptBeforeStep(16, false), TReceiptBefore::None);
}
