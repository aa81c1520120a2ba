// The trade document lists and editor driven by keys in their own loops: what F4, F3 and F8 act
// on is the document the grid highlights, and a line typed into, deleted or given a unit is the
// highlighted line.
#include "tests/cursor/CursorFixture.h"

#include "backoffice/Docs/ActUnits.h"
#include "backoffice/Docs/DebtRestListUnit.h"
#include "backoffice/Docs/InBillUnit.h"
#include "backoffice/Docs/ItemRestListUnit.h"
#include "backoffice/Docs/MoveItemUnit.h"
#include "backoffice/Docs/OutBillUnit.h"
#include "backoffice/Docs/TradeDocDM.h"
#include "backoffice/Docs/TradeDocEditFrm.h"
#include "backoffice/Docs/TradeDocListFrm.h"
#include "core/PluginSDKUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/ui/DbGrid.h"

#include <QComboBox>
#include <QLineEdit>

using namespace lovir::test;

namespace {

// Drives the trade document lists and their editor by key presses inside their own modal loops,
// then checks the result by reading the tables. The fixture seeds goods, units and a partner, and
// documents are written by SQL, so each test knows the rows it starts from. A test opens a list
// through its plug-in, queues steps in the order the windows will appear, and only then enters the
// list's loop. The steps capture the test's locals by reference, so those must outlive the run.
// Register rows taken before and after show whether the right document was touched.
class TradeDocKeys : public CursorTest {
protected:
    void SetUp() override
    {
        CursorTest::SetUp();
        Exec(R"(INSERT INTO "dcUnits" ("UnitID", "Name", "FullName") VALUES (901, 'уп', 'упаковка'))");
        Exec(R"(INSERT INTO "dcUnits" ("UnitID", "Name", "FullName") VALUES (902, 'кг', 'килограмм'))");
        Exec(R"(INSERT INTO "dcUnits" ("UnitID", "Name", "FullName") VALUES (903, 'л', 'литр'))");
        Exec(R"(INSERT INTO "dcItems" ("ItemID", "Name", "FullName", "ItemsGrpID", "NdsID", "NpID", "UnitID", "FRDepartment")
                VALUES (901, 'Масло', 'Масло моторное', 0, 0, 0, 1, 1))");
        Exec(R"(INSERT INTO "dcItems" ("ItemID", "Name", "FullName", "ItemsGrpID", "NdsID", "NpID", "UnitID", "FRDepartment")
                VALUES (902, 'Вода', 'Вода питьевая', 0, 0, 0, 903, 1))");
        // Goods 901 get a second unit of factor 10 and goods 902 a second one, kilograms, beside
        // their own litres. The row of a goods' own unit is not inserted here, yet BaseUnit reads
        // it: the database adds it with the goods.
        Exec(R"(INSERT INTO "dcItemUnits" ("ItemID", "UnitID", "Factor") VALUES (901, 901, 10))");
        Exec(R"(INSERT INTO "dcItemUnits" ("ItemID", "UnitID", "Factor") VALUES (902, 902, 1))");
        Exec(R"(INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "PriceID") VALUES (901, 'Альфа', 'ООО Альфа', 1))");
    }

    // Document lines refer to a row of dcItemUnits, not to a unit. The join picks the row whose
    // unit is the goods' own one, so the quantities written need no conversion factor.
    int BaseUnit(int item)
    {
        return Scalar(R"(SELECT "ItemUnitID" FROM "dcItemUnits" u JOIN "dcItems" i ON i."ItemID" = u."ItemID" AND i."UnitID" = u."UnitID"
                         WHERE u."ItemID" = :i)", {{"i", item}}).toInt();
    }

