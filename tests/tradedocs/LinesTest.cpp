// The editor's line arithmetic and its refusals, typed through the grid's column handlers.
#include "TradeDocsFixture.h"


namespace {
// Drives the bill editor as a user would and compares the current line's fields after each
// sequence of entries. A table of cases feeds typed texts to the column handlers of one incoming
// bill, and every case starts on a fresh line, so no case depends on the figures of another. Later
// tests change the partner and follow the prices, then walk the focus by Tab. Dialogs are answered
// from a queue that must be filled before the step that raises them.
struct Step { const char* field; const char* text; };
// Expected values are texts parsed by C(), so they are written with a point, while typed steps may
// also use a comma as in "24,00".
struct LineCase {
    const char* name;
    int within;                   // the header's VAT mode
    std::vector<Step> steps;      // after a fresh line of motor oil (VAT 20 %)
    const char *qty, *price, *amount, *nds, *total;
};
} // namespace

// For two pieces with 20 typed as the amount and VAT of 20 %, "on top" gives 4 and a total of 24,
// while "included" takes 20 × 20 / 120 = 3.33 out of the same 20. A typed sum is first turned back
// into a price and the line is then recalculated from it: amount 10 over 3 pieces gives 3.33, so
// the amount ends as 9.99, not 10.
TEST_F(TradeDocs, LineArithmeticFollowsQuantityPriceAndVatMode)
{
    const std::vector<LineCase> cases = {
        {"on top", 0, {{"Quantity", "2"}, {"Price", "10"}}, "2", "10", "20", "4", "24"},
        {"included", 1, {{"Quantity", "2"}, {"Price", "10"}}, "2", "10", "20", "3.33", "20"},
        {"total typed, on top", 0, {{"Quantity", "2"}, {"Total", "24,00"}}, "2", "10", "20", "4", "24"},
        {"total typed, included", 1, {{"Quantity", "4"}, {"Total", "50"}}, "4", "12.5", "50", "8.33", "50"},
        {"amount typed", 0, {{"Quantity", "3"}, {"Amount", "10"}}, "3", "3.33", "9.99", "2", "11.99"},
        {"VAT typed, on top", 0, {{"Quantity", "2"}, {"NdsAmount", "4"}}, "2", "10", "20", "4", "24"},
        {"VAT typed, included", 1, {{"Quantity", "2"}, {"NdsAmount", "3.33"}}, "2", "9.99", "19.98", "3.33", "19.98"},
        {"quantity 0 keeps the amount in the price", 0, {{"Quantity", "0"}, {"Amount", "30"}}, "0", "30", "0", "0", "0"},
        // fields keep their decimals with halves away from zero
        {"x.xx5", 0, {{"Quantity", "0.5"}, {"Price", "2.01"}}, "0.5", "2.01", "1.01", "0.2", "1.21"},
        {"price x.xx5", 0, {{"Quantity", "1"}, {"Price", "0.125"}}, "1", "0.13", "0.13", "0.03", "0.16"},
        {"quantity x.xxx5", 0, {{"Quantity", "1.0005"}, {"Price", "1"}}, "1.001", "1", "1", "0.2", "1.2"},
        // refusals keep the old value
        {"negative", 0, {{"Quantity", "2"}, {"Price", "10"}, {"Quantity", "-5"}, {"Price", "-1"}}, "2", "10", "20", "4", "24"},
        {"not a number", 0, {{"Quantity", "2"}, {"Price", "10"}, {"Quantity", "abc"}, {"Total", "x"}}, "2", "10", "20", "4", "24"},
        {"the column's limit", 0, {{"Quantity", "30000000"}, {"Quantity", "30000001"}, {"Price", "30000000,01"}},
         "30000000", "480", "14400000000", "2880000000", "17280000000"},
        {"price beyond the column", 0, {{"Quantity", "1"}, {"Price", "30000001"}}, "1", "480", "480", "96", "576"},
    };
    TTradeDocListForm* list = OpenList(InBillKind());
    ASSERT_NE(list, nullptr);
    // The document has to exist before WithEditor, which triggers the action that opens the
    // current one.
    list->Action(QStringLiteral("Новый"))->trigger();
    TTradeDocDM* dm = list->DM();
    WithEditor(list, QStringLiteral("Изменить"), [&](TTradeDocEditForm* ed) {
        DataSet* d = dm->DDataSet;
        for (const LineCase& c : cases) {
            SCOPED_TRACE(c.name);
            // The mode is set before the line is added, because the same header serves all cases
            // and still holds the mode of the previous one.
            dm->HDataSet->setFieldValue(QStringLiteral("WithinNDS"), c.within);
            ed->Action(QStringLiteral("Новый"))->trigger();
            // Choosing the item also brings its price, 480, which is why the limit cases that
            // never get a valid price still expect it.
            Choose(ed, "ItemID", 1);
            for (const Step& s : c.steps) {
                // a refused number is said with its field's name and range, and the line keeps its value
                const QString field = QLatin1String(s.field);
                bool number = false;
                // The same parse as in Type, so the test and the handler agree on what counts as a
                // number.
                const Currency v = Currency::fromString(QString::fromLatin1(s.text), &number);
                // The limit itself is accepted: 30000000 passes and 30000001 is refused. Total has
                // no upper bound here, since it may exceed the limit as a product, as 17280000000
                // does.
                const bool refused = !number || v < Currency() || (field != QLatin1String("Total") && v > Currency::fromInt(30000000));
                if (refused) {
                    // The table has refusals for Quantity, Price and Total only, so the last
                    // branch means Total.
                    const QString caption = field == QLatin1String("Quantity") ? QStringLiteral("Кол-во")
                                          : field == QLatin1String("Price")    ? QStringLiteral("Цена")
                                                                                : QStringLiteral("Всего");
                    // Queued before Type, because the message appears while the handler is still
                    // running.
                    responder->answer(QStringLiteral("Значение поля \"%1\"\rдолжно быть в диапазоне 0..").arg(caption), lovir::Ok);
                }
                Type(ed, s.field, QString::fromLatin1(s.text));
                // An answer left over means that an expected refusal was never shown; checking
                // after each step names the step.
                EXPECT_EQ(responder->pendingAnswers(), 0) << s.field << " " << s.text;
            }
            // The handlers must leave the row posted, not in edit state.
            EXPECT_FALSE(d->isEditing());
            EXPECT_EQ(Field(d, "Quantity"), C(c.qty));
            EXPECT_EQ(Field(d, "Price"), C(c.price));
            EXPECT_EQ(Field(d, "Amount"), C(c.amount));
            EXPECT_EQ(Field(d, "NdsAmount"), C(c.nds));
            EXPECT_EQ(Field(d, "Total"), C(c.total));
        }
        // a VAT amount on a line without VAT leaves the price alone
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 1);
        Type(ed, "Quantity", "2");
        Type(ed, "Price", "10");
        // Key 0 takes the VAT off the line, so the total drops from 24 to the bare 2 × 10 = 20.
        Choose(ed, "NdsID", 0);
        EXPECT_EQ(Field(d, "Total"), C("20"));
        Type(ed, "NdsAmount", "5");
        EXPECT_EQ(Field(d, "Price"), C("10"));
        EXPECT_EQ(Field(d, "Total"), C("20"));
        return 0;
    });
    // Failures also empties the journal, so a second call would count from zero.
    EXPECT_EQ(Failures(), 0);
}

