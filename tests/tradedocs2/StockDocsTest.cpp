// Stock transfers, opening stock and settlement balances, receipt and write-off acts, each through
// its list from the plug-in manager, its editor's handlers as the grid calls them, OK, and the
// registers the database keeps; their refused inputs as a table.
#include "tests/tradedocs/TradeDocsFixture.h"

#include "backoffice/Docs/ActUnits.h"
#include "backoffice/Docs/DebtRestListUnit.h"
#include "backoffice/Docs/ItemRestListUnit.h"
#include "backoffice/Docs/MoveItemUnit.h"
#include "backoffice/Docs/StockDocPlugins.h"
#include "platform/report/ReportPreview.h"
#include "platform/db/DataSetModel.h"
#include "platform/ui/DbGrid.h"
#include "core/CommonDMUnit.h"

#include <QComboBox>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Drives each kind of stock document from its list to the registers. A test opens the list with
// Open(), adds a header with "Новый", and hands Edit() a driver that fills lines through Choose()
// and Type() and ends with OK(); Stock(), Debt() and Registers() then show what was posted. The
// list and its data module live as long as the member form holds them, so a pointer from Open() is
// good until the next Open() or form.reset(). Modal windows are answered by handlers queued in
// responder before the action that opens them.
class StockDocs : public TradeDocs {
protected:
    void SetUp() override
    {
        TradeDocs::SetUp();
        RegisterStockDocPlugins();
        // Item 3 is water and this is its pack of 12; the tests choose it to see quantities
        // converted to base units.
        pack = Scalar(R"(SELECT "ItemUnitID" FROM "dcItemUnits" WHERE "ItemID" = 3 AND "UnitID" = 3)").toInt();
        // a set of two waters, which no goods document but the bills' may carry
        Exec(R"(INSERT INTO "dcItems" ("ItemID", "Name", "FullName", "NdsID", "UnitID", "ItemCode", "FRDepartment")
                VALUES (50, 'Набор воды', 'Набор из двух бутылок', 1, 1, '4600000000509', 16))");
        // One set 50 consists of two pieces of item 3.
        Exec(R"(INSERT INTO "dcItemSets" ("OwnerID", "ItemID", "Quantity") VALUES (50, 3, 2))");
    }
    void TearDown() override
    {
        // Removed by GUID before the base fixture is taken down, the reverse of SetUp.
        for (const TTradeDocKind* k : {&MoveItemKind(), &ItemRestKind(), &DebtRestKind(), &InActKind(), &OutActKind()})
            UnregisterPlugin(PluginIndexByID(k->PluginGUID));
        TradeDocs::TearDown();
    }

    // Opens a kind's list through the plug-in manager and keeps its owner in form, releasing the
    // list held before. A failure is recorded and gives null, so callers assert the result before
    // using it.
    TTradeDocListForm* Open(const TTradeDocKind& kind)
    {
        form = OpenKind(kind.PluginGUID);
        EXPECT_TRUE(form);
        auto* list = form ? qobject_cast<TTradeDocListForm*>(form->Form()) : nullptr;
        EXPECT_NE(list, nullptr);
        return list;
    }
    // Runs the editor of the current document; the driver answers its result.
    void Edit(TTradeDocListForm* list, const std::function<int(TTradeDocEditForm*)>& driver)
    {
        // The driver runs inside trigger(), and its return value becomes the editor's modal
        // result. Capturing locals by reference works because trigger() comes back after the
        // editor has closed.
        responder->modal([&](QWidget* w) {
            auto* ed = qobject_cast<TTradeDocEditForm*>(w);
            EXPECT_NE(ed, nullptr);
            return ed ? driver(ed) : 0;
        });
        list->Action(QStringLiteral("Изменить"))->trigger();
        // Zero here proves that the editor did open; otherwise the driver and all its checks would
        // be skipped unnoticed.
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }
    // Presses the real OK button and passes on the result the editor then holds, for the driver to
    // return.
    static int OK(TTradeDocEditForm* ed)
    {
        static_cast<QPushButton*>(ed->OKButton())->click();
        return ed->result();
    }
    // Names in the data module's goods list at the moment of the call, which is what the editor
    // offers for the current kind.
    static QStringList Offered(TTradeDocDM* dm)
    {
        QStringList out;
        for (const TTradeDocItem& it : dm->Items()) out << it.Name;
        return out;
    }
    // The printed pages of the current document.
    QStringList Printed(TTradeDocEditForm* ed)
    {
        QStringList pages;
        // The pages are copied while the preview is open. If another window comes up, the list
        // stays empty and value(0) in the tests gives an empty text.
        responder->modal([&](QWidget* w) {
            if (auto* preview = qobject_cast<lovir::report::ReportPreview*>(w)) pages = preview->report().pageTexts();
            return 0;
        });
        ed->Action(QStringLiteral("Печать"))->trigger();
        // Sums may be printed with no-break spaces; plain ones let the tests write "1 500,50" as
        // it reads.
        for (QString& p : pages) p.replace(QChar(0xA0), QLatin1Char(' '));
        return pages;
    }

