// The agents' rules on exact money, apart from any window or table.
#include "payments/Agents/AgentRules.h"

#include "payments/PMUtilsUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "tests/payments/PaymentsTestUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace Agents;
using lovir::Currency;

// Checks the pure calculation and verification rules for agents: permission, available money,
// discounts, full tank orders, shop repricing and printed texts. Tests build plain records, call
// one rule function and compare the verdict, sums and message exactly, with many values placed
// right on a boundary. Order and PaySheet supply a valid order and a matching account context,
// which a case then alters in one or two fields. The fixture fixes the clock and the Russian
// number format, since expiry checks and money texts depend on them.
class AgentRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        lovir::FormatSettings::useRussian();
        // Expiry is judged against this moment, so dates on either side of 12 December 2026, 10:00
        // decide the cases below.
        lovir::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0)));
    }
    // The clock is shared by the whole process; without the reset later tests would inherit the
    // fixed time.
    void TearDown() override { lovir::Clock::reset(); }
};

TEST_F(AgentRules, CheckPermissionFollowsItsRulesInOrder)
{
    const QDateTime past(QDate(2026, 12, 1), QTime(0, 0));
    const QDateTime future(QDate(2027, 1, 1), QTime(0, 0));
    struct Case {
        const char* what;
        int type, action;
        const char *amount, *saleDebt, *realization, *debt, *limit;
        QDateTime final;
        bool verify, enable;
        quint8 verdict;
        const char* message;
    };
    // The free balance is saleDebt less debt, and the limit rest is limit less realization. In the
    // second row 1000 - 600 = 400 equals the order and passes; in the fourth 500 - 300 = 200 does.
    // The blocked card also fails on date and money, yet only the block is reported, which shows
    // that it is tested first. A negative balance or rest refuses even an order of zero.
    const Case cases[] = {
        {"all fits", 0, 2, "100", "1000", "0", "0", "500", future, true, true, vdAllowed, ""},
        {"order equal to the free balance", 2, 2, "400", "1000", "0", "600", "500", future, false, true, vdAllowed, ""},
        {"order equal to the limit", 0, 2, "500", "1000", "0", "0", "500", future, false, true, vdAllowed, ""},
        {"order equal to the limit rest", 0, 2, "200", "1000", "300", "0", "500", future, false, true, vdAllowed, ""},
        {"blocked discount card, everything else wrong", 1, 2, "900", "0", "900", "900", "0", past, true, false,
         vdRefused, "Учетная запись заблокирована"},
        {"balance one kopeck short", 0, 0, "400.01", "1000", "0", "600", "5000", future, false, true, vdRefused,
         "На баллансе контрагента не достаточно средств для выполнения операции"},
        {"expired", 0, 0, "1", "1000", "0", "0", "500", past, true, true, vdRefused, "Истек срок действия учетной записи"},
        {"expired but not verified", 0, 0, "1", "1000", "0", "0", "500", past, false, true, vdAllowed, ""},
        {"limit exceeded, action 0", 0, 0, "600", "1000", "0", "0", "500", future, false, true, vdAllowed,
         "Размер заказа превышает размер ограничения"},
        {"limit exceeded, action 1", 0, 1, "600", "1000", "0", "0", "500", future, false, true, vdWarned,
         "Размер заказа превышает размер ограничения"},
        {"limit exceeded, action 2", 2, 2, "600", "1000", "0", "0", "500", future, false, true, vdRefused,
         "Размер заказа превышает размер ограничения"},
        {"limit exceeded, unknown action keeps the caller's 0", 0, 7, "600", "1000", "0", "0", "500", future, false,
         true, vdNoAccount, "Размер заказа превышает размер ограничения"},
        {"rest exceeded", 0, 2, "300", "1000", "300", "0", "500", future, false, true, vdRefused,
         "Размер заказа превышает размер остатка ограничения"},
        {"zero order with a negative balance", 0, 0, "0", "100", "0", "200", "500", future, false, true, vdRefused,
         "На баллансе контрагента не достаточно средств для выполнения операции"},
        {"zero order with a negative limit rest", 0, 2, "0", "1000", "600", "0", "500", future, false, true, vdRefused,
         "Размер заказа превышает размер остатка ограничения"},
        {"discount card ignores balance and limits", 1, 2, "9000", "0", "900", "900", "0", future, true, true,
         vdAllowed, "Дисконтная карта"},
    };
    for (const Case& c : cases) {
        // Starts with stale text, so the rows that expect an empty message prove that the rule
        // clears it.
        QString message = QStringLiteral("old text");
        // The verdict is an in-out value: an unknown action such as 7 sets the message but leaves
        // this start value in place.
        quint8 verdict = vdNoAccount;
        CheckPermission(c.type, c.action, 30, M(c.amount), Currency(), M(c.saleDebt), M(c.realization), M(c.debt),
                        M(c.limit), Currency(), 0, c.final, c.verify, c.enable, message, verdict);
        EXPECT_EQ(verdict, c.verdict) << c.what;
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.what;
    }
}

