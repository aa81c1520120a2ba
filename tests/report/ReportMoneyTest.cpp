// Money in reports: Currency values stay exact through expressions, sums, variables and display
// formats, from rows the program builds and from the database.
#include "ReportFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/report/DbReportDataSet.h"
#include "platform/report/Report.h"
#include "platform/report/ReportError.h"
#include "platform/sys/Currency.h"

#include <gtest/gtest.h>

using namespace lovir::report;
using lovir::Currency;

namespace {

QVariant money(const char* text)
{
    bool ok = false;
    const Currency c = Currency::fromString(QString::fromLatin1(text), &ok);
    EXPECT_TRUE(ok) << text;
    return QVariant::fromValue(c);
}

QByteArray escaped(QByteArray text)
{
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
}

// The text one object prints, in the data band over the first row or in the summary.
QString printed(Report& r, const char* text, const char* attributes, bool summary)
{
    const QByteArray obj = "<text width=\"190\" height=\"5\" " + QByteArray(attributes) + ">" + escaped(text) + "</text>";
    r.loadFromText("<report><variable name=\"Doubled\" value=\"Rows.&quot;Price&quot; * 2\"/><page>"
                   "<data dataset=\"Rows\" height=\"5\">" + (summary ? QByteArray() : obj) + "</data>"
                   "<summary height=\"5\">" + (summary ? obj : QByteArray()) + "</summary></page></report>");
    r.prepare();
    const QStringList lines = r.prepared().pageText(0).split(QLatin1Char('\n'));
    return summary ? lines.last() : lines.first();
}

} // namespace

// Each value below is one that a double gets wrong: 1.005, 0.015 and 2.675 lie just under their
// halves in binary, 92233720368547.5807 has more digits than a double holds.
TEST(ReportMoney, CurrencyStaysExactInExpressionsSumsVariablesAndFormats)
{
    MemoryDataSet rows({QStringLiteral("Price"), QStringLiteral("Tie"), QStringLiteral("Big"), QStringLiteral("Qty"),
                        QStringLiteral("Liters"), QStringLiteral("Zero"), QStringLiteral("Tenth")});
    rows.appendRow({money("1.005"), money("2.675"), money("92233720368547.5807"), 3, 1.5, money("0"), money("0.1")});
    for (int i = 0; i < 9; ++i)
        rows.appendRow({money("0.015"), money("-0.0001"), money("92233720368547.5806"), i + 1, 2.0, money("0.0001"), money("0.1")});
    Report r;
    r.addDataSet(QStringLiteral("Rows"), &rows);
    r.setVariable(QStringLiteral("Rate"), money("0.0005"));
    // attributes of the text object, the text written and what it prints
    const struct { const char* text; const char* attributes; const char* expected; } rowCases[] = {
        // display formats round the exact value half away from zero
        {"[Rows.\"Price\"]", "format=\"money\"", "1,01"},
        {"[Rows.\"Price\"]", "format=\"currency\"", "1,01р."},
        {"[Rows.\"Price\"]", "format=\"number:2\"", "1,01"},
        {"[Rows.\"Price\"]", "format=\"fixed:2\"", "1,01"},
        {"[Rows.\"Price\"]", "format=\"number:6\"", "1,005000"},
        {"[Rows.\"Price\"]", "", "1,005"},
        {"[-Rows.\"Price\"]", "format=\"money\"", "-1,01"},
        {"[Rows.\"Big\"]", "format=\"number:4\"", "92\u00A0233\u00A0720\u00A0368\u00A0547,5807"},
        {"[Rows.\"Big\"]", "", "92233720368547,5807"},
        {"[Rows.\"Zero\"]", "format=\"money\" hideZeros=\"1\"", ""},
        // with whole numbers and with Currency the arithmetic stays exact
        {"[Rows.\"Price\" * Rows.\"Qty\"]", "format=\"money\"", "3,02"},
        {"[Rows.\"Qty\" * Rows.\"Price\"]", "format=\"money\"", "3,02"},
        {"[Rows.\"Big\" + 1 - Rows.\"Qty\"]", "", "92233720368545,5807"},
        {"[Rows.\"Big\" - Rows.\"Big\"]|[Rows.\"Big\" = Rows.\"Big\" + 0]", "", "0|True"},
        {"[Rows.\"Price\" * Rows.\"Price\"]", "", "1,01"},   // 1.010025 to 1/10000
        {"[Rate * Rows.\"Price\"]|[Rate / 2]|[-Rate / 2]", "format=\"fixed:4\"", "0,0005|0,0003|-0,0003"},
        {"[Rows.\"Price\" / Rows.\"Qty\"]", "", "0,335"},
        {"[Round(Rows.\"Tie\" * 100) mod 100]|[Trunc(Rows.\"Big\")]|[Round(Rows.\"Tie\", 2)]|[Abs(-Rows.\"Tie\")]", "",
         "68|92233720368547|2,68|2,675"},
        {"[FormatNumber(Rows.\"Tie\", 2)]|[FormatMoney(Rows.\"Price\")]|[IntToStr(Rows.\"Big\")]", "", "2,68|1,01|92233720368547"},
        {"[Rows.\"Big\" > Rows.\"Big\" - Rate / 5]|[Rows.\"Big\" > 92233720368547]", "", "True|True"},
        // variables: handed in by the program, or written in the template
        {"[Doubled]|[Doubled * Rows.\"Qty\"]", "format=\"money\"", "2,01|6,03"},
        // a double makes the result a double
        {"[Rows.\"Price\" * Rows.\"Liters\"]", "", "1,5075"},
    };
    for (const auto& c : rowCases)
        EXPECT_EQ(printed(r, c.text, c.attributes, false).toStdString(), c.expected) << c.text << " " << c.attributes;

    const struct { const char* text; const char* attributes; const char* expected; } summaryCases[] = {
        {"[SUM(Rows.\"Tenth\")]|[SUM(Rows.\"Tenth\") - 1]|[IIF(SUM(Rows.\"Tenth\") = 1, 'точно', 'нет')]", "", "1|0|точно"},
        {"[SUM(Rows.\"Tie\")]", "", "2,6741"},
        {"[SUM(Rows.\"Price\")]", "format=\"money\"", "1,14"},   // 1.005 + 9 × 0.015 = 1.14
        {"[SUM(Rows.\"Price\" * Rows.\"Qty\")]", "", "3,69"},   // 3.015 + 0.015 × 45
        {"[SUM(Rows.\"Tenth\" + Rows.\"Qty\")]", "", "49"},   // 1 + 3 + 45
        {"[SUM(Rows.\"Qty\")]", "", "48"},
        {"[MAX(Rows.\"Big\")]|[MIN(Rows.\"Big\")]", "format=\"number:4\"",
         "92\u00A0233\u00A0720\u00A0368\u00A0547,5807|92\u00A0233\u00A0720\u00A0368\u00A0547,5806"},
        {"[MIN(Rows.\"Zero\")]|[MAX(Rows.\"Tie\")]", "format=\"fixed:4\"", "0,0000|2,6750"},
        // with a double among the values the sum is a double
        {"[SUM(Rows.\"Liters\")]|[SUM(Rows.\"Liters\" + Rows.\"Tenth\")]", "", "19,5|20,5"},
    };
    for (const auto& c : summaryCases)
        EXPECT_EQ(printed(r, c.text, c.attributes, true).toStdString(), c.expected) << c.text << " " << c.attributes;

    // a sum beyond the raw value's range is an error, not a wrapped number
    MemoryDataSet huge({QStringLiteral("Price")});
    huge.appendRow({money("922337203685477")});
    huge.appendRow({money("1")});
    Report h;
    h.addDataSet(QStringLiteral("Rows"), &huge);
    EXPECT_THROW(printed(h, "[SUM(Rows.\"Price\")]", "", true), ReportError);
}