    // Owner of the open list; resetting it destroys the list, which the filter test uses to have
    // the texts stored.
    std::shared_ptr<IForm> form;
    // Key of the pack's row in dcItemUnits, not the number of pieces in it.
    int pack = 0;
};

TEST_F(StockDocs, KindsDescribeThemselvesToThePluginManager)
{
    // Two of the kinds share the Name "OutBill form plugin", so the GUID has to tell them apart.
    const struct {
        const TTradeDocKind* kind;
        const char *name, *description, *version, *file, *caption;
    } cases[] = {
        {&MoveItemKind(), "MoveItem form plugin", "Модуль внутренних перемещений.", "1.0a", "Не реализовано", "Внутренние перемещения"},
        {&ItemRestKind(), "OutBill form plugin", "Модуль остатков номенклатуры.", "1.0a", "Не реализовано", "Ввод остатков товаров"},
        {&DebtRestKind(), "OutBill form plugin", "Модуль остатков взаиморасчетов.", "1.0a", "Не реализовано", "Ввод остатков взаиморасчетов"},
        {&InActKind(), "InAct form plugin", "Модуль акта оприходования ТМЦ.", "1.0", "", "Акты оприходования товаров"},
        {&OutActKind(), "OutAct form plugin", "Модуль акта списания ТМЦ.", "1.0", "", "Акты списания товаров "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TPluginInfo info = PluginManager->PluginInfoByID(c.kind->PluginGUID);
        EXPECT_EQ(info.Name, QString::fromUtf8(c.name));
        EXPECT_EQ(info.Description, QString::fromUtf8(c.description));
        EXPECT_EQ(info.Version, QString::fromUtf8(c.version));
        EXPECT_EQ(info.FileName, QString::fromUtf8(c.file));
        TTradeDocListForm* list = Open(*c.kind);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->windowTitle(), QString::fromUtf8(c.caption));
        // Lets go of this list before the next kind is opened.
        form.reset();
    }
}

