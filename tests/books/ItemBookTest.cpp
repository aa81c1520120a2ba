// The goods book: new goods from the constants, units and prices of the current goods, set
// modes and the service rule, codes from the goods identifier, rights.
#include "BooksFixture.h"

#include "backoffice/Books/ItemSetupUnit.h"
#include "backoffice/LoadSysConstsUnit.h"
#include "tests/payments/PaymentsTestUtil.h"

#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>

namespace {

// Tests the goods page together with its dependent lists of units, prices, set components and set
// membership, all of which follow the current goods. A test locates goods by key, works on one of
// the lists and reads the tables back with Fresh. For the code tests a stand-alone identifier
// device is registered under this ID: the roles plugin names it, the page hooks it on opening, and
// Present then plays the part of a scan.
const QString IdentID = QStringLiteral("{6A1F0C22-3B7E-4D55-9E10-7C2B4A8D5E31}");

// The device roles: the goods identifier is the test's.
class IdentRoles : public IPlugin, public IDrvAlias {
public:
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return nullptr; }
    bool GetFreeOnRelease() override { return true; }
    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem*) override { return nullptr; }
    QString FuelReceptRegGUID() override { return QString(); }
    // Leads the page to the test's device; the other roles name none.
    QString TradeIdentGUID() override { return IdentID; }
    QString TradeRegGUID() override { return QString(); }
    QString AgentIdentGUID() override { return QString(); }
    QString ReportRegGUID() override { return QString(); }
    QString TableauGUID() override { return QString(); }
};

// A goods identifier: Present hands a code to whoever is hooked.
class TestIdentifier : public TestDevice, public IUniversalIdentifier {
public:
    TestIdentifier() : TestDevice(IdentID, QStringLiteral("Сканер")) {}
    QString code;
    // Present has to hand out a shared pointer to the device itself. Held weakly, it does not keep
    // the device alive for ever, but the creator must set it after make_shared.
    std::weak_ptr<IDevice> self;
    QString GetIdentifier() override { return code; }
    bool Hooked() const { return bool(m_callBack); }
    void Present(const QString& Code)
    {
        // Stored before the call, because the receiver gets only the device and asks it for the
        // code through GetIdentifier.
        code = Code;
        // With nobody hooked the scan is simply dropped.
        if (m_callBack) m_callBack(self.lock());
    }
};

class ItemBook : public BooksTest {
protected:
    std::shared_ptr<TItemFrame> Goods() { return Open<TItemFrame>(ItemBookGUID); }
    // A missing or NULL result also counts as 0.
    int Count(const QString& sql, const QVariantMap& params = {}) { return Fresh(sql, params).toInt(); }
};

} // namespace

TEST_F(ItemBook, NewGoodsTakesTheConstantsAndGoesWithItsUnitsAndPrices)
{
    // Constants are set before the page opens. The 2 given to constant 4 comes back as the UnitID
    // of the new goods.
    Exec(QStringLiteral(R"(UPDATE "sysConsts" SET "Value" = 2 WHERE "ConstID" = 4)"));
    Exec(QStringLiteral(R"(UPDATE "sysConsts" SET "Value" = 0 WHERE "ConstID" = 1)"));
    auto goods = Goods();
    ASSERT_TRUE(goods);
    goods->NewAction();
    const QVariant id = goods->Data()->fieldByName(QStringLiteral("ItemID"));
    // One string holds the whole row in the order of the select: both names, group 0, unit 2, two
    // zeros, department 16 and no service.
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "Name" || '|' || "FullName" || '|' || "ItemsGrpID" || '|' || "UnitID" || '|' || "NdsID"
                                      || '|' || "NpID" || '|' || "FRDepartment" || '|' || "IsService" FROM "dcItems" WHERE "ItemID" = :id)"),
                    {{"id", id}}).toString(),
              QStringLiteral("Новая запись|Новая запись|0|2|0|0|16|0"));
    EXPECT_EQ(goods->Units()->Data()->recordCount(), 1);
    // New goods get a price row for each category with a key above 0; the category with key 0 is
    // left out.
    EXPECT_EQ(goods->Prices()->Data()->recordCount(), Count(QStringLiteral(R"(SELECT COUNT(*) FROM "dcPrices" WHERE "PriceID" > 0)")));
    EXPECT_EQ(goods->SetsMode(), QStringLiteral("composition"));

    responder->answer(QStringLiteral("Удаление записи. Продолжать?..."), lovir::Ok);
    goods->DeleteAction();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The goods and both kinds of dependent rows have to go together, after a single question.
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "dcItems" WHERE "ItemID" = :id)"), {{"id", id}}), 0);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "dcItemUnits" WHERE "ItemID" = :id)"), {{"id", id}}), 0);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "dcItemPrices" WHERE "ItemID" = :id)"), {{"id", id}}), 0);
}

