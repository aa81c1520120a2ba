// The four back-office reports built on the demo station with their defaults and with chosen
// parameters, exported to PDF; the figures read back from the file equal the registers' sums.
#include "tests/boreports/BoReportsFixture.h"

#include "backoffice/Reports/DebtsReportUnit.h"
#include "backoffice/Reports/ItemMovementReportUnit.h"
#include "backoffice/Reports/PartnersReportUnit.h"
#include "backoffice/Reports/RestsReportUnit.h"
#include "platform/sys/Clock.h"

#include <QPointer>

using lovir::Clock;
using lovir::Currency;

namespace {

// Money figures of a line of text, in order ("-1 234,50" style).
QStringList MoneyIn(const QString& Line)
{
    QStringList r;
    // An optional minus, one to three digits, further groups of three after a space, then two
    // decimals: "-1 234,50" is taken whole. The look-ahead refuses a third decimal digit, so a
    // quantity such as "156,000" does not count as money.
    static const QRegularExpression re(QStringLiteral("-?\\d{1,3}(?: \\d{3})*,\\d{2}(?!\\d)"));
    for (auto it = re.globalMatch(Line); it.hasNext();) r << it.next().captured(0);
    return r;
}

} // namespace

TEST_F(BoReports, EachPlugInRowHandsOutItsOwnWindow)
{
    struct Case {
        const char* guid;
        const char* className;
        const char* caption;
        const char* name;
        const char* version;
        const char* description;
        const char* file;
    } cases[] = {
        {ItemMovementReportGUID, "TItemMovementReportForm", "Отчет по движению товаров", "ItemMovementReport form plugin", "1.0",
         "Модуль отчета по движению товаров.", "Не реализовано"},
        {RestsReportGUID, "TRestsReportForm", "Отчет по остаткам товаров на складах", "RestReport form plugin", "1.0a",
         "Модуль отчета отстатков товаров.", "Не реализовано"},
        {DebtsReportGUID, "TDebtsReportForm", "Отчет по взаиморасчетам с контрагентами", "DebtsReport form plugin", "1.0a",
         "Модуль отчета взаиморасчетов.", "Не реализовано"},
        {PartnersReportGUID, "TPartnersReportForm", "Отчет реализации нефтепродуктов по контрагентам за период",
         "PartnersReport form plugin", "1.0a", "Модуль отчета.", "PartnersReport.bpl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        const TPluginInfo info = PluginManager->PluginInfoByID(QString::fromLatin1(c.guid));
        EXPECT_EQ(info.Name, QString::fromUtf8(c.name));
        EXPECT_EQ(info.GUID, QString::fromLatin1(c.guid));
        EXPECT_EQ(info.Version, QString::fromUtf8(c.version));
        EXPECT_EQ(info.Description, QString::fromUtf8(c.description));
        EXPECT_EQ(info.FileName, QString::fromUtf8(c.file));

        // Both interfaces are held at the same time. If the first were released before the second
        // request, the new window could land at the same address and the comparison below would
        // prove nothing.
        auto first = PluginInterface<IForm>(PluginManager->PluginByID(QString::fromLatin1(c.guid), true), IID_IForm);
        auto second = PluginInterface<IForm>(PluginManager->PluginByID(QString::fromLatin1(c.guid), true), IID_IForm);
        ASSERT_TRUE(first && second);
        // QPointer turns null when the widget is destroyed, which lets the last check see the
        // window's end without touching freed memory.
        QPointer<QWidget> window = first->Form();
        ASSERT_TRUE(window);
        EXPECT_NE(window.data(), second->Form()) << "a new window for every request";
        EXPECT_EQ(QString::fromLatin1(window->metaObject()->className()), QString::fromLatin1(c.className));
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(c.caption));
        // With no Qt parent, no other widget will delete the window; its life hangs on the plug-in
        // reference alone.
        EXPECT_EQ(window->parent(), nullptr);
        EXPECT_EQ(first->GetInfo().GUID, QString::fromLatin1(c.guid));
        EXPECT_TRUE(first->GetFreeOnRelease());
        // The second interface still holds its own window here, so the check that follows concerns
        // the first reference and not the plug-in manager or a shared form.
        first.reset();
        EXPECT_TRUE(window.isNull()) << "the caller's last reference frees the window";
    }
}