TEST_F(AgentRules, AvailableTakesTheLimitRestOnlyWhenTheLimitRefuses)
{
    // A partner rest of 500 and a limit rest of 300.
    EXPECT_EQ(Available(M("800"), M("300"), M("1000"), M("700"), 2), M("300"));
    // With action 1 the limit only warns, so the partner rest of 800 - 300 = 500 stands although
    // the limit leaves just 300.
    EXPECT_EQ(Available(M("800"), M("300"), M("1000"), M("700"), 1), M("500"));
    // An overdrawn limit, 1000 - 1200, gives zero and not a negative sum.
    EXPECT_EQ(Available(M("800"), M("300"), M("1000"), M("1200"), 2), Currency());
    // The same floor holds for the partner side, 100 - 300, even with the limit untouched.
    EXPECT_EQ(Available(M("100"), M("300"), M("1000"), M("0"), 2), Currency());
}

TEST_F(AgentRules, AnExceptionRowBeatsBothDefaultFlags)
{
    TPartnerRecord partner;
    partner.Limit = {M("1000"), 1, 30};
    partner.Discount = {M("5"), 1, 10, M("100")};
    TAgentRecord agent;
    agent.Limit = {M("300"), 2, 7};
    agent.Discount = {M("2"), 2, 0, Currency()};
    TExceptionRecord exception;
    exception.Exists = true;
    exception.FuelID = 3;
    exception.Limit = {M("150"), 2, 14};
    exception.Discount = {M("45"), 3, 0, Currency()};

    // Both flags would point to the partner's values; the exception must still supply limit and
    // discount.
    agent.UseLimitDefault = agent.UseDiscountDefault = true;
    TEffectiveParams e = EffectiveParams(agent, partner, exception);
    EXPECT_TRUE(e.FromException);
    EXPECT_EQ(e.Limit.Limit, M("150"));
    EXPECT_EQ(e.Limit.LimitPeriod, 14);
    EXPECT_EQ(e.Discount.Type, 3);

    // A default exception record does not count as existing, so the flags decide again.
    e = EffectiveParams(agent, partner, TExceptionRecord());
    EXPECT_EQ(e.Limit.Limit, M("1000"));
    EXPECT_EQ(e.Discount.Value, M("5"));
    // The two flags work separately: the limit now comes from the agent while the discount stays
    // the partner's.
    agent.UseLimitDefault = false;
    e = EffectiveParams(agent, partner, TExceptionRecord());
    EXPECT_EQ(e.Limit.Limit, M("300"));
    EXPECT_EQ(e.Discount.Value, M("5"));
}

