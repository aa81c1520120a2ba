/*
 * Runs the data set, its Qt item model and the stored procedure class against a temporary Firebird
 * database. The fixture fills the tables, then a Workplace opens a connection with a read and a
 * write transaction and drives the data set through open, edit or append, setFieldValue, and post,
 * cancel or remove. Results are checked in the data set's own row and through a separate
 * connection, which sees committed rows and nothing pending. Several tests make the server refuse
 * a refresh, a write or a commit to fix what must remain of the row and its transaction, and
 * others log the statements sent.
 */
#include "platform/sys/OperatorText.h"
#include "DbTestUtil.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Query.h"
#include "platform/db/StatementLog.h"
#include "platform/db/StoredProc.h"
#include "platform/db/Transaction.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>
#include <utility>

namespace {

const TransactionParams kSetWrite = TransactionParams::readCommittedWrite();
const TransactionParams kSetRead = TransactionParams::readCommittedRead();

const char *kSelect = R"(SELECT "ItemID", "Name", "Qty", "Stamp" FROM "Item" ORDER BY "ItemID")";
const char *kInsert = R"(INSERT INTO "Item" ("ItemID", "Name", "Qty") VALUES (:"ItemID", :"Name", :"Qty"))";
// Markers are written quoted and bare, so :QTY must find the field Qty without regard to case. The
// OLD_ prefix asks for the value from before the edit, without which a changed key would no longer
// find its row.
const char *kUpdate = R"(UPDATE "Item" SET "ItemID" = :"ItemID", "Name" = :"Name", "Qty" = :QTY
                          WHERE "ItemID" = :"OLD_ItemID")";
const char *kDelete = R"(DELETE FROM "Item" WHERE "ItemID" = :OLD_ITEMID)";
// Reads by the new key, not the old one, because it runs after the write; it brings back Stamp,
// which the server alone computes.
const char *kRefresh = R"(SELECT "ItemID", "Name", "Qty", "Stamp" FROM "Item" WHERE "ItemID" = :"ItemID")";
// WITH LOCK holds the row until the transaction ends. Workplace does not set this statement, so an
// edit takes no lock unless a test asks for it.
const char *kLock = R"(SELECT "ItemID" FROM "Item" WHERE "ItemID" = :"OLD_ItemID" WITH LOCK)";

// A connection with the usual pair of transactions and the item data set on them.
struct Workplace
{
    // Reads go through one transaction and writes through the other, so ending a write does not
    // end the transaction the rows are read in.
    explicit Workplace(const TempDatabase &tmp)
        : db(tmp.connect()), read(db.get(), kSetRead), write(db.get(), kSetWrite), items(&read, &write)
    {
        items.setSelectSql(kSelect);
        items.setInsertSql(kInsert);
        items.setUpdateSql(kUpdate);
        items.setDeleteSql(kDelete);
        items.setRefreshSql(kRefresh);
        // Ties the key field to its generator: a new row posted without an ItemID draws one from
        // GenItemID.
        items.setGenerator("ItemID", "GenItemID");
        // A post or a delete commits the write transaction by itself; tests that switch this off
        // have to commit through w.write.
        items.setPostCommits(true);
    }
    // The order of these members matters: they are destroyed from the last to the first, so the
    // data set goes before its transactions and the connection goes last.
    std::unique_ptr<Database> db;
    Transaction read, write;
    DataSet items;
};

// GoogleTest builds a new fixture object for each test, so each starts with a TempDatabase of its
// own and the rows made in SetUp, whatever another test has changed.
class DataSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto db = tmp.connect();
        tmp.exec(*db, R"(CREATE GENERATOR "GenItemID")");
        tmp.exec(*db, R"(CREATE TABLE "Item" ("ItemID" INTEGER NOT NULL PRIMARY KEY, "Name" VARCHAR(50) NOT NULL,
                         "Qty" NUMERIC(15,3), "Stamp" VARCHAR(60)))");
        // The trigger overwrites Stamp on every insert and update, so its value in the data set
        // proves that the row was read back after the write.
        tmp.exec(*db, R"(CREATE TRIGGER "Item_BIU" FOR "Item" BEFORE INSERT OR UPDATE AS
                         BEGIN NEW."Stamp" = 'Отметка ' || NEW."Name"; END)");
        // Items 1 and 2 have parts and item 3 has none. The reference also keeps items 1 and 2
        // from being deleted while their parts exist, so tests that delete pick other rows.
        tmp.exec(*db, R"(CREATE TABLE "Part" ("PartID" INTEGER NOT NULL PRIMARY KEY,
                         "ItemID" INTEGER NOT NULL REFERENCES "Item", "Title" VARCHAR(30)))");
        // Keys are drawn through GEN_ID, which leaves the generator at 25, so the next new item
        // gets 26. Qty is 1.5 times the key: item 4 has 6 and item 20 has 30.
        tmp.exec(*db, R"(EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN
                           WHILE (I <= 25) DO BEGIN
                             INSERT INTO "Item" VALUES (GEN_ID("GenItemID", 1), 'Товар ' || :I, :I * 1.5, NULL);
                             I = I + 1;
                           END
                           INSERT INTO "Part" VALUES (1, 1, 'a1');
                           INSERT INTO "Part" VALUES (2, 1, 'a2');
                           INSERT INTO "Part" VALUES (3, 2, 'b1');
                         END)");
    }
    // Opens a new connection for each call, so rows still pending in a Workplace are not counted.
    // The condition is joined to the select as written and must be complete SQL with its texts
    // quoted.
    int countFromOutside(const QString &where)
    {
        auto db = tmp.connect();
        Transaction t(db.get(), kSetRead);
        return Query::scalar(&t, R"(SELECT COUNT(*) FROM "Item" WHERE )" + where).toInt();
    }
    TempDatabase tmp;
};

} // namespace

