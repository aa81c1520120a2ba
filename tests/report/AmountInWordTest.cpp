// Sums in words, directly and as templates call them.
#include "core/AmountInWordUnit.h"
#include "platform/report/Report.h"
#include "platform/sys/Currency.h"

#include <gtest/gtest.h>

using namespace lovir::report;

// Checks the functions twice: called by name with plain arguments, then inside a template, where
// their results are joined into one phrase.
TEST(AmountInWord, NumberInWordAndDeclension)
{
    // Must come first: until the functions are registered, the lookup by name finds nothing.
    RegisterAmountInWord();
    // through the handler the engine calls, as a template would
    struct {
        QVariant CallMethod(const QString& name, const QVariantList& args)
        {
            // The name is used for the lookup and is also passed on to the handler along with the
            // arguments.
            const ReportFunction* f = ReportFunctions::instance().find(name);
            if (!f) throw std::runtime_error("not registered");
            return f->call(name, args);
        }
    } m;
    // Words end with a space so that the currency can follow directly, though "Ноль" has none.
    // Thousands are feminine, hence "Одна тысяча" and "две тысячи", and 11 takes "тысяч" although
    // it ends in 1. 2147483647 is the largest signed 32-bit value.
    const struct { QVariant value; const char* words; } numbers[] = {
        {0, "Ноль"},
        {1201, "Одна тысяча двести один "},
        {2000000, "Два миллиона "},
        {21000, "Двадцать одна тысяча "},
        {22000, "Двадцать две тысячи "},
        {11000, "Одиннадцать тысяч "},
        {2147483647, "Два миллиарда сто сорок семь миллионов четыреста восемьдесят три тысячи шестьсот сорок семь "},
        {-5, ""},
        {112, "Сто двенадцать "},
        {1000000001, "Один миллиард один "},
        {QString(), ""},               // empty text form
        {QVariant(), ""},
        {QStringLiteral("abc"), ""},   // no number: empty, not a failure
        {3000000000.0, ""},            // beyond 32 bits
        {QStringLiteral("45"), "Сорок пять "},
        {QVariant::fromValue(lovir::Currency::fromInt(1201)), "Одна тысяча двести один "},   // money from the database
    };
    for (const auto& c : numbers)
        EXPECT_EQ(m.CallMethod(QStringLiteral("NUMBERINWORD"), {c.value}).toString(), QString::fromUtf8(c.words))
            << c.value.toString().toStdString();

    const QString rouble = TAmountInWord::RoubleDeclensions(), kopeck = TAmountInWord::KopeckDeclensions();
    // The form depends on the last two digits: 111 ends in 11 and takes the third, 121 ends in 1
    // and takes the first, 24 takes the second. A list lacking the needed form gives an empty
    // text, and a fourth entry is not used.
    const struct { int value; QString list; const char* form; } forms[] = {
        {111, rouble, "рублей"}, {121, rouble, "рубль"}, {3, kopeck, "копейки"}, {0, kopeck, "копеек"},
        {1, rouble, "рубль"}, {14, rouble, "рублей"}, {24, rouble, "рубля"}, {5, QStringLiteral("рубль;рубля"), ""},
        {2, QStringLiteral("a;b;c;d"), "b"}, {7, QStringLiteral("a;b;c;d"), "c"},
    };
    for (const auto& c : forms)
        EXPECT_EQ(m.CallMethod(QStringLiteral("VALUTADECLENSION"), {c.value, c.list}).toString(), QString::fromUtf8(c.form))
            << c.value << " " << c.list.toStdString();
    // Without a number no form is chosen, not even the one for zero.
    EXPECT_EQ(m.CallMethod(QStringLiteral("VALUTADECLENSION"), {QString(), rouble}).toString(), QString());
    EXPECT_EQ(m.CallMethod(QStringLiteral("ROUBLEDECLENSIONS"), {}).toString(), QStringLiteral("рубль;рубля;рублей"));
    EXPECT_EQ(m.CallMethod(QStringLiteral("KOPECKDECLENSIONS"), {}).toString(), QStringLiteral("копейка;копейки;копеек"));

    // in a template: the declension lists are called with or without parentheses
    MemoryDataSet rows({QStringLiteral("Sum")});
    rows.appendRow({1521.07});
    Report r;
    r.addDataSet(QStringLiteral("Rows"), &rows);
    // For 1521.07, Trunc gives 1521 for the words and the rouble form, and Round(152107) mod 100
    // gives 7. The lower-case name shows that case does not matter.
    r.loadFromText(R"(<report><page><data dataset="Rows" height="5"><text width="190" height="5">[NumberInWord(Trunc(Rows."Sum"))][ValutaDeclension(Trunc(Rows."Sum"), RoubleDeclensions)] [Round(Rows."Sum" * 100) mod 100] [valutadeclension(Round(Rows."Sum" * 100) mod 100, KopeckDeclensions())]</text></data></page></report>)");
    r.prepare();
    EXPECT_EQ(r.prepared().pageText(0), QStringLiteral("Одна тысяча пятьсот двадцать один рубль 7 копеек"));
    // an exact amount: 2,675 is 2 roubles 68 kopecks (as a double it lies under the half)
    MemoryDataSet money({QStringLiteral("Sum")});
    money.appendRow({QVariant::fromValue(lovir::Currency::fromString(QStringLiteral("2,675")))});
    // The new set takes the place of the first under the same name, so the loaded template is
    // simply prepared again. Here 2.675 x 100 = 267.5 rounds to 268, which leaves 68 kopecks.
    r.addDataSet(QStringLiteral("Rows"), &money);
    r.prepare();
    EXPECT_EQ(r.prepared().pageText(0), QStringLiteral("Два рубля 68 копеек"));
    // the functions are listed for the template writers
    const ReportFunction* f = ReportFunctions::instance().find(QStringLiteral("ValutaDeclension"));
    // Stops the test on a null pointer, since the next lines read through it.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->category, QStringLiteral("Пользовательские"));
    EXPECT_EQ(f->description, QStringLiteral("Выбирает скланение валюты"));
}
