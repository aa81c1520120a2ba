// Columns repeated once per row of a data set: a column per storage with its line's balance,
// sums per column and across them, and columns narrowed to fit the page.
#include "platform/report/Report.h"
#include "platform/report/ReportError.h"
#include "platform/sys/Currency.h"

#include <gtest/gtest.h>
#include <memory>

using namespace lovir::report;
using lovir::Currency;

namespace {

// Quantities go in as exact decimals, so sums such as 0.1 + 0.2 carry no binary error.
QVariant columnMoney(const char* text) { return QVariant::fromValue(Currency::fromString(QString::fromLatin1(text))); }

// Each %1 is replaced by the column width. The header and footer repeat over Storages but the
// lines over Balances, filtered by ItemID, so a quantity stands under its storage only if the
// balances come in the storages' order. SUM in a footer column adds up that column, while SUM in a
// tail adds up the columns.
const char* StockTemplate = R"(<report><page width="210" height="297" left="10" right="10" top="10" bottom="10">
  <data dataset="Goods" height="5">
    <header height="5">
      <text width="40" height="5">Товар</text>
      <columns dataset="Storages" left="40" width="%1">
        <text width="%1" height="5">[Storages."Name"]</text>
        <tail><text width="20" height="5">Итого</text></tail>
      </columns>
    </header>
    <text width="40" height="5">[Goods."Name"]</text>
    <columns dataset="Balances" left="40" width="%1">
      <param name="ItemID" value='Goods."ItemID"'/>
      <text width="%1" height="5" format="number:2">[Balances."Qty"]</text>
      <tail><text width="20" height="5" format="number:2">[SUM(Balances."Qty")]</text></tail>
    </columns>
    <footer height="5">
      <text width="40" height="5">Всего</text>
      <columns dataset="Storages" left="40" width="%1">
        <text width="%1" height="5" format="number:2">[SUM(Balances."Qty")]</text>
        <tail><text width="20" height="5" format="number:2">[SUM(Balances."Qty")]</text></tail>
      </columns>
    </footer>
  </data>
</page></report>)";

// Owns the three data sets. The report is given their addresses, so a Stock has to outlive the
// preparing of its reports.
struct Stock {
    MemoryDataSet storages{{QStringLiteral("StorageID"), QStringLiteral("Name")}};
    MemoryDataSet goods{{QStringLiteral("ItemID"), QStringLiteral("Name")}};
    MemoryDataSet balances{{QStringLiteral("ItemID"), QStringLiteral("StorageID"), QStringLiteral("Qty")}};

    // Every goods has a balance row per storage, in the storages' order (zero where none).
    void fill(int storageCount, const std::vector<std::vector<const char*>>& qty)
    {
        // Storage and goods numbers start at 1, while qty is indexed from 0.
        for (int s = 1; s <= storageCount; ++s) storages.appendRow({s, QStringLiteral("Склад %1").arg(s)});
        for (size_t g = 0; g < qty.size(); ++g) {
            goods.appendRow({int(g + 1), QStringLiteral("Товар %1").arg(g + 1)});
            // Each inner list of qty needs at least storageCount values, because the index is not
            // checked.
            for (int s = 0; s < storageCount; ++s) balances.appendRow({int(g + 1), s + 1, columnMoney(qty[g][size_t(s)])});
        }
    }

    // Loads the template with the given column width and returns the report already prepared. Call
    // fill first, as rows added later would not be in it.
    std::unique_ptr<Report> report(double width)
    {
        auto owned = std::make_unique<Report>();
        Report& r = *owned;
        r.addDataSet(QStringLiteral("Storages"), &storages);
        r.addDataSet(QStringLiteral("Goods"), &goods);
        r.addDataSet(QStringLiteral("Balances"), &balances);
        r.loadFromText(QString::fromUtf8(StockTemplate).arg(width).toUtf8(), QStringLiteral("stock.fr3"));
        r.prepare();
        return owned;
    }
};

} // namespace