TEST_F(DataSetTest, PostDrawsKeyRefreshesTriggerValuesAndCommits)
{
    Workplace w(tmp);
    QStringList calls;
    w.items.beforeInsert = [&](DataSet &) { calls << "beforeInsert"; };
    w.items.afterInsert = [&](DataSet &) { calls << "afterInsert"; };
    // The handlers read the row as well as record the call: beforePost sees the typed name, while
    // afterPost must already find the drawn key in ItemID.
    w.items.beforePost = [&](DataSet &ds) { calls << "beforePost:" + ds.fieldByName("Name").toString(); };
    w.items.afterPost = [&](DataSet &ds) { calls << "afterPost:" + ds.fieldByName("ItemID").toString(); };
    w.items.beforeEdit = [&](DataSet &) { calls << "beforeEdit"; };
    w.items.afterEdit = [&](DataSet &) { calls << "afterEdit"; };
    w.items.beforeDelete = [&](DataSet &) { calls << "beforeDelete"; };
    w.items.afterDelete = [&](DataSet &) { calls << "afterDelete"; };
    w.items.open();
    ASSERT_EQ(w.items.recordCount(), 25);

    w.items.append();
    EXPECT_EQ(w.items.state(), DataSet::State::Insert);
    // The new row goes after the 25 fetched ones, at index 25, and is counted from zero.
    EXPECT_EQ(w.items.currentRow(), 25);
    w.items.setFieldValue("Name", QStringLiteral("Новый"));
    w.items.setFieldValue("Qty", 2.25);
    w.items.post();
    EXPECT_EQ(w.items.state(), DataSet::State::Browse);
    EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), 26);                     // drawn from GenItemID
    EXPECT_EQ(w.items.fieldByName("Stamp").toString(), QStringLiteral("Отметка Новый"));  // by the trigger
    // The pair is an unscaled number and a power of ten: 2.25 in a column of three decimals is
    // 2250 with -3.
    EXPECT_EQ(w.items.numericByName("Qty"), (DbNumeric{2250, -3}));
    EXPECT_FALSE(w.write.inTransaction());                                    // post committed
    EXPECT_EQ(countFromOutside(R"("ItemID" = 26 AND "Name" = 'Новый')"), 1);

    ASSERT_TRUE(w.items.locate("Name", QStringLiteral("товар 3"), Qt::CaseInsensitive));
    EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), 3);
    w.items.edit();
    w.items.setFieldValue("ItemID", 300);    // a key change: the update finds the row by its old key
    w.items.setFieldValue("Name", QStringLiteral("Третий"));
    // oldValue still gives the text from before the edit, the same source that OLD_ markers are
    // bound from.
    EXPECT_EQ(w.items.oldValue("Name").toString(), QStringLiteral("Товар 3"));
    w.items.post();
    EXPECT_EQ(w.items.fieldByName("Stamp").toString(), QStringLiteral("Отметка Третий"));
    EXPECT_EQ(countFromOutside(R"("ItemID" = 300 AND "Name" = 'Третий')"), 1);
    EXPECT_EQ(countFromOutside(R"("ItemID" = 3)"), 0);

    w.items.remove();
    // The post had made 26 rows. After the delete the following row moves into the freed place and
    // becomes current, so item 4 is read next.
    EXPECT_EQ(w.items.recordCount(), 25);
    EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), 4);
    EXPECT_EQ(countFromOutside(R"("ItemID" = 300)"), 0);

    // The exact order is compared, so a handler called twice or out of turn fails too; inserting
    // calls no edit handlers, although it also ends in a post.
    EXPECT_EQ(calls, (QStringList{"beforeInsert", "afterInsert", "beforePost:Новый", "afterPost:26",
                                  "beforeEdit", "afterEdit", "beforePost:Третий", "afterPost:300",
                                  "beforeDelete", "afterDelete"}));
}

// The write statements are bound by where each marker's value comes from, worked out once: a
// select reopened with its fields in another order, or a parameter of the data set changed
// between writes, must still put every value into its own column.
TEST_F(DataSetTest, WritesFollowTheFieldsOfEachOpenAndTheParametersAsTheyStand)
{
    Workplace w(tmp);
    // Suffix is not a field, so its value comes from the data set's parameters. The server joins
    // it to the name, which makes the stored text differ from the typed one until the row is
    // refreshed.
    w.items.setUpdateSql(R"(UPDATE "Item" SET "Name" = :"Name" || :Suffix, "Qty" = :QTY WHERE "ItemID" = :"OLD_ItemID")");
    struct Round { const char *select, *suffix; int item; const char *name; int qty; };
    // The second select lists the same four fields in reverse. A position remembered from the
    // first open would put Stamp where ItemID belongs.
    const Round rounds[] = {
        {kSelect, "-1", 2, "Второй", 7},
        {R"(SELECT "Stamp", "Qty", "Name", "ItemID" FROM "Item" ORDER BY "ItemID")", "-2", 3, "Третий", 9},
    };
    for (const Round &r : rounds) {
        // In the second round the data set is still open from the first; the new select takes
        // effect at the open below.
        w.items.setSelectSql(r.select);
        w.items.setParam("Suffix", QString::fromUtf8(r.suffix));
        w.items.open();
        ASSERT_TRUE(w.items.locate("ItemID", r.item));
        w.items.edit();
        w.items.setFieldValue("Name", QString::fromUtf8(r.name));
        w.items.setFieldValue("Qty", r.qty);
        w.items.post();
        const QString stored = QString::fromUtf8(r.name) + QString::fromUtf8(r.suffix);
        EXPECT_EQ(w.items.fieldByName("Name").toString(), stored);
        EXPECT_EQ(w.items.fieldByName("Stamp").toString(), QStringLiteral("Отметка ") + stored);   // refreshed
        EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), r.item);
        EXPECT_EQ(w.items.numericByName("Qty"), (DbNumeric{r.qty * 1000, -3}));
        for (const Round &each : rounds) {
            // Both references point into the same array, so comparing addresses tells whether a
            // round has already been written. After the first round, item 2 must hold its new name
            // and item 3 still its original one.
            const bool written = &each <= &r;
            const QString name = written ? QString::fromUtf8(each.name) + QString::fromUtf8(each.suffix)
                                         : QStringLiteral("Товар %1").arg(each.item);
            EXPECT_EQ(countFromOutside(QStringLiteral(R"("ItemID" = %1 AND "Name" = '%2')").arg(each.item).arg(name)), 1)
                << r.select << " " << each.item;
        }
    }
    // The current row is item 3 from the last round. Item 4 is checked too, since a wrongly bound
    // key could remove another row or none.
    w.items.remove();   // the delete's old key comes from the reordered fields too
    EXPECT_EQ(countFromOutside(R"("ItemID" = 3)"), 0);
    EXPECT_EQ(countFromOutside(R"("ItemID" = 4)"), 1);
}

// A field's range holds by its name: through a reopen that moves the field, and for a range set
// while the data set is open.
TEST_F(DataSetTest, FieldRangesHoldByNameThroughReopens)
{
    Workplace w(tmp);
    // Set before the first open, when no fields are known yet, and under another letter case than
    // the select uses.
    w.items.setFieldRange("QTY", lovir::Currency::fromInt(1), lovir::Currency::fromInt(100));
    // True means a refusal of kind Check. A DbError of another kind gives false, so an unrelated
    // failure cannot pass for a range refusal.
    const auto refused = [&](const char *field, const QVariant &value) {
        try {
            w.items.setFieldValue(field, value);
        } catch (const DbError &e) {
            return e.kind() == DbError::Kind::Check;
        }
        return false;
    };
    for (const char *select : {kSelect, R"(SELECT "Stamp", "Qty", "Name", "ItemID" FROM "Item" ORDER BY "ItemID")"}) {
        w.items.setSelectSql(select);
        w.items.open();
        w.items.edit();
        EXPECT_TRUE(refused("Qty", 0.5)) << select;
        // 100.001 is the next value above 100 that three decimals can hold; the bounds themselves,
        // 100 and 1, are accepted below.
        EXPECT_TRUE(refused("Qty", 100.001)) << select;
        EXPECT_FALSE(refused("Qty", 100)) << select;
        EXPECT_FALSE(refused("Qty", 1)) << select;
        EXPECT_FALSE(refused("ItemID", 500)) << select;   // a field without a range
        // Drops the accepted values, so the second select starts from a row that is not being
        // edited.
        w.items.cancel();
    }
    w.items.setFieldRange("ItemID", lovir::Currency(), lovir::Currency::fromInt(30));
    w.items.edit();
    // The range given while open applies at once, from 0 to 30, and the earlier range of Qty must
    // still hold beside it.
    EXPECT_TRUE(refused("ItemID", 31));
    EXPECT_TRUE(refused("Qty", 0));
    w.items.cancel();
}