TEST_F(StockDocs, TransferMovesGoodsBetweenTheTwoStorages)
{
    TTradeDocListForm* list = Open(MoveItemKind());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->windowTitle(), "Внутренние перемещения");
    TTradeDocDM* dm = list->DM();
    // Stock before the document; the checks below compare differences, so the goods already in the
    // database don't matter.
    const lovir::Currency shop = Stock(3, 1), store = Stock(3, 2);
    list->Action(QStringLiteral("Новый"))->trigger();
    ASSERT_EQ(dm->HDataSet->recordCount(), 1);
    EXPECT_EQ(dm->HDataSet->fieldByName("SrcStorageID").toInt(), 1);
    EXPECT_EQ(dm->HDataSet->fieldByName("DstStorageID").toInt(), 1) << "the same storage until the operator changes one";
    EXPECT_EQ(dm->HDataSet->fieldByName("NDoc").toInt(), 1);
    // Kept for posting the same document again at the end.
    const int doc = dm->HDataSet->fieldByName("MoveItemHID").toInt();

    Edit(list, [&](TTradeDocEditForm* ed) {
        EXPECT_EQ(ed->windowTitle(), "Накладная на внутреннее перемещение (сохранено)");
        EXPECT_TRUE(ed->DstStorageBox()->isVisibleTo(ed));
        EXPECT_FALSE(ed->PartnerBox()->isVisibleTo(ed));
        EXPECT_FALSE(ed->PriceBox()->isVisibleTo(ed));
        // services and sets are not offered
        EXPECT_TRUE(Offered(dm).contains("Вода 0,5л"));
        EXPECT_FALSE(Offered(dm).contains("Кофе"));
        EXPECT_FALSE(Offered(dm).contains("Набор воды"));
        // Until this call source and destination are both storage 1, and the transfer would have
        // nowhere to move the goods.
        ed->DstStorageChosen(2);
        DataSet* d = dm->DDataSet;
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 3);
        Type(ed, "Quantity", "2");
        // Changing the unit leaves the number alone: 2 pieces become 2 packs, that is 24 pieces.
        Choose(ed, "UnitName", pack);
        EXPECT_EQ(Field(d, "Quantity"), C("2")) << "the quantity counts in the new unit";
        Type(ed, "Quantity", "50000000");
        EXPECT_EQ(Field(d, "Quantity"), C("50000000")) << "no upper limit of the bills";
        Type(ed, "Quantity", "-3");
        EXPECT_EQ(Field(d, "Quantity"), C("3")) << "a negative quantity is stored positive";
        // The scanned code adds a second line with quantity 1 instead of changing the water line.
        EXPECT_TRUE(Reader->Read(QStringLiteral("4600000000011"), Reader));   // one oil
        EXPECT_EQ(d->recordCount(), 2);
        EXPECT_EQ(ed->windowTitle(), "Накладная на внутреннее перемещение (изменено)");
        return OK(ed);
    });
    // The line ended at 3 packs of 12, so 36 pieces leave storage 1 and the same 36 arrive in
    // storage 2.
    EXPECT_EQ(Stock(3, 1) - shop, -C("36"));
    EXPECT_EQ(Stock(3, 2) - store, C("36"));
    EXPECT_EQ(Stock(1, 2), C("1"));
    // Posting a document twice must replace its register rows, not add to them, so the rows are
    // compared before and after.
    const QStringList rows = Registers(4);
    Exec(R"(EXECUTE PROCEDURE "trDoMoveItem" (:d))", {{"d", doc}});
    EXPECT_EQ(Registers(4), rows);
    EXPECT_EQ(dm->HDataSet->fieldByName("DstStorageName").toString(), "Склад");
}

TEST_F(StockDocs, OpeningStockTakesItsConstantsAndNoServices)
{
    // The constants are set before the list opens. Values 2, 36 and 1 come back below as the new
    // header's StorageID, PartnerID and PriceID.
    Exec(R"(UPDATE "sysConsts" SET "Value" = 2 WHERE "ConstID" = 3)");
    Exec(R"(UPDATE "sysConsts" SET "Value" = 36 WHERE "ConstID" = 12)");
    Exec(R"(UPDATE "sysConsts" SET "Value" = 1 WHERE "ConstID" = 7)");
    Exec(R"(UPDATE "sysConsts" SET "Value" = 2 WHERE "ConstID" = 11)");
    TTradeDocListForm* list = Open(ItemRestKind());
    ASSERT_TRUE(list);
    TTradeDocDM* dm = list->DM();
    // The database already holds an opening stock document, so the new one is counted on top of
    // it.
    const int before = dm->HDataSet->recordCount();
    list->Action(QStringLiteral("Новый"))->trigger();
    ASSERT_EQ(dm->HDataSet->recordCount(), before + 1);
    EXPECT_EQ(dm->HDataSet->fieldByName("StorageID").toInt(), 2);
    EXPECT_EQ(dm->HDataSet->fieldByName("PartnerID").toInt(), 36);
    EXPECT_EQ(dm->HDataSet->fieldByName("PriceID").toInt(), 1);
    const lovir::Currency store = Stock(1, 2);
    Edit(list, [&](TTradeDocEditForm* ed) {
        EXPECT_EQ(ed->windowTitle(), "Ввод остатков (сохранено)");
        EXPECT_FALSE(ed->PartnerBox()->isVisibleTo(ed));
        EXPECT_FALSE(ed->ReturnBox()->isVisibleTo(ed));
        EXPECT_TRUE(ed->PriceBox()->isVisibleTo(ed));
        EXPECT_FALSE(Offered(dm).contains("Кофе"));
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 1);
        Type(ed, "Quantity", "4");
        DataSet* d = dm->DDataSet;
        // The price was never typed: it comes with the goods, and the amount follows as 4 x 690 =
        // 2760.
        EXPECT_EQ(Field(d, "Price"), C("690"));
        EXPECT_EQ(Field(d, "Amount"), C("2760"));
        const QStringList pages = Printed(ed);
        EXPECT_TRUE(pages.value(0).startsWith("Ввод остатков товара № " + dm->HDataSet->fieldByName("NDoc").toString() + " от "))
            << pages.value(0).toStdString();
        // Storage 2 is printed by its name, although the header was filled from a constant by
        // number.
        EXPECT_TRUE(pages.value(0).contains("Место хранения: Склад")) << pages.value(0).toStdString();
        return OK(ed);
    });
    EXPECT_EQ(Stock(1, 2) - store, C("4"));
    // an incoming bill made right after takes its own partner
    TTradeDocListForm* bills = Open(InBillKind());
    bills->Action(QStringLiteral("Новый"))->trigger();
    // The partner must not be 36, the value that the opening stock took from its own constant.
    EXPECT_EQ(bills->DM()->HDataSet->fieldByName("PartnerID").toInt(), 2);
}