TEST_F(ItemBook, UnitsRefuseDuplicatesAndAZeroFactor)
{
    auto goods = Goods();
    ASSERT_TRUE(goods->Data()->locate(QStringLiteral("ItemID"), 3));
    TBookList* units = goods->Units();
    ASSERT_EQ(units->Data()->recordCount(), 2);
    units->NewRow();
    ASSERT_EQ(units->Data()->recordCount(), 3);
    // A new unit row starts with unit 0, so a second one made before the first is changed would
    // repeat the pair of goods and unit. That is why the next NewRow is refused.
    EXPECT_EQ(units->Data()->fieldByName(QStringLiteral("UnitID")).toInt(), 0);
    responder->answer(QStringLiteral("Запись уже существует."), lovir::Ok);
    units->NewRow();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(units->Data()->recordCount(), 3);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "dcItemUnits" WHERE "ItemID" = 3)")), 3);

    // The pack's factor: 0 is refused and the factor kept; a negative one is stored positive.
    ASSERT_TRUE(units->Data()->locate(QStringLiteral("UnitID"), 3));
    const QString factor = QStringLiteral(R"(SELECT CAST("Factor" AS VARCHAR(20)) FROM "dcItemUnits" WHERE "ItemID" = 3 AND "UnitID" = 3)");
    // "0,00" shows that the value is compared and not the text, and "ящик" that a text which is no
    // number gets the same message.
    for (const QString& text : {QStringLiteral("0"), QStringLiteral("0,00"), QStringLiteral("ящик")}) {
        responder->answer(QStringLiteral("Значение поля \"Коэфф-т\"\rдолжно быть в диапазоне 0..1000000, кроме 0"), lovir::Ok);
        Type(units, QStringLiteral("Factor"), text);
        EXPECT_EQ(responder->pendingAnswers(), 0) << text.toStdString();
        // Posting after the refusal must store nothing, for the refused text may not linger in the
        // row.
        units->PostPending();
        EXPECT_EQ(Fresh(factor).toString(), QStringLiteral("12.00")) << text.toStdString();
        EXPECT_FALSE(units->Data()->isEditing());
    }
    EXPECT_TRUE(Free(QStringLiteral("dcItemUnits"), QStringLiteral("ItemUnitID"), units->Data()->fieldByName(QStringLiteral("ItemUnitID"))));
    ASSERT_TRUE(Type(units, QStringLiteral("Factor"), QStringLiteral("-6")));
    units->PostPending();
    // The sign is dropped: -6 is stored as 6.00.
    EXPECT_EQ(Fresh(factor).toString(), QStringLiteral("6.00"));

    // An unused unit row goes without a question; one that a document line uses stays.
    ASSERT_TRUE(units->Data()->locate(QStringLiteral("UnitID"), 0));
    units->DeleteRow();
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "dcItemUnits" WHERE "ItemID" = 3)")), 2);
    ASSERT_TRUE(units->Data()->locate(QStringLiteral("UnitID"), 1));
    // Only the refusal is queued, since this list deletes without asking first.
    responder->answer(QStringLiteral("Удаление записи невозможно. Существуют ссылки на текущую запись."), lovir::Ok);
    units->DeleteRow();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "dcItemUnits" WHERE "ItemID" = 3)")), 2);
}

TEST_F(ItemBook, PricesAreReadAgainAfterEveryPostAndKeepOneRowPerCategory)
{
    auto goods = Goods();
    ASSERT_TRUE(goods->Data()->locate(QStringLiteral("ItemID"), 2));
    TBookList* prices = goods->Prices();
    ASSERT_TRUE(prices->Data()->locate(QStringLiteral("PriceID"), 1));
    // Typed with a minus and a decimal comma, stored as 455.50.
    ASSERT_TRUE(Type(prices, QStringLiteral("Value"), QStringLiteral("-455,5")));
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT CAST("Value" AS VARCHAR(20)) FROM "dcItemPrices" WHERE "ItemID" = 2 AND "PriceID" = 1)")).toString(),
              QStringLiteral("455.50"));
    const int rows = prices->Data()->recordCount();
    prices->NewRow();
    EXPECT_EQ(prices->Data()->recordCount(), rows + 1);
    responder->answer(QStringLiteral("Запись уже существует."), lovir::Ok);
    // The first new row already holds category 0 for these goods, so a second one would double it.
    prices->NewRow();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(prices->Data()->recordCount(), rows + 1);
    // A price whose category is taken already is refused and the row goes back.
    ASSERT_TRUE(prices->Data()->locate(QStringLiteral("PriceID"), 0));
    responder->answer(QStringLiteral("Запись уже существует."), lovir::Ok);
    Type(prices, QStringLiteral("PriceID"), QStringLiteral("Розничная"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The refused row is back on category 0 and has not been lost.
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "dcItemPrices" WHERE "ItemID" = 2 AND "PriceID" = 0)")), 1);
    EXPECT_FALSE(goods->WriteTr()->inTransaction());
}

