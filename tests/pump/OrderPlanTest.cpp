// The plan of what is left of an order cut short, in a table: what its record says the payment
// did × the litres the counter shows → the steps, and the question made from them. No database,
// no device, no widget.
#include "forecourt/OrderPlan.h"

#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

using lovir::Currency;
using namespace OrderPlan;

namespace {

Currency Sum(const char* text) { return Currency::fromString(QString::fromLatin1(text)); }

struct OrderPlanRule : ::testing::Test {
    void SetUp() override { lovir::FormatSettings::useRussian(); }
};

} // namespace

TEST_F(OrderPlanRule, TheRecordAndTheLitresMakeTheSteps)
{
    struct Case {
        const char* name;
        bool sells;
        const char *sold, *debited;
        bool debitsAfter;
        const char *poured, *amount;
        bool cash;
        const char *received, *charged, *owed;   // owed: the change the kind's window still pays
        bool drop;
        const char *debit, *change, *back, *credit;   // the steps' sums ("0": none)
        const char* question;
        bool returnedWhole = false;   // the receipt sold went back whole before the cut
        const char* again = "0";      // the sale again's sum
        bool returnsWhole = false;    // the kind gives its whole receipt back after a partial delivery
    } cases[] = {
        // the kind that gives its whole receipt back and sells the litres again: the question says
        // the return and the sale that then print, not the difference
        {"sold before, kind returns whole, part poured", false, "259.50", "0", false, "0.18", "9.34", false, "0", "0", "0", false, "0",
         "0", "259.50", "0",
         "Зарегистрировать заказ на эту сумму, напечатать чек возврата на сумму 259,50 и напечатать чек продажи на сумму 9,34?", false,
         "9.34", true},
        {"sold and debited before, kind returns whole, half poured", false, "524", "524", false, "5", "262", false, "0", "0", "0", false,
         "0", "0", "524", "262",
         "Зарегистрировать заказ на эту сумму, напечатать чек возврата на сумму 524,00, напечатать чек продажи на сумму 262,00 и "
         "вернуть 262,00 на карту?",
         false, "262", true},
        {"sold before, kind returns whole, nothing poured", false, "524", "0", false, "0", "0", false, "0", "0", "0", false, "0", "0",
         "524", "0", "Зарегистрировать заказ на эту сумму и напечатать чек возврата на сумму 524,00?", false, "0", true},
        // the whole receipt went back before the cut: the litres are sold again, nothing returned twice
        {"sold before, returned whole, part poured", false, "1028", "0", false, "12.06", "619.88", false, "0", "0", "0", false, "0", "0",
         "0", "0", "Зарегистрировать заказ на эту сумму и напечатать чек продажи на сумму 619,88 (чек на сумму 1 028,00 уже возвращен)?",
         true, "619.88"},
        {"sold before, part poured", false, "1048", "0", false, "8", "419.20", false, "0", "0", "0", false, "0", "0", "628.80", "0",
         "Зарегистрировать заказ на эту сумму и напечатать чек возврата на сумму 628,80?"},
        {"sold and debited before, part poured", false, "1048", "1048", false, "8", "419.20", false, "0", "0", "0", false, "0", "0",
         "628.80", "628.80", "Зарегистрировать заказ на эту сумму, напечатать чек возврата на сумму 628,80 и вернуть её на карту?"},
        // the card charged beyond the receipt (the money handed over): it gets back what the return gives back
        {"sold and debited beyond it before, part poured", false, "1048", "1100", false, "8", "419.20", false, "0", "0", "0", false, "0",
         "0", "628.80", "628.80", "Зарегистрировать заказ на эту сумму, напечатать чек возврата на сумму 628,80 и вернуть её на карту?"},
        {"sold before, all poured", false, "1048", "0", false, "20", "1048", false, "0", "0", "0", false, "0", "0", "0", "0",
         "Зарегистрировать заказ на эту сумму?"},
        // the receipt after the delivery not printed, the card debited before it
        {"debited before, all poured", true, "0", "524", false, "10", "524", false, "0", "0", "0", false, "0", "0", "0", "0",
         "Зарегистрировать заказ и напечатать чек?"},
        {"debited before, half poured", true, "0", "524", false, "5", "262", false, "0", "0", "0", false, "0", "0", "0", "262",
         "Зарегистрировать заказ, напечатать чек и вернуть 262,00 на карту?"},
        // fuel delivered is fuel booked: only nothing poured drops the order, the debit given back
        {"debited before, nothing poured", true, "0", "524", false, "0", "0", false, "0", "0", "0", true, "0", "0", "0", "524",
         "По счетчику колонки ничего не отпущено, а с карты клиента списано 524,00.\rСписанное будет возвращено на карту "
         "(приготовьте карту клиента)."},
        {"nothing done, nothing poured", true, "0", "0", false, "0", "0", false, "0", "0", "0", true, "0", "0", "0", "0", ""},
        // the card checked (or a full tank's), debited once the delivery ends
        {"debit after due", true, "0", "0", true, "8.01", "419.72", false, "0", "0", "0", false, "419.72", "0", "0", "0",
         "Зарегистрировать заказ, списать 419,72 с карты клиента (приготовьте карту клиента) и напечатать чек?"},
        {"debit after, partly taken", true, "0", "100", true, "8.01", "419.72", false, "0", "0", "0", false, "319.72", "0", "0", "0",
         "Зарегистрировать заказ, списать 319,72 с карты клиента (приготовьте карту клиента) и напечатать чек?"},
        // the change paid once: what the payment screen handed out is not paid again
        {"change handed out before", true, "0", "0", false, "0.81", "42.44", true, "500", "42.44", "219.56", false, "0", "219.56", "0", "0",
         "Зарегистрировать заказ, напечатать чек и выдать сдачу 219,56 с полученных 500,00?"},
        {"all the change handed out", true, "0", "0", false, "5", "262", true, "500", "262", "0", false, "0", "0", "0", "0",
         "Зарегистрировать заказ и напечатать чек?"},
        {"deposit, no change yet", true, "0", "0", false, "5", "262", true, "1100", "262", "838", false, "0", "838", "0", "0",
         "Зарегистрировать заказ, напечатать чек и выдать сдачу 838,00 с полученных 1 100,00?"},
        // the money handed over debited from the card: its rest is paid back once, as change
        {"deposit debited, change due", true, "0", "1100", false, "20.99", "1099.88", true, "1100", "1099.88", "0.12", false, "0", "0.12",
         "0", "0", "Зарегистрировать заказ, напечатать чек и выдать сдачу 0,12 с полученных 1 100,00?"},
        // the kind shows no change window after this delivery (a whole full tank): no change, and the
        // card gets nothing back either, the rest kept as the live order keeps it
        {"deposit debited, whole, no change window", true, "0", "1100", false, "20.99", "1099.88", true, "1100", "1099.88", "0", false,
         "0", "0", "0", "0", "Зарегистрировать заказ и напечатать чек?"},
        // stopped short, whatever the litres: the change pays the card's rest, the card gets none of it
        {"deposit debited, stopped short", true, "0", "1100", false, "20.97", "1098.83", true, "1100", "1098.83", "1.17", false, "0",
         "1.17", "0", "0", "Зарегистрировать заказ, напечатать чек и выдать сдачу 1,17 с полученных 1 100,00?"},
        {"deposit debited, its change handed out", true, "0", "1100", false, "20.97", "1098.83", true, "1100", "1098.83", "0", false,
         "0", "0", "0", "0", "Зарегистрировать заказ и напечатать чек?"},
        // sold before with the change of the money handed over, the card debited the sale: the
        // rest goes back on the tape and in cash, not to the card as well
        {"sold and debited before, cash kind", false, "1048", "1048", false, "12.06", "631.94", true, "1100", "631.94", "0", false,
         "0", "0", "416.06", "0", "Зарегистрировать заказ на эту сумму и напечатать чек возврата на сумму 416,06?"},
        {"sold and debited before, cash kind, nothing poured", false, "1048", "1048", false, "0", "0", true, "1048", "0", "0", false,
         "0", "0", "1048", "1048", "Зарегистрировать заказ на эту сумму, напечатать чек возврата на сумму 1 048,00 и вернуть её на карту?"},
        {"debited beyond the deposit", true, "0", "1100", false, "20", "1048", true, "1000", "1048", "0", false, "0", "0", "0", "52",
         "Зарегистрировать заказ, напечатать чек и вернуть 52,00 на карту?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFacts f;
        f.sells = c.sells;
        f.sold = Sum(c.sold);
        f.debited = Sum(c.debited);
        f.debitsAfter = c.debitsAfter;
        f.poured = Sum(c.poured);
        f.amount = Sum(c.amount);
        f.cash = c.cash;
        f.received = Sum(c.received);
        f.charged = Sum(c.charged);
        f.change = Sum(c.owed);
        f.returnedWhole = c.returnedWhole;
        f.returnsWhole = c.returnsWhole;
        const TPlan p = Build(f);
        EXPECT_EQ(p.Of(TStepKind::SellAgain), Sum(c.again));
        // what the booking leaves of the sale, however it goes back
        EXPECT_EQ(p.returnDue, f.sells || f.sold <= f.amount ? Currency() : f.sold - f.amount);
        EXPECT_EQ(p.drop, c.drop);
        EXPECT_EQ(p.Of(TStepKind::Debit), Sum(c.debit));
        EXPECT_EQ(p.Of(TStepKind::Change), Sum(c.change));
        EXPECT_EQ(p.Of(TStepKind::Return), Sum(c.back));
        EXPECT_EQ(p.Of(TStepKind::Credit), Sum(c.credit));
        // the litres poured are always booked, at their money, unless nothing was poured or sold
        EXPECT_EQ(p.Has(TStepKind::Book), !c.drop);
        if (!c.drop) EXPECT_EQ(p.Of(TStepKind::Book), Sum(c.amount));
        EXPECT_EQ(p.Has(TStepKind::Sell), c.sells && !c.drop);
        EXPECT_EQ(Question(p).replace(QChar(0x00A0), QLatin1Char(' ')), QString::fromUtf8(c.question));
    }
}