TEST_F(AgentRules, ValidityEndsWithTheLastDayInThePaymentObjects)
{
    TAgentRecord a;
    a.VerifyFinalAgentDate = true;
    // The final date is stored as midnight at the start of the last valid day, so the payment rule
    // adds one day to it. Midnight of the 13th exactly is still valid, and one second later the
    // account has expired.
    a.FinalAgentDate = QDateTime(QDate(2026, 12, 12), QTime(0, 0));
    EXPECT_FALSE(ExpiredForPayment(a, QDateTime(QDate(2026, 12, 12), QTime(23, 59))));
    EXPECT_FALSE(ExpiredForPayment(a, QDateTime(QDate(2026, 12, 13), QTime(0, 0))));
    EXPECT_TRUE(ExpiredForPayment(a, QDateTime(QDate(2026, 12, 13), QTime(0, 0, 1))));
    // With verification off, even a moment weeks after the date is accepted.
    a.VerifyFinalAgentDate = false;
    EXPECT_FALSE(ExpiredForPayment(a, QDateTime(QDate(2027, 1, 1), QTime(0, 0))));
    // The permission check of the dialogs compares the moment itself.
    QString msg;
    quint8 verdict = 0;
    // The final moment equals the fixed clock, and equality still passes. No day is added here,
    // unlike in ExpiredForPayment.
    CheckPermission(0, 0, 30, Currency(), Currency(), M("10"), Currency(), Currency(), M("10"), Currency(), 0,
                    QDateTime(QDate(2026, 12, 12), QTime(10, 0)), true, true, msg, verdict);
    EXPECT_EQ(verdict, vdAllowed);
    // Moves the clock just past the final moment, so the same call now refuses.
    lovir::Clock::advance(1000);
    CheckPermission(0, 0, 30, Currency(), Currency(), M("10"), Currency(), Currency(), M("10"), Currency(), 0,
                    QDateTime(QDate(2026, 12, 12), QTime(10, 0)), true, true, msg, verdict);
    EXPECT_EQ(verdict, vdRefused);
}

TEST_F(AgentRules, PeriodWindows)
{
    const QDateTime now(QDate(2026, 12, 12), QTime(10, 30));
    // The rolling start keeps the time of day and goes back the full 30 days.
    EXPECT_EQ(RollingPeriodStart(now, 30), QDateTime(QDate(2026, 11, 12), QTime(10, 30)));
    EXPECT_EQ(CalendarPeriodStart(now.date(), 1), QDateTime(QDate(2026, 12, 12), QTime(0, 0)));
    // The calendar window counts today as its first day, so 30 days reach back 29 dates, to
    // midnight of 13 November. One day is today's midnight.
    EXPECT_EQ(CalendarPeriodStart(now.date(), 30), QDateTime(QDate(2026, 11, 13), QTime(0, 0)));
}

// Builds an order that passes the checks when given a sensible volume and amount: price 50, step
// 0.01, at most 100 litres or 5000 in money.
TOrderRec Order(quint8 Type, const char* Volume, const char* Amount)
{
    TOrderRec o;
    InitOrderRec(o);
    o.OrderType = Type;
    o.Volume = M(Volume);
    o.Amount = M(Amount);
    o.Price = M("50");
    o.MaxAmount = M("5000");
    o.MaxVolume = M("100");
    o.Discrete = M("0.01");
    o.RoundMode = 1;
    // The verifications go by these bits and not by the values, so a field that is set but not
    // marked counts as absent.
    o.Filled = OrderFieldBit(ofMaxAmount) | OrderFieldBit(ofMaxVolume) | OrderFieldBit(ofOrderType) |
               OrderFieldBit(ofPrice) | OrderFieldBit(ofDiscrete);
    // Only the quantity that the order type is based on is marked; a full tank order marks
    // neither.
    if (Type == otByVolume) IncludeOrderField(o.Filled, ofVolume);
    if (Type == otByAmount) IncludeOrderField(o.Filled, ofAmount);
    return o;
}

