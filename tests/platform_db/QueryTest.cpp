/*
 * Exercises the database layer against a real Firebird file: the parser of parameter markers,
 * transaction settings, queries with their bound values, kept statements, and the errors that come
 * back. The first two tests work on text and settings alone. The others use a fixture with its own
 * copy of the template and six known rows in "ProgConfig". A transaction starts by itself when a
 * query first runs in it, and several tests open two or three on one connection to see what a
 * commit or rollback makes visible to the others.
 */
#include "DbTestUtil.h"

#include "platform/db/Query.h"
#include "platform/db/SqlParams.h"
#include "platform/db/Transaction.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Read committed: a transaction left open sees what others commit in between, which many checks
// below rely on when they reuse one reader.
const TransactionParams kWrite = TransactionParams::readCommittedWrite();
const TransactionParams kRead = TransactionParams::readCommittedRead();

} // namespace

TEST(DbSqlParams, FormsAndPlacesWhereMarkersAreText)
{
    struct Case { const char *sql; const char *expected; QStringList names; };
    // Every marker becomes a plain ?, and names lists one entry per place: :B used twice appears
    // twice, and a bare ? gives an empty name. Strings, quoted identifiers and comments are left
    // untouched. In EXECUTE BLOCK only the header holds parameters; after AS, :X is a variable of
    // the block and must stay. A doubled quote inside a quoted name stands for one quote.
    const Case cases[] = {
        {"SELECT 1 FROM T WHERE A = :Name", "SELECT 1 FROM T WHERE A = ?", {"Name"}},
        {"WHERE A = ?Name", "WHERE A = ?", {"Name"}},
        {"WHERE \"DateTime\" < ?\"TruncTime\"", "WHERE \"DateTime\" < ?", {"TruncTime"}},
        {"WHERE \"Name\" = :\"OLD_Name\"", "WHERE \"Name\" = ?", {"OLD_Name"}},
        {"VALUES(?\"A\", :B, ?, :B)", "VALUES(?, ?, ?, ?)", {"A", "B", "", "B"}},
        {"WHERE A = ':x ?y' AND B = :p", "WHERE A = ':x ?y' AND B = ?", {"p"}},
        {"WHERE A = 'it''s :x' AND B = :p", "WHERE A = 'it''s :x' AND B = ?", {"p"}},
        {"SELECT \"a:b\" FROM T /* :c ?d */ WHERE X = :e -- :f\n AND Y = 1",
         "SELECT \"a:b\" FROM T /* :c ?d */ WHERE X = ? -- :f\n AND Y = 1", {"e"}},
        {"WHERE \"Name\" = :\"we\"\"ird\"", "WHERE \"Name\" = ?", {"we\"ird"}},
        {"EXECUTE BLOCK (X INTEGER = :X) AS DECLARE Y INTEGER; BEGIN Y = :X; POST_EVENT 'e'; END",
         "EXECUTE BLOCK (X INTEGER = ?) AS DECLARE Y INTEGER; BEGIN Y = :X; POST_EVENT 'e'; END", {"X"}},
        {"CREATE PROCEDURE P (A INTEGER) AS BEGIN SUSPEND; END", "CREATE PROCEDURE P (A INTEGER) AS BEGIN SUSPEND; END", {}},
        {"WHERE \"Поле\" = :Имя", "WHERE \"Поле\" = ?", {"Имя"}},
    };
    for (const Case &c : cases) {
        // The literals hold Cyrillic names, so both sides are decoded as UTF-8 before they are
        // compared.
        const ParsedSql p = parseSqlParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.sql, QString::fromUtf8(c.expected)) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}

TEST(DbTransactionParams, PresetsAndWords)
{
    struct Case { TransactionParams preset; QStringList words; };
    // The words may come in any order the caller likes to list them; what is compared is the
    // resulting settings.
    const Case presets[] = {
        {TransactionParams::readCommittedWrite(), {"write", "nowait", "rec_version", "read_committed"}},
        {TransactionParams::readCommittedRead(), {"read", "nowait", "rec_version", "read_committed"}},
        {TransactionParams::concurrencyWrite(), {"write", "nowait", "concurrency"}},
        {TransactionParams::concurrencyRead(), {"read", "nowait", "concurrency"}},
    };
    for (const Case &c : presets)
        EXPECT_EQ(c.preset, TransactionParams::fromWords(c.words)) << c.words.join(' ').toStdString();

    const TransactionParams w = TransactionParams::readCommittedWrite();
    EXPECT_FALSE(w.isReadOnly());
    EXPECT_FALSE(w.isWait());
    EXPECT_TRUE(w.isRecVersion());
    EXPECT_EQ(w.isolationLevel(), TransactionParams::Isolation::ReadCommitted);
    // words() must give a list that fromWords reads back to equal settings.
    EXPECT_EQ(TransactionParams::fromWords(w.words()), w);
    // Words are accepted in any letter case, and leaving out "nowait" means waiting.
    const TransactionParams c = TransactionParams::fromWords({"read", "Consistency"});
    EXPECT_TRUE(c.isReadOnly());
    EXPECT_TRUE(c.isWait());
    EXPECT_EQ(c.isolationLevel(), TransactionParams::Isolation::Consistency);
    EXPECT_THROW(TransactionParams::fromWords({"write", "sometimes"}), DbError);
}