// The fault: the list read without record versions and failed while another workplace changed
// any such document; now it reads the last committed rows.
TEST_F(StockDocs, OpeningStockListReadsWhileAnotherWorkplaceEdits)
{
    // Stands in for the other workplace: its change stays uncommitted while the list is opened and
    // refreshed.
    Transaction other(CommonDM->Database, TransactionParams::readCommittedWrite());
    other.start();
    Query q(&other, R"(UPDATE "trItemRestH" SET "Rem" = 'правка' WHERE "ItemRestHID" = 1)");
    q.execute();
    TTradeDocListForm* list = Open(ItemRestKind());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->DM()->HDataSet->recordCount(), 1);
    // The committed text is expected, not 'правка', which the open transaction has written but not
    // committed.
    EXPECT_EQ(list->DM()->HDataSet->fieldByName("Rem").toString(), "Начальные остатки магазина");
    // Opening and refreshing are separate reads, and both have to get past the changed row.
    list->Action(QStringLiteral("Обновить"))->trigger();
    EXPECT_EQ(list->DM()->HDataSet->recordCount(), 1);
    EXPECT_TRUE(responder->shown().isEmpty());
    // Held until here so that all reads above meet the pending change; the rollback leaves the row
    // as it was.
    other.rollback();
}

TEST_F(StockDocs, OpeningSettlementsKeepBothDirections)
{
    TTradeDocListForm* list = Open(DebtRestKind());
    ASSERT_TRUE(list);
    TTradeDocDM* dm = list->DM();
    for (int i = 0; i < 2; ++i) list->Action(QStringLiteral("Новый"))->trigger();
    ASSERT_EQ(dm->HDataSet->recordCount(), 2);
    // Both new headers carry number 1, so NDoc doesn't identify a document here; DebtRestHID below
    // does.
    for (int r = 0; r < 2; ++r) EXPECT_EQ(dm->HDataSet->value(r, dm->HDataSet->fieldIndex("NDoc")).toInt(), 1);
    const lovir::Currency supplier = Debt(2), buyer = Debt(36);
    const int doc = dm->HDataSet->fieldByName("DebtRestHID").toInt();
    Edit(list, [&](TTradeDocEditForm* ed) {
        EXPECT_EQ(ed->windowTitle(), "Ввод остатков взаиморасчетов (сохранено)");
        EXPECT_FALSE(ed->StorageBox()->isVisibleTo(ed));
        // an empty document prints its heads and two zero sums
        EXPECT_TRUE(Printed(ed).value(0).endsWith("ИТОГО 0,00 0,00"));
        DataSet* d = dm->DDataSet;
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "PartnerID", 2);
        // The direction is typed as its caption; "Нам должны" is stored as 1, as checked further
        // down.
        Type(ed, "IsCredit", "Наш долг");
        Type(ed, "Amount", "1500,50");
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "PartnerID", 36);
        Type(ed, "IsCredit", "Нам должны");
        Type(ed, "Amount", "200");
        EXPECT_EQ(Field(d, "Amount"), C("200"));
        EXPECT_EQ(d->fieldByName("IsCredit").toInt(), 1);
        // 1500.50 + 200 = 1700.50: the footer takes the plain amounts without regard to direction,
        // unlike the printed totals.
        EXPECT_EQ(ed->LinesGrid()->footerSum(ed->ColumnOf("Amount")), C("1700.50")) << "the footer adds both directions";
        const QString page = Printed(ed).value(0);
        // The printed line has a column per direction, our debt first, and the unused one shows
        // 0,00.
        EXPECT_TRUE(page.contains("1 Поставщик 1 500,50 0,00")) << page.toStdString();
        EXPECT_TRUE(page.contains("2 Собственные нужды АЗС 0,00 200,00")) << page.toStdString();
        EXPECT_TRUE(page.endsWith("ИТОГО 1 500,50 200,00")) << page.toStdString();
        return OK(ed);
    });
    // Debt() is signed from the station's side: what it owes counts down, what it is owed counts
    // up.
    EXPECT_EQ(Debt(2) - supplier, -C("1500.50")) << "\"Наш долг\": the station owes";
    EXPECT_EQ(Debt(36) - buyer, C("200")) << "\"Нам должны\": the partner owes";
    const QStringList rows = Registers(8);
    // Goes through the general reposting procedure, which must leave the same register rows
    // behind.
    Exec(R"(EXECUTE PROCEDURE "trRepostDoc" (8, :d))", {{"d", doc}});
    EXPECT_EQ(Registers(8), rows);
}