// A handler that sets several fields redraws the row once: at its post, or when it ends without
// one, so a view never keeps showing the values from before the burst.
TEST_F(DataSetTest, FieldsSetQuietlyAreAnnouncedOnceWhenTheBurstEnds)
{
    Workplace w(tmp);
    w.items.open();
    DataSetModel model;
    model.setDataSet(&w.items);
    // The count runs on through the whole test, so each step below is expected to add exactly one
    // to it.
    int redraws = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++redraws; });

    w.items.edit();
    {
        // Two bursts are nested, as when one handler calls another. The end of the inner one must
        // not announce the row, because the outer may still change it.
        const DataSet::QuietChanges outer(w.items);
        {
            const DataSet::QuietChanges inner(w.items);
            w.items.setFieldValue("Name", QStringLiteral("Тихо"));
            w.items.setFieldValue("Qty", 7);
        }
        EXPECT_EQ(redraws, 0);   // the outer burst is still on
    }
    EXPECT_EQ(redraws, 1);
    // No columns were chosen for the model, so column 1 is the second field of the select, Name.
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("Тихо"));

    {
        const DataSet::QuietChanges quiet(w.items);
        w.items.setFieldValue("Qty", 8);
        // The post announces the row inside the burst; with nothing changed afterwards, the end of
        // the burst has nothing left to announce.
        w.items.post();
    }
    EXPECT_EQ(redraws, 2);   // the post's own, no second one at the end
    EXPECT_EQ(countFromOutside(R"("Name" = 'Тихо' AND "Qty" = 8)"), 1);

    w.items.edit();
    {
        const DataSet::QuietChanges quiet(w.items);
        w.items.setFieldValue("Name", QStringLiteral("Отменено"));
        // The cancel has to announce the row itself, or a view could go on showing the text that
        // was dropped.
        w.items.cancel();
    }
    EXPECT_EQ(redraws, 3);   // the cancel's, showing the stored value again
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("Тихо"));

    w.items.edit();
    w.items.setFieldValue("Qty", 9);   // outside a burst every field is announced at once
    EXPECT_EQ(redraws, 4);
    w.items.cancel();
}

TEST_F(DataSetTest, FailedPostKeepsTheEditAndCancelRestores)
{
    Workplace w(tmp);
    w.items.open();
    // Throwing from beforePost stops the post before the row is written. The handler checks for an
    // empty text, which QString() gives; QVariant() further down stands for NULL.
    w.items.beforePost = [](DataSet &ds) {
        if (ds.fieldByName("Name").toString().isEmpty())
            throw DbError(DbError::Kind::General, "empty");
    };
    w.items.edit();
    w.items.setFieldValue("Name", QString());
    EXPECT_THROW(w.items.post(), DbError);
    EXPECT_EQ(w.items.state(), DataSet::State::Edit);
    // With the handler gone, the NULL gets past it and the refusal has to come from the NOT NULL
    // rule.
    w.items.beforePost = nullptr;
    w.items.setFieldValue("Name", QVariant());                // NOT NULL in the table
    EXPECT_THROW(w.items.post(), DbError);
    // Both kinds of failure leave the data set editing, so the operator can correct the row;
    // cancel then returns the values from before the edit.
    EXPECT_EQ(w.items.state(), DataSet::State::Edit);
    w.items.cancel();
    EXPECT_EQ(w.items.fieldByName("Name").toString(), QStringLiteral("Товар 1"));

    // insert adds a row that exists in memory alone. The cancel removes it and makes item 1
    // current again.
    w.items.insert();
    EXPECT_EQ(w.items.recordCount(), 26);
    w.items.cancel();
    EXPECT_EQ(w.items.recordCount(), 25);
    EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), 1);
    EXPECT_THROW(w.items.setFieldValue("Name", "x"), DbError);  // not editing
}

TEST_F(DataSetTest, FailedPostOrDeleteLeavesNothingPending)
{
    // the refresh fails for one name, after the row was written
    const char *failingRefresh = R"(SELECT "ItemID", "Name", "Qty", "Stamp" FROM "Item" WHERE "ItemID" = :"ItemID"
                                    AND CAST(IIF("Name" = 'Сбой', 'x', '1') AS INTEGER) = 1)";
    {
        Workplace w(tmp);
        w.items.setRefreshSql(failingRefresh);
        w.items.open();
        w.items.append();
        w.items.setFieldValue("Name", QStringLiteral("Сбой"));
        // The insert itself succeeds and the refresh after it throws, so the row is already in the
        // transaction when the post has to undo it.
        EXPECT_THROW(w.items.post(), DbError);
        EXPECT_EQ(w.items.state(), DataSet::State::Insert);
        // The post started this transaction, so it must also end it. Left open, it would carry the
        // failed row into the next commit.
        EXPECT_FALSE(w.write.inTransaction());
        w.items.cancel();
        w.items.append();
        w.items.setFieldValue("Name", QStringLiteral("Второй"));
        w.items.post();
        EXPECT_EQ(countFromOutside(R"("Name" = 'Сбой')"), 0);
        EXPECT_EQ(countFromOutside(R"("Name" = 'Второй')"), 1);
    }
    // in a transaction the caller keeps open, only the failed post's own row goes
    {
        Workplace w(tmp);
        w.items.setRefreshSql(failingRefresh);
        // Now the first post leaves the transaction running, and a later failure may undo its own
        // row but not the earlier one.
        w.items.setPostCommits(false);
        w.items.open();
        w.items.append();
        w.items.setFieldValue("Name", QStringLiteral("Первый"));
        w.items.post();
        w.items.append();
        w.items.setFieldValue("Name", QStringLiteral("Сбой"));
        EXPECT_THROW(w.items.post(), DbError);
        EXPECT_TRUE(w.write.inTransaction());
        w.items.cancel();
        // The commit makes the difference visible: had the failed row stayed in the transaction,
        // it would be saved here together with the first.
        w.write.commit();
        EXPECT_EQ(countFromOutside(R"("Name" = 'Первый')"), 1);
        EXPECT_EQ(countFromOutside(R"("Name" = 'Сбой')"), 0);
    }
    // the commit fails: for a new row, and for a delete
    auto db = tmp.connect();
    tmp.exec(*db, R"(CREATE EXCEPTION "ENoCommit" 'Нельзя')");
    // Fires at every commit in this database and refuses while the forbidden name exists or item 5
    // is missing. The insert and the delete therefore succeed, and the error comes from the commit
    // alone.
    tmp.exec(*db, R"(CREATE TRIGGER "NoCommit" ON TRANSACTION COMMIT AS BEGIN
                     IF (EXISTS(SELECT 1 FROM "Item" WHERE "Name" = 'Не сохранять')
                         OR NOT EXISTS(SELECT 1 FROM "Item" WHERE "ItemID" = 5)) THEN EXCEPTION "ENoCommit"; END)");
    Workplace w(tmp);
    w.items.open();
    w.items.append();
    w.items.setFieldValue("Name", QStringLiteral("Не сохранять"));
    EXPECT_THROW(w.items.post(), DbError);
    EXPECT_FALSE(w.write.inTransaction());
    w.items.cancel();
    ASSERT_TRUE(w.items.locate("ItemID", 5));
    // Written as a try block and not as EXPECT_THROW because the exception's name is checked: it
    // shows that the commit trigger refused, not the delete.
    try {
        w.items.remove();
        ADD_FAILURE() << "no error";
    } catch (const DbError &e) {
        EXPECT_EQ(e.exceptionName(), QStringLiteral("ENoCommit")) << e.what();
    }
    EXPECT_FALSE(w.write.inTransaction());
    // A delete that could not be committed must leave its row in the data set, still current.
    EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), 5);
    w.items.edit();
    w.items.setFieldValue("Name", QStringLiteral("Пятый"));
    // Neither condition of the trigger holds any more, so this commit passes and shows that the
    // two failures left nothing behind to block it.
    w.items.post();
    EXPECT_EQ(countFromOutside(R"("ItemID" = 5 AND "Name" = 'Пятый')"), 1);
    EXPECT_EQ(countFromOutside(R"("Name" = 'Не сохранять')"), 0);
}

