// The seven print templates of the trade documents, read from the files the program lays
// beside itself, over rows with the fields their documents hand over: title, lines, sums,
// and the footer that repeats the title from the second page on.
#include "platform/report/Report.h"
#include "platform/report/ReportDataSet.h"
#include "platform/sys/Currency.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <gtest/gtest.h>

using lovir::Currency;

namespace {

// Renders each trade document print template over rows built in memory and compares the page text
// with the exact strings a user would see. Header and Lines supply the rows, Prepare runs them
// through a fresh report and returns one string per page, and the tests search those strings. No
// database is opened and the tests keep no results between them; they share just the fixed date.
// The expected sums follow from the amounts in Lines, so a change there must be carried into the
// expectations.
QString TemplatePath(const QString& name)
{
    return lovir::test::SourceDir() + QStringLiteral("/data/ReportPatterns/BackOffice/") + name + QStringLiteral(".fr3");
}

Currency Money(const char* text)
{
    // The amount goes in as decimal text, so 1500.50 or 0.05 never passes through a binary double.
    return Currency::fromString(QString::fromLatin1(text));
}

// Fixed, because the expected titles spell it out as 01.03.2026 10:00:00.
const QDateTime Date(QDate(2026, 3, 1), QTime(10, 0, 0));

// A header row: the fields every kind's header hands to its print.
std::shared_ptr<lovir::report::MemoryDataSet> Header(int isReturn, int withinNds)
{
    // The values of the row below are matched to these names by position, so a new field needs its
    // value at the same place.
    auto h = std::make_shared<lovir::report::MemoryDataSet>(QStringList{
        "NDoc", "DateDoc", "IsReturn", "WithinNDS", "FirmName", "FirmFullName", "FirmLegalAddress", "FirmInn",
        "StorageName", "PartnerFullName", "PartnerLegalAddress", "PartnerInn", "SrcFirmName", "SrcFirmLegalAddress",
        "SrcFirmInn", "SrcStorageName", "DstFirmName", "DstFirmLegalAddress", "DstFirmInn", "DstStorageName"});
    // The short and full firm names differ on purpose: "Наша фирма" in a bill and "ООО Наша фирма"
    // in the opening stock show which field a template printed.
    h->appendRow({7, Date, isReturn, withinNds, "Наша фирма", "ООО Наша фирма", "ул. Ленина, 1", "7701000001", "Магазин",
                  "ООО Поставщик", "ул. Мира, 2", "7702000002", "Фирма-отправитель", "ул. Первая, 1", "111", "Магазин",
                  "Фирма-получатель", "ул. Вторая, 2", "222", "Склад"});
    return h;
}

// Goods lines: n lines of 2 × 10.00, VAT 20 % on top.
std::shared_ptr<lovir::report::MemoryDataSet> Lines(int n)
{
    auto d = std::make_shared<lovir::report::MemoryDataSet>(QStringList{"ItemFullName", "Quantity", "UnitFullName", "Price", "Amount",
                                                                "NdsName", "NdsAmount", "Total"});
    // Counting from 1 makes the number in the goods name equal the printed row number, as in "1
    // Товар 1".
    for (int i = 1; i <= n; ++i)
        d->appendRow({QStringLiteral("Товар %1").arg(i), QVariant::fromValue(Money("2")), "штука",
                      QVariant::fromValue(Money("10")), QVariant::fromValue(Money("20")), "НДС 20%",
                      QVariant::fromValue(Money("4")), QVariant::fromValue(Money("24"))});
    return d;
}

// The data set names must be the ones the template refers to; the defaults suit the goods
// documents, while DebtRest needs its own pair.
QStringList Prepare(const QString& name, std::shared_ptr<lovir::report::MemoryDataSet> h, std::shared_ptr<lovir::report::MemoryDataSet> d,
                    const QString& hName = "HDataSet", const QString& dName = "DDataSet")
{
    lovir::report::Report r;
    r.addDataSet(hName, std::move(h));
    r.addDataSet(dName, std::move(d));
    r.loadFromFile(TemplatePath(name));
    r.prepare();
    // The texts are copied out here because the report is local and ends with this call.
    QStringList pages = r.prepared().pageTexts();
    // Without this, "1 400,00" written with a plain space in a test would not match the printed
    // sum.
    for (QString& p : pages) p.replace(QChar(0xA0), QLatin1Char(' '));   // the thousands separator
    return pages;
}

struct GoodsCase {
    const char* file;
    const char* title;       // the first words of the title and of the later pages' footer
    // Each entry must equal a whole printed line, since the list is searched for equal strings and
    // not for parts of them.
    QStringList party;       // the block under the title
    bool sums;               // money columns and the summary line
};

TEST(TradeDocTemplates, TitleLinesSumsAndTheSecondPagesFooter)
{
    const GoodsCase cases[] = {
        {"InBill", "Приходная накладная № 7 от 01.03.2026 10:00:00",
         {"Покупатель: Наша фирма", "Место хранения: Магазин", "Постащик: ООО Поставщик", "ИНН: 7702000002"}, true},
        {"OutBill", "Расходная накладная № 7 от 01.03.2026 10:00:00",
         {"Постащик: Наша фирма", "Покупатель: ООО Поставщик", "Адрес: ул. Мира, 2"}, true},
        {"ItemRest", "Ввод остатков товара № 7 от 01.03.2026 10:00:00",
         {"Фирма: ООО Наша фирма", "Адрес: ул. Ленина, 1", "ИНН: 7701000001", "Место хранения: Магазин"}, true},
        {"MoveItem", "Внутреннее перемещение № 7 от 01.03.2026 10:00:00",
         {"Отправитель: Фирма-отправитель", "Место хранения: Магазин", "Получатель: Фирма-получатель",
          "Место хранения: Склад"}, false},
        {"InAct", "Акт оприходования ТМЦ № 7 от 01.03.2026 10:00:00", {"Место хранения: Магазин"}, false},
        {"OutAct", "Акт списания ТМЦ № 7 от 01.03.2026 10:00:00", {"Место хранения: Магазин"}, false},
    };
    for (const GoodsCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Seventy lines are enough to spill onto a second page and too few for a third.
        const QStringList pages = Prepare(c.file, Header(0, 0), Lines(70));
        // Stops the test before pages[1] is read when the page count is wrong; the templates after
        // this one are then not tried.
        ASSERT_EQ(pages.size(), 2);
        const QStringList first = pages[0].split('\n');
        EXPECT_EQ(first.value(0), QString::fromUtf8(c.title));
        for (const QString& p : c.party) EXPECT_TRUE(first.contains(p)) << p.toStdString() << "\n" << pages[0].toStdString();
        if (c.sums) {
            EXPECT_TRUE(pages[0].contains("№ п/п Наименование Кол-во Ед. изм. Цена Сумма НДС ИТОГО"));
            // Quantities print with three decimals and money with two: 2 × 10,00 gives 20,00, and
            // 4,00 of VAT brings it to 24,00.
            EXPECT_TRUE(first.contains("1 Товар 1 2,000 штука 10,00 20,00 НДС 20% 4,00 24,00")) << pages[0].toStdString();
            // Seventy lines of 20, 4 and 24 add up to 1400, 280 and 1680. The summary follows the
            // last line, so it is looked for on page 2.
            EXPECT_TRUE(pages[1].contains("ИТОГО 1 400,00 280,00 1 680,00")) << pages[1].toStdString();
        } else {
            EXPECT_TRUE(pages[0].contains("№ п/п Наименование Кол-во Ед. изм."));
            EXPECT_TRUE(first.contains("1 Товар 1 2,000 штука")) << pages[0].toStdString();
            // The same goods rows carry sums here too; the template must leave them out.
            EXPECT_FALSE(pages[1].contains("ИТОГО"));
        }
        // Column heads again on page 2; the footer only there.
        EXPECT_TRUE(pages[1].startsWith("№ п/п Наименование")) << pages[1].toStdString();
        EXPECT_TRUE(pages[1].endsWith(QString::fromUtf8(c.title) + " страница 2 из 2")) << pages[1].toStdString();
        EXPECT_FALSE(pages[0].contains("страница"));
    }
}

TEST(TradeDocTemplates, BillsShowTheReturnAndTheVatMode)
{
    for (const char* file : {"InBill", "OutBill"}) {
        SCOPED_TRACE(file);
        // Both flags are set in one print, then both are cleared below to show that the return
        // mark depends on the header and is not fixed text.
        const QString page = Prepare(file, Header(1, 1), Lines(1)).value(0);
        EXPECT_TRUE(page.section('\n', 0, 0).endsWith("10:00:00 ( Возврат )")) << page.toStdString();
        EXPECT_TRUE(page.contains("в т.ч. НДС")) << page.toStdString();
        EXPECT_FALSE(Prepare(file, Header(0, 0), Lines(1)).value(0).contains("Возврат"));
    }
    EXPECT_FALSE(Prepare("ItemRest", Header(0, 0), Lines(1)).value(0).contains("в т.ч.")) << "VAT on top";
}

TEST(TradeDocTemplates, OpeningSettlementsSplitTheDirections)
{
    // Two fields are all this header has: the title takes the number and the date, and no party
    // block is expected.
    auto header = [] {
        auto h = std::make_shared<lovir::report::MemoryDataSet>(QStringList{"NDoc", "DateDoc"});
        h->appendRow({1, Date});
        return h;
    };
    // IsCredit picks the column: 0 puts the amount under "Наш долг", 1 under "Нам должны", and the
    // other column prints 0,00.
    auto lines = std::make_shared<lovir::report::MemoryDataSet>(QStringList{"PartnerFullName", "IsCredit", "Amount"});
    lines->appendRow({"ООО Поставщик", 0, QVariant::fromValue(Money("1500.50"))});
    lines->appendRow({"ООО Покупатель", 1, QVariant::fromValue(Money("200"))});
    lines->appendRow({"ИП Иванов", 1, QVariant::fromValue(Money("0.05"))});
    const QString page = Prepare("DebtRest", header(), lines, "HDataRepSet", "DDataRepSet").value(0);
    const QStringList rows = page.split('\n');
    EXPECT_EQ(rows.value(0), "Ввод остатков взаиморасчетов № 1 от 01.03.2026 10:00:00");
    // The line break is part of the check: the two directions form a second row of heads under
    // "Взаиморасчеты".
    EXPECT_TRUE(page.contains("№ п/п Контрагент Взаиморасчеты\nНаш долг Нам должны")) << page.toStdString();
    EXPECT_TRUE(rows.contains("1 ООО Поставщик 1 500,50 0,00")) << page.toStdString();
    EXPECT_TRUE(rows.contains("2 ООО Покупатель 0,00 200,00"));
    // The right column adds 200 and 0,05 to 200,05, so a lost kopeck would show; the left one has
    // the single 1500,50.
    EXPECT_EQ(rows.last(), "ИТОГО 1 500,50 200,05");

    // A document without lines: title, heads and two zero sums.
    const QString empty = Prepare("DebtRest", header(), std::make_shared<lovir::report::MemoryDataSet>(QStringList{"PartnerFullName", "IsCredit", "Amount"}),
                                  "HDataRepSet", "DDataRepSet").value(0);
    // With no rows to add up, the summary must still print, with zeros and not blanks.
    EXPECT_EQ(empty.split('\n').last(), "ИТОГО 0,00 0,00") << empty.toStdString();
    EXPECT_TRUE(empty.contains("Наш долг Нам должны"));
}

} // namespace
