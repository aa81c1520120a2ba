// The next start's rule for an order whose stored state does not say whether its payment printed
// or charged anything, in a table: the order as composed × what its devices say they did after
// its marks × the dispenser's counter → drop it, settle it as sold (at which litres and price),
// leave it to the counter to be sold as delivered, or ask the operator. No database, no device, no widget.
#include "forecourt/OrderRecovery.h"
#include "forecourt/PumpStore.h"

#include "core/OrderBagUnit.h"

#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

using lovir::Currency;
using namespace OrderRecovery;

namespace {

Currency M(const char* text) { return Currency::fromString(QString::fromLatin1(text)); }

struct OrderRecoveryRule : ::testing::Test {
    void SetUp() override { lovir::FormatSettings::useRussian(); }
};

} // namespace

TEST_F(OrderRecoveryRule, StoredOrderDevicesAndCounterDecideTheAction)
{
    const std::optional<Currency> none;
    struct Case {
        const char* name;
        const char *volume, *amount, *price;             // composed
        bool deviceTells;
        const char *sold, *returned, *debited, *credited;  // after the marks
        std::optional<Currency> counter;
        TAction action;
        const char *saleSum, *debitSum, *litres, *atPrice;
    } cases[] = {
        // nothing printed or charged: dropped when nothing was poured, else the counter books it
        // through the payment, which sells it as after any delivery
        {"receipt begun, not closed", "20", "1048", "52.40", true, "0", "0", "0", "0", M("0"), TAction::Drop, "0", "0", "0", "0"},
        {"nothing done, counter unread", "20", "1048", "52.40", true, "0", "0", "0", "0", none, TAction::Deliver, "0", "0", "20", "52.40"},
        {"deposit slip only, 1,90 l poured", "20", "1048", "52.40", true, "0", "0", "0", "0", M("1.90"), TAction::Deliver, "0", "0", "20", "52.40"},
        {"sold and returned already", "20", "1048", "52.40", true, "1048", "1048", "0", "0", M("0"), TAction::Drop, "0", "0", "0", "0"},
        {"debited and credited back", "20", "1048", "52.40", true, "0", "0", "1048", "1048", M("0"), TAction::Drop, "0", "0", "0", "0"},
        // the receipt before the delivery on the tape, 0 l poured: settled as sold (all of it given back)
        {"cash receipt before", "20", "1048", "52.40", true, "1048", "0", "0", "0", M("0"), TAction::Sold, "1048", "0", "20", "52.40"},
        {"pay sheet's non-cash receipt", "30", "1557", "51.90", true, "1557", "0", "0", "0", M("0"), TAction::Sold, "1557", "0", "30", "51.90"},
        // the discount's sum on the tape, not the undiscounted one
        {"discount's receipt, its litres unknown", "30", "1572", "52.40", true, "1493.40", "0", "0", "0", M("0"), TAction::Sold, "1493.40", "0", "28.50", "52.40"},
        // the card debited, the receipt (after the delivery) not printed yet: what was poured is
        // sold with the debit taken; only with nothing poured does the debit go back
        {"terminal debit only, counter unread", "20", "1048", "52.40", true, "0", "0", "1048", "0", none, TAction::Deliver, "0", "1048", "20", "52.40"},
        {"terminal debit only, 10 l poured", "20", "1048", "52.40", true, "0", "0", "1048", "0", M("10"), TAction::Deliver, "0", "1048", "20", "52.40"},
        {"terminal debit only, nothing poured", "20", "1048", "52.40", true, "0", "0", "1048", "0", M("0"), TAction::Refund, "0", "1048", "0", "0"},
        {"terminal debit and receipt", "20", "1048", "52.40", true, "1048", "0", "1048", "0", M("0"), TAction::Sold, "1048", "1048", "20", "52.40"},
        // the receipt after the delivery on the registrar's window: what the counter shows
        {"receipt after, 1,90 l", "20", "1048", "52.40", true, "99.56", "0", "0", "0", M("1.90"), TAction::Sold, "99.56", "0", "1.90", "52.40"},
        {"receipt after, counter unread", "20", "1048", "52.40", true, "99.56", "0", "0", "0", none, TAction::Sold, "99.56", "0", "1.90", "52.40"},
        {"full tank's receipt after", "0", "1100", "52.40", true, "631.94", "0", "0", "0", M("12.06"), TAction::Sold, "631.94", "0", "12.06", "52.40"},
        // a device that cannot say: the operator is asked
        {"registrar cannot tell", "20", "1048", "52.40", false, "0", "0", "0", "0", M("0"), TAction::Ask, "0", "0", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOrderState s{M(c.volume), M(c.amount), M(c.price), QDateTime(QDate(2026, 12, 12), QTime(10, 5, 0)), std::nullopt, c.counter};
        if (c.deviceTells) s.devices = TDevicesSay{M(c.sold), M(c.returned), M(c.debited), M(c.credited), Currency()};
        const TDecision d = Decide(s);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.sold, M(c.saleSum));
        EXPECT_EQ(d.debited, M(c.debitSum));
        EXPECT_EQ(d.volume, M(c.litres));
        EXPECT_EQ(d.price, M(c.atPrice));
    }
}