// The statements a piece of work executes, by their first word (SAVEPOINT, SELECT, INSERT, ...).
struct StatementWords
{
    // The log callback is global and holds a pointer to this object, so one instance may be alive
    // at a time and the destructor has to uninstall it.
    StatementWords()
    {
        SetStatementLog([this](const QString &sql, const QVector<QVariant> &) {
            // Simplifying removes leading space and turns line breaks into spaces, so the first
            // word is found in statements written over several lines.
            words << sql.simplified().section(' ', 0, 0).toUpper();
        });
    }
    ~StatementWords() { SetStatementLog(nullptr); }
    // Returns the words gathered so far and empties the list, so the next call covers what ran in
    // between.
    QStringList take() { return std::exchange(words, {}); }
    QStringList words;
};

TEST_F(DataSetTest, InsertDrawsTheKeyItselfWhenItCanAndTheRowHasTheStoredKey)
{
    const char *returningAll = R"(INSERT INTO "Item" ("ItemID", "Name", "Qty") VALUES (:"ItemID", :"Name", :"Qty")
                                  RETURNING "ItemID", "Name", "Qty", "Stamp")";
    struct Case
    {
        const char *insert;
        // SAVEPOINT and RELEASE enclose a post that takes several statements, so a failure in a
        // later one can undo the earlier. A single INSERT needs neither, because a failed
        // statement leaves no change of its own.
        QStringList statements;   // of a post in the caller's running transaction
    };
    // The statements differ in what the server can give back and in where the key marker stands. A
    // key marker alone in the VALUES list lets the insert draw the key; one inside an expression,
    // used twice or placed in a select needs a separate SELECT before the INSERT.
    const Case cases[] = {
        // the key drawn in the insert; the refresh still reads the trigger's column, so a savepoint
        {kInsert, {"SAVEPOINT", "INSERT", "SELECT", "RELEASE"}},
        // unquoted names, a comment, a semicolon
        {R"(insert into "Item" ("ItemID", "Name", "Qty") /* :ItemID */ values (:itemid, :Name, :"Qty"))",
         {"SAVEPOINT", "INSERT", "SELECT", "RELEASE"}},
        // everything returned: one statement, nothing to roll back to
        {returningAll, {"INSERT"}},
        // everything, in another order than the select's: each value still goes to its own field
        {R"(INSERT INTO "Item" ("ItemID", "Name", "Qty") VALUES (:"ItemID", :"Name", :"Qty")
            RETURNING "Stamp", "Qty", "Name", "ItemID")",
         {"INSERT"}},
        // a part, out of order: taken by name, and the rest read back
        {R"(INSERT INTO "Item" ("ItemID", "Name", "Qty") VALUES (:"ItemID", :"Name", :"Qty") RETURNING "Stamp", "ItemID")",
         {"SAVEPOINT", "INSERT", "SELECT", "RELEASE"}},
        // forms left as written: the key drawn by a select of its own
        {R"(INSERT INTO "Item" ("ItemID", "Name", "Qty") VALUES (COALESCE(:ItemID, 0), :Name, :Qty))",
         {"SAVEPOINT", "SELECT", "INSERT", "SELECT", "RELEASE"}},
        {R"(INSERT INTO "Item" ("ItemID", "Name", "Qty") VALUES (:ItemID, :Name, IIF(:ItemID > 0, :Qty, 0)))",
         {"SAVEPOINT", "SELECT", "INSERT", "SELECT", "RELEASE"}},
        {R"(INSERT INTO "Item" ("ItemID", "Name", "Qty") SELECT :ItemID, :Name, :Qty FROM RDB$DATABASE)",
         {"SAVEPOINT", "SELECT", "INSERT", "SELECT", "RELEASE"}},
    };
    // Runs on through the cases, because they share one database and the names must stay distinct
    // for the counts below.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.insert);
        Workplace w(tmp);
        w.items.setInsertSql(c.insert);
        w.items.setPostCommits(false);
        w.items.open();
        QVector<int> keys;
        StatementWords log;
        // Two posts are made in each case, since the first may also have to start the transaction;
        // the words compared are those of the second.
        for (const QString &name : {QStringLiteral("Первый %1"), QStringLiteral("Второй %1")}) {
            w.items.append();
            w.items.setFieldValue("Name", name.arg(++n));
            w.items.setFieldValue("Qty", 1);
            // Drops what was logged up to here, so the list holds the statements of this post
            // alone.
            log.take();
            w.items.post();
            keys << w.items.fieldByName("ItemID").toInt();
            EXPECT_EQ(w.items.fieldByName("Stamp").toString(), QStringLiteral("Отметка ") + name.arg(n));
        }
        // the first post started the transaction; the second ran in it
        EXPECT_EQ(log.take(), c.statements);
        w.write.commit();
        // Consecutive keys show that a post draws from the generator once. A key drawn both by a
        // select and in the insert would leave a gap.
        EXPECT_EQ(keys[1], keys[0] + 1);
        // n has already counted both names, so n - 1 + i gives their numbers back: in the first
        // case n is 2 and the names carry 1 and 2.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(countFromOutside(QStringLiteral(R"("ItemID" = %1 AND "Name" = '%2')")
                                           .arg(keys[i])
                                           .arg((i ? QStringLiteral("Второй %1") : QStringLiteral("Первый %1")).arg(n - 1 + i))),
                      1);
        auto db = tmp.connect();
        Transaction t(db.get(), kSetRead);
        // Adding 0 reads the generator without moving it. It must stand at the last key stored, so
        // no number was drawn and thrown away.
        EXPECT_EQ(Query::scalar(&t, R"(SELECT GEN_ID("GenItemID", 0) FROM RDB$DATABASE)").toInt(), keys[1]);
    }
}

