// Incoming bills end to end: the list from the plug-in manager, a new bill, its lines through the
// grid's handlers and the goods reader, OK, and the registers the database keeps.
#include "TradeDocsFixture.h"

#include <QPushButton>

namespace {
TTradeDocEditForm* Ed(QWidget* w)
{
    auto* ed = qobject_cast<TTradeDocEditForm*>(w);
    EXPECT_NE(ed, nullptr);
    return ed;
}
} // namespace

TEST_F(TradeDocs, IncomingBillWalkKeepsStockAndSettlement)
{
    auto plugin = OpenKind(InBillKind().PluginGUID);
    ASSERT_TRUE(plugin);
    auto* list = qobject_cast<TTradeDocListForm*>(plugin->Form());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Приходные накладные"));
    TTradeDocDM* dm = list->DM();
    const lovir::Currency oil = Stock(1, 1), water = Stock(3, 1), debt = Debt(2);

    list->Action(QStringLiteral("Новый"))->trigger();
    ASSERT_EQ(dm->HDataSet->recordCount(), 1);
    EXPECT_EQ(dm->HDataSet->fieldByName("PartnerID").toInt(), 2);
    EXPECT_EQ(dm->HDataSet->fieldByName("PriceID").toInt(), 2);
    EXPECT_EQ(dm->HDataSet->fieldByName("StorageID").toInt(), 1);
    EXPECT_EQ(dm->HDataSet->fieldByName("NDoc").toInt(), 1);
    const int doc = dm->HDataSet->fieldByName("InBillHID").toInt();

    const int pack = Scalar(R"(SELECT "ItemUnitID" FROM "dcItemUnits" WHERE "ItemID" = 3 AND "UnitID" = 3)").toInt();
    responder->modal([&](QWidget* w) {
        TTradeDocEditForm* ed = Ed(w);
        EXPECT_EQ(ed->windowTitle(), QStringLiteral("Приходная накладная (сохранено)"));
        EXPECT_FALSE(ed->OKButton()->isEnabled());
        DataSet* d = dm->DDataSet;
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 1);
        Type(ed, "Quantity", "5");
        EXPECT_EQ(Field(d, "Price"), C("480"));
        EXPECT_EQ(Field(d, "Amount"), C("2400"));
        EXPECT_EQ(Field(d, "NdsAmount"), C("480"));
        EXPECT_EQ(Field(d, "Total"), C("2880"));
        EXPECT_EQ(ed->windowTitle(), QStringLiteral("Приходная накладная (изменено)"));
        EXPECT_TRUE(ed->OKButton()->isEnabled());
        // water read twice: one line of two
        EXPECT_TRUE(Reader->Read(QStringLiteral("4600000000035"), Reader));
        EXPECT_TRUE(Reader->Read(QStringLiteral("4600000000035"), Reader));
        EXPECT_TRUE(Reader->Read(QStringLiteral("0000"), Reader));   // no such goods: nothing
        EXPECT_EQ(d->recordCount(), 2);
        EXPECT_EQ(Field(d, "Quantity"), C("2"));
        EXPECT_EQ(Field(d, "Price"), C("22"));
        // in packs of twelve: the price follows the unit, the quantity stays
        Choose(ed, "UnitName", pack);
        EXPECT_EQ(Field(d, "Price"), C("264"));
        EXPECT_EQ(Field(d, "Quantity"), C("2"));
        // read once more: back in pieces before one is added
        EXPECT_TRUE(Reader->Read(QStringLiteral("4600000000035"), Reader));
        EXPECT_EQ(d->recordCount(), 2);
        EXPECT_EQ(Field(d, "Quantity"), C("25"));
        EXPECT_EQ(Field(d, "Price"), C("22"));
        EXPECT_EQ(Field(d, "Total"), C("660"));
        EXPECT_EQ(ed->LinesGrid()->footerSum(ed->ColumnOf("Total")), C("3540"));
        return PressOK(ed);
    });
    list->Action(QStringLiteral("Изменить"))->trigger();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_FALSE(dm->WriteTransaction->inTransaction());

    EXPECT_EQ(Stock(1, 1) - oil, C("5"));
    EXPECT_EQ(Stock(3, 1) - water, C("25"));
    EXPECT_EQ(Debt(2) - debt, -C("3540"));
    EXPECT_EQ(CurrencyFromVariant(dm->HDataSet->fieldByName("Total")), C("3540"));
    const QStringList before = Registers(1);
    Exec(R"(EXECUTE PROCEDURE "trDoInBill" (:d))", {{"d", doc}});
    EXPECT_EQ(Registers(1), before);
}