TEST_F(ItemBook, SetsServicesAndMembershipAreShownByMode)
{
    auto goods = Goods();
    ASSERT_TRUE(goods->Data()->locate(QStringLiteral("ItemID"), 4));
    EXPECT_EQ(goods->SetsMode(), QStringLiteral("hidden"));
    EXPECT_FALSE(goods->ServiceWarning()->isHidden());
    EXPECT_EQ(goods->ServiceWarning()->text(),
              QStringLiteral("ВНИМАНИЕ!!!  Услуга не может \r\nбыть комплектом  и не может \r\nвходить в другие комплекты."));

    // Oil becomes a set of two washer cans.
    ASSERT_TRUE(goods->Data()->locate(QStringLiteral("ItemID"), 1));
    ASSERT_EQ(goods->SetsMode(), QStringLiteral("composition"));
    TBookList* composition = goods->Composition();
    composition->NewRow();
    ASSERT_EQ(composition->Data()->recordCount(), 1);
    // The component list leaves out the goods being edited, which could otherwise contain itself,
    // and "Кофе".
    const QStringList offered =
        composition->Model()->index(0, 0).data(DataSetModel::LookupTextsRole).toStringList();
    EXPECT_TRUE(offered.contains(QStringLiteral("Омыватель 5л (шт)")));
    EXPECT_FALSE(offered.contains(QStringLiteral("Масло моторное 1л (шт)")));
    EXPECT_FALSE(offered.contains(QStringLiteral("Кофе (шт)")));
    ASSERT_TRUE(Type(composition, QStringLiteral("ItemID"), QStringLiteral("Омыватель 5л (шт)")));
    ASSERT_TRUE(Type(composition, QStringLiteral("Quantity"), QStringLiteral("-2")));
    composition->PostPending();
    // Adding a component marks the owner as a set, so the string starts with 1. The quantity typed
    // as -2 comes back as 2.000.
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "IsSet" || '|' || (SELECT CAST("Quantity" AS VARCHAR(20)) FROM "dcItemSets" WHERE "OwnerID" = 1)
                                      FROM "dcItems" WHERE "ItemID" = 1)")).toString(),
              QStringLiteral("1|2.000"));

    // A set cannot become a service.
    goods->Data()->refresh();
    ASSERT_TRUE(goods->Data()->locate(QStringLiteral("ItemID"), 1));
    const QModelIndex service = goods->List()->Model()->index(goods->Data()->currentRow(),
                                                              goods->List()->Model()->columnOf(QStringLiteral("IsService")));
    // Does what a click on the check box does. The refusal is silent, and so it is judged by the
    // stored value, which stays 0.
    goods->List()->Model()->setData(service, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "IsService" FROM "dcItems" WHERE "ItemID" = 1)")).toInt(), 0);

    // The component shows the sets it is part of, read-only, and no composition.
    ASSERT_TRUE(goods->Data()->locate(QStringLiteral("ItemID"), 2));
    // Goods 2 became a component through the row added above, so the same area now shows the owner
    // in place of a composition.
    EXPECT_EQ(goods->SetsMode(), QStringLiteral("membership"));
    EXPECT_EQ(goods->PartOf()->Data()->recordCount(), 1);
    EXPECT_EQ(goods->PartOf()->Model()->index(0, 0).data().toString(), QStringLiteral("Масло моторное 1л"));
    EXPECT_FALSE(goods->PartOf()->Model()->flags(goods->PartOf()->Model()->index(0, 1)) & Qt::ItemIsEditable);

    // Plain goods that become a service lose the sets grid.
    ASSERT_TRUE(goods->Data()->locate(QStringLiteral("ItemID"), 3));
    const QModelIndex water = goods->List()->Model()->index(goods->Data()->currentRow(),
                                                            goods->List()->Model()->columnOf(QStringLiteral("IsService")));
    goods->List()->Model()->setData(water, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "IsService" FROM "dcItems" WHERE "ItemID" = 3)")).toInt(), 1);
    EXPECT_EQ(goods->SetsMode(), QStringLiteral("hidden"));
    // Covers the whole test: no mode change and no refused check box has raised a box.
    EXPECT_TRUE(lovir::ShownMessages().isEmpty());
}

