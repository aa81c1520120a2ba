/*
 * Checks that money amounts stay exact between Currency, the database's numeric columns and the
 * text a grid shows. The fixture gives each test its own database with an empty "Money" table. The
 * two round-trip tests share one table of cases, one writing through Query and the other through
 * DataSet, and both read back over a second connection, so only committed values count. The last
 * two tests need no database and check formatting and conversion alone.
 */
#include "DbTestUtil.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/Printing.h"

#include <QPoint>
#include <gtest/gtest.h>

using lovir::Currency;

namespace {

// Records a failure when the text is refused, so a mistyped constant can't quietly stand for
// another amount in a comparison.
Currency C(const char *text)
{
    bool ok = false;
    const Currency c = Currency::fromString(QString::fromLatin1(text), &ok);
    EXPECT_TRUE(ok) << text;
    return c;
}

// A value, and what NUMERIC(15,2) keeps of it (halves away from zero).
struct MoneyCase
{
    const char *value;
    const char *cents;
};

// Rows are stored under their 1-based position, so "0.1" becomes ID 6, which
// RoundTripsThroughQuery selects by number: a case added above it would shift that row. 2.675 as a
// double lies just below the half and would round to 2.67, so 2.68 shows that no binary step crept
// in.
const MoneyCase kMoney[] = {
    {"0.0001", "0.00"},
    {"-0.005", "-0.01"},
    {"0.005", "0.01"},
    {"922337203685.4775", "922337203685.48"},
    {"-922337203685.4775", "-922337203685.48"},
    {"0.1", "0.10"},          // none of these is exact in binary
    {"0.7", "0.70"},
    {"2.675", "2.68"},
    {"19.995", "20.00"},
    {"-19.995", "-20.00"},
    {"1234.5678", "1234.57"},
    {"0", "0.00"},
};

// gtest builds a new fixture for each test, so IDs can start from 1 everywhere.
class MoneyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = tmp.connect();
        // N2 keeps fewer decimals than Currency's four, N4 exactly as many and N6 more; D holds
        // the nearest binary value.
        tmp.exec(*db, R"(CREATE TABLE "Money" ("ID" INTEGER NOT NULL PRIMARY KEY, "N2" NUMERIC(15,2),
                         "N4" NUMERIC(15,4), "D" DOUBLE PRECISION, "N6" NUMERIC(18,6), "VC" VARCHAR(30)))");
    }
    // The three columns of one row as another connection reads them.
    void expectStored(int id, Currency value, Currency cents)
    {
        // A separate connection sees the row only if the caller has committed it.
        auto other = tmp.connect();
        Transaction rd(other.get(), TransactionParams::readCommittedRead());
        Query q(&rd, R"(SELECT "N2", "N4", "D" FROM "Money" WHERE "ID" = :ID)");
        q.setParam("ID", id);
        q.execute();
        // ASSERT leaves only this helper; the calling loop goes on to its next case.
        ASSERT_TRUE(q.next()) << id;
        EXPECT_EQ(q.value("N2").value<Currency>(), cents) << value.toPlainString().toStdString();
        EXPECT_EQ(q.value("N4").value<Currency>(), value) << value.toPlainString().toStdString();
        EXPECT_EQ(q.value("D").typeId(), QMetaType::Double);
        // The double has to lead back to the same four decimals even at 922337203685.4775.
        EXPECT_EQ(q.currency("D"), value) << value.toPlainString().toStdString();
    }
    // Declared before db so that it is destroyed after it: the connection goes first, then the
    // folder with the database file.
    TempDatabase tmp;
    std::unique_ptr<Database> db;
};

} // namespace