TEST_F(DataSetTest, FailedPostInTheCallersTransactionLeavesItUsableAndTheRowAsItWas)
{
    auto db = tmp.connect();
    tmp.exec(*db, R"(CREATE EXCEPTION "ERefused" 'Отказ')");
    // Refuses after the row has been written and stamped, so the server has already computed a key
    // and a Stamp that the data set must not keep.
    tmp.exec(*db, R"(CREATE TRIGGER "Item_Refuse" FOR "Item" AFTER INSERT OR UPDATE AS
                     BEGIN IF (NEW."Name" = 'Отказ') THEN EXCEPTION "ERefused"; END)");
    const char *returningAll = R"(INSERT INTO "Item" ("ItemID", "Name", "Qty") VALUES (:"ItemID", :"Name", :"Qty")
                                  RETURNING "ItemID", "Name", "Qty", "Stamp")";
    const char *updateReturningAll = R"(UPDATE "Item" SET "Name" = :"Name", "Qty" = :"Qty" WHERE "ItemID" = :"OLD_ItemID"
                                        RETURNING "ItemID", "Name", "Qty", "Stamp")";
    struct Case
    {
        const char *insert, *update;
        bool editing;       // else inserting
        const char *name;   // refused by the table or its trigger
    };
    // Covers the post that needs a savepoint and the one that runs as a single statement, for
    // inserting and for editing, with a refusal by the trigger and one by NOT NULL.
    const Case cases[] = {
        {kInsert, kUpdate, false, "Отказ"},
        {returningAll, kUpdate, false, "Отказ"},
        {returningAll, kUpdate, false, nullptr},   // NOT NULL
        {kInsert, kUpdate, true, "Отказ"},
        {kInsert, updateReturningAll, true, "Отказ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.insert) + " / " + c.update + (c.editing ? " edit " : " insert ") + (c.name ? c.name : "NULL"));
        Workplace w(tmp);
        w.items.setInsertSql(c.insert);
        w.items.setUpdateSql(c.update);
        w.items.setPostCommits(false);
        w.items.open();
        // earlier work of the caller's transaction
        w.items.append();
        w.items.setFieldValue("Name", QStringLiteral("Раньше"));
        // This post starts the transaction and leaves it running; its row is the work that the
        // refused post must not take away.
        w.items.post();
        const int earlier = w.items.fieldByName("ItemID").toInt();
        if (c.editing) {
            ASSERT_TRUE(w.items.locate("ItemID", 2));
            w.items.edit();
        } else {
            w.items.append();
        }
        w.items.setFieldValue("Name", c.name ? QVariant(QString::fromUtf8(c.name)) : QVariant());
        w.items.setFieldValue("Qty", 7);
        // Taken after the fields are set and before the post. Comparing it again later shows that
        // the failure left no drawn key or returned Stamp in the row, and lost none of the typed
        // values.
        const QVector<QVariant> before = {w.items.fieldByName("ItemID"), w.items.fieldByName("Name"), w.items.fieldByName("Qty"),
                                          w.items.fieldByName("Stamp")};
        EXPECT_THROW(w.items.post(), DbError);
        EXPECT_TRUE(w.write.inTransaction());
        EXPECT_EQ(w.items.state(), c.editing ? DataSet::State::Edit : DataSet::State::Insert);
        // For a new row this includes an ItemID that was not yet drawn, so the repeated post can
        // draw one as if it were the first.
        EXPECT_EQ((QVector<QVariant>{w.items.fieldByName("ItemID"), w.items.fieldByName("Name"), w.items.fieldByName("Qty"),
                                     w.items.fieldByName("Stamp")}),
                  before);
        // the transaction goes on: the row put right is posted, and all is committed
        w.items.setFieldValue("Name", QStringLiteral("Исправлен"));
        // The same row is posted again without a cancel or a new append between.
        w.items.post();
        const int fixed = w.items.fieldByName("ItemID").toInt();
        EXPECT_EQ(w.items.fieldByName("Stamp").toString(), QStringLiteral("Отметка Исправлен"));
        w.write.commit();
        EXPECT_EQ(countFromOutside(QStringLiteral(R"("ItemID" = %1 AND "Name" = 'Раньше')").arg(earlier)), 1);
        EXPECT_EQ(countFromOutside(QStringLiteral(R"("ItemID" = %1 AND "Name" = 'Исправлен' AND "Qty" = 7)").arg(fixed)), 1);
        EXPECT_EQ(countFromOutside(R"("Name" = 'Отказ' OR "Name" IS NULL)"), 0);
        // 25 original rows and the earlier one make 26. An insert adds the corrected row for 27,
        // while an edit changes item 2 in place.
        EXPECT_EQ(countFromOutside(R"("ItemID" > 0)"), c.editing ? 26 : 27);
        // the next test case starts from the same rows
        tmp.exec(*db, QStringLiteral(R"(DELETE FROM "Item" WHERE "ItemID" > 25)"));
        tmp.exec(*db, QStringLiteral(R"(UPDATE "Item" SET "Name" = 'Товар 2' WHERE "ItemID" = 2)"));
    }
}

TEST_F(DataSetTest, UpdateReturningNoRowKeepsTheRowsValues)
{
    Workplace w(tmp);
    // RETURNING gives no row when the WHERE finds none, which must not be taken for a row of
    // nulls.
    w.items.setUpdateSql(R"(UPDATE "Item" SET "Name" = :"Name" WHERE "ItemID" = :"OLD_ItemID" RETURNING "ItemID", "Name", "Qty", "Stamp")");
    w.items.open();
    ASSERT_TRUE(w.items.locate("ItemID", 4));
    // Another connection deletes the row after it was fetched. No lock statement is set, so the
    // edit below starts without noticing.
    tmp.exec(*tmp.connect(), R"(DELETE FROM "Item" WHERE "ItemID" = 4)");
    w.items.edit();
    w.items.setFieldValue("Name", QStringLiteral("Нет такой"));
    w.items.post();
    EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), 4);
    EXPECT_EQ(w.items.fieldByName("Name").toString(), QStringLiteral("Нет такой"));
    // Qty keeps the fetched value, 4 times 1.5 or 6000 with -3, and Name keeps the typed text,
    // because nothing came back to replace them.
    EXPECT_EQ(w.items.numericByName("Qty"), (DbNumeric{6000, -3}));
}

TEST_F(DataSetTest, NavigationFetchesInPages)
{
    Workplace w(tmp);
    w.items.setPageSize(10);
    int scrolls = 0;
    w.items.afterScroll = [&](DataSet &) { ++scrolls; };
    w.items.open();
    // The page size limits what open fetches; recordCount counts the fetched rows, not those of
    // the whole select.
    EXPECT_EQ(w.items.recordCount(), 10);
    EXPECT_TRUE(w.items.bof());
    EXPECT_FALSE(w.items.eof());
    int seen = 0;
    // next fetches another page when it runs past the fetched rows, so the loop sees 10, 10 and 5
    // rows without a gap. eof must stay false at the end of a page while the server has more.
    for (; !w.items.eof(); w.items.next())
        EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), ++seen);
    EXPECT_EQ(seen, 25);
    EXPECT_EQ(w.items.recordCount(), 25);
    // The last next only reaches the end: no other row becomes current, so no scroll is reported.
    EXPECT_EQ(scrolls, 25);    // open, then 24 moves
    w.items.first();
    EXPECT_TRUE(w.items.bof());
    // Moving back from the first row stays there and keeps bof true.
    w.items.prior();
    EXPECT_TRUE(w.items.bof());
    EXPECT_EQ(w.items.currentRow(), 0);

    // Has no write transaction, which is enough for reading and searching.
    DataSet paged(&w.read);
    paged.setSelectSql(kSelect);
    paged.setPageSize(7);
    paged.open();
    // Qty 30 belongs to item 20, in the third page of seven, so locate has to fetch while it
    // searches.
    EXPECT_TRUE(paged.locate("Qty", 30.0));      // row 20, beyond the first page
    EXPECT_EQ(paged.fieldByName("ItemID").toInt(), 20);
    // The search starts from the first row and not from the current one: from item 20 it returns
    // to row 0, ahead of Товар 10, which begins with the same text.
    EXPECT_TRUE(paged.locate("Name", QStringLiteral("Товар 1"), Qt::CaseSensitive, true));
    EXPECT_EQ(paged.currentRow(), 0);
    EXPECT_FALSE(paged.locate("Name", QStringLiteral("Нет такого")));
    paged.last();
    // last has to fetch the remaining rows first, or it would stop at the end of a page.
    EXPECT_TRUE(paged.eof());
    EXPECT_EQ(paged.fieldByName("ItemID").toInt(), 25);

    // rows not yet fetched survive the end of the read transaction
    paged.open();
    EXPECT_EQ(paged.recordCount(), 7);
    // The commit closes the cursor on the server, so the 18 rows not yet fetched must be brought
    // in first; afterwards there is nothing more to fetch.
    w.read.commit();
    EXPECT_EQ(paged.recordCount(), 25);
    EXPECT_FALSE(paged.canFetchMore());
}