// An enabled pay-sheet account whose credit is 800 - 100 = 700 and whose limit rest is 1000 - 400
// = 600. Tests that touch the sums rely on these two figures.
TFuelContext PaySheet()
{
    TFuelContext c;
    c.AgentType = akPaySheet;
    c.FullTankType = 1;
    c.Agent.Enable = true;
    c.Params.Limit = {M("1000"), 2, 30};
    c.SaleDebt = M("800");
    c.PartnerAmount = M("-100");
    c.AgentRealiz = M("400");
    c.BasePrice = M("50");
    return c;
}

TEST_F(AgentRules, FullTankBecomesTheSmallestAmountInWholeSteps)
{
    // The smallest bound is cut to whole volume steps and the amount is rebuilt from the volume.
    // For 333.33 at a price of 50 the volume is 6.6666, cut to 6.66, which costs 333.
    struct Case {
        const char* what;
        const char *received, *maxAmount;
        const char *amount, *volume;
    } cases[] = {
        // credit 700, limit rest 600: the limit rest binds
        {"limit rest", "0", "5000", "600", "12"},
        {"money received", "333.33", "5000", "333", "6.66"},
        {"max amount", "0", "222.22", "222", "4.44"},
    };
    for (const Case& c : cases) {
        TOrderRec o = Order(otFullTank, "0", "0");
        // Zero received money is no bound at all; otherwise the first and third rows would end at
        // zero.
        o.Received = M(c.received);
        o.MaxAmount = M(c.maxAmount);
        TCalcEffects fx;
        ASSERT_TRUE(CalculateOrder(o, PaySheet(), fx)) << c.what;
        // The effects still tell that a full tank was asked for, although the order itself changes
        // its type.
        EXPECT_TRUE(fx.FullTank);
        EXPECT_EQ(o.Amount, M(c.amount)) << c.what;
        EXPECT_EQ(o.Volume, M(c.volume)) << c.what;
        EXPECT_NE(o.OrderType, otFullTank) << c.what;
    }
    // Allowed full tanks stay full tanks at no amount.
    TFuelContext allow = PaySheet();
    // With 1 a full tank is turned into a bounded order, with 2 it is left as it is.
    allow.FullTankType = 2;
    TOrderRec o = Order(otFullTank, "0", "0");
    TCalcEffects fx;
    CalculateOrder(o, allow, fx);
    EXPECT_EQ(o.OrderType, otFullTank);
    EXPECT_EQ(o.Amount, Currency());
}

TEST_F(AgentRules, DiscountsPriceTheOrderAndAMissedThresholdKeepsTheFullPrice)
{
    // Type 1 is a percentage, 2 a sum off each litre and 3 a fixed price. For type 2 that is 50 -
    // 1.5 = 48.5, and ten litres cost 485. The last row misses its threshold, keeps 50 and is
    // marked with an asterisk.
    struct Case {
        int type;
        const char* value;
        bool passes;
        const char *price, *amount, *remark;
    } cases[] = {
        {1, "10", true, "45", "450", ""},
        {1, "100", true, "0", "0", ""},
        {2, "1.5", true, "48.5", "485", ""},
        {3, "41.99", true, "41.99", "419.9", ""},
        {1, "10", false, "50", "500", "*"},
    };
    for (const Case& c : cases) {
        TFuelContext ctx = PaySheet();
        ctx.Params.Discount = {M(c.value), c.type, 0, Currency()};
        // The threshold result is decided by the caller; CalculateOrder takes it as given.
        ctx.DiscountPasses = c.passes;
        TOrderRec o = Order(otByVolume, "10", "0");
        TCalcEffects fx;
        CalculateOrder(o, ctx, fx);
        EXPECT_EQ(o.Price, M(c.price)) << c.type << " " << c.value;
        EXPECT_EQ(o.Amount, M(c.amount)) << c.type << " " << c.value;
        EXPECT_EQ(o.Remark, QString::fromLatin1(c.remark));
    }
    // Spent money and the current order count together, and reaching the threshold exactly is
    // enough: 90 + 10 meets 100, while 89.99 + 10 does not.
    EXPECT_TRUE(DiscountApplies(M("90"), M("10"), M("100")));
    EXPECT_FALSE(DiscountApplies(M("89.99"), M("10"), M("100")));
}