TEST(ReportColumns, AColumnPerRowWithSumsPerColumnAcrossAndOverAll)
{
    Stock s;
    s.fill(3, {{"1.5", "0", "2.25"}, {"0.1", "0.2", "0"}});
    auto r = s.report(30);
    EXPECT_EQ(r->prepared().pageText(0), QStringLiteral("Товар Склад 1 Склад 2 Склад 3 Итого\n"
                                                       "Товар 1 1,50 0,00 2,25 3,75\n"
                                                       "Товар 2 0,10 0,20 0,00 0,30\n"
                                                       "Всего 1,60 0,20 2,25 4,05"));
}

TEST(ReportColumns, ColumnsTooWideForThePageAreNarrowedEvenly)
{
    Stock s;
    s.fill(6, {{"1", "2", "3", "4", "5", "6"}});
    auto r = s.report(40);   // 6 x 40 mm do not fit 190 - 40 - 20
    const PreparedPage& page = r->prepared().pages.front();
    std::vector<QRectF> heads;
    QRectF tail;
    for (const PreparedObject& o : page.objects) {
        // Only the storage headings begin with this word, so they give one rectangle per column.
        if (o.text.startsWith(QStringLiteral("Склад"))) heads.push_back(o.rect);
        if (o.text == QStringLiteral("Итого")) tail = o.rect;
    }
    ASSERT_EQ(heads.size(), 6u);
    // The page is 210 wide. Less the margins of 10 each, the 40 for names and the 20 for the tail,
    // 130 remain for six columns, about 21.67 each.
    const double width = 130.0 / 6;
    for (size_t i = 0; i < heads.size(); ++i) {
        EXPECT_NEAR(heads[i].width(), width, 1e-9);
        // Positions include the page's left margin: the first column starts at 10 + 40 = 50 and
        // the second at about 71.67.
        EXPECT_NEAR(heads[i].left(), 10 + 40 + i * width, 1e-9);
    }
    // 50 + 130 = 180, so the tail ends at 200, exactly on the right margin.
    EXPECT_NEAR(tail.left(), 180, 1e-9) << "the tail follows the last column";
    EXPECT_NEAR(tail.width(), 20, 1e-9) << "the tail keeps its width";
    EXPECT_TRUE(r->prepared().pageText(0).contains(QStringLiteral("Товар 1 1,00 2,00 3,00 4,00 5,00 6,00 21,00")));

    // columns that fit keep their width; no rows, no columns, the tail right after the left edge
    Stock empty;
    // One goods and no storages: the line is still printed, and its sum over no balances shows as
    // 0,00.
    empty.fill(0, {{}});
    auto none = empty.report(30);
    EXPECT_EQ(none->prepared().pageText(0), QStringLiteral("Товар Итого\nТовар 1 0,00\nВсего 0,00"));
}

// A fault in a template must name both the offending element or data set and the template itself,
// so its writer can find it.
TEST(ReportColumns, FaultsNameTheElement)
{
    struct Case { const char* xml; const char* says; };
    // In turn: a missing data set name, a zero width, a band nested inside columns, and a data set
    // that was never added to the report.
    const Case cases[] = {
        {R"(<report><page><summary height="5"><columns left="1" width="5"/></summary></page></report>)", "dataset"},
        {R"(<report><page><summary height="5"><columns dataset="S" width="0"/></summary></page></report>)", "width"},
        {R"(<report><page><summary height="5"><columns dataset="S" width="5"><data/></columns></summary></page></report>)", "<data>"},
        {R"(<report><page><summary height="5"><columns dataset="Gone" width="5"><text width="5" height="5">x</text></columns></summary></page></report>)", "Gone"},
    };
    for (const Case& c : cases) {
        Report r;
        try {
            r.loadFromText(c.xml, QStringLiteral("bad.fr3"));
            // Loading and preparing share one try block, so a fault may be raised by either step.
            r.prepare();
            // Reached only if neither step threw, which is a failure for each of these templates.
            ADD_FAILURE() << c.xml;
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.says))) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(QStringLiteral("bad.fr3"))) << e.text().toStdString();
        }
    }
}