// The expected figures are summed from the register by SQL over the window's own period and
// compared with the text of the PDF, first as totals and then line by line. The same check runs
// for all groups and for single groups, and fixed lines with known numbers guard against the SQL
// and the report being wrong in the same way.
TEST_F(BoReports, GoodsMovementTotalsEqualTheRegisterAtThePrice)
{
    auto* w = Open<TItemMovementReportForm>(ItemMovementReportGUID);
    ASSERT_TRUE(w);
    // Defaults: from the start of the last day of the previous month up to now; all groups.
    const QDate today = Clock::today();
    // Taking the day number off today lands on the last day of the previous month: on 15 March,
    // minus 15 days gives the last of February, whatever its length.
    EXPECT_EQ(w->Date1(), QDateTime(today.addDays(-today.day()), QTime(0, 0)));
    // The window took its end moment when it was created, a little before this line runs, hence
    // the tolerance of five seconds.
    EXPECT_LE(qAbs(w->Date2().secsTo(Clock::now())), 5);
    EXPECT_EQ(w->Groups(), (QStringList{"Все группы", "Автотовары", "Продукты"}));
    EXPECT_EQ(w->GroupID(), 0);

    // Quantity times the price of the group's category, or of the quick sale's (constant 5).
    auto expect = [&](const QString& pdf, int group, const QStringList& goods, const QStringList& absent) {
        // The period is read back from the window at each call, so the SQL works with the very
        // moments the report was built with. Do not change the period between BuildPdf and this
        // check, or the two sides cover different spans.
        const QVariantMap p{{"d1", w->Date1()}, {"d2", w->Date2()}, {"g", group}};
        auto sum = [&](const char* condition) {
            // The inner join to the prices drops goods that have no price in the chosen category.
            // COALESCE turns the sum of no rows into 0, which the report prints as 0,00. Sum
            // passes on just the parameters that the condition names, as the first one has no :d2.
            return Money(Sum(QStringLiteral(R"(SELECT COALESCE(SUM(r."Quantity" * p."Value"), 0) FROM "rgItemRests" r
                JOIN "dcItems" i ON i."ItemID" = r."ItemID" JOIN "dcItemsGrps" g ON g."ItemsGrpID" = i."ItemsGrpID"
                JOIN "dcItemPrices" p ON p."ItemID" = i."ItemID" AND p."PriceID" = IIF(g."PriceID" <> 0, g."PriceID",
                     (SELECT "Value" FROM "sysConsts" WHERE "ConstID" = 5))
                WHERE (:g = 0 OR i."ItemsGrpID" = :g) AND )") + QLatin1String(condition), p));
        };
        // The order is that of the report's columns. "Before" is strictly less than :d1 while
        // BETWEEN takes in both ends, so a row stamped exactly at :d1 counts as movement, and
        // before + in + out gives after. The outgoing sum keeps its minus. The fourth figure is a
        // part of the incoming one, picked out by document type 5, and must not be added again.
        const QStringList totals{sum(R"(r."Date" < :d1)"),
                                 sum(R"(r."Date" BETWEEN :d1 AND :d2 AND r."Quantity" > 0)"),
                                 sum(R"(r."Date" BETWEEN :d1 AND :d2 AND r."Quantity" < 0)"),
                                 sum(R"(r."Date" BETWEEN :d1 AND :d2 AND r."Quantity" > 0 AND r."DocTypeID" = 5)"),
                                 sum(R"(r."Date" <= :d2)")};
        const QStringList line = LinesWith(pdf, QStringLiteral("ИТОГО"));
        // The line is taken with front() next, so a missing total has to stop the check here.
        ASSERT_EQ(line.size(), 1) << pdf.toStdString();
        EXPECT_EQ(MoneyIn(line.front()), totals) << line.front().toStdString();
        for (const QString& g : goods) EXPECT_EQ(LinesWith(pdf, g).size(), 1) << g.toStdString();
        for (const QString& g : absent) EXPECT_TRUE(LinesWith(pdf, g).isEmpty()) << g.toStdString();
        // Every good's line, figure by figure: quantities and their worth at the price, before,
        // in, out, back from retail and after; and no line besides them.
        const auto columns = [&](const char* condition) {
            // Each condition yields two columns, the quantity and its worth. With code, name and
            // price in front, a row holds the five pairs at indexes 3 to 12.
            return QStringLiteral(R"(SUM(IIF(%1, r."Quantity", 0)), SUM(IIF(%1, r."Quantity" * p."Value", 0)))").arg(QLatin1String(condition));
        };
        // The period conditions sit inside the IIFs and not in WHERE, so one pass over the
        // register fills all five pairs. Grouping by ItemID as well as by the printed fields keeps
        // two goods apart that look the same on paper.
        const QString perGood = QStringLiteral(R"(SELECT i."ExtCode", i."Name", p."Value", %1, %2, %3, %4, %5 FROM "rgItemRests" r
                JOIN "dcItems" i ON i."ItemID" = r."ItemID" JOIN "dcItemsGrps" g ON g."ItemsGrpID" = i."ItemsGrpID"
                JOIN "dcItemPrices" p ON p."ItemID" = i."ItemID" AND p."PriceID" = IIF(g."PriceID" <> 0, g."PriceID",
                     (SELECT "Value" FROM "sysConsts" WHERE "ConstID" = 5))
                WHERE :g = 0 OR i."ItemsGrpID" = :g GROUP BY i."ItemID", i."ExtCode", i."Name", p."Value")")
                                    .arg(columns(R"(r."Date" < :d1)"), columns(R"(r."Date" BETWEEN :d1 AND :d2 AND r."Quantity" > 0)"),
                                         columns(R"(r."Date" BETWEEN :d1 AND :d2 AND r."Quantity" < 0)"),
                                         columns(R"(r."Date" BETWEEN :d1 AND :d2 AND r."Quantity" > 0 AND r."DocTypeID" = 5)"),
                                         columns(R"(r."Date" <= :d2)"));
        QStringList expected;
        for (const QVariantList& r : lovir::test::SelectRows(CommonDM->Database, perGood, p)) {
            QString l = r[0].toString() + QLatin1Char(' ') + r[1].toString() + QLatin1Char(' ') + Money(CurrencyFromVariant(r[2]));
            bool moved = false;
            // c stands on the quantity of a pair (3, 5, 7, 9, 11) and c + 1 on its worth.
            for (int c = 3; c < 13; c += 2) {
                const Currency quantity = CurrencyFromVariant(r[c]);
                // A good whose five quantities are all zero is not expected in the report, for
                // example one whose first receipt lies after :d2. Receipts and issues that cancel
                // out within the period still count as movement, since they are looked at
                // separately.
                moved = moved || quantity != Currency();
                l += QLatin1Char(' ') + lovir::FormatSettings::current().formatNumber(quantity, 3).replace(QChar(0x00A0), QLatin1Char(' '))
                     + QLatin1Char(' ') + Money(CurrencyFromVariant(r[c + 1]));
            }
            if (moved) expected << l.trimmed();
        }
        // Three decimals tell a quantity from money, which has two. Five of them on a line mark a
        // goods line, one for each quantity column; the "0,5л" in a name does not match.
        static const QRegularExpression quantity(QStringLiteral("(?:^| )-?\\d+,\\d{3}(?= )"));
        QStringList shown;
        for (const QString& l : pdf.split(QLatin1Char('\n')))
            if (l.count(quantity) == 5 && !l.contains(QStringLiteral("ИТОГО"))) shown << l.trimmed();
        // The query sets no order, so both lists are sorted. They remain lists, not sets: a line
        // printed twice or left out makes them differ.
        std::sort(expected.begin(), expected.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, expected) << pdf.toStdString();
    };

    const QString all = BuildPdf(w);
    EXPECT_TRUE(all.contains(QStringLiteral("Отчет по движению товаров")));
    // The format has a single d, so the day is printed without a leading zero, as in 5.03, unlike
    // the dd of the settlements report.
    EXPECT_TRUE(all.contains(QStringLiteral("За период с %1 по %2").arg(w->Date1().toString("d.MM.yyyy hh:mm:ss"),
                                                                       w->Date2().toString("d.MM.yyyy hh:mm:ss"))));
    EXPECT_TRUE(all.contains(QStringLiteral("По АЗС АЗС №7 \"Лесная\"")));
    EXPECT_TRUE(all.contains(QStringLiteral("По группе товаров Все группы")));
    EXPECT_TRUE(all.contains(QStringLiteral("Страница 1 из 1")));
    // Coffee is a service: it never moves, so it is left out.
    expect(all, 0, {"Масло моторное 1л", "Омыватель 5л", "Вода 0,5л"}, {"Кофе"});

    // One group over the whole history; goods without a price in their category are never
    // listed (the washer loses its retail price row).
    Exec(R"(DELETE FROM "dcItemPrices" WHERE "ItemID" = 2 AND "PriceID" = 1)");
    // The end is the midnight after the demo day, which takes in the whole of that day.
    w->SetPeriod(QDateTime(DemoDay().addDays(-60), QTime(0, 0)), QDateTime(DemoDay().addDays(1), QTime(0, 0)));
    // The groups of the demo have negative keys, -1 for Автотовары and -2 for Продукты; 0 stands
    // for all groups, here as in the SQL above.
    ASSERT_TRUE(w->SelectGroup(-1));
    const QString cars = BuildPdf(w);
    EXPECT_TRUE(cars.contains(QStringLiteral("По группе товаров Автотовары")));
    expect(cars, -1, {"Масло моторное 1л"}, {"Омыватель 5л", "Вода 0,5л"});
    // The oil's line: nothing before, 24 + 12 + 6 in, 6 + 4 out, 32 left, at 690,00.
    EXPECT_EQ(LinesWith(cars, QStringLiteral("Масло моторное 1л")).front(),
              QStringLiteral("00000000001 Масло моторное 1л 690,00 0,000 0,00 42,000 28 980,00 -10,000 -6 900,00 0,000 0,00 "
                             "32,000 22 080,00"));
    ASSERT_TRUE(w->SelectGroup(-2));
    expect(BuildPdf(w), -2, {"Вода 0,5л"}, {"Масло моторное 1л", "Омыватель 5л"});

    // Two goods of one name, code and price stay two lines.
    Exec(R"(INSERT INTO "dcItems" ("ItemID", "ExtCode", "Name", "FullName", "ItemsGrpID", "UnitID") VALUES (5, '00000000001', 'Масло моторное 1л', 'Другое масло', -1, 1))");
    // An UPDATE changes nothing if the new good has no price row yet. The good would then be
    // dropped from the report and the count of two lines below would fail.
    Exec(R"(UPDATE "dcItemPrices" SET "Value" = 690 WHERE "ItemID" = 5 AND "PriceID" = 1)");
    // The receipt is entered as a document: the head's new key comes back through RETURNING and
    // the detail line needs it. The quantity of 3 at 690 gives the 2 070,00 expected below. The
    // unit is looked up in "dcItemUnits", so without a matching row there no detail line would be
    // inserted. The moment, twenty days before the demo day, lies inside the period set earlier.
    Exec(R"(EXECUTE BLOCK (d TIMESTAMP = :d) AS DECLARE h INTEGER; BEGIN
              INSERT INTO "trItemRestH" ("DateDoc", "PriceID", "PartnerID", "StorageID") VALUES (:d, 2, 1, 1) RETURNING "ItemRestHID" INTO :h;
              INSERT INTO "trItemRestD" ("ItemRestHID", "ItemID", "Quantity", "ItemUnitID")
                SELECT :h, 5, 3, "ItemUnitID" FROM "dcItemUnits" WHERE "ItemID" = 5 AND "UnitID" = 1;
            END)",
         {{"d", QDateTime(DemoDay().addDays(-20), QTime(9, 0))}});
    ASSERT_TRUE(w->SelectGroup(-1));
    const QStringList oil = LinesWith(BuildPdf(w), QStringLiteral("Масло моторное 1л"));
    ASSERT_EQ(oil.size(), 2);
    EXPECT_TRUE(oil.contains(QStringLiteral("00000000001 Масло моторное 1л 690,00 0,000 0,00 3,000 2 070,00 0,000 0,00 0,000 0,00 "
                                            "3,000 2 070,00")));
}

// The stock report has a variable number of columns, so the test works out from the register which
// storages must appear before it compares the lines. It goes from all storages to one storage and
// then to moments with nothing to print, and the storage chosen midway stays chosen to the end.
TEST_F(BoReports, StockHasAColumnPerStorageAndTotalsAtTheQuickSalePrice)
{
    auto* w = Open<TRestsReportForm>(RestsReportGUID);
    ASSERT_TRUE(w);
    EXPECT_LE(qAbs(w->Date().secsTo(Clock::now())), 5);
    EXPECT_EQ(w->Storages(), (QStringList{"Все места хранения", "Магазин", "Склад при АЗС"}));
    EXPECT_EQ(w->StorageID(), 0);

    // Here every good is valued in the quick sale's category, whatever its group says, unlike the
    // movement report. The LEFT JOIN keeps goods without a price; their product is NULL, SUM
    // passes over it, and they add nothing to the total.
    auto total = [&](int storage) {
        return Money(Sum(R"(SELECT COALESCE(SUM(r."Quantity" * p."Value"), 0) FROM "rgItemRests" r
                            LEFT JOIN "dcItemPrices" p ON p."ItemID" = r."ItemID"
                             AND p."PriceID" = (SELECT "Value" FROM "sysConsts" WHERE "ConstID" = 5)
                            WHERE r."Date" <= :d AND (:s = 0 OR r."StorageID" = :s))",
                         {{"d", w->Date()}, {"s", storage}}));
    };
    // Every goods line, figure by figure: the balance in each storage column (the storages that
    // hold anything), their sum and its worth at the quick sale's price; the goods are those held
    // anywhere. Names may wrap, so the lines are compared by their figures.
    const auto everyLine = [&](const QString& pdf, int storage) {
        const QVariantMap p{{"d", w->Date()}, {"s", storage}};
        QList<int> columns;
        // A storage gets a column when its quantities over all goods do not sum to zero at the
        // chosen moment. The order by key is the order of the columns, and the figures below are
        // built in that same order.
        for (const QVariantList& r : lovir::test::SelectRows(CommonDM->Database, QStringLiteral(R"(SELECT "StorageID" FROM "rgItemRests"
                WHERE "Date" <= :d AND (:s = 0 OR "StorageID" = :s) GROUP BY 1 HAVING SUM("Quantity") <> 0 ORDER BY 1)"), p))
            columns << r[0].toInt();
        const auto quantity = [](const QVariant& v) {
            return lovir::FormatSettings::current().formatNumber(CurrencyFromVariant(v), 3).replace(QChar(0x00A0), QLatin1Char(' '));
        };
        QStringList expected;
        // The storage is deliberately absent from WHERE: HAVING looks at the stock in all
        // storages, while the IIFs count the chosen one alone. That is how a good held elsewhere
        // stays in the list with zeros. MAX only satisfies the grouping by good, and COALESCE
        // gives goods without a price a worth of 0.
        for (const QVariantList& g : lovir::test::SelectRows(CommonDM->Database, QStringLiteral(R"(SELECT r."ItemID",
                SUM(IIF(:s = 0 OR r."StorageID" = :s, r."Quantity", 0)),
                SUM(IIF(:s = 0 OR r."StorageID" = :s, r."Quantity", 0)) * COALESCE(MAX(p."Value"), 0)
                FROM "rgItemRests" r LEFT JOIN "dcItemPrices" p ON p."ItemID" = r."ItemID"
                 AND p."PriceID" = (SELECT "Value" FROM "sysConsts" WHERE "ConstID" = 5)
                WHERE r."Date" <= :d GROUP BY 1 HAVING SUM(r."Quantity") <> 0)"), p)) {
            QStringList figures;
            // One query for each storage column keeps a zero in place where the good has no rows
            // there, so the figures do not slip to the left.
            for (int c : columns)
                figures << quantity(Scalar(R"(SELECT COALESCE(SUM("Quantity"), 0) FROM "rgItemRests" WHERE "Date" <= :d AND "ItemID" = :i AND "StorageID" = :c)",
                                           {{"d", w->Date()}, {"i", g[0]}, {"c", c}}));
            expected << (figures << quantity(g[1]) << Money(CurrencyFromVariant(g[2]))).join(QLatin1Char(' '));
        }
        // The pattern is tied to the end of the line and starts at the first quantity, so the name
        // in front is left out. For the water it captures "156,000 24,000 180,000 8 100,00".
        static const QRegularExpression figuresAtEnd(QStringLiteral("(?:-?\\d+,\\d{3} )+-?\\d{1,3}(?: \\d{3})*,\\d{2}$"));
        QStringList shown;
        for (const QString& l : pdf.split(QLatin1Char('\n')))
            if (const auto m = figuresAtEnd.match(l.trimmed()); m.hasMatch() && !l.contains(QStringLiteral("Итого:"))) shown << m.captured(0);
        std::sort(expected.begin(), expected.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, expected) << pdf.toStdString();
    };
    const QString all = BuildPdf(w);
    everyLine(all, 0);
    // The window's date is the current moment, so DateText prints the time as well, unless it is
    // exactly midnight.
    EXPECT_TRUE(all.contains(QStringLiteral("Отчет по остаткам товаров на %1 включительно").arg(DateText(w->Date()))))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Магазин")) && all.contains(QStringLiteral("Склад при")));
    ASSERT_EQ(LinesWith(all, QStringLiteral("Итого:")).size(), 1);
    EXPECT_EQ(MoneyIn(LinesWith(all, QStringLiteral("Итого:")).front()), QStringList{total(0)});
    // Water: 120 + 60 in the shop, 24 of them moved to the storage; 180 at 45,00.
    EXPECT_EQ(LinesWith(all, QStringLiteral("156,000 24,000 180,000 8 100,00")).size(), 1) << all.toStdString();

    // One storage: its column only, and goods held elsewhere listed with zeros.
    ASSERT_TRUE(w->SelectStorage(2));
    const QString second = BuildPdf(w);
    everyLine(second, 2);
    EXPECT_FALSE(second.contains(QStringLiteral("Магазин"))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("Склад при")));
    // The total covers the chosen storage alone, so the goods shown with zeros do not change it.
    EXPECT_EQ(MoneyIn(LinesWith(second, QStringLiteral("Итого:")).front()), QStringList{total(2)});
    EXPECT_EQ(LinesWith(second, QStringLiteral("0,000 0,000 0,00")).size(), 1) << "the washer: " << second.toStdString();
    // 6 at 690,00 make 4 140,00; the storage's column and the sum column are equal because there
    // is one storage.
    EXPECT_EQ(LinesWith(second, QStringLiteral("6,000 6,000 4 140,00")).size(), 1) << "the oil";

    // Nothing to show: a storage that held nothing yet, or a moment before any stock.
    for (const QDateTime& moment : {QDateTime(DemoDay().addDays(-10), QTime(0, 0)), QDateTime(DemoDay().addDays(-50), QTime(0, 0))}) {
        SCOPED_TRACE(moment.toString().toStdString());
        w->SetDate(moment);
        // The answer is queued before the click, since the message comes up while BuildPdf is
        // still inside click(). Storage 2 is still chosen, which is why ten days before the demo
        // day is already early enough for an empty report.
        responder->answer(QStringLiteral("Нет остатков товаров по указанным складам..."), lovir::Ok);
        EXPECT_TRUE(BuildPdf(w).isEmpty()) << "no preview";
        // BuildPdf would also return an empty text if the click did nothing at all; the spent
        // answer and the icon show that the message really came.
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(responder->shown().last().icon, lovir::MsgIcon::Information);
    }
}

TEST_F(BoReports, StockWithMoreStoragesThanFitThePageNarrowsTheColumns)
{
    // Eight storage columns of 25 mm where 95 mm are left beside the goods and the totals.
    for (int s = 3; s <= 8; ++s) {
        Exec(R"(INSERT INTO "dcStorages" ("StorageID", "Name", "FullName", "FirmID") VALUES (:s, :n, :n, 1))",
             {{"s", s}, {"n", QStringLiteral("Склад %1").arg(s)}});
        // Storage s receives s pieces of good 1. The quantity must not be zero, or the storage
        // would get no column; with the demo's two storages the six new ones make eight. The
        // document is dated yesterday, before the window's default moment of now.
        Exec(R"(EXECUTE BLOCK (s INTEGER = :s) AS DECLARE h INTEGER; BEGIN
                  INSERT INTO "trItemRestH" ("DateDoc", "PriceID", "PartnerID", "StorageID") VALUES (CURRENT_DATE - 1, 2, 1, :s)
                    RETURNING "ItemRestHID" INTO :h;
                  INSERT INTO "trItemRestD" ("ItemRestHID", "ItemID", "Quantity", "ItemUnitID")
                    SELECT :h, 1, :s, "ItemUnitID" FROM "dcItemUnits" WHERE "ItemID" = 1 AND "UnitID" = 1;
                END)",
             {{"s", s}});
    }
    auto* w = Open<TRestsReportForm>(RestsReportGUID);
    ASSERT_TRUE(w);
    // The prepared pages are examined directly because the PDF text carries no positions or
    // widths.
    const lovir::report::PreparedReport r = w->Prepare();
    ASSERT_FALSE(r.pages.empty());
    QStringList heads;
    for (const auto& page : r.pages)
        for (const auto& o : page.objects) {
            // The tiny allowance absorbs rounding when the widths, 95 / 8 = 11,875 each, are added
            // up across the page.
            EXPECT_LE(o.rect.right(), 200.0 + 1e-6) << o.text.toStdString() << " leaves the page";
            // The heads are looked for near the top of the first page, so that the same texts on
            // later pages or further down are not counted again.
            if (&page == &r.pages.front() && o.rect.top() < 30 && (o.text == QStringLiteral("Магазин") || o.text.startsWith(QStringLiteral("Склад")))) {
                heads << o.text;
                EXPECT_NEAR(o.rect.width(), 95.0 / 8, 1e-6) << o.text.toStdString();
            }
        }
    EXPECT_EQ(heads, (QStringList{"Магазин", "Склад при АЗС", "Склад 3", "Склад 4", "Склад 5", "Склад 6", "Склад 7", "Склад 8"}));
    const QString pdf = BuildPdf(w);
    // This sum has no date limit and names price category 1 outright. It equals the report while
    // the register holds nothing later than the window's moment and constant 5 has the value 1.
    EXPECT_EQ(MoneyIn(LinesWith(pdf, QStringLiteral("Итого:")).front()),
              QStringList{Money(Sum(R"(SELECT SUM(r."Quantity" * p."Value") FROM "rgItemRests" r JOIN "dcItemPrices" p
                                       ON p."ItemID" = r."ItemID" AND p."PriceID" = 1)"))});
}

TEST_F(BoReports, SettlementsOnADateNameTheDateChosen)
{
    auto* w = Open<TDebtsReportForm>(DebtsReportGUID);
    ASSERT_TRUE(w);
    const QDate today = Clock::today();
    EXPECT_FALSE(w->PeriodKind());
    EXPECT_EQ(w->OnDate(), today);
    EXPECT_EQ(w->DateFrom(), today.addDays(-30));
    EXPECT_EQ(w->DateTo(), today);
    EXPECT_TRUE(w->OnDateEnabled());
    EXPECT_FALSE(w->PeriodEnabled());
    // The switch is tried in both directions and left on the single date, which the reports below
    // depend on.
    w->SetPeriodKind(true);
    EXPECT_FALSE(w->OnDateEnabled());
    EXPECT_TRUE(w->PeriodEnabled());
    w->SetPeriodKind(false);
    EXPECT_EQ(w->Partners().value(0), QStringLiteral("Все контрагенты"));

    // The chosen day counts in full: the limit is the next midnight, itself included. A positive
    // balance means the partner owes the station, a negative one that the station owes the
    // partner.
    auto balance = [&](int partner, const QDate& d) {
        return Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgDebts" WHERE "PartnerID" = :p AND "Date" <= :d)",
                   {{"p", partner}, {"d", QDateTime(d.addDays(1), QTime(0, 0))}});
    };
    // The forestry owes the station, the station owes the supplier.
    const QString now = BuildPdf(w);
    EXPECT_TRUE(now.contains(QStringLiteral("Отчет по взаиморасчетам с контрагентами на %1").arg(today.toString("dd.MM.yyyy"))))
        << now.toStdString();
    // A line has two money columns, the partner's debt and the station's; the one that does not
    // apply shows a dash.
    EXPECT_EQ(LinesWith(now, QStringLiteral("ГУП \"Энский лесхоз\"")),
              QStringList{QStringLiteral("ГУП \"Энский лесхоз\" %1 -").arg(Money(balance(10, today)))});
    // The station's debt is negative in the register but printed without a sign, so the balance is
    // turned round before formatting.
    EXPECT_EQ(LinesWith(now, QStringLiteral("Поставщик")),
              QStringList{QStringLiteral("Поставщик - %1").arg(Money(Currency() - balance(2, today)))});
    EXPECT_TRUE(LinesWith(now, QStringLiteral("Розничный покупатель")).isEmpty()) << "no settlement, no line";

    // Three weeks ago: only the opening settlement, and the title says so (not the moment of printing).
    const QDate past = DemoDay().addDays(-21);
    w->SetOnDate(past);
    ASSERT_TRUE(w->SelectPartner(10));
    const QString then = BuildPdf(w);
    EXPECT_TRUE(then.contains(QStringLiteral("Отчет по взаиморасчетам с контрагентами на %1").arg(past.toString("dd.MM.yyyy"))))
        << then.toStdString();
    EXPECT_FALSE(then.contains(today.toString("dd.MM.yyyy")));
    EXPECT_EQ(balance(10, past), Currency::fromString("5000"));
    EXPECT_EQ(LinesWith(then, QStringLiteral("лесхоз")), QStringList{QStringLiteral("ГУП \"Энский лесхоз\" 5 000,00 -")});
    EXPECT_TRUE(LinesWith(then, QStringLiteral("Поставщик")).isEmpty()) << "one partner chosen";

    // A second page repeats the title, with the chosen date, at its foot.
    Exec(R"(EXECUTE BLOCK (d TIMESTAMP = :d) AS DECLARE h INTEGER; DECLARE p INTEGER = 100; BEGIN
              INSERT INTO "cmDebtRestH" ("DateDoc") VALUES (:d) RETURNING "DebtRestHID" INTO :h;
              WHILE (p < 160) DO BEGIN
                INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName") VALUES (:p, 'Клиент ' || :p, 'Клиент ' || :p);
                INSERT INTO "cmDebtRestD" ("DebtRestHID", "PartnerID", "IsCredit", "Amount") VALUES (:h, :p, 1, :p);
                p = p + 1;
              END
            END)",
         {{"d", QDateTime(past, QTime(9, 0))}});
    // The partner chosen earlier would hide the sixty clients just added, so the choice goes back
    // to all. Their document is stamped 09:00 on the chosen day and therefore falls within it.
    ASSERT_TRUE(w->SelectPartner(0));
    const QString pages = BuildPdf(w);
    const QString title = QStringLiteral("Отчет по взаиморасчетам с контрагентами на %1").arg(past.toString("dd.MM.yyyy"));
    // Two occurrences are the heading of the first page and the foot of the second.
    EXPECT_EQ(pages.count(title), 2) << pages.toStdString();
    EXPECT_TRUE(pages.contains(title + QStringLiteral(" страница 2 из 2"))) << pages.toStdString();
    EXPECT_FALSE(pages.contains(QStringLiteral("страница 1 из 2"))) << "no foot on the first page";
    EXPECT_EQ(LinesWith(pages, QStringLiteral("Клиент 159")), QStringList{QStringLiteral("Клиент 159 159,00 -")});
}

// The period report prints an opening balance, the movements both ways and a closing balance. The
// helpers rebuild such a line from the register, and the later cases move the start of the period
// across known settlements, so that the same amount passes from opening balance to movement.
TEST_F(BoReports, SettlementsForAPeriodSplitTheBalancesAroundTheMovements)
{
    auto* w = Open<TDebtsReportForm>(DebtsReportGUID);
    ASSERT_TRUE(w);
    w->SetPeriodKind(true);
    const QDate today = Clock::today();
    struct Figures { Currency opening, plus, minus, closing; };
    auto figures = [&](int partner, const QDate& from, const QDate& to) {
        // The period is shifted by a day at both ends: the opening balance includes the whole of
        // the first day. For 1 to 10 March, rows up to 2 March 00:00 inclusive are opening, and
        // later ones up to 11 March 00:00 inclusive are movement.
        const QVariantMap p{{"p", partner}, {"a", QDateTime(from.addDays(1), QTime(0, 0))}, {"b", QDateTime(to.addDays(1), QTime(0, 0))}};
        auto sum = [&](const char* where) {
            return Sum(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgDebts" WHERE "PartnerID" = :p AND )") +
                           QLatin1String(where), p);
        };
        // The conditions meet without gap or overlap, so opening + plus + minus = closing, where
        // minus is a negative number.
        return Figures{sum(R"("Date" <= :a)"), sum(R"("Date" > :a AND "Date" <= :b AND "Amount" > 0)"),
                       sum(R"("Date" > :a AND "Date" <= :b AND "Amount" < 0)"), sum(R"("Date" <= :b)")};
    };
    auto cell = [](Currency c, bool positive) {
        // A balance fills one of two neighbouring cells. With -8 000 the positive cell shows a
        // dash and the other 8 000,00; a zero balance gives a dash in both.
        return positive ? (c > Currency() ? Money(c) : QStringLiteral("-")) : (c < Currency() ? Money(Currency() - c) : QStringLiteral("-"));
    };
    auto line = [&](const char* name, const Figures& f) {
        // Movements that reduce the balance come first, with the sign turned, then those that
        // increase it. They print 0,00 when empty, while the balances print a dash.
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
            .arg(QString::fromUtf8(name), cell(f.opening, true), cell(f.opening, false), Money(Currency() - f.minus), Money(f.plus),
                 cell(f.closing, true), cell(f.closing, false));
    };

    // Defaults: the last 30 days.
    const QString month = BuildPdf(w);
    EXPECT_TRUE(month.contains(QStringLiteral("Отчет по взаиморасчетам с контрагентами за период с %1 по %2")
                                   .arg(today.addDays(-30).toString("dd.MM.yyyy"), today.toString("dd.MM.yyyy"))))
        << month.toStdString();
    // This period counts back from today, but the demo's documents keep the dates of the day it
    // was built. On an old demo database there may be no movement left in it, and then the partner
    // must have no line at all.
    for (auto [key, name] : {std::pair{10, "ГУП \"Энский лесхоз\""}, std::pair{2, "Поставщик"}}) {
        const Figures f = figures(key, today.addDays(-30), today);
        EXPECT_EQ(LinesWith(month, QString::fromUtf8(name)),
                  f.plus == Currency() && f.minus == Currency() ? QStringList() : QStringList{line(name, f)});
    }

    // The demo's last 30 days: the opening settlement lies before them.
    const QDate demo = DemoDay();
    w->SetPeriod(demo.addDays(-30), demo);
    const QString chosen = BuildPdf(w);
    // 5 000,00 opening and 14 269,00 of increase make 19 269,00 closing.
    EXPECT_EQ(LinesWith(chosen, QStringLiteral("лесхоз")),
              QStringList{QStringLiteral("ГУП \"Энский лесхоз\" 5 000,00 - 0,00 14 269,00 19 269,00 -")});
    EXPECT_EQ(LinesWith(chosen, QStringLiteral("Поставщик")), QStringList{QStringLiteral("Поставщик - 8 000,00 12 880,00 0,00 - 20 880,00")});

    // From before the opening settlement: no opening balance, the placeholders stand there.
    w->SetPeriod(demo.addDays(-45), demo);
    const QString all = BuildPdf(w);
    // The 8 000,00 that was the opening balance in the previous case is now movement: 8 000 + 12
    // 880 = 20 880, with the closing balance unchanged.
    EXPECT_EQ(LinesWith(all, QStringLiteral("Поставщик")), QStringList{line("Поставщик", figures(2, demo.addDays(-45), demo))});
    EXPECT_EQ(LinesWith(all, QStringLiteral("Поставщик")), QStringList{QStringLiteral("Поставщик - - 20 880,00 0,00 - 20 880,00")});

    // The demo's last eight days: the supplier's balance stands, but with no movement it is not listed.
    w->SetPeriod(demo.addDays(-8), demo);
    const QString week = BuildPdf(w);
    EXPECT_EQ(LinesWith(week, QStringLiteral("лесхоз")).size(), 1);
    EXPECT_TRUE(LinesWith(week, QStringLiteral("Поставщик")).isEmpty());

    // A row stamped exactly at the end of the "С" day counts in the opening balance only.
    const QDate from = today.addDays(-3);
    // The first document lies exactly on the limit between opening and movement, the second at
    // noon on the following day, which is yesterday. With the limit on the wrong side the 100
    // would appear among the movements; the right line has 100 opening, 50 added and 150 closing.
    Exec(R"(EXECUTE BLOCK (a TIMESTAMP = :a, b TIMESTAMP = :b) AS DECLARE h INTEGER; BEGIN
              INSERT INTO "cmDebtRestH" ("DateDoc") VALUES (:a) RETURNING "DebtRestHID" INTO :h;
              INSERT INTO "cmDebtRestD" ("DebtRestHID", "PartnerID", "IsCredit", "Amount") VALUES (:h, 36, 1, 100);
              INSERT INTO "cmDebtRestH" ("DateDoc") VALUES (:b) RETURNING "DebtRestHID" INTO :h;
              INSERT INTO "cmDebtRestD" ("DebtRestHID", "PartnerID", "IsCredit", "Amount") VALUES (:h, 36, 1, 50);
            END)",
         {{"a", QDateTime(from.addDays(1), QTime(0, 0))}, {"b", QDateTime(from.addDays(2), QTime(12, 0))}});
    w->SetPeriod(from, today);
    ASSERT_TRUE(w->SelectPartner(36));
    EXPECT_EQ(LinesWith(BuildPdf(w), QStringLiteral("Собственные нужды")),
              QStringList{QStringLiteral("Собственные нужды АЗС 100,00 - 0,00 50,00 150,00 -")});
}