TEST_F(MoneyTest, RoundTripsThroughQuery)
{
    Transaction w(db.get(), TransactionParams::readCommittedWrite());
    Query ins(&w, R"(INSERT INTO "Money" ("ID", "N2", "N4", "D") VALUES (:ID, :V, :V, :V))");
    int id = 0;
    for (const MoneyCase &m : kMoney) {
        ins.setParam("ID", ++id);
        // One value fills all three :V markers, so the same Currency is bound to two NUMERIC
        // scales and a DOUBLE PRECISION.
        ins.setParam("V", QVariant::fromValue(C(m.value)));
        ins.execute();
    }
    // expectStored reads over other connections, so the rows must be committed by now.
    w.commit();
    id = 0;
    for (const MoneyCase &m : kMoney)
        expectStored(++id, C(m.value), C(m.cents));

    // NUMERIC arrives as Currency and converts like a number
    Transaction rd(db.get(), TransactionParams::readCommittedRead());
    Query q(&rd, R"(SELECT "N2", "N4" FROM "Money" WHERE "ID" = 6)");
    q.execute();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("N4").typeId(), qMetaTypeId<Currency>());
    EXPECT_EQ(q.value("N4").toString(), QStringLiteral("0.1"));
    // Compared for equality, not nearness: the conversion must give the same double as the literal
    // 0.1.
    EXPECT_EQ(q.value("N4").toDouble(), 0.1);
    // A DbNumeric is an integer and a power of ten, here 10 * 10^-2; the column's scale of two is
    // kept, not reduced to 1 * 10^-1.
    EXPECT_EQ(q.numeric("N2"), (DbNumeric{10, -2}));
    EXPECT_EQ(q.currency("N2"), C("0.1"));

    // ten rows of 0.1 sum to exactly 1 on either side
    Currency sum;
    // The row stays current, so its 0.1 is added ten times; doubles would end at
    // 0.9999999999999999.
    for (int i = 0; i < 10; ++i)
        sum += q.currency("N4");
    EXPECT_EQ(sum, Currency::fromInt(1));
    EXPECT_EQ(Query::scalar(&rd, R"(SELECT SUM("N4") * 10 FROM "Money" WHERE "ID" = 6)").value<Currency>(),
              Currency::fromInt(1));
}

TEST_F(MoneyTest, RoundTripsThroughDataSetPost)
{
    Transaction rd(db.get(), TransactionParams::readCommittedRead());
    Transaction w(db.get(), TransactionParams::readCommittedWrite());
    DataSet ds(&rd, &w);
    ds.setSelectSql(R"(SELECT "ID", "N2", "N4", "D" FROM "Money" ORDER BY "ID")");
    ds.setInsertSql(R"(INSERT INTO "Money" ("ID", "N2", "N4", "D") VALUES (:ID, :N2, :N4, :D))");
    // The test never sets :OLD_ID; the data set has to supply the row's key for it.
    ds.setUpdateSql(R"(UPDATE "Money" SET "N2" = :N2, "N4" = :N4, "D" = :D WHERE "ID" = :OLD_ID)");
    ds.setRefreshSql(R"(SELECT "ID", "N2", "N4", "D" FROM "Money" WHERE "ID" = :ID)");
    // expectStored looks from another connection right after each post, so post itself has to
    // commit.
    ds.setPostCommits(true);
    ds.open();
    int id = 0;
    for (const MoneyCase &m : kMoney) {
        SCOPED_TRACE(m.value);
        ds.append();
        ds.setFieldValue("ID", ++id);
        for (const char *f : {"N2", "N4", "D"})
            ds.setFieldValue(f, QVariant::fromValue(C(m.value)));
        ds.post();
        EXPECT_EQ(ds.fieldByName("N4").value<Currency>(), C(m.value));   // refreshed from the row
        // raw() counts ten-thousandths, so dividing by 100 gives cents: 2.68 is 26800 raw, hence
        // 268 at scale -2.
        EXPECT_EQ(ds.numericByName("N2"), (DbNumeric{C(m.cents).raw() / 100, -2}));
        expectStored(id, C(m.value), C(m.cents));
    }

    // an edit typed as a double or as text is kept and posted exactly
    ASSERT_TRUE(ds.locate("N4", 0.1));
    ds.edit();
    // The double nearest to 0.3 isn't 0.3, but the field must hold the exact Currency.
    ds.setFieldValue("N4", 0.3);
    EXPECT_EQ(ds.fieldByName("N4").value<Currency>(), C("0.3"));
    // Text is read with a space between thousands and a decimal comma. The third decimal is
    // rounded on assignment, before the post: 1234.565 gives 123457 cents.
    ds.setFieldValue("N2", QStringLiteral("1 234,565"));
    EXPECT_EQ(ds.numericByName("N2"), (DbNumeric{123457, -2}));
    ds.post();
    Transaction check(db.get(), TransactionParams::readCommittedRead());
    EXPECT_EQ(Query::scalar(&check, R"(SELECT COUNT(*) FROM "Money" WHERE "N4" = 0.3 AND "N2" = 1234.57)").toInt(), 1);
}