TEST_F(AgentRules, AHoseStepOfZeroIsRefusedWithAClearMessage)
{
    TOrderRec o = Order(otByVolume, "10", "0");
    // The volume is cut to multiples of this step, so zero would mean a division by zero.
    o.Discrete = Currency();
    TCalcEffects fx;
    try {
        CalculateOrder(o, PaySheet(), fx);
        FAIL() << "no refusal";
    } catch (const EPMArithmetic& e) {
        // The text must name the volume step, so that the cause can be told from the message.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Шаг объема")));
    }
}

TEST_F(AgentRules, Verifications)
{
    TFuelContext c = PaySheet();
    QString msg;
    TOrderRec o = Order(otByVolume, "10", "500");
    EXPECT_TRUE(PreliminaryVerification(o, c, msg));
    EXPECT_EQ(msg, QStringLiteral("Для перерасчета - нажмите Ctrl"));
    // Only the mark is removed and the step keeps its value, yet the order is refused as
    // incomplete.
    ExcludeOrderField(o.Filled, ofDiscrete);
    EXPECT_FALSE(PreliminaryVerification(o, c, msg));
    EXPECT_EQ(msg, QStringLiteral("Нет обязательных полей заказа"));
    o = Order(otFullTank, "0", "0");
    // With 0 a full tank is blocked outright, before anything is calculated.
    c.FullTankType = 0;
    EXPECT_FALSE(PreliminaryVerification(o, c, msg));
    EXPECT_EQ(msg, QStringLiteral("Режим \"Полн.бак\" заблокирован"));

    struct Case {
        const char* message;
        std::function<void(TOrderRec&, TFuelContext&)> change;
    } cases[] = {
        {"Представитель заблокирован.", [](TOrderRec&, TFuelContext& x) { x.Agent.Enable = false; }},
        {"Окончен срок действия",
         [](TOrderRec&, TFuelContext& x) {
             // Two days before the fixed clock, so the extra day granted to payments does not save
             // the account.
             x.Agent.VerifyFinalAgentDate = true;
             x.Agent.FinalAgentDate = QDateTime(QDate(2026, 12, 10), QTime(0, 0));
         }},
        {"Слишком большой объем", [](TOrderRec& y, TFuelContext&) { y.Volume = M("100.01"); }},
        {"Слишком большая сумма", [](TOrderRec& y, TFuelContext&) { y.Amount = M("5000.01"); }},
        {"Невозможно рассчитать заказ",
         [](TOrderRec& y, TFuelContext& x) {
             x.AgentType = akDiscountCard;
             y.Price = Currency();
             y.Volume = Currency();
         }},
        {"Нет залоговой суммы",
         [](TOrderRec& y, TFuelContext& x) {
             // Price is still set, so the order could be calculated. A zero volume on a discount
             // card asks for a pledge sum, while the same volume on the pay sheet is reported as
             // zero.
             x.AgentType = akDiscountCard;
             y.Volume = Currency();
         }},
        {"Нулевой объем", [](TOrderRec& y, TFuelContext&) { y.Volume = Currency(); }},
        {"", [](TOrderRec&, TFuelContext&) {}},
    };
    for (const Case& k : cases) {
        // A fresh order and context for each case keep one change from leaking into the next.
        TOrderRec y = Order(otByVolume, "10", "500");
        TFuelContext x = PaySheet();
        k.change(y, x);
        msg.clear();
        // Success and an empty message have to go together: a refusal gives its reason, and a pass
        // leaves the text empty.
        EXPECT_EQ(PrimaryVerification(y, x, lovir::Clock::now(), msg), QString::fromUtf8(k.message).isEmpty());
        EXPECT_EQ(msg, QString::fromUtf8(k.message));
    }

    // The funds are 800 - 100 = 700, so the order is one kopeck over and the message shows the
    // shortfall with its sign.
    EXPECT_EQ(BalanceAndLimitTest(M("700.01"), true, M("800"), M("-100"), 0, M("0"), M("0"), msg), mtFail);
    EXPECT_EQ(msg, QStringLiteral("Недостаток средств контагента: -0,01р."));
    // With the balance test switched off the same order passes, and action 0 does not stop it at a
    // limit of zero.
    EXPECT_EQ(BalanceAndLimitTest(M("700.01"), false, M("800"), M("-100"), 0, M("0"), M("0"), msg), mtPass);
    // The limit rest is 500 - 400 = 100 and the order exceeds it by 100. Action 1 asks and action
    // 2 refuses; an order of exactly 100 passes.
    EXPECT_EQ(BalanceAndLimitTest(M("200"), true, M("800"), M("-100"), 1, M("500"), M("400"), msg), mtAsk);
    EXPECT_EQ(msg, QStringLiteral("Превышение ограничения на: 100,00р."));
    EXPECT_EQ(BalanceAndLimitTest(M("200"), true, M("800"), M("-100"), 2, M("500"), M("400"), msg), mtFail);
    EXPECT_EQ(BalanceAndLimitTest(M("100"), true, M("800"), M("-100"), 2, M("500"), M("400"), msg), mtPass);
}