    // A saved document of the kind with one line per quantity (goods 901, 902, 901 ... in turn);
    // its register rows are made by the database as for any saved document.
    int AddDocument(const TTradeDocKind& k, const QString& rem, const QList<int>& quantities)
    {
        // The column list and the value list grow side by side; a column added to one needs its
        // value at the same place in the other.
        QString cols = QStringLiteral(R"("Rem")"), vals = QStringLiteral(":rem");
        const QString h = k.HeaderTable;
        // The header table decides which columns are filled: partner, storage and price for bills
        // and goods rests, two storages for a move, the remark alone for debt rests, and a single
        // storage for the others.
        if (h == QLatin1String("trInBillH") || h == QLatin1String("trOutBillH") || h == QLatin1String("trItemRestH")) {
            cols += QStringLiteral(R"(, "PartnerID", "StorageID", "PriceID")");
            vals += QStringLiteral(", 901, 1, 1");
        } else if (h == QLatin1String("trMoveItemH")) {
            cols += QStringLiteral(R"(, "SrcStorageID", "DstStorageID")");
            vals += QStringLiteral(", 1, 0");
        } else if (h != QLatin1String("cmDebtRestH")) {
            cols += QStringLiteral(R"(, "StorageID")");
            vals += QStringLiteral(", 1");
        }
        // The database assigns the key and RETURNING hands it back, which ties the lines below to
        // this header.
        const int id = Scalar(QStringLiteral(R"(INSERT INTO "%1" (%2) VALUES (%3) RETURNING "%4")").arg(h, cols, vals, k.HeaderKey),
                              {{"rem", rem}}).toInt();
        for (int i = 0; i < quantities.size(); ++i) {
            const int q = quantities[i];
            const int item = i % 2 == 0 ? 901 : 902;
            // The lines come in three shapes. Debt rests take a partner and an amount, so quantity
            // 3 becomes 300. Kinds with a Total field take price 10, so quantity 3 gives an amount
            // and a total of 30. The rest store the quantity and its unit only.
            if (h == QLatin1String("cmDebtRestH"))
                Exec(QStringLiteral(R"(INSERT INTO "cmDebtRestD" ("DebtRestHID", "PartnerID", "Amount") VALUES (:h, 901, :q))"),
                     {{"h", id}, {"q", q * 100}});
            else if (k.LineFields.contains(QStringLiteral("Total")))
                Exec(QStringLiteral(R"(INSERT INTO "%1" ("%2", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "Total")
                                       VALUES (:h, :i, :q, :u, 10, :a, :a))").arg(k.LinesTable, k.HeaderKey),
                     {{"h", id}, {"i", item}, {"q", q}, {"u", BaseUnit(item)}, {"a", q * 10}});
            else
                Exec(QStringLiteral(R"(INSERT INTO "%1" ("%2", "ItemID", "Quantity", "ItemUnitID") VALUES (:h, :i, :q, :u))")
                         .arg(k.LinesTable, k.HeaderKey),
                     {{"h", id}, {"i", item}, {"q", q}, {"u", BaseUnit(item)}});
        }
        return id;
    }

    // The stock and settlement rows of a kind's documents, each tagged with its document.
    QStringList Registers(int docType)
    {
        QStringList out;
        // A row reads like "12 S 1 901 3": document, mark, storage, goods, quantity; settlement
        // rows have the mark D. The inner ORDER BY gives LIST a steady order, so two snapshots can
        // be compared as plain lists.
        const QString rests = Scalar(R"(SELECT LIST("DocID" || ' S ' || "StorageID" || ' ' || "ItemID" || ' ' || "Quantity", '|')
                                        FROM (SELECT * FROM "rgItemRests" WHERE "DocTypeID" = :t ORDER BY "DocID", "LineID", "StorageID"))",
                                     {{"t", docType}}).toString();
        const QString debts = Scalar(R"(SELECT LIST("DocID" || ' D ' || "PartnerID" || ' ' || "Amount", '|')
                                        FROM (SELECT * FROM "rgDebts" WHERE "DocTypeID" = :t ORDER BY "DocID", "PartnerID"))",
                                     {{"t", docType}}).toString();
        // Splitting an empty string would yield one empty element, so a register without rows is
        // skipped.
        for (const QString& s : {rests, debts})
            if (!s.isEmpty()) out << s.split(QLatin1Char('|'));
        return out;
    }
    static QStringList Without(QStringList rows, int doc)
    {
        // The space after the number matters: without it, leaving out document 1 would drop the
        // rows of document 12 too.
        rows.removeIf([doc](const QString& r) { return r.startsWith(QString::number(doc) + QLatin1Char(' ')); });
        return rows;
    }

    // Gives the row's index in the data set, or -1 when no row has that key. The tests use -1 as
    // proof that a document is gone.
    static int RowOf(DataSet* ds, const QString& key, int id)
    {
        const int f = ds->fieldIndex(key);
        for (int r = 0; r < ds->recordCount(); ++r)
            if (ds->value(r, f).toInt() == id) return r;
        return -1;
    }
};

// A kind added here must also suit AddDocument, which chooses the header and line columns by table
// name and line fields.
const TTradeDocKind* const Kinds[] = {&InBillKind(), &OutBillKind(), &MoveItemKind(), &ItemRestKind(),
                                      &DebtRestKind(), &InActKind(), &OutActKind()};

