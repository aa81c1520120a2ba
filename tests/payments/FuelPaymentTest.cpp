// The device steps every fuel payment kind shares: what a dropped order undoes, once, and the
// change window's mode after delivery.
#include "payments/FuelPayment.h"
#include "core/OrderBagUnit.h"
#include "PaymentsTestUtil.h"
#include "payments/PMOrderSteps.h"
#include "payments/PMScenarios.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

using lovir::Currency;

namespace {

// One call as a device saw it. Receipts store false in Check, which belongs to the terminal.
// Amount is a copy, so later changes to the order leave the record alone.
struct DeviceCall {
    bool Return;
    bool Check;
    Currency Amount;
};

// The kind's devices: records every terminal operation and receipt; each answers as told.
struct DeviceKind {
    // The callbacks set in the constructor hold this object's address, so a DeviceKind must stay
    // where it was built: a copy would still record into the first object.
    FuelPayment::TDeviceSteps Steps;
    std::vector<DeviceCall> Debits, Receipts;
    int Pawns = 0;
    bool DebitAnswer = true, PrintAnswer = true;

    DeviceKind()
    {
        Steps.Pawn = [this](const TOrderRec&) { ++Pawns; };
        // The call is recorded before it is answered, so Debits counts refused attempts too: one
        // refusal and one success give two entries.
        Steps.Debit = [this](const TOrderRec& O, bool Return, bool Check) {
            Debits.push_back({Return, Check, O.Amount});
            return DebitAnswer;
        };
        Steps.Print = [this](const TOrderRec& O, bool IsReturn) {
            Receipts.push_back({IsReturn, false, O.Amount});
            return PrintAnswer;
        };
    }

    // Composed, debited before delivery and its receipt printed.
    void Charged(const TOrderRec& O)
    {
        // The state is set by hand instead of running the steps before delivery, so Debits and
        // Receipts are still empty afterwards and what a test finds there comes from the undo or
        // refund it checks.
        Steps.Compose(O);
        Steps.Debited = true;
        Steps.KeepPrinted(O, false);
    }
};

// InitOrderRec() comes first, so that it cannot wipe the fields set after it. Volume and amount
// are given separately and nothing here multiplies them; at 52.40 a litre 20 makes 1048, 19 makes
// 995.6 and 5 makes 262. Received equals Amount.
TOrderRec FuelOrderOf(quint8 Type, const char* Volume, const char* Amount)
{
    TOrderRec o;
    InitOrderRec(o);
    o.OrderType = Type;
    o.Price = M("52.40");
    o.Volume = M(Volume);
    o.Amount = M(Amount);
    o.Received = o.Amount;
    return o;
}

} // namespace

TEST(FuelPaymentSteps, ADroppedOrderIsUndoneOnceEvenWhenAskedTwice)
{
    lovir::test::Responder responder;
    responder.answer(PMSteps::RefundText, lovir::Ok);
    DeviceKind k;
    k.Charged(FuelOrderOf(otByVolume, "20", "1048"));
    EXPECT_TRUE(k.Steps.Abort());
    EXPECT_TRUE(k.Steps.Abort());   // a second drop path must not credit or return again
    ASSERT_EQ(k.Debits.size(), 1u);
    EXPECT_TRUE(k.Debits[0].Return);
    EXPECT_EQ(k.Debits[0].Amount, M("1048"));
    ASSERT_EQ(k.Receipts.size(), 1u);
    EXPECT_TRUE(k.Receipts[0].Return);
    EXPECT_EQ(responder.pendingAnswers(), 0);
}