TEST_F(StockDocs, ReceiptAndWriteOffActsMoveTheStock)
{
    // Makes storage 2 the one a new act starts with, so the stock is watched there.
    Exec(R"(UPDATE "sysConsts" SET "Value" = 2 WHERE "ConstID" = 3)");
    const lovir::Currency water = Stock(3, 2);
    struct Case {
        const TTradeDocKind* kind;
        const char* caption;
        int docType;
        const char* change;
    } cases[] = {{&InActKind(), "Акт оприходования товаров (сохранено)", 14, "25"},
                 {&OutActKind(), "Акт списания товаров (сохранено)", 15, "-25"}};
    // Carried from one act to the next: the receipt adds 25 and the write-off takes 25 away, so
    // the stock ends where it began.
    lovir::Currency expected = water;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TTradeDocListForm* list = Open(*c.kind);
        ASSERT_TRUE(list);
        TTradeDocDM* dm = list->DM();
        list->Action(QStringLiteral("Новый"))->trigger();
        EXPECT_EQ(dm->HDataSet->fieldByName("StorageID").toInt(), 2);
        // The header takes the current time; a minute either way allows for a slow run.
        EXPECT_LE(qAbs(dm->HDataSet->fieldByName("DateDoc").toDateTime().secsTo(QDateTime::currentDateTime())), 60);
        Edit(list, [&](TTradeDocEditForm* ed) {
            EXPECT_EQ(ed->windowTitle(), QString::fromUtf8(c.caption));
            EXPECT_TRUE(Offered(dm).contains("Кофе")) << "services may be chosen on an act";
            DataSet* d = dm->DDataSet;
            ed->Action(QStringLiteral("Новый"))->trigger();
            // Quantity is entered before the goods on purpose, to show that choosing the goods
            // doesn't reset it.
            Type(ed, "Quantity", "5");
            Choose(ed, "ItemID", 3);
            EXPECT_EQ(Field(d, "Quantity"), C("5")) << "choosing the goods keeps the quantity";
            Choose(ed, "UnitName", pack);
            EXPECT_EQ(Field(d, "Quantity"), C("5"));
            // water read twice: back in its base unit, and one more each time
            EXPECT_TRUE(Reader->Read(QStringLiteral("4600000000035"), Reader));
            // 5 packs of 12 are 60 pieces, and the scanned one makes 61; the line changes to the
            // base unit so that one piece can be added.
            EXPECT_EQ(Field(d, "Quantity"), C("61"));
            EXPECT_EQ(d->fieldByName("ItemUnitID").toInt(), dm->ItemByID(3)->BaseItemUnitID);
            EXPECT_TRUE(Reader->Read(QStringLiteral("4600000000035"), Reader));
            // An unknown code is still accepted by the reader call, but it must not add a line.
            EXPECT_TRUE(Reader->Read(QStringLiteral("нет такого"), Reader));
            EXPECT_EQ(d->recordCount(), 1);
            // Overwrites the scanned count; 25 is the quantity that reaches the register.
            Type(ed, "Quantity", "25");
            const QStringList pages = Printed(ed);
            // The print uses the goods' full name and three decimals for the quantity.
            EXPECT_TRUE(pages.value(0).contains("1 Вода питьевая негазированная, 0,5 л 25,000 штука")) << pages.value(0).toStdString();
            return OK(ed);
        });
        expected = expected + C(c.change);
        EXPECT_EQ(Stock(3, 2), expected);
        form.reset();
    }
}