TEST_F(AgentRules, ShopRepricingRebuildsTheSumsAndTestsTheUndiscountedSum)
{
    // Each call gives an unpriced sale of 2 x 50 and 1 x 33.33, so the undiscounted sum is 133.33
    // and no earlier repricing carries over.
    const auto sale = [] {
        TTrOrderRec s;
        TBillItem i;
        i.CatalogPrice = M("50");
        i.Price = M("50");
        i.Quantity = i.OrderedQuantity = M("2");
        s.Items << i;
        i.CatalogPrice = i.Price = M("33.33");
        i.Quantity = i.OrderedQuantity = M("1");
        s.Items << i;
        return s;
    };
    TShopContext c;
    c.Discount = {M("10"), 1, 0, Currency()};
    TTrOrderRec s = sale();
    CalculateSale(s, c);
    EXPECT_EQ(s.Items[0].Price, M("45"));
    EXPECT_EQ(s.Items[0].Amount, M("90"));
    // per-cent prices are kopecks: 33.33 less 10 % is 30.00 (29.997)
    EXPECT_EQ(s.Items[1].Price, M("30"));
    EXPECT_EQ(s.Amount, M("120"));
    // The full amount stays at catalogue prices while the amount and the money received follow the
    // discount.
    EXPECT_EQ(s.FullAmount, M("133.33"));
    EXPECT_EQ(s.Received, M("120"));

    // A failed threshold still rebuilds the sums at the lines' prices.
    c.Discount = {M("10"), 1, 30, M("1000")};
    // 800 + 133.33 = 933.33 falls short of 1000, so the discount is not given.
    c.Spent = M("800");
    s = sale();
    CalculateSale(s, c);
    EXPECT_EQ(s.Items[0].Price, M("50"));
    EXPECT_EQ(s.Amount, M("133.33"));

    // The threshold is met by the undiscounted sum (800 + 133.33 >= 930), and repricing
    // twice does not flip it.
    c.Discount = {M("10"), 1, 30, M("930")};
    s = sale();
    CalculateSale(s, c);
    // After the first pass the discounted sum is 120, and 800 + 120 = 920 would miss 930. The
    // second pass keeps the discount only because the full sum is tested.
    CalculateSale(s, c);
    EXPECT_EQ(s.Amount, M("120"));
}