// Fixture with an open connection and rows DbTest0 to DbTest5 holding 90 to 95. Each row is
// committed on its own, so any transaction a test starts can see them.
class DbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = tmp.connect();
        // rows of our own, so that nothing depends on what the template holds
        for (int i = 0; i < 6; ++i)
            tmp.exec(*db, QStringLiteral(R"(INSERT INTO "ProgConfig" ("Name", "IntegerValue") VALUES ('DbTest%1', %2))")
                              .arg(i).arg(90 + i));
    }
    // Must stay above db: members are destroyed in reverse order, so the connection goes before
    // the folder with its file.
    TempDatabase tmp;
    std::unique_ptr<Database> db;
};

TEST_F(DbTest, ParameterFormsBindByName)
{
    Transaction tr(db.get(), kRead);
    struct Case { QString sql; QVariantMap params; QVariant expected; };
    // Ends right after the equals sign, so each case begins with the marker under test.
    const QString base = QStringLiteral(R"(SELECT "IntegerValue" FROM "ProgConfig" WHERE "Name" = )");
    // An invalid expected value means that no row may come back. Names match without regard to
    // case (:NAME is set as "name"), and ':N' in quotes stays text. With 90 stored, a Min of 89
    // finds the row and a Min of 90 doesn't.
    const Case cases[] = {
        {base + ":Name", {{"Name", "DbTest0"}}, 90},
        {base + "?Name", {{"Name", "DbTest0"}}, 90},
        {base + ":\"Name\"", {{"Name", "DbTest0"}}, 90},
        {base + "?\"Name\"", {{"Name", "DbTest0"}}, 90},
        {base + ":NAME", {{"name", "DbTest0"}}, 90},
        // the same name twice takes one value
        {base + ":N AND (\"Name\" = :N OR :N IS NULL) AND ':N' = ':N'", {{"N", "DbTest0"}}, 90},
        {base + ":Name AND \"IntegerValue\" > :Min", {{"Name", "DbTest0"}, {"Min", 89}}, 90},
        {base + ":Name AND \"IntegerValue\" > :Min", {{"Name", "DbTest0"}, {"Min", 90}}, QVariant()},
        // a NULL parameter matches nothing
        {base + ":Name", {{"Name", QVariant()}}, QVariant()},
    };
    for (const Case &c : cases) {
        Query q(&tr, c.sql);
        for (auto it = c.params.begin(); it != c.params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.execute();
        if (c.expected.isValid()) {
            ASSERT_TRUE(q.next()) << c.sql.toStdString();
            EXPECT_EQ(q.value(0), c.expected) << c.sql.toStdString();
            EXPECT_EQ(q.value("IntegerValue"), c.expected);
        }
        // Holds for both kinds of case: no second row after a match, and no row at all where none
        // is expected.
        EXPECT_FALSE(q.next()) << c.sql.toStdString();
    }
    Query bad(&tr, base + ":Name");
    // An unknown name is refused when it is set, before anything runs.
    EXPECT_THROW(bad.setParam("Other", 1), DbError);

    Query positional(&tr, base + "?");
    // Bare markers have no name and are set by their place, counted from 0.
    positional.setParam(0, "DbTest0");
    positional.execute();
    ASSERT_TRUE(positional.next());
    EXPECT_EQ(positional.value(0).toInt(), 90);
}

TEST_F(DbTest, TypesRoundTrip)
{
    tmp.exec(*db, R"(CREATE TABLE "T" ("ID" INTEGER NOT NULL PRIMARY KEY, "S" SMALLINT, "B" BIGINT,
        "N" NUMERIC(15,4), "N2" NUMERIC(9,2), "D" DOUBLE PRECISION, "F" FLOAT, "VC" VARCHAR(50), "CH" CHAR(10),
        "TS" TIMESTAMP, "DT" DATE, "TM" TIME, "BT" BLOB SUB_TYPE TEXT, "BB" BLOB SUB_TYPE BINARY,
        "BOOL" BOOLEAN, "OCT" VARCHAR(8) CHARACTER SET OCTETS))");
    // Every character here exists in WIN1251, so the text can be stored without loss and takes one
    // byte per character.
    const QString cyr = QStringLiteral("Заправка №1 «Север» ёЁ");
    // Comes to 63890 characters, more than a VARCHAR can hold, so it has to pass through the blob
    // code.
    QString longText;
    for (int i = 0; i < 5000; ++i)
        longText += QStringLiteral("Строка %1; ").arg(i);
    // 70000 bytes exceed the 65535 a single blob segment can take, so writing and reading must
    // work in pieces. As 7 is odd, i * 7 runs through all 256 byte values, zero included.
    QByteArray bin;
    for (int i = 0; i < 70000; ++i)
        bin.append(char(i * 7));
    // The milliseconds are there to be checked too; TIMESTAMP keeps ten-thousandths of a second,
    // so 123 ms come back exactly.
    const QDateTime ts(QDate(2023, 12, 31), QTime(23, 59, 58, 123));

    Transaction tr(db.get(), kWrite);
    // No column list, so the values must follow the order of the columns in CREATE TABLE.
    Query ins(&tr, R"(INSERT INTO "T" VALUES (:ID, :S, :B, :N, :N2, :D, :F, :VC, :CH, :TS, :DT, :TM, :BT, :BB, :BOOL, :OCT))");
    ins.setParam("ID", 1);
    ins.setParam("S", -12);
    // A double can't hold this number exactly; a detour through floating point would lose the
    // final 1.
    ins.setParam("B", Q_INT64_C(9000000000000000001));
    ins.setParam("N", QVariant::fromValue(DbNumeric{1234567891, -4}));   // 123456.7891 exactly
    ins.setParam("N2", 19.995);                                        // rounds half away
    ins.setParam("D", 1.0 / 3.0);
    // 2.5 is exact in single precision, so the FLOAT column returns it unchanged.
    ins.setParam("F", 2.5);
    ins.setParam("VC", cyr);
    ins.setParam("CH", QStringLiteral("ЖЖ"));
    ins.setParam("TS", ts);
    ins.setParam("DT", QDate(1899, 12, 30));
    ins.setParam("TM", QTime(7, 8, 9));
    ins.setParam("BT", longText);
    ins.setParam("BB", bin);
    ins.setParam("BOOL", true);
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    ins.setParam("OCT", QByteArray("\x00\xff\x01", 3));
    ins.execute();
    EXPECT_EQ(ins.rowsAffected(), 1u);
    // Parameters keep their values between runs; without this the second row would repeat the
    // first one's.
    ins.clearParams();
    ins.setParam("ID", 2);                                             // every other column NULL
    ins.execute();
    tr.commit();

    // The stored text really is WIN1251 in the database: its octet length is one byte per letter.
    Transaction rd(db.get(), kRead);
    EXPECT_EQ(Query::scalar(&rd, R"(SELECT OCTET_LENGTH("VC") FROM "T" WHERE "ID" = 1)").toInt(), cyr.size());
    // The comparison happens on the server, so the parameter has to reach it in the column's
    // character set as well.
    EXPECT_EQ(Query::scalar(&rd, R"(SELECT COUNT(*) FROM "T" WHERE "VC" = :V)", {{"V", cyr}}).toInt(), 1);

    Query q(&rd, R"(SELECT * FROM "T" ORDER BY "ID")");
    q.execute();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("ID"), QVariant(1));
    EXPECT_EQ(q.value("S").toInt(), -12);
    EXPECT_EQ(q.value("B").toLongLong(), Q_INT64_C(9000000000000000001));
    EXPECT_DOUBLE_EQ(q.value("N").toDouble(), 123456.7891);
    int scale = 0;
    // Returns the stored integer without its decimal point and writes the power of ten to scale:
    // 1234567891 * 10^-4 is 123456.7891.
    EXPECT_EQ(q.scaledValue("N", &scale), 1234567891);
    EXPECT_EQ(scale, -4);
    EXPECT_EQ(q.numeric("N2"), (DbNumeric{2000, -2}));
    EXPECT_DOUBLE_EQ(q.value("D").toDouble(), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(q.value("F").toDouble(), 2.5);
    EXPECT_EQ(q.value("VC").toString(), cyr);
    EXPECT_EQ(q.value("CH").toString(), QStringLiteral("ЖЖ"));      // CHAR padding trimmed
    EXPECT_EQ(q.value("TS").toDateTime(), ts);
    EXPECT_EQ(q.value("DT").toDate(), QDate(1899, 12, 30));
    EXPECT_EQ(q.value("TM").toTime(), QTime(7, 8, 9));
    EXPECT_EQ(q.value("BT").toString(), longText);
    // The blob's subtype decides the type: text arrives as a QString, binary as a QByteArray.
    EXPECT_EQ(q.value("BT").typeId(), QMetaType::QString);
    EXPECT_EQ(q.value("BB").toByteArray(), bin);
    EXPECT_EQ(q.value("BB").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(q.value("BOOL"), QVariant(true));
    EXPECT_EQ(q.value("OCT").toByteArray(), QByteArray("\x00\xff\x01", 3));
    ASSERT_TRUE(q.next());
    // Starts at 1 because column 0 is the ID, the only one set in this row.
    for (int i = 1; i < q.fieldCount(); ++i)
        EXPECT_TRUE(q.isNull(i)) << q.fieldName(i).toStdString();
    // NULL is handed over as an invalid QVariant.
    EXPECT_FALSE(q.value("VC").isValid());
    EXPECT_FALSE(q.next());
}

TEST_F(DbTest, ReadCommittedSeesCommittedRowsOnly)
{
    Transaction w(db.get(), kWrite);
    Transaction r(db.get(), kRead);
    Transaction snap(db.get(), TransactionParams::fromWords({"read", "concurrency"}));
    // Started by hand before the insert: a concurrency transaction fixes its view at its start,
    // and a first query further down would come too late.
    snap.start();
    const QString count = QStringLiteral(R"(SELECT COUNT(*) FROM "ProgConfig" WHERE "Name" = 'X1')");

    Query ins(&w, R"(INSERT INTO "ProgConfig" ("Name", "IntegerValue") VALUES (:Name, :V))");
    ins.setParam("Name", "X1");
    ins.setParam("V", 5);
    ins.execute();
    EXPECT_TRUE(w.inTransaction());
    // The writer sees its own row before the commit, while r, next, gets the last committed state
    // and neither waits nor fails.
    EXPECT_EQ(Query::scalar(&w, count).toInt(), 1);
    EXPECT_EQ(Query::scalar(&r, count).toInt(), 0);
    w.commit();
    EXPECT_FALSE(w.inTransaction());
    // r was never ended since it counted 0; the same transaction now sees the row.
    EXPECT_EQ(Query::scalar(&r, count).toInt(), 1);
    EXPECT_EQ(Query::scalar(&snap, count).toInt(), 0);     // its snapshot predates the commit
    snap.commit();
    // A new start takes a new snapshot, which includes the row.
    snap.start();
    EXPECT_EQ(Query::scalar(&snap, count).toInt(), 1);
}

// A kept statement is the same object for the same text, runs again with new values across
// commits, sees what was committed in between, and is not shared with another transaction.
TEST_F(DbTest, KeptStatementsRunAgainAcrossCommits)
{
    Transaction w(db.get(), kWrite);
    Transaction r(db.get(), kRead);
    const QString sql = QStringLiteral(R"(SELECT "IntegerValue" FROM "ProgConfig" WHERE "Name" = :Name)");
    // The transaction keeps the Query and hands out a plain pointer, so the caller must not delete
    // it. The text is the key: the same text gives the same object, and a longer text gives
    // another.
    Query *q = r.statement(sql);
    EXPECT_EQ(r.statement(sql), q);
    EXPECT_NE(w.statement(sql), q);
    EXPECT_NE(r.statement(sql + QStringLiteral(" AND 1 = 1")), q);
    for (int v : {7, 8}) {
        Query ins(&w, R"(UPDATE OR INSERT INTO "ProgConfig" ("Name", "IntegerValue") VALUES ('Kept', :V) MATCHING ("Name"))");
        ins.setParam("V", v);
        // The first round inserts 'Kept' and the second updates it, since MATCHING looks for the
        // name.
        ins.execute();
        w.commit();
        Query &k = *r.statement(sql);   // its cursor left open the last time
        k.setParam("Name", "Kept");
        k.execute();
        ASSERT_TRUE(k.next());
        // Reading 8 in the second round proves that the statement really ran again and didn't go
        // on with its old cursor or the old value.
        EXPECT_EQ(k.value(0).toInt(), v);
        // Ends the reader's transaction but not the kept statement, which the next round fetches
        // again.
        r.commit();
    }
}

// A transaction's kept statements go back to the connection when it ends: the next transaction
// takes the same prepared statement for the same text, one a living transaction holds is not
// handed out twice, and a connection closed and opened again prepares anew.
TEST_F(DbTest, KeptStatementsOutliveTheirTransaction)
{
    const QString sql = QStringLiteral(R"(SELECT "IntegerValue" FROM "ProgConfig" WHERE "Name" = :Name)");
    // Gives the value of the named row, or -1 if there is none.
    const auto valueOf = [](Query *q, const char *name) {
        q->setParam("Name", name);
        q->execute();
        return q->next() ? q->value(0).toInt() : -1;   // the cursor is left open
    };
    Query *first = nullptr;
    {
        // Ends at the closing brace while still active and with a cursor open, so the statement
        // has to be fit for reuse even after that.
        Transaction r(db.get(), kRead);
        first = r.statement(sql);
        EXPECT_EQ(valueOf(first, "DbTest1"), 91);
    }
    Transaction a(db.get(), kRead);
    Query *again = a.statement(sql);
    // The pointer is the same because the connection kept the Query when r went away.
    EXPECT_EQ(again, first);
    // isSelect is true before any run here, which shows that the statement came already prepared;
    // a new one answers false until it is prepared.
    EXPECT_TRUE(again->isSelect()) << "prepared before it was asked for";
    EXPECT_EQ(valueOf(again, "DbTest2"), 92);
    Transaction b(db.get(), kRead);
    Query *second = b.statement(sql);
    // a is still alive and holds the first object, so b must get one of its own.
    EXPECT_NE(second, again);
    EXPECT_FALSE(second->isSelect());
    EXPECT_EQ(valueOf(second, "DbTest3"), 93);

    // Closed while a and b still hold statements, so closing has to cope with ones in use.
    db->close();
    // Opens the same file again without being told the path; DbTest4 is found there below.
    db->open();
    Transaction c(db.get(), kRead);
    Query *fresh = c.statement(sql);
    EXPECT_FALSE(fresh->isSelect()) << "nothing prepared on the closed connection is kept";
    EXPECT_EQ(valueOf(fresh, "DbTest4"), 94);
    c.commit();
}

TEST_F(DbTest, ActiveTransactionRollsBackWhenDestroyed)
{
    {
        Transaction w(db.get(), kWrite);
        Query(&w, R"(DELETE FROM "ProgConfig")").execute();
        EXPECT_TRUE(w.inTransaction());
    }
    Transaction r(db.get(), kRead);
    // The seeded rows alone make six, so more than 5 shows that the delete was undone.
    EXPECT_GT(Query::scalar(&r, R"(SELECT COUNT(*) FROM "ProgConfig")").toInt(), 5);

    Transaction w(db.get(), kWrite);
    w.start();
    Query(&w, R"(DELETE FROM "ProgConfig" WHERE "Name" = 'DbTest3')").execute();
    // Makes the delete permanent but leaves the transaction active, so the rollback below can no
    // longer bring the row back.
    w.commitRetaining();
    EXPECT_TRUE(w.inTransaction());
    w.rollback();
    // r has been open since its first count and still sees the delete, being read committed.
    EXPECT_EQ(Query::scalar(&r, R"(SELECT COUNT(*) FROM "ProgConfig" WHERE "Name" = 'DbTest3')").toInt(), 0);
    EXPECT_THROW(w.commit(), DbError);   // not active
}

TEST_F(DbTest, AutoCommitQueryStartsAndCommitsItsOwnTransaction)
{
    Transaction log(db.get(), kWrite);
    Query ins(&log, R"(INSERT INTO "sysEvents" ("DateTime", "EventCategoryID", "EventString", "ComputerName")
                       VALUES (?"DateTime", ?"EventCategoryID", ?"EventString", ?"ComputerName"))");
    // From here each execute starts the transaction, runs and commits, so log is inactive again
    // afterwards.
    ins.setAutoCommit(true);
    ins.setParam("DateTime", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    ins.setParam("EventCategoryID", 10);
    ins.setParam("EventString", QStringLiteral("Запуск"));
    ins.setParam("ComputerName", "HOST");
    ins.execute();
    EXPECT_FALSE(log.inTransaction());

    // a failing statement leaves no transaction behind either
    ins.setParam("DateTime", QVariant());
    // The other parameters still have their values from the first run; only the missing DateTime
    // makes the insert fail.
    EXPECT_THROW(ins.execute(), DbError);
    EXPECT_FALSE(log.inTransaction());

    // A second connection shows that the row was committed and not just visible to its writer.
    auto other = tmp.connect();
    Transaction r(other.get(), kRead);
    Query q(&r, R"(SELECT "EventID", "EventString", "Hash" FROM "sysEvents")");
    q.execute();
    // The query has no WHERE, so the table must be empty in the template; the check for a second
    // row then also proves that the failed insert left nothing.
    ASSERT_TRUE(q.next());
    EXPECT_GT(q.value("EventID").toInt(), 0);               // filled by the trigger
    EXPECT_EQ(q.value("EventString").toString(), QStringLiteral("Запуск"));
    EXPECT_FALSE(q.isNull("Hash"));
    EXPECT_FALSE(q.next());
}

TEST_F(DbTest, OneShotStatementsCommitOrRollBack)
{
    // Returns the number of rows changed, here the six seeded ones.
    EXPECT_EQ(Query::executeOnce(db.get(), R"(UPDATE "ProgConfig" SET "IntegerValue" = :V WHERE "Name" STARTING WITH 'DbTest')",
                                 {{"V", 7}}),
              6u);
    // Six rows of 7 make 42.
    EXPECT_EQ(Query::scalarOnce(db.get(), R"(SELECT SUM("IntegerValue") FROM "ProgConfig" WHERE "Name" STARTING WITH 'DbTest')")
                  .toInt(),
              42);
    EXPECT_THROW(Query::scalarOnce(db.get(), R"(SELECT 1 FROM "NoSuchTable")"), DbError);

    // the statement succeeds, its commit fails: the row is rolled back, not left pending
    tmp.exec(*db, R"(CREATE EXCEPTION "ENoCommit" 'Нельзя')");
    // Runs at the commit of every transaction and refuses it while a row named 'Once' exists, so
    // the insert itself succeeds and only its commit fails.
    tmp.exec(*db, R"(CREATE TRIGGER "NoCommit" ON TRANSACTION COMMIT AS BEGIN
                     IF (EXISTS(SELECT 1 FROM "ProgConfig" WHERE "Name" = 'Once')) THEN EXCEPTION "ENoCommit"; END)");
    // The same insert with and without RETURNING, so that both scalarOnce and executeOnce meet the
    // failing commit.
    for (const char *sql : {R"(INSERT INTO "ProgConfig" ("Name") VALUES ('Once'))",
                            R"(INSERT INTO "ProgConfig" ("Name") VALUES ('Once') RETURNING "Name")"}) {
        try {
            if (QString::fromLatin1(sql).contains("RETURNING"))
                Query::scalarOnce(db.get(), sql);
            else
                Query::executeOnce(db.get(), sql);
            ADD_FAILURE() << "no error: " << sql;
        } catch (const DbError &e) {
            // The error must be the one raised in the commit trigger, not one from the rollback
            // that follows it.
            EXPECT_EQ(e.exceptionName(), QStringLiteral("ENoCommit")) << e.what();
        }
    }
    tmp.exec(*db, R"(DROP TRIGGER "NoCommit")");
    // Counted in a new transaction: neither attempt may have left its row.
    EXPECT_EQ(Query::scalarOnce(db.get(), R"(SELECT COUNT(*) FROM "ProgConfig" WHERE "Name" = 'Once')").toInt(), 0);
}

TEST_F(DbTest, ErrorsAreClassed)
{
    tmp.exec(*db, R"(CREATE TABLE "M" ("ID" INTEGER NOT NULL PRIMARY KEY, "Q" INTEGER CHECK ("Q" >= 0),
                     "U" VARCHAR(10) UNIQUE))");
    tmp.exec(*db, R"(CREATE TABLE "D" ("ID" INTEGER NOT NULL PRIMARY KEY, "MID" INTEGER REFERENCES "M"("ID")))");
    tmp.exec(*db, R"(CREATE OR ALTER EXCEPTION "EDuplicateRecord" 'Дублирующая запись')");
    tmp.exec(*db, R"(CREATE DOMAIN "DPositive" AS INTEGER CHECK (VALUE > 0))");
    tmp.exec(*db, R"(CREATE TABLE "V" ("P" "DPositive"))");
    // The cases need this row: the first two collide with its key 1 and its 'a', and the UPDATE to
    // NULL needs a row to act on.
    tmp.exec(*db, R"(INSERT INTO "M" VALUES (1, 1, 'a'))");

    struct Case { const char *sql; DbError::Kind kind; const char *textPart; };
    // Each statement breaks one rule, and textPart is what the message must still contain, such as
    // the constraint type or the column. An exception raised by name and a missing table both
    // count as General, as does a value that a domain's CHECK refuses, though a column's own CHECK
    // gives Check.
    const Case cases[] = {
        {R"(INSERT INTO "M" VALUES (1, 1, 'b'))", DbError::Kind::Unique, "PRIMARY"},
        {R"(INSERT INTO "M" VALUES (2, 1, 'a'))", DbError::Kind::Unique, "UNIQUE"},
        {R"(INSERT INTO "M" VALUES (3, -1, 'c'))", DbError::Kind::Check, "CHECK"},
        {R"(INSERT INTO "D" VALUES (1, 99))", DbError::Kind::ForeignKey, "FOREIGN KEY"},
        {R"(EXECUTE BLOCK AS BEGIN EXCEPTION "EDuplicateRecord"; END)", DbError::Kind::General, "EDuplicateRecord"},
        {R"(SELECT * FROM "NoSuchTable")", DbError::Kind::General, "NoSuchTable"},
        // a null refused by NOT NULL, in a column and in a variable; any other invalid value is not
        {R"(INSERT INTO "M" ("ID", "Q") VALUES (NULL, 1))", DbError::Kind::NotNull, "\"M\".\"ID\""},
        {R"(UPDATE "M" SET "ID" = NULL)", DbError::Kind::NotNull, "\"M\".\"ID\""},
        {R"(EXECUTE BLOCK AS DECLARE V INTEGER NOT NULL = 1; BEGIN V = NULL; END)", DbError::Kind::NotNull, "V"},
        {R"(INSERT INTO "V" VALUES (0))", DbError::Kind::General, "validation error"},
    };
    // One transaction serves all the cases: a failed statement undoes only its own work, so the
    // next case finds the tables unchanged.
    Transaction w(db.get(), kWrite);
    for (const Case &c : cases) {
        try {
            Query(&w, QString::fromUtf8(c.sql)).execute();
            ADD_FAILURE() << "no error: " << c.sql;
        } catch (const DbError &e) {
            // Cast to int so that a mismatch prints readable numbers.
            EXPECT_EQ(int(e.kind()), int(c.kind)) << c.sql << "\n" << e.what();
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.textPart))) << e.what();
            EXPECT_NE(e.sqlCode(), 0);
            EXPECT_NE(e.gdsCode(), 0);
            // Only the EXECUTE BLOCK that raises an exception has the word in its text; the other
            // errors must report no exception name or message.
            const bool named = QString::fromUtf8(c.sql).contains(QStringLiteral("EXCEPTION"));
            EXPECT_EQ(e.exceptionName(), named ? QStringLiteral("EDuplicateRecord") : QString());
            EXPECT_EQ(e.exceptionMessage(), named ? QStringLiteral("Дублирующая запись") : QString());
        }
    }
    EXPECT_TRUE(w.inTransaction());    // a failed statement keeps the transaction usable
}

