// The settlement and stock rows a line change leaves are exactly the rows a full repost of
// the document builds, after every kind of line change, inside one editing transaction.
#include "DbFixture.h"

#include <QStringList>

using namespace lovir::test;

namespace {

// Applies one change at a time to bills and opening settlement documents and compares the register
// rows in rgDebts and rgItemRests, read as text, before and after a full repost. SetUp seeds a
// partner and an item and then starts one transaction; the helpers read and write through it, so a
// step sees the uncommitted work of the steps before it. Each test runs an ordered table of steps
// whose later entries depend on lines created, moved or deleted earlier. Figures written out at
// the end guard against a posting and a repost that are wrong in the same way.
class SettlementRows : public DbFixture {
protected:
    // The partner and item go in before the editing transaction starts, so the rollback at the end
    // of a test concerns the documents alone. The unit is read back, not inserted: the row in
    // dcItemUnits is expected to exist as soon as item 1 does.
    void SetUp() override
    {
        DbFixture::SetUp();
        exec(R"(INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "PriceID") VALUES (3, 'Покупатель', 'Покупатель', 1))");
        exec(R"(INSERT INTO "dcItems" ("ItemID", "Name", "UnitID", "NdsID", "FRDepartment") VALUES (1, 'Масло', 1, 1, 16))");
        unit = scalar(R"(SELECT "ItemUnitID" FROM "dcItemUnits" WHERE "ItemID" = 1)").toInt();
        tr = std::make_unique<Transaction>(&db, WriteParams());
        tr->start();
    }
    // The transaction points at the fixture's database, so it has to go before the base class
    // tears that down.
    void TearDown() override
    {
        tr.reset();
        DbFixture::TearDown();
    }

    void sql(const QString& text, const QVariantMap& params = {}) { run(tr.get(), text, params); }

    // Every register row of one document as text, in a fixed order (keys left out).
    QString rows(int type, int doc)
    {
        QStringList out;
        // Debt rows carry no line number, so they are sorted by partner and amount; two rows equal
        // in both still give two lines of text, and a lost duplicate shows up as a difference.
        Query d(tr.get(), R"(SELECT "PartnerID", "Date", "Amount" FROM "rgDebts" WHERE "DocTypeID" = :t AND "DocID" = :d
                             ORDER BY "PartnerID", "Amount")");
        d.setParam("t", type);
        d.setParam("d", doc);
        d.execute();
        while (d.next())
            out << QStringLiteral("debt %1 %2 %3").arg(d.value(0).toInt()).arg(d.value(1).toDateTime().toString(Qt::ISODateWithMs),
                                                        d.currency(2).toPlainString(2));
        // Stock rows keep their LineID in the text, so a quantity posted against the wrong line
        // fails even when the document's sum is right.
        Query s(tr.get(), R"(SELECT "LineID", "StorageID", "ItemID", "Quantity", "Date" FROM "rgItemRests"
                             WHERE "DocTypeID" = :t AND "DocID" = :d ORDER BY "LineID", "StorageID", "Quantity")");
        s.setParam("t", type);
        s.setParam("d", doc);
        s.execute();
        while (s.next())
            out << QStringLiteral("stock %1 %2 %3 %4 %5").arg(s.value(0).toInt()).arg(s.value(1).toInt()).arg(s.value(2).toInt())
                       .arg(s.currency(3).toPlainString(3), s.value(4).toDateTime().toString(Qt::ISODateWithMs));
        return out.join('\n');
    }
    // The rows as they stand must equal the rows a repost of the whole document builds.
    void expectReposted(int type, int doc, const char* step)
    {
        // Must be read before the repost, which replaces what is being checked. The repost's
        // result also stays in the transaction, so the next step starts from reposted rows and one
        // failure does not drag through the later steps.
        const QString kept = rows(type, doc);
        sql(R"(EXECUTE PROCEDURE "trRepostDoc" (:t, :d))", {{"t", type}, {"d", doc}});
        EXPECT_EQ(kept, rows(type, doc)) << step;
    }
    // Gives partner and signed amount without the date, lowest amount first within a partner, as
    // in "2:-50.00 2:0.01"; a document with no debt rows gives an empty string.
    QString debtsOf(int type, int doc)
    {
        QStringList out;
        Query d(tr.get(), R"(SELECT "PartnerID", "Amount" FROM "rgDebts" WHERE "DocTypeID" = :t AND "DocID" = :d ORDER BY "PartnerID", "Amount")");
        d.setParam("t", type);
        d.setParam("d", doc);
        d.execute();
        while (d.next()) out << QStringLiteral("%1:%2").arg(d.value(0).toInt()).arg(d.currency(1).toPlainString(2));
        return out.join(' ');
    }