// The credit and the return receipt are undone independently, each with its own flag. A refused
// credit makes Abort() false, yet the return receipt is printed and its flag cleared, so the next
// Abort() repeats the credit alone: two entries in Debits, one in Receipts.
TEST(FuelPaymentSteps, AnUndoTheDevicesRefuseIsReportedAndTriedAgain)
{
    lovir::test::Responder responder;
    responder.answer(PMSteps::RefundText, lovir::Ok).answer(PMSteps::RefundText, lovir::Ok);
    DeviceKind k;
    k.Charged(FuelOrderOf(otByVolume, "20", "1048"));
    k.DebitAnswer = false;
    EXPECT_FALSE(k.Steps.Abort()) << "a debit not credited back is not undone";
    EXPECT_TRUE(k.Steps.Debited);
    EXPECT_FALSE(k.Steps.ReceiptPrinted) << "the return receipt went through";
    k.DebitAnswer = true;
    EXPECT_TRUE(k.Steps.Abort());
    EXPECT_EQ(k.Debits.size(), 2u);
    EXPECT_EQ(k.Receipts.size(), 1u) << "the receipt is returned once";
    EXPECT_EQ(responder.pendingAnswers(), 0);
}

TEST(FuelPaymentSteps, ADebitFollowsTheOrderItCharged)
{
    lovir::test::Responder responder;
    responder.answer(PMSteps::DebitText, lovir::Ok);
    DeviceKind k;
    TOrderRec o = FuelOrderOf(otByVolume, "20", "1048");
    k.Steps.Compose(o);
    // The same shorter order is passed on both sides of the debit. The call after it raises
    // ChangedAfterDebit, because the card was charged 1048 while the order now costs 995.6.
    k.Steps.FollowDebit(FuelOrderOf(otByVolume, "19", "995.6"));
    EXPECT_FALSE(k.Steps.ChangedAfterDebit) << "nothing was debited yet";
    ASSERT_TRUE(k.Steps.TerminalBefore(o, 0, false));
    k.Steps.FollowDebit(FuelOrderOf(otByVolume, "19", "995.6"));
    EXPECT_TRUE(k.Steps.ChangedAfterDebit);
    EXPECT_EQ(k.Steps.Composed.Amount, M("995.6"));
    EXPECT_EQ(responder.pendingAnswers(), 0);
}