// Where the registrar tells the litres of the receipt, they and the price they came to are what
// was sold: a discount's lower price before the delivery, the counter's litres after it. Fewer
// litres than ordered (or a full tank's) say the receipt came after the delivery.
TEST_F(OrderRecoveryRule, TheReceiptsLitresGiveThePrice)
{
    struct Case {
        const char *name, *volume0, *amount, *sold, *litres;
        std::optional<Currency> counter;
        const char *volume, *price;
        bool after;
    } cases[] = {
        {"discount before the delivery", "30", "1572", "1493.40", "30", M("0"), "30", "49.78", false},
        {"receipt after the delivery", "30", "1048", "99.56", "1.90", M("1.90"), "1.90", "52.40", true},
        {"full tank after the delivery", "0", "1100", "631.94", "12.06", std::nullopt, "12.06", "52.40", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOrderState s{M(c.volume0), M(c.amount), M("52.40"), QDateTime(QDate(2026, 12, 12), QTime(10, 5, 0)), std::nullopt, c.counter};
        s.devices = TDevicesSay{M(c.sold), M("0"), M("0"), M("0"), M(c.litres)};
        const TDecision d = Decide(s);
        EXPECT_EQ(d.action, TAction::Sold);
        EXPECT_EQ(d.sold, M(c.sold));
        EXPECT_EQ(d.volume, M(c.volume));
        EXPECT_EQ(d.price, M(c.price));
        EXPECT_EQ(d.after, c.after);
    }
}

// A whole return of the receipt before the delivery that the kind recorded as it began it (to sell
// the litres poured again): the tape, or the record where the tape cannot say, tells how far it
// got. Returned and not sold again, the receipt stands as sold and only the sale again is left; a
// net of nothing on the tape without that record is a dropped order's return.
TEST_F(OrderRecoveryRule, AWholeReturnBegunBeforeTheBookingLeavesTheSaleAgain)
{
    const std::optional<Currency> none;
    struct Case {
        const char* name;
        const char* wholeReturn;   // as recorded when it began ("0": none)
        bool returnedRecorded;
        std::optional<Currency> soldAgainRecorded;
        bool deviceTells;
        const char *sold, *returned, *litres;
        TAction action;
        const char *saleSum, *volume;
        bool returnedWhole;
    } cases[] = {
        {"return not printed", "1028", false, none, true, "1028", "0", "20", TAction::Sold, "1028", "20", false},
        {"return printed, not recorded", "1028", false, none, true, "1028", "1028", "0", TAction::Sold, "1028", "20", true},
        {"return printed and recorded", "1028", true, none, true, "1028", "1028", "0", TAction::Sold, "1028", "20", true},
        {"sold again too", "1028", true, none, true, "1647.88", "1028", "12.06", TAction::Sold, "619.88", "12.06", false},
        {"no whole return begun", "0", false, none, true, "1028", "1028", "0", TAction::Drop, "0", "0", false},
        {"tape cannot say, return recorded", "1028", true, none, false, "0", "0", "0", TAction::Sold, "1028", "20", true},
        {"tape cannot say, sold again recorded", "1028", true, M("619.88"), false, "0", "0", "0", TAction::Sold, "619.88", "12.06", false},
        {"tape cannot say, return only begun", "1028", false, none, false, "0", "0", "0", TAction::Ask, "0", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOrderState s{M("20"), M("1028"), M("51.40"), QDateTime(QDate(2026, 12, 12), QTime(10, 5, 0)), std::nullopt, std::nullopt};
        if (c.deviceTells) s.devices = TDevicesSay{M(c.sold), M(c.returned), M("0"), M("0"), M(c.litres)};
        s.wholeReturn = M(c.wholeReturn);
        s.wholeReturned = c.returnedRecorded;
        s.soldAgain = c.soldAgainRecorded;
        const TDecision d = Decide(s);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.sold, M(c.saleSum));
        EXPECT_EQ(d.volume, M(c.volume));
        EXPECT_EQ(d.returnedWhole, c.returnedWhole);
    }
}

// Asked, the operator's word decides: the question names the document's kind, sum and time; Yes
// settles the order as sold at its amount, No drops it (leaves it to the counter while unread).
TEST_F(OrderRecoveryRule, TheOperatorIsAskedWhereNoDeviceCanTell)
{
    const TOrderState s{M("30"), M("1557"), M("51.90"), QDateTime(QDate(2026, 12, 12), QTime(10, 5, 0)), std::nullopt, M("0")};
    const TDecision asked = Decide(s);
    ASSERT_EQ(asked.action, TAction::Ask);
    EXPECT_EQ(asked.question, QStringLiteral("Чек продажи на сумму %1 от 12.12.2026 10:05:00 напечатан?")
                                  .arg(lovir::FormatSettings::current().formatNumber(M("1557"), 2)));
    EXPECT_TRUE(asked.question.contains(QStringLiteral("1") + QChar(0x00A0) + QStringLiteral("557,00")) ||
                asked.question.contains(QStringLiteral("1 557,00")));
    const TDecision yes = Answered(s, true);
    EXPECT_EQ(yes.action, TAction::Sold);
    EXPECT_EQ(yes.sold, M("1557"));
    EXPECT_EQ(yes.volume, M("30"));
    EXPECT_EQ(Answered(s, false).action, TAction::Drop);
    TOrderState unread = s;
    unread.counter.reset();
    EXPECT_EQ(Answered(unread, false).action, TAction::Deliver);
}

// The order's start stores the sale its payment noted at the choice (a discount's), so where no
// device can tell, the question names the sum on the tape, not the undiscounted one; a bag with
// no note (or a damaged one) leaves the order as composed.
TEST_F(OrderRecoveryRule, TheQuestionNamesTheSumTheReceiptShows)
{
    struct Case {
        const char *name, *bag, *amount, *litres;
    } cases[] = {
        {"the discount's sale noted", "noted", "1493.40", "30"},
        {"nothing noted", "", "1572", "30"},
        {"a damaged bag", "<Data><", "1572", "30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOrderRec o;
        InitOrderRec(o);
        o.Volume = M("30");
        o.Amount = M("1572");
        o.Price = M("52.40");
        o.ExtData = QString::fromUtf8(c.bag);
        if (o.ExtData == QLatin1String("noted")) {
            o.ExtData = EmptyOrderData;
            SetXMLParams(o.ExtData, RegistrationSectionGUID,
                         {{PricedAmountKey, QStringLiteral("1493.40")}, {PricedPriceKey, QStringLiteral("49.78")}, {PricedVolumeKey, QStringLiteral("30")}},
                         o.ExtData);
        }
        const TPumpDataModule::TMarks m = OrderMarks(o);
        const TOrderState s{m.Volume, m.Amount, m.Price, QDateTime(QDate(2026, 12, 12), QTime(10, 5, 0)), std::nullopt, M("0")};
        EXPECT_EQ(Decide(s).question, QStringLiteral("Чек продажи на сумму %1 от 12.12.2026 10:05:00 напечатан?")
                                          .arg(lovir::FormatSettings::current().formatNumber(M(c.amount), 2)));
        const TDecision yes = Answered(s, true);
        EXPECT_EQ(yes.sold, M(c.amount));
        EXPECT_EQ(yes.volume, M(c.litres));
    }
}

// Whose the devices' documents are: the order's own steps (each with the numbers before it and,
// ended, after it) × the steps of the workplace's other orders × what the registrar and the
// terminal keep → what the order's payment did, or none where that cannot be told. A receipt
// printed for another dispenser between the order's steps is never the order's.
TEST_F(OrderRecoveryRule, OnlyTheDocumentsOfTheOrdersOwnStepsAreItsOwn)
{
    const QString fr = QStringLiteral("{FR}"), term = QStringLiteral("{T}");
    TDeviceBooks books;
    books[fr].last = 13;
    // 11 the order's sale, 12 another dispenser's, 13 the order's return
    books[fr].kept = {{11, {0, M("1048"), M("20")}}, {12, {0, M("500"), M("9.54")}}, {13, {2, M("100"), M("1.91")}}};
    books[term].terminal = true;
    books[term].last = 5;
    books[term].kept = {{4, {0, M("1048"), M("1")}}, {5, {1, M("200"), M("1")}}};
    const std::optional<TDevicesSay> none;
    const auto say = [](const char* sold, const char* returned, const char* debited = "0", const char* credited = "0") {
        return std::optional<TDevicesSay>(TDevicesSay{M(sold), M(returned), M(debited), M(credited), M("0")});
    };
    struct Case {
        const char* name;
        const char* own;
        std::vector<const char*> others;
        std::optional<TDevicesSay> expected;
    } cases[] = {
        {"the receipt before the delivery, others' after its step", "{FR}=10>{FR}=11", {}, say("1048", "0")},
        {"the return at the end, another's receipt between", "{FR}=10>{FR}=11|{FR}=12", {}, say("1048", "100")},
        {"nothing printed in its step, another's receipt after it", "{FR}=10>", {}, say("0", "0")},
        {"a step cut short ends where the next began", "{FR}=10|{FR}=11>", {}, say("1048", "0")},
        {"another order's step within this one's is subtracted", "{FR}=10", {"{FR}=11>{FR}=12"}, say("1048", "100")},
        {"another's step begun within it and never ended cuts it", "{FR}=10", {"{FR}=9>|{FR}=11"}, say("1048", "0")},
        {"an ended step of another before this one is no matter", "{FR}=11", {"{FR}=10>{FR}=11"}, say("500", "100")},
        {"two steps never ended at the same numbers: cannot be told", "{FR}=10", {"{FR}=10"}, none},
        {"the marks' own documents no longer kept", "{FR}=5>{FR}=11", {}, none},
        {"the registrar was reset", "{FR}=20", {}, none},
        {"a device that is not there", "{X}=1", {}, none},
        {"the terminal's debit in its step, another's credit after", "{FR}=10;{T}=3>{T}=4", {}, say("0", "0", "1048", "0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<TStep>> others;
        for (const char* o : c.others) others.push_back(ReadSteps(QString::fromLatin1(o)));
        const std::optional<TDevicesSay> got = OwnDocuments(ReadSteps(QString::fromLatin1(c.own)), others, books);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->sold, c.expected->sold);
        EXPECT_EQ(got->returned, c.expected->returned);
        EXPECT_EQ(got->debited, c.expected->debited);
        EXPECT_EQ(got->credited, c.expected->credited);
    }
    // The text the steps are kept in: a step begun, then ended with the devices that moved.
    const TDeviceMarks before{{fr, 10}, {term, 3}};
    const QString begun = WithStep(QStringLiteral("{FR}=9>"), before, std::nullopt);
    EXPECT_EQ(begun, QStringLiteral("{FR}=9>|{FR}=10;{T}=3"));
    const QString ended = WithStep(QStringLiteral("{FR}=9>"), before, TDeviceMarks{{fr, 11}, {term, 3}});
    EXPECT_EQ(ended, QStringLiteral("{FR}=9>|{FR}=10;{T}=3>{FR}=11"));
    EXPECT_EQ(OwnDocuments(ReadSteps(ended), {}, books)->sold, M("1048"));
    // the order as composed with its own documents: another dispenser's sale does not make it
    // sold, what its counter shows is delivered by its own payment
    TOrderState s{M("20"), M("1048"), M("52.40"), QDateTime(QDate(2026, 12, 12), QTime(10, 5, 0)), std::nullopt, M("1.90")};
    s.devices = OwnDocuments(ReadSteps(QStringLiteral("{FR}=11>")), {}, books);
    EXPECT_EQ(Decide(s).action, TAction::Deliver);
}