TEST_F(DataSetTest, SortsRowsInMemoryKeepingTheCurrentRow)
{
    Workplace w(tmp);
    {
        auto db = tmp.connect();
        tmp.exec(*db, R"(INSERT INTO "Item" VALUES (100, 'Без количества', NULL, NULL))");
    }
    // Five rows of 26 are in memory when the sort begins. Sorting them alone would order the first
    // page and leave later pages out of place.
    w.items.setPageSize(5);
    w.items.open();
    ASSERT_TRUE(w.items.locate("ItemID", 7));
    w.items.sortRows("Qty", Qt::DescendingOrder);
    EXPECT_EQ(w.items.recordCount(), 26) << "every row fetched before sorting";
    EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), 7) << "the current row stays current";
    w.items.first();
    // Qty grows with the key, so descending order starts with item 25; the row without a quantity
    // goes to the other end.
    EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), 25);
    w.items.last();
    EXPECT_FALSE(w.items.fieldByName("Qty").isValid()) << "nulls first, so last descending";

    w.items.sortRows("Qty", Qt::AscendingOrder);
    w.items.first();
    EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), 100);
    w.items.next();
    EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), 1);

    // texts in the locale's order, and the order survives a refresh
    w.items.sortRows("Name");
    w.items.refresh();
    QStringList names;
    for (w.items.first(); !w.items.eof(); w.items.next())
        names << w.items.fieldByName("Name").toString();
    QStringList expected = names;
    // Uses the same locale comparison on a copy of the names, so the check holds whatever locale
    // the test runs in.
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
    EXPECT_EQ(names, expected);
    EXPECT_EQ(names.first(), QStringLiteral("Без количества"));

    w.items.clearSort();
    // The rows are read again after the sort is cleared, which brings back the order of the
    // select's ORDER BY.
    w.items.refresh();
    w.items.first();
    EXPECT_EQ(w.items.fieldByName("ItemID").toInt(), 1) << "the select's own order again";
}

TEST_F(DataSetTest, ValuesAreKeptWithinTheirColumnsBeforeAnythingIsWritten)
{
    {
        auto db = tmp.connect();
        // The columns are narrow on purpose of their types: NUMERIC(9,2) is a 32-bit count of
        // hundredths, so its largest value is 21474836.47, and SMALLINT ends at 32767.
        tmp.exec(*db, R"(CREATE TABLE "Narrow" ("ID" INTEGER NOT NULL PRIMARY KEY, "Price" NUMERIC(9,2),
                         "Qty" NUMERIC(15,3), "Cnt" SMALLINT, "Note" VARCHAR(20)))");
        tmp.exec(*db, R"(INSERT INTO "Narrow" VALUES (1, 1, 1, 1, 'x'))");
    }
    Workplace w(tmp);
    DataSet ds(&w.read, &w.write);
    ds.setSelectSql(R"(SELECT "ID", "Price", "Qty", "Cnt", "Note" FROM "Narrow")");
    ds.setUpdateSql(R"(UPDATE "Narrow" SET "Price" = :"Price", "Qty" = :"Qty", "Cnt" = :"Cnt", "Note" = :"Note"
                       WHERE "ID" = :"OLD_ID")");
    ds.setPostCommits(true);
    ds.setEmptyAsNull(true);
    ds.open();
    struct Case { const char *field; QVariant typed; const char *stored; bool refused; };
    // Rounding to the column's decimals comes before the range check. Text is accepted with a
    // comma or a point, and 2.5 in a whole-number column becomes 3.
    const Case cases[] = {
        {"Price", QStringLiteral("2,345"), "2.35", false},      // halves away from zero
        {"Price", QStringLiteral("-2.345"), "-2.35", false},
        {"Qty", QStringLiteral("0,0005"), "0.001", false},
        {"Price", QStringLiteral("21474836.47"), "21474836.47", false},
        {"Price", QStringLiteral("21474836.48"), nullptr, true},  // beyond a 32-bit column
        {"Cnt", 32767, "32767", false},
        {"Cnt", 32768, nullptr, true},
        {"Cnt", QStringLiteral("2.5"), "3", false},
        {"Qty", 1e300, nullptr, true},
    };
    for (const Case &c : cases) {
        ds.edit();
        try {
            ds.setFieldValue(c.field, c.typed);
            EXPECT_FALSE(c.refused) << c.field << " " << c.typed.toString().toStdString();
            // Read back before any post, so the value was already rounded when it was set. A
            // refused case has no stored text and does not reach this line, because setting the
            // field throws.
            EXPECT_EQ(CurrencyFromVariant(ds.fieldByName(c.field)), lovir::Currency::fromString(c.stored))
                << c.field << " " << c.typed.toString().toStdString();
        } catch (const DbError &e) {
            EXPECT_TRUE(c.refused) << e.text().toStdString();
            EXPECT_EQ(e.kind(), DbError::Kind::Check);
            EXPECT_TRUE(e.text().contains(QString::fromLatin1(c.field)));
        }
        // Nothing in this loop is written; each case starts again from the stored row.
        ds.cancel();
    }
    // What an operator pastes into a text: quotes, Cyrillic, control characters, all stored as
    // typed; longer than the column (in characters, not bytes) is refused by name before the
    // server sees it.
    struct Text { QString typed; bool refused; };
    // The limit counts characters: 20 Cyrillic letters pass although they take 40 bytes, and a
    // 21st is refused. Tab, carriage return and line feed are allowed, other control characters
    // are not.
    const Text texts[] = {
        {QStringLiteral("O'Neil \"Ёлка\" ;--"), false},
        {QString(20, QChar(0x0416)), false},                     // 20 Cyrillic: 40 bytes in UTF-8
        {QString(21, QChar(0x0416)), true},
        {QStringLiteral("a\tb\r\nc"), false},
        {QStringLiteral("a\tb\r\nc\x01\x1b"), true},                // no file or packet could carry it back
        {QString(10, QChar(0x20AC)) + QString(10, QChar(0x0451)), false},   // € and ё: 2 and 3 bytes each
        {QString(10 * 1024, QLatin1Char('x')), true},           // a 10 KB paste
    };
    for (const Text &t : texts) {
        ds.edit();
        try {
            ds.setFieldValue("Note", t.typed);
            EXPECT_FALSE(t.refused) << t.typed.size();
            ds.post();
            // Reads through a connection of its own, so the comparison is with what was committed
            // and not with the row held in memory.
            Workplace outside(tmp);
            DataSet check(&outside.read, &outside.write);
            check.setSelectSql(R"(SELECT "Note" FROM "Narrow" WHERE "ID" = 1)");
            check.open();
            EXPECT_EQ(check.fieldByName("Note").toString(), t.typed);
        } catch (const DbError &e) {
            EXPECT_TRUE(t.refused) << e.text().toStdString();
            EXPECT_EQ(e.kind(), DbError::Kind::Check);
            // Gives a description of the offending character, or nothing when there is none; that
            // decides which of the two messages is expected.
            const QString control = lovir::ControlCharacterIn(t.typed);
            EXPECT_EQ(e.text(), control.isEmpty() ? QStringLiteral("Текст поля \"Note\" длиннее 20 символов (введено %1)").arg(t.typed.size())
                                                  : QStringLiteral("Текст поля \"Note\" содержит %1, который нельзя сохранить").arg(control));
            // A refused text leaves the data set editing. The accepted path has ended its edit by
            // posting, so the cancel belongs here.
            ds.cancel();
        }
    }
    ds.edit();
    ds.setFieldValue("Note", QString());
    ds.post();
    // The helper counts items, so the real question sits in the subquery: the count is 0 when a
    // NULL note exists and would be 25 otherwise.
    EXPECT_EQ(countFromOutside(R"("ItemID" > 0 AND NOT EXISTS (SELECT 1 FROM "Narrow" WHERE "Note" IS NULL))"), 0)
        << "an empty text is stored as NULL";

    // a read-only data set refuses every change and its grid offers none
    ds.setAllowedOperations(0);
    EXPECT_THROW(ds.edit(), DbError);
    EXPECT_THROW(ds.append(), DbError);
    EXPECT_THROW(ds.remove(), DbError);
    EXPECT_EQ(ds.state(), DataSet::State::Browse);
    DataSetModel model(&ds);
    model.setColumnEditable("Note", true);
    // The column is marked editable in the model, yet the data set's permission comes first.
    EXPECT_FALSE(model.flags(model.index(0, model.columnOf("Note"))) & Qt::ItemIsEditable);
    ds.setAllowedOperations(DataSet::OpEdit);
    // The same model answers differently right after the permission changes, so the flags are
    // worked out when asked for and not stored.
    EXPECT_TRUE(model.flags(model.index(0, model.columnOf("Note"))) & Qt::ItemIsEditable);
    EXPECT_THROW(ds.append(), DbError);
}