// The card checked before the delivery and debited once it ends: until the terminal says the
// debit is done it is due, in the order's bag and for the booking; a debit that throws is as one
// refused, and one done later clears it.
TEST(FuelPaymentSteps, ADebitAfterTheDeliveryStaysDueUntilTheTerminalSaysDone)
{
    enum class Terminal { Done, Refuses, Throws };
    for (const Terminal t : {Terminal::Done, Terminal::Refuses, Terminal::Throws}) {
        SCOPED_TRACE(int(t));
        lovir::test::Responder responder;
        responder.answer(PMSteps::DebitText, lovir::Ok);
        DeviceKind k;
        TOrderRec o = FuelOrderOf(otByVolume, "20", "1048");
        k.Steps.Checked = true;
        // Kept because the Throws case replaces the whole callback. The copy still records into k,
        // and putting it back gives the second DebitAfter() a working terminal.
        const auto answers = k.Steps.Debit;
        if (t == Terminal::Throws)
            k.Steps.Debit = [](const TOrderRec&, bool, bool) -> bool { throw std::runtime_error("связь с терминалом потеряна"); };
        else
            k.DebitAnswer = t == Terminal::Done;
        bool done = false, threw = false;
        // DebitAfter() lets the terminal's exception through to its caller, so the due amount has
        // to be in the order before the exception leaves. done stays false then.
        try {
            done = k.Steps.DebitAfter(o);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        EXPECT_EQ(threw, t == Terminal::Throws);
        EXPECT_EQ(done, t == Terminal::Done);
        // DebitAfter() writes the due amount into the ExtData of the order passed to it. An empty
        // optional and a zero amount both count as nothing due.
        const std::optional<Currency> due = BagAmount(o.ExtData, RegistrationSectionGUID, DebitAfterDueKey);
        if (t == Terminal::Done) {
            EXPECT_FALSE(due && *due != Currency()) << o.ExtData.toStdString();
            EXPECT_FALSE(k.Steps.DebitLeftDue());
            EXPECT_TRUE(k.Steps.SettledForBooking());
            continue;
        }
        EXPECT_EQ(due, std::optional<Currency>(M("1048"))) << o.ExtData.toStdString();
        EXPECT_TRUE(k.Steps.DebitLeftDue());
        EXPECT_FALSE(k.Steps.SettledForBooking()) << "booked as paid with the card not charged";
        // the terminal back: the debit done clears what was due
        responder.answer(PMSteps::DebitText, lovir::Ok);
        k.Steps.Debit = answers;
        k.DebitAnswer = true;
        EXPECT_TRUE(k.Steps.DebitAfter(o));
        EXPECT_FALSE(k.Steps.DebitLeftDue());
        EXPECT_FALSE(BagAmount(o.ExtData, RegistrationSectionGUID, DebitAfterDueKey).value_or(Currency()) != Currency());
        EXPECT_EQ(responder.pendingAnswers(), 0);
    }
}

// A partial delivery after a debit: the excess goes back to the card. A refund the terminal
// refuses stays due: the order cannot be booked until a retry credits it, exactly once.
TEST(FuelPaymentSteps, ARefusedRefundAfterDeliveryBlocksTheBookingUntilCredited)
{
    lovir::test::Responder responder;
    const QString due = QStringLiteral("Возврат средств на карту клиента не выполнен");
    const QString unbooked = QStringLiteral("Заказ не зарегистрирован как оплаченный");
    // The answers follow the dialogs: RefundAfter() asks for the refund and warns that it failed,
    // the first booking check asks again and says the order is not booked, the second asks a last
    // time and succeeds.
    responder.answer(PMSteps::RefundText, lovir::Ok).answer(due, lovir::Ok)
        .answer(PMSteps::RefundText, lovir::Ok).answer(unbooked, lovir::Ok)
        .answer(PMSteps::RefundText, lovir::Ok);
    DeviceKind k;
    k.Charged(FuelOrderOf(otByVolume, "20", "1048"));
    FuelPayment::TRefundWay way;
    way.ByTerminalKind = false;
    k.DebitAnswer = false;
    // 1048 charged less 262 poured leaves 786 to credit. The refusal returns false and leaves that
    // amount due.
    EXPECT_FALSE(k.Steps.RefundAfter(FuelOrderOf(otByVolume, "5", "262"), way, QString()));
    EXPECT_TRUE(k.Steps.RefundDue());
    // SettledForBooking() is more than a query: with a refund due it runs the terminal again and
    // answers by the outcome. Once the money is credited, a further call makes no terminal
    // operation, so Debits ends at two refusals and one success.
    EXPECT_FALSE(k.Steps.SettledForBooking()) << "refused again";
    k.DebitAnswer = true;
    EXPECT_TRUE(k.Steps.SettledForBooking());
    EXPECT_FALSE(k.Steps.RefundDue());
    EXPECT_TRUE(k.Steps.SettledForBooking()) << "nothing is credited twice";
    ASSERT_EQ(k.Debits.size(), 3u);
    for (const DeviceCall& c : k.Debits) {
        EXPECT_TRUE(c.Return);
        EXPECT_EQ(c.Amount, M("786"));
    }
    EXPECT_EQ(responder.pendingAnswers(), 0);

    // A kind's own difference, and no warning box where the kind shows none.
    lovir::test::Responder quiet;
    DeviceKind q;
    q.Charged(FuelOrderOf(otByVolume, "20", "1048"));
    way.WarnDifference = false;
    // The fixed 1 stands apart from the 786 a subtraction would give, so the amount debited shows
    // that the kind's own function was used.
    way.Difference = [](const TOrderRec&, const TOrderRec& Poured) {
        TOrderRec d = Poured;
        d.Amount = M("1");
        return d;
    };
    EXPECT_TRUE(q.Steps.RefundAfter(FuelOrderOf(otByVolume, "5", "262"), way, QString()));
    ASSERT_EQ(q.Debits.size(), 1u);
    EXPECT_EQ(q.Debits[0].Amount, M("1"));
    EXPECT_TRUE(quiet.shown().isEmpty());
}

// A partial delivery after a receipt before delivery (scenario 0): the whole receipt returned
// and the poured part sold, or only the difference returned; what is returned, and whether
// nothing poured still gets a sale receipt, follow the kind's way.
TEST(FuelPaymentSteps, TheReceiptsAfterAPartialDelivery)
{
    // returnComposed picks the order a return is based on: the one on the printed receipt, 1048,
    // or the one composed last, 995.6. fullReturn then picks the whole of it or what remains after
    // the poured 262: 786 from the first, 733.6 from the second.
    struct Case {
        const char* what;
        bool printed, fullReturn, returnComposed, zeroVolumeSale;
        const char* poured;
        std::vector<std::pair<bool, const char*>> receipts;   // (return, amount)
    };
    const std::vector<Case> cases = {
        {"whole return, then the poured part", true, true, false, false, "5", {{true, "1048"}, {false, "262"}}},
        {"whole return of the order as composed", true, true, true, false, "5", {{true, "995.6"}, {false, "262"}}},
        {"the difference only", true, false, false, false, "5", {{true, "786"}}},
        {"the difference to the order as composed", true, false, true, false, "5", {{true, "733.6"}}},
        {"nothing poured: the return alone", true, true, false, false, "0", {{true, "1048"}}},
        {"no receipt before: the poured part sold", false, false, false, false, "5", {{false, "262"}}},
        {"no receipt before, nothing poured: nothing printed", false, true, false, false, "0", {}},
        {"no receipt before, nothing poured, a kind that sells it anyway", false, true, false, true, "0", {{false, "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceKind k;
        // The two amounts differ, so a return shows which order it was made from. Without
        // KeepPrinted() there is nothing to return, whatever fullReturn says.
        if (c.printed) k.Steps.KeepPrinted(FuelOrderOf(otByVolume, "20", "1048"), false);
        k.Steps.Compose(FuelOrderOf(otByVolume, "19", "995.6"));
        FuelPayment::TReceiptWay way;
        way.Print = [&k](const TOrderRec& O, bool IsReturn, bool) { return k.Steps.Print(O, IsReturn); };
        way.FullReturn = c.fullReturn;
        way.ReturnComposed = c.returnComposed;
        way.ZeroVolumeSale = c.zeroVolumeSale;
        way.Difference = [](const TOrderRec& Charged, const TOrderRec& Poured) {
            TOrderRec d = Charged;
            d.Amount = Charged.Amount - Poured.Amount;
            return d;
        };
        // The cases pour "5" or "0", so the first character is enough to choose between 262 and 0.
        TOrderRec poured = FuelOrderOf(otByVolume, c.poured, c.poured[0] == '0' ? "0" : "262");
        k.Steps.ReceiptsAfter(poured, 0, false, way);
        ASSERT_EQ(k.Receipts.size(), c.receipts.size());
        for (size_t i = 0; i < c.receipts.size(); ++i) {
            EXPECT_EQ(k.Receipts[i].Return, c.receipts[i].first) << i;
            EXPECT_EQ(k.Receipts[i].Amount, M(c.receipts[i].second)) << i;
        }
    }
}

TEST(FuelPaymentSteps, TheChangeWindowAfterDelivery)
{
    struct Case { quint8 type; const char* volume; quint8 sc; bool changed; quint8 mode; };
    // Zero volume gives 0 even with the change flag set. A full tank gives 2 in scenarios 0 and 6,
    // in 6 despite the flag; in scenario 2 the flag decides between 1 and 0, as it does for the
    // orders by volume that poured something.
    const Case cases[] = {
        {otByVolume, "19.5", 0, true, 1},    // stopped short: the change is shown
        {otByVolume, "0", 0, true, 0},       // nothing poured, nothing to show
        {otByVolume, "20", 0, false, 0},     // poured in full
        {otFullTank, "31", 0, false, 2},     // a full tank: the amount is entered after it
        {otFullTank, "31", 6, true, 2},
        {otFullTank, "31", 2, true, 1},
        {otFullTank, "31", 2, false, 0},
        {otFullTank, "0", 12, true, 0},
    };
    for (const Case& c : cases) {
        const TOrderRec o = FuelOrderOf(c.type, c.volume, "0");
        EXPECT_EQ(FuelPayment::TDeviceSteps::ChangeWindowMode(o, c.sc, c.changed), c.mode)
            << "type " << int(c.type) << " volume " << c.volume << " scenario " << int(c.sc) << " changed " << c.changed;
    }
}

// The device steps the discount and coupon kinds share take, in every scenario, the steps the
// named sets give: the receipt and the terminal before delivery, the receipts after a complete
// delivery. A set edited in one place changes them with the plain sale.
TEST(FuelPaymentSteps, EveryScenarioTakesTheStepsOfItsSets)
{
    lovir::test::Responder responder;
    // Turns the records into words to compare: terminal operations, then receipts, then pawns,
    // which is not the order of calls across devices. A sale of amount zero reads as "zero".
    const auto what = [](const DeviceKind& k) {
        QStringList out;
        for (const DeviceCall& d : k.Debits) out << (d.Check ? QStringLiteral("check") : QStringLiteral("debit"));
        for (const DeviceCall& r : k.Receipts)
            out << (r.Return ? QStringLiteral("return") : r.Amount == Currency() ? QStringLiteral("zero") : QStringLiteral("sale"));
        for (int i = 0; i < k.Pawns; ++i) out << QStringLiteral("pawn");
        return out.join(QLatin1Char(' '));
    };
    // Scenarios 0 to 15, for an order by volume and for a full tank. The expected steps come from
    // the step functions and sets themselves, so this checks that the device steps obey them, not
    // what the sets contain.
    for (quint8 sc = 0; sc < 16; ++sc)
        for (bool full : {false, true}) {
            const TOrderRec o = FuelOrderOf(full ? otFullTank : otByVolume, "20", "1048");
            for (bool pawnForFull : {false, true}) {
                DeviceKind k;
                EXPECT_TRUE(k.Steps.ReceiptBefore(o, sc, full, pawnForFull));
                QString want;
                switch (ReceiptBeforeStep(sc, full)) {
                case TReceiptBefore::Sale: want = QStringLiteral("sale"); break;
                case TReceiptBefore::Pawn: want = QStringLiteral("pawn"); break;
                // The one step where pawnForFull matters: without it nothing is printed, and
                // ReceiptBefore() still returns true.
                case TReceiptBefore::FullTankPawn: want = pawnForFull ? QStringLiteral("pawn") : QString(); break;
                case TReceiptBefore::ZeroSale: want = QStringLiteral("zero"); break;
                case TReceiptBefore::None: break;
                }
                EXPECT_EQ(what(k), want) << "receipt before, scenario " << int(sc) << " full " << full << " pawn " << pawnForFull;
            }
            for (bool after : {false, true}) {
                DeviceKind k;
                TOrderRec t = o;
                const TTermPlan plan = TerminalBeforeStep(sc, full, after);
                // An answer is queued only for a question the plan calls for. If the question is
                // not put, the answer stays pending and the check after the run fails.
                if (plan.Debit) responder.answer(PMSteps::DebitText, lovir::Ok);
                if (plan.Check) responder.answer(PMSteps::CheckText, lovir::Ok);
                EXPECT_TRUE(k.Steps.TerminalBefore(t, sc, after));
                EXPECT_EQ(what(k), plan.Debit ? QStringLiteral("debit") : plan.Check ? QStringLiteral("check") : QString())
                    << "terminal before, scenario " << int(sc) << " full " << full << " after " << after;
                EXPECT_EQ(responder.pendingAnswers(), 0);
            }
            {
                DeviceKind k;
                FuelPayment::TReceiptWay way;
                way.Print = [&k](const TOrderRec& O, bool IsReturn, bool) { return k.Steps.Print(O, IsReturn); };
                TOrderRec poured = o;
                // No receipt was kept before, and true marks the delivery complete, so nothing is
                // returned and the sets alone decide what is printed.
                k.Steps.ReceiptsAfter(poured, sc, true, way);
                QStringList want;
                if (InScenarioSet(full ? ssReturnAndSaleAfterFull : ssSaleAfterNotFull, sc)) want << QStringLiteral("sale");
                if (InScenarioSet(full ? ssZeroSaleAfterFull : ssZeroSaleAfterFullDelivery, sc)) want << QStringLiteral("zero");
                EXPECT_EQ(what(k), want.join(QLatin1Char(' '))) << "receipts after, scenario " << int(sc) << " full " << full;
            }
        }
}