namespace {

// 10,000 rows of 0.1000 in a NUMERIC(15,4) column of a fresh copy of the database.
struct TenthsDb {
    lovir::test::TempProgramDir dir{true};
    Database db;
    std::unique_ptr<Transaction> tr;

    TenthsDb()
    {
        db.open(dir.databasePath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        Query::executeOnce(&db, QStringLiteral(R"(create table "RepMoney" ("ID" integer not null primary key, "Amount" numeric(15,4)))"));
        Query::executeOnce(&db, QStringLiteral(R"(execute block as declare i integer = 1; begin
            while (i <= 10000) do begin insert into "RepMoney" values (:i, 0.1000); i = i + 1; end
          end)"));
        tr = std::make_unique<Transaction>(&db, TransactionParams::concurrencyRead());
    }
};

const char* TenthsTemplate = R"(<report>%1<page>
  <data dataset="Money" height="0"/>
  <summary height="15">
    <text width="190" height="5" format="number:4">[SUM(Money."Amount")]</text>
    <text top="5" width="190" height="5">[SUM(Money."Amount") - 1000]|[IIF(SUM(Money."Amount") = 1000, 'точно', 'неточно')]</text>
    <text top="10" width="190" height="5" format="money">[SUM(Money."Amount" * 3)]|[SUM(Money."Amount") / 3]</text>
  </summary></page></report>)";

} // namespace

// The report total of 10,000 rows of 0.1000 read from the database is exactly 1000.0000, read
// by the template's own query and through a data set of the program.
TEST(ReportMoney, TenThousandTenthsFromTheDatabaseSumExactly)
{
    TenthsDb m;
    const QString expected = QStringLiteral("1\u00A0000,0000\n0|точно\n3\u00A0000,00|333,33");
    const QString select = QStringLiteral(R"(select "ID", "Amount" from "RepMoney" order by "ID")");
    {
        Report r;
        r.setQueryFactory(DbQueryFactory(m.tr.get()));
        r.loadFromText(QString::fromUtf8(TenthsTemplate).arg(QStringLiteral("<query name=\"Money\"><sql>%1</sql></query>").arg(select)).toUtf8());
        r.prepare();
        EXPECT_EQ(r.prepared().pageText(0).toStdString(), expected.toStdString());
    }
    {
        DataSet ds(m.tr.get());
        ds.setSelectSql(select);
        Report r;
        r.addDataSet(QStringLiteral("Money"), &ds);
        r.loadFromText(QString::fromUtf8(TenthsTemplate).arg(QString()).toUtf8());
        r.prepare();
        EXPECT_EQ(r.prepared().pageText(0).toStdString(), expected.toStdString());
    }
}