TEST_F(DataSetTest, DetailFollowsMaster)
{
    Workplace w(tmp);
    DataSet parts(&w.read, &w.write);
    // ItemID is not among the fields of this select and no parameter is set for it, so its value
    // comes from the master's current row.
    parts.setSelectSql(R"(SELECT "PartID", "Title" FROM "Part" WHERE "ItemID" = :"ItemID" ORDER BY "PartID")");
    parts.setInsertSql(R"(INSERT INTO "Part" ("PartID", "ItemID", "Title") VALUES (:PartID, :ItemID, :Title))");
    parts.setPostCommits(true);
    parts.setMaster(&w.items);
    // The detail is not opened by the test: opening the master opens it, and a move in the master
    // reads it again.
    w.items.open();
    ASSERT_TRUE(parts.isOpen());
    EXPECT_EQ(parts.recordCount(), 2);
    EXPECT_EQ(parts.fieldByName("Title").toString(), "a1");
    w.items.next();
    EXPECT_EQ(parts.recordCount(), 1);
    EXPECT_EQ(parts.fieldByName("Title").toString(), "b1");
    w.items.next();
    // Item 3 has no parts, so the detail stays open with no rows, which is the state the new row
    // below is added in.
    EXPECT_TRUE(parts.isEmpty());

    // the master key of a new detail row comes from the master's current row
    parts.append();
    parts.setFieldValue("PartID", 10);
    parts.setFieldValue("Title", "c1");
    parts.post();
    // Leaving item 3 and returning makes the detail read its rows again, so the part found was
    // stored with the master's key and is not just the row left in memory.
    w.items.first();
    w.items.moveTo(2);
    EXPECT_EQ(parts.recordCount(), 1);
    EXPECT_EQ(parts.fieldByName("PartID").toInt(), 10);

    // A value given to the detail under the name of a master's field is refused, not read in
    // place of the field or the field in place of it.
    parts.setParam("ItemID", 1);
    EXPECT_THROW(parts.open(), DbError);
    w.items.close();
    // Closing the master closes the detail too, since there is no current row left to take the key
    // from.
    EXPECT_FALSE(parts.isOpen());
}

TEST_F(DataSetTest, RowHeldByAnotherConnectionIsReported)
{
    // Two ways to take the lock: a select WITH LOCK and an update that sets the key to itself.
    // Both must give the same error and the same cleanup.
    for (const char *lockSql : {kLock, R"(UPDATE "Item" SET "ItemID" = "ItemID" WHERE "ItemID" = :OLD_ItemID)"}) {
        SCOPED_TRACE(lockSql);
        Workplace a(tmp), b(tmp);
        a.items.setLockSql(lockSql);
        b.items.setLockSql(lockSql);
        a.items.open();
        b.items.open();
        // The lock is taken when the edit begins and held by a's write transaction until its post
        // or cancel.
        a.items.edit();
        a.items.setFieldValue("Name", QStringLiteral("Занято"));
        try {
            b.items.edit();
            ADD_FAILURE() << "no conflict";
        } catch (const DbError &e) {
            EXPECT_EQ(e.kind(), DbError::Kind::LockConflict);
            EXPECT_EQ(e.text(), QStringLiteral("Запись заблокирована другим пользователем"));
        }
        EXPECT_EQ(b.items.state(), DataSet::State::Browse);
        // The refused edit must end the transaction it began for the lock, or it would stay open
        // with no edit to finish it.
        EXPECT_FALSE(b.write.inTransaction());
        b.items.next();                       // another row is free
        b.items.edit();
        b.items.cancel();
        EXPECT_FALSE(b.write.inTransaction()); // its lock was let go
        b.items.first();

        a.items.post();                       // commits and frees the row
        // b still shows the row as it was fetched; the refresh reads the name that a has committed
        // before b edits it.
        b.items.refresh();
        b.items.edit();
        EXPECT_EQ(b.items.fieldByName("Name").toString(), QStringLiteral("Занято"));
        b.items.cancel();
    }

    // without a lock statement the conflict surfaces at post and the edit is abandoned
    Workplace a(tmp), b(tmp);
    a.items.open();
    b.items.open();
    const QVariant before = b.items.fieldByName("Name");
    a.items.edit();
    a.items.setFieldValue("Name", "A");
    // Switched off before the post, so the changed row stays uncommitted and keeps b from writing
    // it.
    a.items.setPostCommits(false);
    a.items.post();                           // row 1 now changed in a's open transaction
    b.items.edit();
    b.items.setFieldValue("Name", "B");
    try {
        b.items.post();
        ADD_FAILURE() << "no conflict";
    } catch (const DbError &e) {
        EXPECT_EQ(e.kind(), DbError::Kind::LockConflict);
        EXPECT_EQ(e.text(), QStringLiteral("Запись заблокирована другим пользователем"));
    }
    // Unlike a refusal by a rule of the table, a conflict ends the edit: the state is Browse and
    // the row shows its former values again.
    EXPECT_EQ(b.items.state(), DataSet::State::Browse);
    EXPECT_EQ(b.items.fieldByName("Name"), before);
}