TEST_F(ItemBook, CodesFromTheGoodsIdentifierMoveOrAreStored)
{
    // The roles plugin and the device have to be registered before the page opens, since that is
    // when the page looks for its identifier and hooks it.
    RegisterPlugin(PluginIndexByID(DrvAliasPluginID),
                   [](std::shared_ptr<IPluginManager>, bool) -> std::shared_ptr<IPlugin> { return std::make_shared<IdentRoles>(); },
                   [](TPluginInfo&) {});
    auto ident = std::make_shared<TestIdentifier>();
    // The device needs a way to its own shared pointer before the first code is presented.
    ident->self = ident;
    std::dynamic_pointer_cast<TDriverManager>(DriverManager)->AddTestInstance(ident);
    {
        auto goods = Goods();
        ASSERT_TRUE(ident->Hooked());
        ASSERT_TRUE(goods->Data()->locate(QStringLiteral("ItemID"), 1));
        // A known code moves to its goods whatever the column.
        ident->Present(QStringLiteral("4600000000035"));
        // The page stood on goods 1 and has moved to goods 3, whose code was presented.
        EXPECT_EQ(goods->Data()->fieldByName(QStringLiteral("ItemID")).toInt(), 3);
        // An unknown code is stored only with "Идентификатор" current.
        goods->Grid()->setCurrentIndex(goods->List()->Model()->index(goods->Data()->currentRow(), 1));
        // Column 1 is not the code column, so the unknown code must leave the old one in place;
        // the same code is stored once the right column is current.
        ident->Present(QStringLiteral("2000000000001"));
        EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "ItemCode" FROM "dcItems" WHERE "ItemID" = 3)")).toString(), QStringLiteral("4600000000035"));
        goods->Grid()->setCurrentIndex(goods->List()->Model()->index(goods->Data()->currentRow(),
                                                                     goods->List()->Model()->columnOf(QStringLiteral("ItemCode"))));
        ident->Present(QStringLiteral("2000000000001"));
        EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "ItemCode" FROM "dcItems" WHERE "ItemID" = 3)")).toString(), QStringLiteral("2000000000001"));
        // Its cells name what Del does there, and Del empties it.
        const QModelIndex code = goods->Grid()->currentIndex();
        // The grid is shown so that the cell has a real rectangle to point at.
        goods->Grid()->show();
        // Carries the cell's centre twice, in the viewport's coordinates and in those of the
        // screen.
        QHelpEvent hint(QEvent::ToolTip, goods->Grid()->visualRect(code).center(),
                        goods->Grid()->viewport()->mapToGlobal(goods->Grid()->visualRect(code).center()));
        QCoreApplication::sendEvent(goods->Grid()->viewport(), &hint);
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Очистить идентификатор"));
        QToolTip::hideText();
        QTest::keyClick(goods->Grid(), Qt::Key_Delete);
        // An emptied code is stored as NULL, not as an empty text.
        EXPECT_TRUE(Fresh(QStringLiteral(R"(SELECT "ItemCode" FROM "dcItems" WHERE "ItemID" = 3)")).isNull());
    }
    // The page went with the block above, and it has to let go of the device, which lives on.
    EXPECT_FALSE(ident->Hooked());
    UnregisterPlugin(PluginIndexByID(DrvAliasPluginID));
}

TEST_F(ItemBook, ReadRightAloneChangesNoList)
{
    const int user = AddUser(QStringLiteral("kassir"));
    CurrentUserID = user;
    SetLaw(user, ItemBookGUID, true, false);
    auto goods = Goods();
    ASSERT_TRUE(goods->Data()->locate(QStringLiteral("ItemID"), 3));
    EXPECT_FALSE(Type(goods->List(), QStringLiteral("Name"), QStringLiteral("Чужая")));
    // New and delete are called straight on each list, so every list has to check the right by
    // itself. The empty check keeps DeleteRow from being called with no current row.
    for (TBookList* l : {goods->List(), goods->Units(), goods->Prices(), goods->Composition()}) {
        const int rows = l->Data()->recordCount();
        l->NewRow();
        if (!l->Data()->isEmpty()) l->DeleteRow();
        EXPECT_EQ(l->Data()->recordCount(), rows);
    }
    EXPECT_FALSE(Type(goods->Units(), QStringLiteral("Factor"), QStringLiteral("3")));
    EXPECT_FALSE(Type(goods->Prices(), QStringLiteral("Value"), QStringLiteral("3")));
    // Counts the refused factor in the table, in case a cell returned false and stored it all the
    // same.
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "dcItemUnits" WHERE "ItemID" = 3 AND "Factor" = 3)")), 0);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(ItemBook, IncrementalSearchFindsByTheTypedBeginning)
{
    auto goods = Goods();
    goods->Grid()->setFocus();
    for (const QChar ch : QStringLiteral("Вод")) {
        // The event has no key code, only a character, so the search has to go by the text. Three
        // separate events build up the beginning "Вод" letter by letter.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(goods->Grid(), &key);
    }
    EXPECT_EQ(goods->Data()->fieldByName(QStringLiteral("ItemID")).toInt(), 3);
    // Typing letters must search and not open the row for editing.
    EXPECT_FALSE(goods->Data()->isEditing());
}