// The document acted on is the middle one of three, so a command that slips to a neighbouring row
// in either direction hits a document that must survive.
TEST_F(TradeDocKeys, EachListActsOnTheHighlightedDocument)
{
    for (const TTradeDocKind* k : Kinds) {
        SCOPED_TRACE(k->ListCaption.toStdString());
        const int a = AddDocument(*k, QStringLiteral("первый"), {1, 2});
        const int b = AddDocument(*k, QStringLiteral("второй"), {3, 4});
        const int c = AddDocument(*k, QStringLiteral("третий"), {5, 6});
        const QStringList before = Registers(k->DocTypeID);
        // Without this check the register comparison at the end could pass with nothing to
        // compare.
        ASSERT_FALSE(Without(Without(before, a), c).isEmpty());   // B holds register rows of its own
        const QString numberB = Scalar(QStringLiteral(R"(SELECT "NDoc" FROM "%1" WHERE "%2" = :id)").arg(k->HeaderTable, k->HeaderKey),
                                       {{"id", b}}).toString();

        auto form = PluginInterface<IForm>(PluginManager->PluginByID(k->PluginGUID, true), IID_IForm);
        ASSERT_TRUE(form);
        QWidget* w = form->Form();
        auto* list = qobject_cast<TTradeDocListForm*>(w);
        ASSERT_NE(list, nullptr);
        DataSet* h = list->DM()->HDataSet;
        lovir::DbGrid* grid = list->ListGrid();
        QStringList opened;
        bool deleted = false;
        Drive s(Drive::Boxes::Real);
        s.on<TTradeDocListForm>("the list", [&](TTradeDocListForm*) {
             grid->setFocus();
             const int target = RowOf(h, k->HeaderKey, b);
             // An ASSERT inside a step leaves only that step's lambda; the steps queued after it
             // are still waited for.
             ASSERT_GE(target, 0);
             // If the list opened on this document, F4 would find it even when the arrow keys
             // moved nothing but the highlight.
             EXPECT_NE(h->currentRow(), target);   // the document is not the current one when the list opens
             ArrowTo(grid, target);
             EXPECT_EQ(HighlightedRow(grid), target);
             // The key goes last in its step because it opens the editor, whose loop runs inside
             // this call; the next step is taken from there.
             Key(Qt::Key_F4);
         })
            .on<TTradeDocEditForm>("F4's editor", [&](TTradeDocEditForm* ed) {
                opened << ed->findChild<QLineEdit*>(QStringLiteral("NDocEdit"))->text();
                Key(Qt::Key_Escape);
            })
            .on<TTradeDocListForm>("back in the list", [&](TTradeDocListForm*) { Key(Qt::Key_F3); })
            .on<TTradeDocEditForm>("F3's view", [&](TTradeDocEditForm* ed) {
                opened << ed->findChild<QLineEdit*>(QStringLiteral("NDocEdit"))->text();
                Key(Qt::Key_Escape);
            })
            .on<TTradeDocListForm>("the list again", [&](TTradeDocListForm*) { Key(Qt::Key_F8); })
            .on<QMessageBox>("the question", [&](QMessageBox* box) {
                EXPECT_TRUE(box->text().contains(QStringLiteral("Удаление документа"))) << box->text().toStdString();
                AnswerBox(lovir::Ok);
                deleted = true;
            })
            .on<TTradeDocListForm>("the list after the delete", [&](TTradeDocListForm*) {
                // The deleted row has left the open list while both neighbours stay, and the
                // highlight must agree with the data set's current row, or the next key would act
                // on another document.
                EXPECT_EQ(RowOf(h, k->HeaderKey, b), -1);
                EXPECT_GE(RowOf(h, k->HeaderKey, a), 0);
                EXPECT_GE(RowOf(h, k->HeaderKey, c), 0);
                EXPECT_EQ(HighlightedRow(grid), h->currentRow());
                // Closing the list ends RunModalWidget, which lets the run return and report any
                // step not taken.
                Key(Qt::Key_Escape);
            });
        s.run([&] { lovir::RunModalWidget(w); });
        form.reset();

        EXPECT_EQ(opened, QStringList({numberB, numberB}));
        EXPECT_TRUE(deleted);
        // The header table is expected to hold these three documents and no others, so "a,c" is
        // what remains after the second is deleted.
        const auto left = Scalar(QStringLiteral(R"(SELECT LIST("%2", ',') FROM (SELECT "%2" FROM "%1" ORDER BY 1))").arg(k->HeaderTable, k->HeaderKey));
        EXPECT_EQ(left.toString(), QStringLiteral("%1,%2").arg(a).arg(c));
        // Compares with the snapshot minus the deleted document's rows, so both leftover rows and
        // harm to the other two documents show up.
        EXPECT_EQ(Registers(k->DocTypeID), Without(before, b));
    }
}