TEST_F(DataSetTest, ModelShowsRowsInPagesAndPostsEdits)
{
    Workplace w(tmp);
    w.items.setPageSize(10);
    DataSetModel model(&w.items);
    // Chooses the fields shown and their order, so Name is column 0 here although it is the second
    // field of the select. It is called before open, when the fields are not yet known.
    model.setColumns({"Name", "Qty"});
    model.setColumnTitle("Name", QStringLiteral("Наименование"));
    model.setColumnEditable("Name", true);
    QList<int> current;
    QObject::connect(&model, &DataSetModel::currentRowChanged, [&](int r) { current << r; });
    w.items.open();
    EXPECT_EQ(model.rowCount(), 10);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Qty");
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("Товар 2"));
    EXPECT_TRUE(model.canFetchMore({}));
    // A view asks for more rows this way as it scrolls; one call adds one page, 10 rows to 20.
    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 20);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);

    // One call moves the current row, edits, posts and commits. The row number is counted from
    // zero, so row 4 is item 5.
    EXPECT_TRUE(model.setData(model.index(4, 0), QStringLiteral("Пятый")));
    EXPECT_EQ(w.items.currentRow(), 4);
    EXPECT_EQ(w.items.state(), DataSet::State::Browse);
    EXPECT_EQ(countFromOutside(R"("Name" = 'Пятый')"), 1);
    EXPECT_FALSE(model.setData(model.index(4, 1), 1.0));    // not editable

    QString reported;
    // setData can answer only true or false to its view, so the text of the error goes to this
    // handler.
    model.errorHandler = [&](const DbError &e) { reported = e.text(); };
    EXPECT_FALSE(model.setData(model.index(5, 0), QVariant()));   // NOT NULL
    EXPECT_FALSE(reported.isEmpty());
    // After a refused cell the edit is cancelled, not kept open as a direct post would keep it,
    // and the cell shows the stored name again.
    EXPECT_EQ(w.items.state(), DataSet::State::Browse);
    EXPECT_EQ(model.data(model.index(5, 0)).toString(), QStringLiteral("Товар 6"));

    // from here every change of the rows is checked for consistent model signals
    w.items.fetchAll();
    // Fatal mode stops the run at the first inconsistent signal, so the appends, removals and
    // resets below are checked without further lines.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setCurrentRow(7);
    EXPECT_EQ(w.items.currentRow(), 7);
    EXPECT_EQ(current.last(), 7);
    w.items.append();
    EXPECT_EQ(model.rowCount(), 26);
    w.items.cancel();
    EXPECT_EQ(model.rowCount(), 25);
    // The cancelled append returned to row 7, which is item 8 and has no parts that would forbid
    // the delete.
    w.items.remove();
    EXPECT_EQ(model.rowCount(), 24);
    // With a page size of 0 the refresh brings in the rows at once: 24 are there with no further
    // fetch, and row 7 is still current.
    w.items.setPageSize(0);
    w.items.refresh();
    EXPECT_EQ(model.rowCount(), 24);
    EXPECT_EQ(w.items.currentRow(), 7);
    w.items.close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(DataSetTest, ModelTicksCheckBoxColumns)
{
    auto db = tmp.connect();
    tmp.exec(*db, R"(CREATE TABLE "Flag" ("FlagID" INTEGER NOT NULL PRIMARY KEY, "On" SMALLINT))");
    // The values are 1, 0, NULL and 2, so the checks tell ticked apart from merely not zero and
    // cover an empty field.
    tmp.exec(*db, R"(EXECUTE BLOCK AS BEGIN
                       INSERT INTO "Flag" VALUES (1, 1); INSERT INTO "Flag" VALUES (2, 0);
                       INSERT INTO "Flag" VALUES (3, NULL); INSERT INTO "Flag" VALUES (4, 2); END)");
    Workplace w(tmp);
    DataSet flags(&w.read, &w.write);
    flags.setSelectSql(R"(SELECT "FlagID", "On" FROM "Flag" ORDER BY "FlagID")");
    flags.setUpdateSql(R"(UPDATE "Flag" SET "On" = :"On" WHERE "FlagID" = :"OLD_FlagID")");
    flags.setPostCommits(true);
    DataSetModel model(&flags);
    model.setColumns({"On"});
    model.setColumnCheckBox("On");
    flags.open();
    auto state = [&](int row) { return model.data(model.index(row, 0), Qt::CheckStateRole); };
    // Ticked only by 1; no text beside the box.
    EXPECT_EQ(state(0), Qt::Checked);
    for (int row : {1, 2, 3})
        EXPECT_EQ(state(row), Qt::Unchecked) << row;
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());

    // Read-only until made editable; then ticked, never typed into.
    EXPECT_FALSE(model.flags(model.index(2, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.setData(model.index(2, 0), Qt::Checked, Qt::CheckStateRole));
    model.setColumnEditable("On", true);
    EXPECT_TRUE(model.flags(model.index(2, 0)) & Qt::ItemIsUserCheckable);
    // The box can be ticked but the cell opens no editor, so a number cannot be typed; setting it
    // through EditRole is refused as well.
    EXPECT_FALSE(model.flags(model.index(2, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(2, 0), 1, Qt::EditRole));
    // Reads in a transaction of its own, so it finds what the tick has already committed and not
    // the pending value.
    auto stored = [&](int id) {
        Transaction t(w.db.get(), kSetRead);
        return Query::scalar(&t, R"(SELECT "On" FROM "Flag" WHERE "FlagID" = :id)", {{"id", id}});
    };
    // The row held NULL, so ticking has to store 1 in a field that had no value; like an edited
    // cell, it is posted at once.
    EXPECT_TRUE(model.setData(model.index(2, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(stored(3).toInt(), 1);
    EXPECT_EQ(state(2), Qt::Checked);
    EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(stored(1).toInt(), 0);
    EXPECT_EQ(flags.state(), DataSet::State::Browse);
}

TEST_F(DataSetTest, StoredProcedures)
{
    auto db = tmp.connect();
    // This procedure returns one set of values and is run by execute. The one below suspends for
    // each row, so it is opened and read with next.
    tmp.exec(*db, R"(CREATE PROCEDURE "sp_Sum" ("A" INTEGER, "B" NUMERIC(15,2)) RETURNS ("Total" NUMERIC(15,2), "Note" VARCHAR(20))
                     AS BEGIN "Total" = :"A" + :"B"; "Note" = 'Итого'; END)");
    tmp.exec(*db, R"(CREATE PROCEDURE "sp_Items" ("MaxID" INTEGER) RETURNS ("ItemID" INTEGER, "Name" VARCHAR(50))
                     AS BEGIN FOR SELECT "ItemID", "Name" FROM "Item" WHERE "ItemID" <= :"MaxID" ORDER BY 1
                     INTO :"ItemID", :"Name" DO SUSPEND; END)");
    Transaction t(db.get(), kSetWrite);
    StoredProc sum(&t, "sp_Sum");
    EXPECT_EQ(sum.inputNames(), (QStringList{"A", "B"}));
    EXPECT_EQ(sum.outputNames(), (QStringList{"Total", "Note"}));
    sum.setParam("A", 2);
    // Parameter names are matched without regard to case, so b reaches the input B.
    sum.setParam("b", 0.5);
    sum.execute();
    EXPECT_DOUBLE_EQ(sum.value("Total").toDouble(), 2.5);
    EXPECT_EQ(sum.value("Note").toString(), QStringLiteral("Итого"));
    // Forgets A as well as B. With B given again, the sum is NULL + 1, which is NULL in SQL and
    // not 1.
    sum.clearParams();
    sum.setParam("B", 1);
    sum.execute();
    EXPECT_TRUE(sum.isNull("Total"));     // an input not given is NULL
    // The inputs are known by name, so a wrong one is refused when it is set and not when the
    // procedure runs.
    EXPECT_THROW(sum.setParam("C", 1), DbError);

    StoredProc items(&t, "sp_Items");
    items.setParam("MaxID", 3);
    items.open();
    QStringList names;
    while (items.next())
        names << items.value("Name").toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Товар 1"), QStringLiteral("Товар 2"), QStringLiteral("Товар 3")}));
    // Naming a procedure that does not exist is no error yet; the failure comes when it is
    // executed.
    StoredProc none(&t, "sp_None");
    EXPECT_THROW(none.execute(), DbError);
}