TEST_F(MoneyTest, ExactNumericsBeyondCurrency)
{
    // 92233720368547758.07 is the largest 64-bit integer at scale -2, and 1.2345675 has one
    // decimal more than N6 keeps, so it is stored as 1.234568.
    tmp.exec(*db, R"(INSERT INTO "Money" ("ID", "N2", "N6") VALUES (1, 92233720368547758.07, 1.2345675))");
    tmp.exec(*db, R"(INSERT INTO "Money" ("ID", "N6") VALUES (2, -0.0000505))");
    Transaction rd(db.get(), TransactionParams::readCommittedRead());
    Query q(&rd, R"(SELECT "N2", "N6" FROM "Money" ORDER BY "ID")");
    q.execute();
    ASSERT_TRUE(q.next());
    // too large for Currency, too many decimals: both stay exact as DbNumeric
    EXPECT_EQ(q.value("N2").value<DbNumeric>(), (DbNumeric{Q_INT64_C(9223372036854775807), -2}));
    EXPECT_EQ(q.value("N2").toString(), QStringLiteral("92233720368547758.07"));
    // With four decimals this value would need about 9.2 * 10^20 units, more than 64 bits hold.
    EXPECT_THROW(q.currency("N2"), std::overflow_error);
    EXPECT_EQ(q.value("N6").value<DbNumeric>(), (DbNumeric{1234568, -6}));
    EXPECT_EQ(q.currency("N6"), C("1.2346"));   // halves away from zero
    ASSERT_TRUE(q.next());
    // -0.0000505 was stored as -0.000051, about half a ten-thousandth and just past it, so it
    // rounds to -0.0001 and not to zero.
    EXPECT_EQ(q.currency("N6"), C("-0.0001"));
    EXPECT_EQ(q.value("N6").toString(), QStringLiteral("-0.000051"));
    q.close();

    // a DbNumeric goes back at its own scale
    Transaction w(db.get(), TransactionParams::readCommittedWrite());
    Query upd(&w, R"(UPDATE "Money" SET "N6" = :V WHERE "ID" = 2)");
    // One millionth would vanish in Currency's four decimals, so it has to travel as DbNumeric.
    upd.setParam("V", QVariant::fromValue(DbNumeric{-1, -6}));
    upd.execute();
    w.commit();
    // rd began before this update; it sees the new value because it is read committed.
    EXPECT_EQ(Query::scalar(&rd, R"(SELECT "N6" FROM "Money" WHERE "ID" = 2)").value<DbNumeric>(), (DbNumeric{-1, -6}));
}

TEST_F(MoneyTest, ParameterTypesAreATable)
{
    Transaction w(db.get(), TransactionParams::readCommittedWrite());
    // Currency into text is the number, never an empty string
    Query ins(&w, R"(INSERT INTO "Money" ("ID", "VC") VALUES (:ID, :Text))");
    ins.setParam("ID", 1);
    ins.setParam("Text", QVariant::fromValue(C("12.5")));
    ins.execute();
    // Text bound from a Currency carries all four decimals, unlike QVariant's toString, which gave
    // "0.1" above.
    EXPECT_EQ(Query::scalar(&w, R"(SELECT "VC" FROM "Money" WHERE "ID" = 1)").toString(), QStringLiteral("12.5000"));

    // a type with no binding is refused by name, and nothing is written
    ins.setParam("ID", 2);
    ins.setParam("Text", QPoint(1, 2));
    try {
        ins.execute();
        ADD_FAILURE() << "no error";
    } catch (const DbError &e) {
        // The message has to name both the parameter and the offending type, so the caller can be
        // found from it.
        EXPECT_TRUE(e.text().contains(QStringLiteral("Text"))) << e.what();
        EXPECT_TRUE(e.text().contains(QStringLiteral("QPoint"))) << e.what();
    }
    // text longer than a parameter can carry is refused, not cut
    ins.setParam("Text", QString(40000, QLatin1Char('x')));
    EXPECT_THROW(ins.execute(), DbError);
    // w sees its own uncommitted row, so a count of 1 shows that neither refused insert wrote
    // anything.
    EXPECT_EQ(Query::scalar(&w, R"(SELECT COUNT(*) FROM "Money")").toInt(), 1);
}