// One editor session covers typing, the unit list and deletion, all on the middle line, and ends
// with OK so that the saved lines can be read from the table.
TEST_F(TradeDocKeys, TheEditorTypesDeletesAndListsUnitsOnTheHighlightedLine)
{
    const TTradeDocKind& k = InBillKind();
    const int doc = AddDocument(k, QStringLiteral("три строки"), {1, 2, 3});   // goods 901, 902, 901
    auto form = PluginInterface<IForm>(PluginManager->PluginByID(k.PluginGUID, true), IID_IForm);
    ASSERT_TRUE(form);
    QWidget* w = form->Form();
    auto* list = qobject_cast<TTradeDocListForm*>(w);
    ASSERT_NE(list, nullptr);
    QStringList units;
    // Renders the lines in data set order as goods:quantity, such as "901:1", with no decimals, so
    // one comparison covers order, goods and quantities.
    auto quantities = [](DataSet* d) {
        QStringList q;
        for (int r = 0; r < d->recordCount(); ++r)
            q << d->value(r, d->fieldIndex(QStringLiteral("ItemID"))).toString() + QLatin1Char(':') +
                     CurrencyFromVariant(d->value(r, d->fieldIndex(QStringLiteral("Quantity")))).toPlainString(0);
        return q;
    };
    Drive s(Drive::Boxes::Real);
    s.on<TTradeDocListForm>("the list", [&](TTradeDocListForm*) {
         list->ListGrid()->setFocus();
         ArrowTo(list->ListGrid(), RowOf(list->DM()->HDataSet, k.HeaderKey, doc));
         Key(Qt::Key_F4);
     })
        .on<TTradeDocEditForm>("the editor", [&](TTradeDocEditForm* ed) {
            DataSet* d = ed->LinesModel()->dataSet();
            lovir::DbGrid* g = ed->LinesGrid();
            ASSERT_EQ(d->recordCount(), 3);
            g->setFocus();
            // From row 0 the cursor goes to row 2 and back up to 1; from another row it goes to 0
            // and down to 1. Either way row 1 is reached by a key press.
            ArrowTo(g, d->currentRow() == 0 ? 2 : 0);   // away from line 1 first, the way back goes by keys too
            ArrowTo(g, 1);
            EXPECT_EQ(d->currentRow(), 1);
            ArrowToColumn(g, ed->ColumnOf(QStringLiteral("Quantity")));
            TypeText(QStringLiteral("7"));
            Key(Qt::Key_Return);
            QApplication::processEvents();   // the cell editor commits on a queued call
            EXPECT_EQ(quantities(d), QStringList({"901:1", "902:7", "901:3"}));

            // the unit list is the units of line 1's goods
            ArrowToColumn(g, ed->ColumnOf(QStringLiteral("UnitName")));
            Key(Qt::Key_F2);
            // The cell editor is a child of the grid's viewport and exists only while the cell is
            // being edited, so its items are copied before Escape.
            auto* box = g->viewport()->findChild<QComboBox*>();
            ASSERT_NE(box, nullptr);
            for (int i = 0; i < box->count(); ++i) units << box->itemText(i);
            Key(Qt::Key_Escape);

            // No question is expected for a line, so the result is checked within the same step.
            Key(Qt::Key_F8);
            EXPECT_EQ(quantities(d), QStringList({"901:1", "901:3"}));
            ed->findChild<QPushButton*>(QStringLiteral("OKButton"))->setFocus();
            Key(Qt::Key_Space);
        })
        .on<TTradeDocListForm>("the list after OK", [&](TTradeDocListForm*) { Key(Qt::Key_Escape); });
    s.run([&] { lovir::RunModalWidget(w); });
    form.reset();

    // Only the set of units matters, not the order in which the combo box shows them.
    units.sort();
    EXPECT_EQ(units, QStringList({"кг", "л"}));
    // The cast drops the decimals, so the text compares as "901:1,901:3". The line with the typed
    // 7 is absent because it was deleted before OK.
    EXPECT_EQ(Scalar(R"(SELECT LIST("ItemID" || ':' || CAST("Quantity" AS INTEGER), ',') FROM
                        (SELECT * FROM "trInBillD" WHERE "InBillHID" = :h ORDER BY "InBillDID"))", {{"h", doc}}).toString(),
              QStringLiteral("901:1,901:3"));
}

} // namespace