// The same bill is opened twice, first declining the refill and then accepting it. That works only
// because each pass is cancelled and the header returns to category 2.
TEST_F(TradeDocs, PriceCategoryOfAnotherPartnerRefillsOnlyWhenAsked)
{
    TTradeDocListForm* list = OpenList(InBillKind());
    ASSERT_NE(list, nullptr);
    list->Action(QStringLiteral("Новый"))->trigger();
    TTradeDocDM* dm = list->DM();
    // Makes category 1 include VAT, so the partner's change has to switch the mode as well as the
    // category.
    Exec(R"(UPDATE "dcPrices" SET "WithinNDS" = 1 WHERE "PriceID" = 1)");
    for (const bool refill : {false, true}) {
        SCOPED_TRACE(refill ? "refill" : "keep");
        // The question comes up inside PartnerCloseUp, so its answer is queued before the editor
        // opens.
        responder->answer(QStringLiteral("Заполнить цены товарного состава"), refill ? lovir::Ok : lovir::Cancel);
        WithEditor(list, QStringLiteral("Изменить"), [&](TTradeDocEditForm* ed) {
            DataSet* d = dm->DDataSet;
            ed->Action(QStringLiteral("Новый"))->trigger();
            Choose(ed, "ItemID", 1);
            Type(ed, "Quantity", "2");
            EXPECT_EQ(Field(d, "Price"), C("480"));
            ed->PartnerCloseUp(1);   // the retail buyer: category 1, VAT included
            EXPECT_EQ(dm->HDataSet->fieldByName("PriceID").toInt(), 1);
            EXPECT_EQ(dm->HDataSet->fieldByName("WithinNDS").toInt(), 1);
            // The column title follows the VAT mode even when the prices are kept.
            EXPECT_EQ(ed->LinesModel()->headerData(ed->ColumnOf("NdsAmount"), Qt::Horizontal).toString(),
                      QStringLiteral("в т.ч.НДС|Сумма"));
            EXPECT_EQ(Field(d, "Price"), refill ? C("690") : C("480"));
            if (refill) {
                // 2 × 690 = 1380 with VAT inside, of which 1380 × 20 / 120 = 230 is the tax.
                EXPECT_EQ(Field(d, "Total"), C("1380"));
                EXPECT_EQ(Field(d, "NdsAmount"), C("230"));
            }
            return 0;   // Cancel: nothing of it stays
        });
        EXPECT_EQ(dm->HDataSet->fieldByName("PriceID").toInt(), 2);
        // Counts the stored lines over all incoming bills, which shows that the cancelled line
        // never stayed in the database.
        EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trInBillD")").toInt(), 0);
    }
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// Each bill's editor, in its own loop: Tab after Tab from the header reaches the lines.
TEST_F(TradeDocs, TabLeadsFromTheHeaderToTheLines)
{
    for (const TTradeDocKind* kind : {&InBillKind(), &OutBillKind()}) {
        SCOPED_TRACE(kind->IniSection.toStdString());
        TTradeDocListForm* list = OpenList(*kind);
        ASSERT_NE(list, nullptr);
        ExpectTabLeadsToTheLines(list);
        // Releases this kind's list before the next one is opened into the same Plugin field.
        CloseList();
    }
}