TEST_F(MoneyTest, GridShowsExactNumbersThroughRegionalSettings)
{
    tmp.exec(*db, R"(INSERT INTO "Money" ("ID", "N2", "N4", "N6") VALUES (1, 1234567.5, -0.125, 0.000001))");
    Transaction rd(db.get(), TransactionParams::readCommittedRead());
    DataSet ds(&rd);
    ds.setSelectSql(R"(SELECT "N2", "N4", "N6" FROM "Money")");
    DataSetModel model(&ds);
    ds.open();
    struct Case { int column; QString display; };
    lovir::FormatSettings::current().thousandSeparator = QLatin1Char(' ');
    // Without the currency flag each column shows as many decimals as its scale, and the thousand
    // separator isn't used.
    const Case plain[] = {{0, "1234567,50"}, {1, "-0,1250"}, {2, "0,000001"}};
    for (const Case &c : plain)
        EXPECT_EQ(model.data(model.index(0, c.column)).toString(), c.display) << c.column;
    model.setColumnCurrency("N2", true);
    model.setColumnCurrency("N4", true);
    // The flag brings grouping, two decimals and the currency sign; -0.1250 in the next check is
    // therefore rounded to -0,13.
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("1 234 567,50р."));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("-0,13р."));
    // Editing gets the exact value, not the rounded display text.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole).value<Currency>(), C("1234567.5"));

    lovir::FormatSettings::current().decimalSeparator = QLatin1Char('.');
    // The model isn't reset after the change, so the settings must be read when the text is asked
    // for.
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("0.000001"));
}

TEST(MoneyFormat, CurrencyFormatIsExact)
{
    lovir::FormatSettings fs;   // the program's Russian conventions
    struct Case { const char *value; int decimals; QString text; };
    // Groups are parted by a no-break space. -0.004 rounds to zero and loses its minus; 999.5
    // without decimals carries into a new group, 1 000, and drops the comma.
    const Case cases[] = {
        {"0", 2, QStringLiteral("0,00р.")},
        {"1234.5", 2, QStringLiteral("1\u00A0234,50р.")},
        {"-1234567.005", 2, QStringLiteral("-1\u00A0234\u00A0567,01р.")},
        {"-0.004", 2, QStringLiteral("0,00р.")},
        {"0.125", 2, QStringLiteral("0,13р.")},
        {"922337203685.4775", 4, QStringLiteral("922\u00A0337\u00A0203\u00A0685,4775р.")},
        {"999.5", 0, QStringLiteral("1\u00A0000р.")},
    };
    for (const Case &c : cases) {
        fs.currencyDecimals = c.decimals;
        EXPECT_EQ(fs.formatCurrency(C(c.value)), c.text) << c.value;
    }
    EXPECT_EQ(fs.formatFloat(C("-2.675"), 2), QStringLiteral("-2,68"));
}

TEST(MoneyConvert, DoublesAndScaledNumbersRoundHalfAwayFromZero)
{
    struct Case { double v; const char *expected; };
    // 2.00004999 lies just under the half and stays at 2.0000, while 1.00005 goes up to 1.0001.
    const Case fromDouble[] = {
        {0.00015, "0.0002"}, {-0.00015, "-0.0002"}, {1.00005, "1.0001"}, {0.1, "0.1"},
        {922337203685.4775, "922337203685.4775"}, {-922337203685.4775, "-922337203685.4775"},
        {2.00004999, "2.0000"}, {1e-20, "0"},
    };
    for (const Case &c : fromDouble)
        EXPECT_EQ(Currency::fromDouble(c.v), C(c.expected)) << c.v;
    EXPECT_THROW(Currency::fromDouble(1e15), std::overflow_error);

    struct Scaled { DbNumeric n; const char *expected; };
    // Digits beyond the fourth decimal decide the rounding: -149999 * 10^-9 is -0.000149999 and
    // gives -0.0001, while 150000 * 10^-9 is exactly half and gives 0.0002.
    const Scaled scaled[] = {
        {{15, -5}, "0.0002"}, {{-15, -5}, "-0.0002"}, {{14, -5}, "0.0001"}, {{-149999, -9}, "-0.0001"},
        {{150000, -9}, "0.0002"}, {{7, 0}, "7"}, {{-12, -1}, "-1.2"}, {{Q_INT64_C(9223372036854775807), -18}, "9.2234"},
    };
    for (const Scaled &s : scaled)
        EXPECT_EQ(CurrencyFromDb(s.n), C(s.expected)) << s.n.toString().toStdString();
    // 922337203685477.581 is only 0.0003 above the largest Currency, 922337203685477.5807.
    EXPECT_THROW(CurrencyFromDb(DbNumeric{Q_INT64_C(922337203685477581), -3}), std::overflow_error);
    EXPECT_EQ(CurrencyToDb(C("1.5")).value<Currency>(), C("1.5"));

    // Starts as true so that the false below must come from the call; the null after it must in
    // turn set it back to true and give zero.
    bool ok = true;
    CurrencyFromVariant(QVariant(QStringLiteral("двенадцать")), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(CurrencyFromVariant(QVariant(), &ok), Currency());
    EXPECT_TRUE(ok);
}