TEST_F(AgentRules, PrintedTexts)
{
    // The start position counts from 1: four characters from the third give 3456.
    EXPECT_EQ(CardNumberLine(QStringLiteral("1234567890"), 3, 4), QStringLiteral("Номер карты: 3456"));
    EXPECT_EQ(TruncatedAgentName(QStringLiteral("Петров Иван"), 6), QStringLiteral("Петров"));
    // A length of 0 means no cut.
    EXPECT_EQ(TruncatedAgentName(QStringLiteral("Петров Иван"), 0), QStringLiteral("Петров Иван"));

    const QDateTime when(QDate(2026, 12, 12), QTime(9, 5));
    // The line holds date and time as yyMMddhhmm, then the fuel, a sign, and volume and money in
    // hundredths. The flag picks minus or plus.
    EXPECT_EQ(HistoryLine(when, QStringLiteral("АИ-95"), M("1.25"), M("5.10"), true),
              QStringLiteral("2612120905АИ-95-125X510\r"));
    EXPECT_EQ(HistoryLine(when, QStringLiteral("АИ-95"), M("1.25"), M("5.10"), false),
              QStringLiteral("2612120905АИ-95+125X510\r"));
    // Hundredths are padded to three digits and cut, not rounded: 0.05 gives 005 and 0.999 gives
    // 099.
    EXPECT_EQ(HistoryLine(when, QStringLiteral("ДТ"), M("0.05"), M("0.999"), true), QStringLiteral("2612120905ДТ-005X099\r"));

    // The discount lines keep "." whatever the regional separator is.
    EXPECT_EQ(DiscountLines(1, M("10"), M("45"), M("10"), M("450"), QStringLiteral("лит.")),
              QStringList({QStringLiteral("Скидка 10%"), QStringLiteral("Сумма скидки: 50.00р.")}));
    // The total is the discount per litre times the volume, 1.5 x 10 = 15.00.
    EXPECT_EQ(DiscountLines(2, M("1.5"), M("48.5"), M("10"), M("485"), QStringLiteral("лит.")),
              QStringList({QStringLiteral("Скидка 1.5р./лит."), QStringLiteral("Сумма скидки: 15.00р.")}));
    // A fixed price has no saving to state, so no lines are printed.
    EXPECT_TRUE(DiscountLines(3, M("40"), M("40"), M("10"), M("400"), QStringLiteral("лит.")).isEmpty());

    TFuelRest free;
    free.FuelName = QStringLiteral("АИ-95");
    free.Price = M("50");
    free.Limit = M("1000");
    free.Remains = M("600");
    TFuelRest zero = free;
    zero.FuelName = QStringLiteral("ДТ");
    zero.DiscountType = 3;   // a fixed price of 0: no volume to estimate
    const QStringList block = RestsBlock({free, zero}, QStringLiteral("лит."), true);
    ASSERT_EQ(block.size(), 8);
    EXPECT_EQ(block[1], QStringLiteral("    Остатки лимитов"));
    const QString thousand = QStringLiteral("1") + QChar(0x00A0) + QStringLiteral("000,00р.");
    // The estimate is the rest divided by the price, 600 / 50 = 12 litres; the asterisk refers to
    // the note at the end of the block.
    EXPECT_EQ(block[3], QStringLiteral("АИ-95: 600,00р.(12лит.*) из ") + thousand);
    EXPECT_EQ(block[4], QStringLiteral("ДТ: 600,00р. из ") + thousand);
    EXPECT_EQ(block[6], QStringLiteral("* Даны ориентировочные объемы"));
    // Without fuels the heading and the note are left out as well.
    EXPECT_TRUE(RestsBlock({}, QStringLiteral("лит."), true).isEmpty());

    // A code longer than 40 characters is dropped whole, not shortened; 40 is still accepted.
    EXPECT_EQ(LookupCode(QString(41, QLatin1Char('1'))), QString());
    EXPECT_EQ(LookupCode(QString(40, QLatin1Char('1'))), QString(40, QLatin1Char('1')));
}

} // namespace