TEST_F(DbTest, GeneratorDrawsAndConnectionFailures)
{
    const qint64 a = db->genId("sysGenEventID");
    // The second argument is the step, 1 if left out, and the value after the step is returned.
    EXPECT_EQ(db->genId("sysGenEventID", 10), a + 10);
    try {
        db->genId("NoSuchGenerator");
        ADD_FAILURE() << "no error";
    } catch (const DbError &e) {
        // the error of the step that failed, not of the clean-up after it
        EXPECT_TRUE(e.text().contains("NoSuchGenerator")) << e.what();
    }
    // The failed call in between drew nothing from this generator: a, then a + 10, then a + 11.
    EXPECT_EQ(db->genId("sysGenEventID"), a + 11);

    Database bad;
    EXPECT_THROW(bad.open(tmp.path() + ".missing", "SYSDBA", "quibdam"), DbError);
    // A failed open must leave the object in the closed state.
    EXPECT_FALSE(bad.connected());
    db->close();
    EXPECT_FALSE(db->connected());
    // A transaction can be created on a closed connection; only starting it fails.
    Transaction t(db.get());
    EXPECT_THROW(t.start(), DbError);
}

// What an operator may type or paste reaches a WIN1251 column as typed, or is refused before
// the server with a message that names the field; a refused statement leaves the row as it was.
TEST_F(DbTest, TextParametersAreCheckedAgainstTheirColumn)
{
    tmp.exec(*db, R"(CREATE TABLE "P" ("ID" INTEGER NOT NULL PRIMARY KEY, "VC" VARCHAR(5), "CH" CHAR(5),
                     "BT" BLOB SUB_TYPE TEXT, "OCT" VARCHAR(4) CHARACTER SET OCTETS))");
    tmp.exec(*db, R"(INSERT INTO "P" ("ID", "VC", "CH", "BT") VALUES (1, 'было', 'было', 'было'))");
    // Serves twice: as a text far too long for CHAR(5) and as one that a text blob takes whole.
    const QString paste(10 * 1024, QLatin1Char('x'));
    struct Case {
        const char *column;
        QString value;
        QString stored;     // empty: refused with refusal in the message
        QString refusal;
    };
    // Tab and line breaks are kept, but other control characters are refused. Blanks beyond the
    // column's length don't count as too long: "abc" with five blanks is cut to five characters.
    // Letters outside WIN1251 are named with their code point, and one made of two UTF-16 units is
    // reported as a single character, U+1F600.
    const Case cases[] = {
        {"VC", QStringLiteral("O'\"Ё№"), QStringLiteral("O'\"Ё№"), {}},
        {"VC", QStringLiteral("a\t\n\r"), QStringLiteral("a\t\n\r"), {}},
        {"VC", QStringLiteral("a\x01"), {}, QStringLiteral("Текст поля \"V\" содержит управляющий символ U+0001, который нельзя сохранить")},
        {"VC", QStringLiteral("abc     "), QStringLiteral("abc  "), {}},    // blanks past the end are dropped
        {"CH", QStringLiteral("абвгд  "), QStringLiteral("абвгд"), {}},
        {"BT", QStringLiteral("«Север» ") + paste, QStringLiteral("«Север» ") + paste, {}},
        {"VC", QStringLiteral("abcdef"), {}, QStringLiteral("Текст поля \"V\" длиннее 5 символов (введено 6)")},
        {"CH", paste, {}, QStringLiteral("Текст поля \"V\" длиннее 5 символов (введено 10240)")},
        {"VC", QStringLiteral("10₽"), {}, QStringLiteral("Текст поля \"V\" содержит символ «₽» (U+20BD), который нельзя сохранить в базе данных")},
        {"VC", QStringLiteral("ok✓"), {}, QStringLiteral("символ «✓» (U+2713)")},
        {"VC", QStringLiteral("😀😀"), {}, QStringLiteral("символ «😀» (U+1F600)")},
        {"CH", QStringLiteral("中"), {}, QStringLiteral("символ «中» (U+4E2D)")},
        {"BT", QStringLiteral("текст ₽"), {}, QStringLiteral("символ «₽» (U+20BD)")},
    };
    for (const Case &c : cases) {
        // Only the first 20 characters go into the trace, as the pasted text has 10240.
        SCOPED_TRACE(c.column + std::string(" ") + c.value.left(20).toStdString());
        Transaction w(db.get(), kWrite);
        // The marker is V in every case, so the messages name V and not the column.
        Query q(&w, QStringLiteral(R"(UPDATE "P" SET "%1" = :V WHERE "ID" = 1)").arg(QLatin1String(c.column)));
        q.setParam("V", c.value);
        try {
            q.execute();
            w.commit();
            // Reached only if the server took the text, so a case that expects a refusal fails
            // here.
            EXPECT_TRUE(c.refusal.isEmpty()) << "stored";
            // Read after the commit in a new transaction, so this is the stored value.
            Transaction r(db.get(), kRead);
            EXPECT_EQ(Query::scalar(&r, QStringLiteral(R"(SELECT "%1" FROM "P" WHERE "ID" = 1)").arg(QLatin1String(c.column))).toString(),
                      c.stored);
        } catch (const DbError &e) {
            EXPECT_EQ(int(e.kind()), int(DbError::Kind::Check));
            EXPECT_FALSE(c.refusal.isEmpty()) << e.what();
            EXPECT_TRUE(e.text().contains(c.refusal)) << e.what();
            // The refusal doesn't end the transaction; w is then rolled back when it goes out of
            // scope.
            EXPECT_TRUE(w.inTransaction());
        }
    }
    // bytes are not characters: an OCTETS column takes any byte; a search is checked like a
    // write, and an unnamed marker is named by its place
    Transaction w(db.get(), kWrite);
    // These bytes would not do as text: 0x00 is a control character and 0x98 has no letter in
    // WIN1251. RETURNING gives scalar a value to fetch.
    EXPECT_NO_THROW(Query::scalar(&w, R"(UPDATE "P" SET "OCT" = :B WHERE "ID" = 1 RETURNING "ID")",
                                  {{"B", QByteArray("\xff\x00\x98", 3)}}));
    Query positional(&w, R"(SELECT COUNT(*) FROM "P" WHERE "VC" = ?)");
    positional.setParam(0, QStringLiteral("₽"));
    try {
        positional.execute();
        ADD_FAILURE() << "no error";
    } catch (const DbError &e) {
        // The marker set with index 0 is called №1, since the message counts places from 1.
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Текст поля \"№1\" содержит символ «₽»"))) << e.what();
    }
}