TEST_F(StockDocs, ReceiptActListFiltersSurviveReopening)
{
    // The name holds both kinds of quotes, to test that they pass through the filter and its
    // stored text unharmed; the doubled apostrophe is SQL for a single one.
    Exec(R"(UPDATE "dcStorages" SET "Name" = 'Склад "О''Нил"' WHERE "StorageID" = 2)");
    TTradeDocListForm* list = Open(InActKind());
    ASSERT_TRUE(list);
    for (int i = 0; i < 3; ++i) list->Action(QStringLiteral("Новый"))->trigger();
    // Changed behind the list's back, so the refresh below is needed before the filter values can
    // show two storages.
    Exec(R"(UPDATE "trInActH" SET "StorageID" = 2 WHERE "NDoc" = 2)");
    list->Action(QStringLiteral("Обновить"))->trigger();
    lovir::DbGrid* grid = list->ListGrid();
    DataSet* h = list->DM()->HDataSet;
    for (int c = 0; c < 3; ++c) EXPECT_NE(grid->filterEditor(c), nullptr) << c;
    // The values a column offers in its filter: three acts give three numbers, but one day and two
    // storages, since equal values are offered once.
    auto values = [grid](int c) { return grid->model()->headerData(c, Qt::Horizontal, DataSetModel::FilterValuesRole).toStringList(); };
    EXPECT_EQ(values(0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(values(1), QStringList{QDate::currentDate().toString("dd/MM/yyyy")}) << "days, without the time";
    EXPECT_EQ(values(2), (QStringList{"Магазин", "Склад \"О'Нил\""}));

    // All three acts are of today, so this filter alone hides nothing; it is there to be stored
    // with the other.
    grid->setFilterText(1, QDate::currentDate().toString("dd/MM/yyyy"));
    EXPECT_EQ(h->recordCount(), 3);
    // Part of the name in small letters is enough to match, and the two filters work together: act
    // 2 alone is left.
    grid->setFilterText(2, "о'нил");
    EXPECT_EQ(h->recordCount(), 1);
    EXPECT_EQ(h->fieldByName("NDoc").toInt(), 2);
    const int shown = h->fieldByName("InActHID").toInt();
    form.reset();   // the list goes, its filter texts are stored
    EXPECT_TRUE(QFile::exists(dir->path() + "/ini/InAct.ini"));

    // the program again, on a new connection
    delete EventLog;
    EventLog = nullptr;
    delete CommonDM;
    CommonDM = new TCommonDM();
    EventLog = new TEventLog();
    // The new journal object starts without the fixture's handler, so it is attached again.
    EventLog->OnLog = [this](quint8 c, const QString& t) { journal << QStringLiteral("%1|%2").arg(c).arg(t); };
    list = Open(InActKind());
    ASSERT_TRUE(list);
    grid = list->ListGrid();
    h = list->DM()->HDataSet;
    // Nothing was typed since the restart: these texts can only come from the stored layout, and
    // the rows must already be narrowed by them.
    EXPECT_EQ(grid->filterText(2), "о'нил");
    EXPECT_EQ(grid->filterEditor(2)->currentText(), "о'нил") << "the text is back in its line";
    EXPECT_EQ(grid->filterText(1), QDate::currentDate().toString("dd/MM/yyyy"));
    EXPECT_EQ(h->recordCount(), 1);
    list->Action(QStringLiteral("Обновить"))->trigger();
    EXPECT_EQ(h->recordCount(), 1) << "a refresh keeps the filter";
    // the list's print holds the rows shown, no others
    QStringList pages;
    // Can't use Printed(), which starts from an editor; here the list's own "Печать" is triggered.
    responder->modal([&](QWidget* w) {
        if (auto* preview = qobject_cast<lovir::report::ReportPreview*>(w)) pages = preview->report().pageTexts();
        return 0;
    });
    list->Action(QStringLiteral("Печать"))->trigger();
    EXPECT_TRUE(pages.value(0).contains("Склад \"О'Нил\"")) << pages.value(0).toStdString();
    EXPECT_FALSE(pages.value(0).contains("Магазин"));
    Edit(list, [&](TTradeDocEditForm* ed) {
        // With a filter on, the first row shown is the second act, so opening by position in the
        // full table would give the wrong document.
        EXPECT_EQ(list->DM()->HDataSet->fieldByName("InActHID").toInt(), shown) << "the act shown is the one opened";
        EXPECT_FALSE(ed->LinesGrid()->footerVisible()) << "an act has no totals";
        return 0;
    });
    // Escape in the filter line clears that column. The day filter matches all three acts in any
    // case, so the count returns to 3.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(grid->filterEditor(2)->lineEdit(), &esc);
    EXPECT_EQ(h->recordCount(), 3);
}

// The write-off act's list keeps no layout file and reads its rows each time it is shown.
TEST_F(StockDocs, WriteOffActListReadsItsRowsWhenShownAndKeepsNoLayout)
{
    TTradeDocListForm* list = Open(OutActKind());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->windowTitle(), "Акты списания товаров ");
    EXPECT_EQ(list->ListGrid()->filterEditor(0), nullptr) << "no filter row";
    // Shown explicitly because this list ties its data to being visible: showing opens the data
    // set, hiding closes it.
    list->show();
    list->Action(QStringLiteral("Новый"))->trigger();
    Edit(list, [&](TTradeDocEditForm* ed) {
        EXPECT_FALSE(ed->LinesGrid()->footerVisible());
        return 0;
    });
    list->hide();
    EXPECT_FALSE(list->DM()->HDataSet->isOpen());
    // Written while the data set is closed, so the list can learn of the row only by reading again
    // when shown.
    Exec(R"(INSERT INTO "trOutActH" ("OutActHID", "NDoc", "DateDoc", "StorageID") VALUES (GEN_ID("trGenOutActHID", 1), 7, CURRENT_TIMESTAMP, 1))");
    list->show();
    // The act made with "Новый" and the one inserted directly.
    EXPECT_EQ(list->DM()->HDataSet->recordCount(), 2);
    list->hide();
    // Checked after hiding; by contrast, the receipt act's list leaves its InAct.ini behind.
    EXPECT_FALSE(QFile::exists(dir->path() + "/ini/OutAct.ini"));
}

// Values each kind refuses: the cell keeps its value, nothing is stored, no message.
TEST_F(StockDocs, BadInputIsRefused)
{
    struct Case {
        const TTradeDocKind* kind;
        const char* field;
        const char* text;
    } cases[] = {
        {&InActKind(), "Quantity", "-1"},           {&InActKind(), "Quantity", "30000001"},
        {&InActKind(), "Quantity", "abc"},          {&OutActKind(), "Quantity", "-1"},
        {&ItemRestKind(), "Quantity", "-3"},        {&ItemRestKind(), "Quantity", "abc"},
        {&ItemRestKind(), "Price", "-1"},           {&ItemRestKind(), "Amount", "-5"},
        {&ItemRestKind(), "Quantity", "30000001"},  {&MoveItemKind(), "Quantity", "abc"},
        {&MoveItemKind(), "Quantity", "99999999999999999999"},
        {&MoveItemKind(), "Quantity", "900000000000000"},   // in packs of 12 beyond the register
        {&DebtRestKind(), "Amount", "-5"},          {&DebtRestKind(), "Amount", "abc"},
        {&DebtRestKind(), "Amount", "900000000000001"},
    };
    // For each row: a new document with one good line, the value 7 in the tested field, then the
    // bad text, which must leave 7 in the cell and in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.kind->IniSection, c.field, c.text).toStdString());
        TTradeDocListForm* list = Open(*c.kind);
        ASSERT_TRUE(list);
        TTradeDocDM* dm = list->DM();
        list->Action(QStringLiteral("Новый"))->trigger();
        const QString f = QString::fromLatin1(c.field);
        const int doc = dm->HDataSet->fieldByName(c.kind->HeaderKey).toInt();
        QVariant before;
        // The transfer refuses silently; the other kinds show one message, which must be answered.
        const bool said = c.kind != &MoveItemKind();
        const qsizetype shownBefore = responder->shown().size();
        Edit(list, [&](TTradeDocEditForm* ed) {
            ed->Action(QStringLiteral("Новый"))->trigger();
            if (c.kind == &DebtRestKind()) {
                Choose(ed, "PartnerID", 2);
            } else {
                Choose(ed, "ItemID", 3);
                // In packs, 900000000000000 stands for 12 times as many pieces, 10800000000000000,
                // so the limit is met after conversion.
                if (c.kind == &MoveItemKind()) Choose(ed, "UnitName", pack);
                // Gives the line a quantity first, so the price and amount cases start from a
                // complete line.
                Type(ed, "Quantity", "1");
            }
            Type(ed, f, "7");
            // Read back from the field, so the comparison uses the field's own type; it is used
            // again after the editor has closed.
            before = dm->DDataSet->fieldByName(f);
            // the lines' own fields say a refused number by name; the transfer keeps its rule
            if (said) responder->answer(QStringLiteral("Значение поля \""), lovir::Ok);
            Type(ed, f, QString::fromUtf8(c.text));
            EXPECT_EQ(responder->pendingAnswers(), 0);
            EXPECT_EQ(dm->DDataSet->fieldByName(f), before);
            // The refused text must not leave the line in edit state, or OK could store a
            // half-made change.
            EXPECT_FALSE(dm->DDataSet->isEditing());
            return OK(ed);
        });
        EXPECT_EQ(responder->shown().size(), shownBefore + (said ? 1 : 0)) << responder->lastText().toStdString();
        // The document has one line, so MAX gives that line's value. Table and field names vary by
        // case and can't be bound as parameters, so they are quoted into the text.
        EXPECT_EQ(CurrencyFromVariant(Scalar(QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %3 = :d")
                                                 .arg(Database::quoteIdentifier(f), Database::quoteIdentifier(c.kind->LinesTable),
                                                      Database::quoteIdentifier(c.kind->HeaderKey)),
                                             {{"d", doc}})),
                  CurrencyFromVariant(before));
        form.reset();
        // Clears the kind's headers so the next case starts afresh; the list is released first, so
        // it doesn't stay open over deleted rows.
        Exec(QStringLiteral("DELETE FROM %1").arg(Database::quoteIdentifier(c.kind->HeaderTable)));
    }
    // the acts' upper bound itself is taken
    TTradeDocListForm* list = Open(InActKind());
    list->Action(QStringLiteral("Новый"))->trigger();
    Edit(list, [&](TTradeDocEditForm* ed) {
        ed->Action(QStringLiteral("Новый"))->trigger();
        // The edge from the other side: 30000000 is stored, while 30000001 was refused above.
        Type(ed, "Quantity", "30000000");
        EXPECT_EQ(Field(list->DM()->DDataSet, "Quantity"), C("30000000"));
        return OK(ed);
    });
}

} // namespace

// Each act's editor, in its own loop: Tab after Tab from the header reaches the lines.
TEST_F(StockDocs, TabLeadsFromAnActsHeaderToItsLines)
{
    // Both acts are tried one after the other, and the list is released between them so that each
    // editor starts from its own fresh list.
    for (const TTradeDocKind* kind : {&InActKind(), &OutActKind()}) {
        SCOPED_TRACE(kind->IniSection.toStdString());
        TTradeDocListForm* list = Open(*kind);
        ASSERT_TRUE(list);
        ExpectTabLeadsToTheLines(list);
        form.reset();
    }
}