// Sales to partners are found by joining the agents' limit rows to the fuel rows of the same
// document. The expected lines follow the report's layout, a pair of litres and roubles for each
// fuel and then the roubles in total. The period is narrowed from a month to one morning, and then
// the list of fuels itself is changed.
TEST_F(BoReports, PartnerSalesListTheAgentsUnderTheirPartnerFuelByFuel)
{
    auto* w = Open<TPartnersReportForm>(PartnersReportGUID);
    ASSERT_TRUE(w);
    // Defaults: the 30 days up to the end of today.
    const QDateTime end(Clock::today().addDays(1), QTime(0, 0));
    EXPECT_EQ(w->Date2(), end);
    EXPECT_EQ(w->Date1(), end.addDays(-30));

    // who is an SQL expression set into the condition: an agent's or a partner's key column, or
    // the constant "1" with key 1, which is true for every row and gives the grand total. A fuel
    // of 0 likewise means no limit by fuel.
    auto figures = [&](const char* who, int key, int fuel) {
        const QString where = QStringLiteral(R"( FROM "rgLimits" l JOIN "dcAgents" a ON a."AgentID" = l."AgentID"
            JOIN "rgFuels" g ON g."DocTypeID" = l."DocTypeID" AND g."DocID" = l."DocID"
            WHERE %1 = :k AND g."Instant" BETWEEN :d1 AND :d2 AND (:f = 0 OR g."FuelID" = :f))").arg(QLatin1String(who));
        const QVariantMap p{{"k", key}, {"d1", w->Date1()}, {"d2", w->Date2()}, {"f", fuel}};
        // The fuel register holds sold litres as negative volumes, so they are negated here; the
        // roubles come from the limit row and keep their sign.
        return std::make_pair(Sum(QStringLiteral(R"(SELECT COALESCE(SUM(-g."Volume"), 0))") + where, p),
                              Sum(QStringLiteral(R"(SELECT COALESCE(SUM(l."Amount"), 0))") + where, p));
    };
    // A line: litres and roubles for each of the three fuels, then the total roubles.
    auto line = [&](const QString& name, const char* who, int key) {
        QString s = name;
        // The keys 1, 2, 3 must stay in the order of the heads АИ-92, АИ-95, ДТ. A fuel without
        // sales still adds "0,00 0,00".
        for (int fuel : {1, 2, 3}) {
            const auto [litres, roubles] = figures(who, key, fuel);
            s += QLatin1Char(' ') + Money(litres) + QLatin1Char(' ') + Money(roubles);
        }
        return s + QLatin1Char(' ') + Money(figures(who, key, 0).second);
    };

    const QString month = BuildPdf(w);
    // Both ends are midnights, so DateText prints them as bare dates, and the second one is
    // tomorrow's.
    EXPECT_TRUE(month.contains(QStringLiteral("Отчет реализации нефтепродуктов по контрагентам за период с %1 по %2")
                                   .arg(DateText(w->Date1()), DateText(w->Date2()))))
        << month.toStdString();
    EXPECT_EQ(LinesWith(month, QStringLiteral("Итого:")), QStringList{line(QStringLiteral("Итого:"), "1", 1)}) << month.toStdString();

    // The demo's month: the forestry and under it its two drivers, by name.
    const QDateTime demo(DemoDay().addDays(1), QTime(0, 0));
    w->SetPeriod(demo.addDays(-30), demo);
    const QString chosen = BuildPdf(w);
    EXPECT_EQ(LinesWith(chosen, QStringLiteral("АИ-92 АИ-95 ДТ Итого")).size(), 1) << chosen.toStdString();
    const QString partner = line(QStringLiteral("ГУП \"Энский лесхоз\""), R"(a."PartnerID")", 10);
    const QString first = line(QStringLiteral("Кузнецов Петр Ильич"), R"(l."AgentID")", 11);
    const QString second = line(QStringLiteral("Соколов Андрей Викторович"), R"(l."AgentID")", 14);
    // The roubles add up across, 3 406 + 1 737 + 3 846 = 8 989, and down over the drivers, 5 942 +
    // 3 047 = 8 989.
    EXPECT_EQ(partner, QStringLiteral("ГУП \"Энский лесхоз\" 65,00 3 406,00 30,00 1 737,00 60,00 3 846,00 8 989,00"));
    // The driver who took no АИ-95 still has its pair of columns, in step with the heads.
    EXPECT_EQ(first, QStringLiteral("Кузнецов Петр Ильич 40,00 2 096,00 0,00 0,00 60,00 3 846,00 5 942,00"));
    const QStringList lines = chosen.split(QLatin1Char('\n'));
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.trimmed() == partner; });
    // The two lines after the partner's are read next, so the test has to stop if the partner is
    // missing or stands too near the end.
    ASSERT_TRUE(at != lines.end() && at + 2 < lines.end()) << chosen.toStdString();
    EXPECT_EQ((at + 1)->trimmed(), first);
    EXPECT_EQ((at + 2)->trimmed(), second);
    EXPECT_EQ(LinesWith(chosen, QStringLiteral("Итого:")), QStringList{line(QStringLiteral("Итого:"), "1", 1)});

    // The morning of the demo shift: each driver's first order only.
    const QDateTime shift = Scalar(R"(SELECT "StartDateTime" FROM "sysSessions" WHERE "SessionID" = 0)").toDateTime();
    // The four hours from the start of the shift end before the later orders, which is why the
    // first driver's 60 litres of ДТ are gone from his line.
    w->SetPeriod(shift, shift.addSecs(4 * 3600));
    const QString morning = BuildPdf(w);
    EXPECT_EQ(LinesWith(morning, QStringLiteral("Кузнецов")),
              QStringList{QStringLiteral("Кузнецов Петр Ильич 40,00 2 096,00 0,00 0,00 0,00 0,00 2 096,00")});
    EXPECT_EQ(LinesWith(morning, QStringLiteral("Соколов")),
              QStringList{QStringLiteral("Соколов Андрей Викторович 0,00 0,00 30,00 1 737,00 0,00 0,00 1 737,00")});
    EXPECT_EQ(LinesWith(morning, QStringLiteral("Итого:")),
              QStringList{QStringLiteral("Итого: 40,00 2 096,00 30,00 1 737,00 0,00 0,00 3 833,00")});

    // A new fuel gets its pair of columns in the heads and in every line alike, and loses them
    // when it is deleted.
    Exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "FullName", "Price") VALUES (4, 4, 'АИ-98', 'Бензин АИ-98', 65))");
    const QString four = BuildPdf(w);
    EXPECT_EQ(LinesWith(four, QStringLiteral("АИ-92 АИ-95 ДТ АИ-98 Итого")).size(), 1) << four.toStdString();
    // The fourth fuel adds one more "0,00 0,00" before the total. The line is written out because
    // the helper above knows three fuels only.
    EXPECT_EQ(LinesWith(four, QStringLiteral("Кузнецов")),
              QStringList{QStringLiteral("Кузнецов Петр Ильич 40,00 2 096,00 0,00 0,00 0,00 0,00 0,00 0,00 2 096,00")});
    // The fuel is marked as deleted and its row stays in the table, so the report has to look at
    // the mark to drop the columns.
    Exec(R"(UPDATE "dcFuels" SET "Deleted" = 1 WHERE "FuelID" = 4)");
    EXPECT_EQ(LinesWith(BuildPdf(w), QStringLiteral("АИ-92 АИ-95 ДТ Итого")).size(), 1);
}

TEST_F(BoReports, AFaultyTemplateIsReportedAndTheWindowStays)
{
    auto* w = Open<TPartnersReportForm>(PartnersReportGUID);
    ASSERT_TRUE(w);
    // The template is replaced after the window has opened, so the error can arise only when the
    // report reads it at the click. The file lies in the temporary program folder; the source
    // templates are not touched.
    dir->writeFile(QStringLiteral("ReportPatterns/BackOffice/Реализация по контрагентам.fr3"), "<report><page><nonsense/></page></report>");
    // The expected error text names the window class and the button's handler. The answer is
    // queued beforehand because the dialog opens inside the click.
    responder->answer(QStringLiteral("TPartnersReportForm.BitBtn1Click"), lovir::No);
    EXPECT_TRUE(BuildPdf(w).isEmpty());
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(responder->lastText().contains(QStringLiteral("nonsense"))) << responder->lastText().toStdString();
    // The plug-in still hands out the same window: a failed build must neither close nor replace
    // it.
    EXPECT_TRUE(plugin->Form() == w);
}