    int unit = 0;
    std::unique_ptr<Transaction> tr;
};

// The type is the DocTypeID in the registers; the two stems build the table and key names, so
// "InBill" becomes trInBillH with InBillHID and trInBillD with InBillDID.
struct BillKind {
    int type;
    const char* h;
    const char* d;
};

TEST_F(SettlementRows, BillLineChangesLeaveWhatARepostBuilds)
{
    for (const BillKind k : {BillKind{1, "InBill", "InBill"}, BillKind{2, "OutBill", "OutBill"}}) {
        SCOPED_TRACE(k.h);
        const QString H = QStringLiteral("tr%1H").arg(k.h), D = QStringLiteral("tr%1D").arg(k.d);
        const QString hid = QStringLiteral("%1HID").arg(k.h), did = QStringLiteral("%1DID").arg(k.d);
        auto header = [&](int id, int partner, int isReturn) {
            sql(QStringLiteral(R"(INSERT INTO "%1" ("%2", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "IsReturn", "WithinNDS")
                                 VALUES (:id, 0, '2026-03-01 10:00:00', 1, :p, 1, :r, 0))").arg(H, hid),
                {{"id", id}, {"p", partner}, {"r", isReturn}});
        };
        // Quantity and total are variants so that a step can pass NULL as well as 0; the two are
        // separate cases for the posting.
        auto line = [&](int id, int doc, const QVariant& qty, const QVariant& total) {
            sql(QStringLiteral(R"(INSERT INTO "%1" ("%2", "%3", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "NpID", "NpAmount", "Total")
                                 VALUES (:id, :doc, 1, :q, :u, 0, 0, 0, 0, 0, 0, :t))").arg(D, did, hid),
                {{"id", id}, {"doc", doc}, {"q", qty}, {"u", unit}, {"t", total}});
        };
        // The assignment is pasted into the statement as SQL text, while values may come as
        // parameters; the name "id" is taken by the line key.
        auto setLine = [&](int id, const QString& assignment, const QVariantMap& params = {}) {
            QVariantMap p = params;
            p["id"] = id;
            sql(QStringLiteral(R"(UPDATE "%1" SET %2 WHERE "%3" = :id)").arg(D, assignment, did), p);
        };
        // Keys stay apart between the two kinds, which share one transaction: type 1 gives bills
        // 11, 12 and 13, type 2 gives 21, 22 and 23. Line keys follow from them, such as 1101 or
        // 1209.
        const int a = 10 * k.type + 1, b = a + 1, c = a + 2;
        header(a, 2, 0);
        header(b, 3, 0);
        header(c, 0, 0); // no partner: never a settlement row

        const QVariant null;
        const struct Step {
            const char* name;
            std::function<void()> run;
        } steps[] = {
            {"a fresh line", [&] { line(100 * a + 1, a, 0, 0); }},
            {"lines with totals", [&] { line(100 * a + 2, a, 2, QString("24.00")); line(100 * a + 3, a, 1, QString("0.01")); }},
            {"a line without a total", [&] { line(100 * a + 4, a, 5, null); }},
            {"the fresh line gets its goods and total", [&] { setLine(100 * a + 1, R"("Quantity" = 3, "Total" = 36.5)"); }},
            {"a quantity only", [&] { setLine(100 * a + 2, R"("Quantity" = 4)"); }},
            {"a total goes to NULL", [&] { setLine(100 * a + 3, R"("Total" = NULL)"); }},
            {"a line moves to the other bill", [&] { setLine(100 * a + 2, QStringLiteral(R"("%1" = :o)").arg(hid), {{"o", b}}); }},
            {"a line of the bill without partner", [&] { line(100 * c + 1, c, 1, QString("7.00")); }},
            {"the totals cancel out", [&] { setLine(100 * a + 1, R"("Total" = 0)"); }},
            {"a line is deleted", [&] { sql(QStringLiteral(R"(DELETE FROM "%1" WHERE "%2" = :id)").arg(D, did), {{"id", 100 * a + 4}}); }},
            {"the header turns into a return", [&] { sql(QStringLiteral(R"(UPDATE "%1" SET "IsReturn" = 1 WHERE "%2" = :id)").arg(H, hid), {{"id", b}}); }},
            {"a return's line changes", [&] { setLine(100 * a + 2, R"("Total" = 100.10)"); }},
            {"the partner changes", [&] { sql(QStringLiteral(R"(UPDATE "%1" SET "PartnerID" = 2, "DateDoc" = '2026-03-02 11:00:00' WHERE "%2" = :id)").arg(H, hid), {{"id", b}}); }},
            {"a line after the partner change", [&] { line(100 * b + 9, b, 1, QString("0.99")); }},
            {"the last line of a bill goes", [&] {
                 sql(QStringLiteral(R"(DELETE FROM "%1" WHERE "%2" = :d)").arg(D, hid), {{"d", a}});
             }},
        };
        for (const Step& s : steps) {
            s.run();
            // A moved line touches two bills, so all three are checked after each step, not just
            // the one the step names.
            for (int doc : {a, b, c}) expectReposted(k.type, doc, s.name);
        }
        // The figures themselves, so that a repost that builds nothing cannot pass.
        const QString sign = k.type == 1 ? QString() : QStringLiteral("-");
        // The bill's lines add up to one row for its partner: 100.10 + 0.99 = 101.09, under
        // partner 2 because the header was changed from 3. A return counts positive for type 1 and
        // negative for type 2.
        EXPECT_EQ(debtsOf(k.type, b), "2:" + sign + "101.09") << "a return of 100.10 and 0.99";
        EXPECT_EQ(debtsOf(k.type, c), QString()) << "partner 0";
        EXPECT_EQ(debtsOf(k.type, a), QString()) << "no lines left";

        // Deleting the header takes every row along.
        sql(QStringLiteral(R"(DELETE FROM "%1" WHERE "%2" = :id)").arg(H, hid), {{"id", b}});
        EXPECT_EQ(rows(k.type, b), QString());
    }
    // Abandoning the editing leaves nothing behind.
    tr->rollback();
    // These counts cover the whole tables, so they hold only while the fixture itself posts
    // nothing to the registers.
    EXPECT_EQ(number(R"(SELECT COUNT(*) FROM "rgDebts")"), 0.0);
    EXPECT_EQ(number(R"(SELECT COUNT(*) FROM "rgItemRests")"), 0.0);
}

// Unlike a bill, this document names a partner on each line and keeps a debt row per line, so
// equal lines and opposite directions of one partner must not merge.
TEST_F(SettlementRows, OpeningSettlementLinesLeaveWhatARepostBuilds)
{
    sql(R"(INSERT INTO "cmDebtRestH" ("DebtRestHID", "NDoc", "DateDoc") VALUES (1, 1, '2026-01-01 09:00:00'))");
    sql(R"(INSERT INTO "cmDebtRestH" ("DebtRestHID", "NDoc", "DateDoc") VALUES (2, 1, '2026-01-02 09:00:00'))");
    // The amount is passed as text, which keeps 75.25 or 0.01 exact on the way to the database.
    auto line = [&](int id, int doc, int partner, int credit, const QString& amount) {
        sql(R"(INSERT INTO "cmDebtRestD" ("DebtRestDID", "DebtRestHID", "PartnerID", "IsCredit", "Amount") VALUES (:id, :h, :p, :c, :a))",
            {{"id", id}, {"h", doc}, {"p", partner}, {"c", credit}, {"a", amount}});
    };
    auto set = [&](int id, const QString& assignment) {
        sql(QStringLiteral(R"(UPDATE "cmDebtRestD" SET %1 WHERE "DebtRestDID" = :id)").arg(assignment), {{"id", id}});
    };
    const struct Step {
        const char* name;
        std::function<void()> run;
    } steps[] = {
        {"a fresh line", [&] { line(1, 1, 0, 0, "0"); }},
        {"two equal lines of one partner", [&] { line(2, 1, 2, 0, "50.00"); line(3, 1, 2, 0, "50.00"); }},
        {"both directions", [&] { line(4, 1, 3, 1, "75.25"); }},
        {"the fresh line gets a partner and an amount", [&] { set(1, R"("PartnerID" = 3, "Amount" = 10)"); }},
        {"one of the equal lines changes direction", [&] { set(3, R"("IsCredit" = 1)"); }},
        {"a comment-free update of nothing", [&] { set(2, R"("Amount" = 50)"); }},
        {"an amount goes to 0", [&] { set(4, R"("Amount" = 0)"); }},
        {"a partner goes to 0", [&] { set(1, R"("PartnerID" = 0)"); }},
        {"a line moves to the other document", [&] { set(2, R"("DebtRestHID" = 2)"); }},
        {"a line is deleted", [&] { sql(R"(DELETE FROM "cmDebtRestD" WHERE "DebtRestDID" = 3)"); }},
        {"the header's date changes", [&] { sql(R"(UPDATE "cmDebtRestH" SET "DateDoc" = '2026-01-05 09:00:00' WHERE "DebtRestHID" = 2)"); }},
        {"a line after the date change", [&] { line(5, 2, 2, 1, "0.01"); }},
    };
    for (const Step& s : steps) {
        s.run();
        for (int doc : {1, 2}) expectReposted(8, doc, s.name);
    }
    EXPECT_EQ(debtsOf(8, 1), QString());
    EXPECT_EQ(debtsOf(8, 2), QStringLiteral("2:-50.00 2:0.01")) << "\"Наш долг\" negative, \"Нам должны\" positive";
    sql(R"(DELETE FROM "cmDebtRestH" WHERE "DebtRestHID" = 2)");
    EXPECT_EQ(rows(8, 2), QString());
}

} // namespace
