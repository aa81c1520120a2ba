// Preparing reports: modules in order, master-detail with groups and sums over the database,
// page numbering, the prepared report's stream, and faults in templates.
#include "ReportFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/report/DbReportDataSet.h"
#include "platform/report/Report.h"
#include "platform/report/ReportError.h"
#include "platform/sys/Currency.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Win1251.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace lovir::report;

namespace {

QByteArray moduleTemplate(const QString& name)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="%1">
  <page width="210" height="100" left="10" top="10" right="10" bottom="10">
    <reportTitle height="10"><text width="100" height="8">Модуль %1</text></reportTitle>
    <data dataset="Rows" height="20"><text width="100" height="8">%1 строка [Rows."N"]</text></data>
    <pageFooter height="8"><text width="100" height="8">%1 стр. [Page] из [TotalPages]</text></pageFooter>
  </page>
</report>)").arg(name).toUtf8();
}

} // namespace

// A report list of three modules gives A's pages, then B's, then C's; a missing module file
// and a list without its Content section give no pages.
TEST(ReportModules, PagesFollowInListOrder)
{
    lovir::test::TempProgramDir dir(false);
    const QString folder = dir.path() + QStringLiteral("/ReportPatterns/Sessions/Сменные");
    QDir().mkpath(folder);
    for (const char* name : {"A", "B", "C"})
        WriteFile(folder + QStringLiteral("/%1.fr3").arg(QLatin1String(name)), moduleTemplate(QLatin1String(name)));
    // the list names a module whose file is gone
    WriteFile(folder + QStringLiteral("/Стандартный.ini"), "[Content]\nA=A\nGone=Gone\nB=B\nC=C\n");
    WriteFile(folder + QStringLiteral("/Пустой.ini"), "[Other]\nA=A\n");

    auto modules = [&](const QString& ini) {
        lovir::IniFile f(folder + QLatin1Char('/') + ini);
        QStringList files;
        for (const QString& key : f.keys(QStringLiteral("Content"))) files << folder + QLatin1Char('/') + key + QStringLiteral(".fr3");
        return files;
    };

    Report r;
    MemoryDataSet data({QStringLiteral("N")});
    r.addDataSet(QStringLiteral("Rows"), &data);
    // each module reads the same data set; its rows are set before preparing
    for (int i = 1; i <= 6; ++i) data.appendRow({i});
    r.prepareModules(modules(QStringLiteral("Стандартный.ini")));
    const QStringList pages = r.prepared().pageTexts();
    // each module: a title and six rows of 20 mm, three rows to a page
    // the footers tell the module and the page within it
    QStringList order;
    for (const QString& p : pages) order << p.section(QLatin1Char('\n'), -1);
    EXPECT_EQ(order, QStringList({QStringLiteral("A стр. 1 из 2"), QStringLiteral("A стр. 2 из 2"), QStringLiteral("B стр. 1 из 2"),
                                  QStringLiteral("B стр. 2 из 2"), QStringLiteral("C стр. 1 из 2"), QStringLiteral("C стр. 2 из 2")}));
    EXPECT_TRUE(pages[2].startsWith(QStringLiteral("Модуль B\nB строка 1")));
    EXPECT_TRUE(pages[5].contains(QStringLiteral("C строка 6")));

    r.prepareModules(modules(QStringLiteral("Пустой.ini")));
    EXPECT_TRUE(r.prepared().pages.empty());
}

// A module whose data sets are all empty gives no sheet: a shift without fuel receipts or
// coupons printed two blank pages in the middle of its report. Nothing printed is lost, the
// page numbers of what is printed stay whole, and a report with nothing at all keeps one page.
TEST(ReportModules, AModuleThatPrintsNothingGivesNoBlankPage)
{
    lovir::test::TempProgramDir dir(false);
    const QString folder = dir.path();
    // Two data bands without rows and a page footer: nothing but "стр. 1 из 1" would be printed.
    WriteFile(folder + QStringLiteral("/Empty.fr3"), QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Empty">
  <page width="210" height="100" left="10" top="10" right="10" bottom="10">
    <pageHeader height="8"><text width="100" height="8">Шапка</text></pageHeader>
    <data dataset="None" height="10"><header height="8"><text width="100" height="8">Талоны</text></header>
      <text width="100" height="8">[None."N"]</text></data>
    <data dataset="None" height="10"><text width="100" height="8">[None."N"]</text></data>
    <pageFooter height="8"><text width="100" height="8">стр. [Page] из [TotalPages]</text></pageFooter>
  </page>
  <page width="210" height="100" left="10" top="10" right="10" bottom="10">
    <data dataset="Rows" height="40"><text width="100" height="8">строка [Rows."N"]</text></data>
    <pageFooter height="8"><text width="100" height="8">стр. [Page] из [TotalPages]</text></pageFooter>
  </page>
</report>)"));
    // Printed although its data set is empty: a header shown for an empty band is content.
    WriteFile(folder + QStringLiteral("/Shown.fr3"), QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Shown">
  <page width="210" height="100" left="10" top="10" right="10" bottom="10">
    <data dataset="None" height="10" printIfEmpty="1"><header height="8"><text width="100" height="8">Нет приходов</text></header>
      <text width="100" height="8">[None."N"]</text></data>
  </page>
</report>)"));
    WriteFile(folder + QStringLiteral("/A.fr3"), moduleTemplate(QStringLiteral("A")));

    Report r;
    MemoryDataSet rows({QStringLiteral("N")}), none({QStringLiteral("N")});
    r.addDataSet(QStringLiteral("Rows"), &rows);
    r.addDataSet(QStringLiteral("None"), &none);
    const auto file = [&](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".fr3"); };

    for (int i = 1; i <= 3; ++i) rows.appendRow({i});
    r.prepareModules({file("A"), file("Empty"), file("Shown"), file("Empty")});
    QStringList pages = r.prepared().pageTexts();
    // A: its title and three rows on one page; Empty: its first sheet left out, the second's
    // three rows of 40 mm on three pages numbered 1 to 3; Shown; Empty again.
    ASSERT_EQ(pages.size(), 1 + 3 + 1 + 3) << pages.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_EQ(pages[1], QStringLiteral("строка 1\nстр. 1 из 3"));
    EXPECT_EQ(pages[3], QStringLiteral("строка 3\nстр. 3 из 3"));
    EXPECT_EQ(pages[4], QStringLiteral("Нет приходов"));
    for (const QString& p : pages) EXPECT_FALSE(p.contains(QStringLiteral("Шапка"))) << "the empty sheet's header";

    // Nothing anywhere: one blank page of the template's size, to show and to print.
    Report bare;
    MemoryDataSet noRows({QStringLiteral("N")});
    bare.addDataSet(QStringLiteral("Rows"), &noRows);
    bare.addDataSet(QStringLiteral("None"), &none);
    bare.prepareModules({file("Empty"), file("Empty")});
    ASSERT_EQ(bare.prepared().pages.size(), 1u);
    EXPECT_TRUE(bare.prepared().pages[0].objects.empty());
    EXPECT_EQ(bare.prepared().pages[0].size, QSizeF(210, 100));
    bare.loadFromFile(file("Empty"));
    bare.prepare();
    EXPECT_EQ(bare.prepared().pages.size(), 1u);
}

namespace {

// 100 fuels' worth of master rows over the database, each with detail rows; grouped by fuel.
struct MasterDetailDb {
    lovir::test::TempProgramDir dir{true};
    Database db;
    std::unique_ptr<Transaction> tr;

    MasterDetailDb(int masters, int detailsPerMaster)
    {
        db.open(dir.databasePath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        CreateMasterDetailTables(db, masters, detailsPerMaster);
        tr = std::make_unique<Transaction>(&db, TransactionParams::concurrencyRead());
    }

    // The master-detail template over its own queries, with its title.
    void load(Report& r, const QString& title) const
    {
        r.setQueryFactory(DbQueryFactory(tr.get()));
        r.loadFromText(MasterDetailTemplate(), QStringLiteral("master-detail.fr3"));
        r.setVariable(QStringLiteral("Title"), title);
    }
};

} // namespace

TEST(ReportPrepare, MasterDetailWithGroupSumsSummaryAndPageCount)
{
    MasterDetailDb m(40, 25);   // 1000 detail rows over 40 masters in 4 fuels
    Report r;
    m.load(r, QStringLiteral("Отпуск топлива"));
    r.prepare();
    const PreparedReport& p = r.prepared();
    const QStringList pages = p.pageTexts();
    ASSERT_GT(pages.size(), 3);

    // page N of M on every page
    for (int i = 0; i < pages.size(); ++i)
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Страница %1 из %2").arg(i + 1).arg(pages.size()))) << i;
    // the title and the repeated column heads
    EXPECT_TRUE(pages[0].startsWith(QStringLiteral("Отпуск топлива")));
    for (const QString& t : pages) EXPECT_TRUE(t.contains(QStringLiteral("Объем, л"))) << t.toStdString();

    // group footers and the summary agree with the database's own sums
    const QString all = pages.join(QLatin1Char('\n'));
    Query sums(m.tr.get(), QStringLiteral(R"(select m."Fuel", sum(d."Volume"), count(*) from "RepMaster" m
        join "RepDetail" d on d."MasterID" = m."ID" group by m."Fuel" order by m."Fuel")"));
    sums.execute();
    double total = 0;
    int groups = 0;
    while (sums.next()) {
        const QVariant sum = sums.value(1);   // exact numerics arrive as Currency
        const double s = isCurrency(sum) ? sum.value<lovir::Currency>().toDouble() : sum.toDouble();
        total += s;
        ++groups;
        const QString line = QStringLiteral("Итого по %1: %2 л, строк %3")
                                 .arg(sums.value(0).toString(), lovir::FormatSettings::current().formatNumber(s, 2))
                                 .arg(sums.value(2).toInt());
        EXPECT_TRUE(all.contains(line)) << line.toStdString();
    }
    EXPECT_EQ(groups, 4);
    EXPECT_TRUE(all.contains(QStringLiteral("Всего: %1 л").arg(lovir::FormatSettings::current().formatNumber(total, 2))));
    // each master's detail sum printed in its footer
    EXPECT_TRUE(all.contains(QStringLiteral("Резервуар 1: 25 строк")));
    EXPECT_TRUE(all.contains(QStringLiteral("Резервуар 40: 25 строк")));
    // the group header carries the fuel and a footer the last row of its group
    EXPECT_EQ(all.count(QStringLiteral("Топливо: ")), 4);
    // every detail row once, numbered from 1 under each master (25 rows each, in ID order)
    QSet<int> seen;
    const QRegularExpression detail(QStringLiteral("^(\\d+)\\. (\\d+) "));
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch found = detail.match(line);
        if (!found.hasMatch()) continue;
        const int id = found.captured(2).toInt();
        EXPECT_EQ(found.captured(1).toInt(), (id - 1) % 25 + 1) << line.toStdString();
        EXPECT_FALSE(seen.contains(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000);
}

TEST(ReportPrepare, SavedStreamLoadsIdenticalPages)
{
    MasterDetailDb m(8, 20);
    Report r;
    m.load(r, QStringLiteral("Сохранение"));
    r.prepared().name = QStringLiteral("Сменный отчет");
    r.prepare();
    const QByteArray stream = r.prepared().toByteArray();
    const PreparedReport back = PreparedReport::fromByteArray(stream);
    EXPECT_TRUE(back == r.prepared());
    EXPECT_EQ(back.name, QStringLiteral("Сменный отчет"));
    EXPECT_EQ(back.pageTexts(), r.prepared().pageTexts());

    // a cut or foreign stream is refused, never half loaded
    EXPECT_THROW(PreparedReport::fromByteArray(stream.left(stream.size() / 2)), ReportError);
    EXPECT_THROW(PreparedReport::fromByteArray(QByteArray("%PDF-1.4 not a report")), ReportError);
}

// The program's own data sets handed to the report give the same pages as the template's
// queries, whether the detail takes the master's values from the template or follows its
// master by itself; the window's current row is back where it was, and a data set opened for
// the report is closed again.
TEST(ReportPrepare, ProgramDataSetsGiveTheSamePagesAsQueries)
{
    MasterDetailDb m(12, 15);
    Report byQueries;
    m.load(byQueries, QStringLiteral("Наборы программы"));
    byQueries.prepare();

    auto withoutMatches = [](const QString& pattern) {
        QString t = QString::fromUtf8(MasterDetailTemplate());
        t.remove(QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption));
        return t.toUtf8();
    };
    const QByteArray templateParams = withoutMatches(QStringLiteral("<query .*?</query>"));
    const QByteArray noParams = withoutMatches(QStringLiteral("<query .*?</query>|<param [^>]*/>"));
    ASSERT_FALSE(templateParams.contains("<query"));
    ASSERT_TRUE(templateParams.contains("<param"));
    ASSERT_FALSE(noParams.contains("<param"));

    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "detail follows its master" : "template passes the master's values");
        DataSet master(m.tr.get()), detail(m.tr.get());
        master.setSelectSql(QStringLiteral(R"(select m."ID", m."Fuel", m."Name" from "RepMaster" m order by m."Fuel", m."ID")"));
        detail.setSelectSql(QStringLiteral(R"(select d."ID", d."MasterID", d."Volume", d."Price", d."Instant" from "RepDetail" d
            where d."MasterID" = %1 order by d."ID")").arg(linked ? QStringLiteral(":ID") : QStringLiteral(":MasterID")));
        if (linked) detail.setMaster(&master);
        master.open();
        master.moveTo(5);
        const QVariant detailMasterBefore = linked ? detail.fieldByName(QStringLiteral("MasterID")) : QVariant();
        Report byDataSets;
        byDataSets.addDataSet(QStringLiteral("Master"), &master);
        byDataSets.addDataSet(QStringLiteral("Detail"), &detail);
        byDataSets.loadFromText(linked ? noParams : templateParams, QStringLiteral("program-sets.fr3"));
        byDataSets.setVariable(QStringLiteral("Title"), QStringLiteral("Наборы программы"));
        for (int run = 0; run < 2; ++run) {   // a second preparing reads the same rows again
            byDataSets.prepare();
            EXPECT_EQ(byDataSets.prepared().pageTexts(), byQueries.prepared().pageTexts()) << run;
            EXPECT_TRUE(master.isOpen());
            EXPECT_EQ(master.currentRow(), 5);
            EXPECT_EQ(detail.isOpen(), linked);
            if (linked) {
                EXPECT_EQ(detail.fieldByName(QStringLiteral("MasterID")), detailMasterBefore);
            }
        }
    }

    // a data set the program has already destroyed is an error, not a crash
    {
        Report gone;
        auto* temp = new DataSet(m.tr.get());
        temp->setSelectSql(QStringLiteral(R"(select m."ID" from "RepMaster" m)"));
        gone.addDataSet(QStringLiteral("Rows"), temp);
        delete temp;
        gone.loadFromText(R"(<report><page><data dataset="Rows" height="5"><text width="50" height="5">[Rows."ID"]</text></data></page></report>)");
        EXPECT_THROW(gone.prepare(), ReportError);
        EXPECT_TRUE(gone.prepared().pages.empty());
    }
}

// The setup page reads a module's name, description lines and picture from its file without
// preparing it: the template's query is not run, and a windows-1251 file reads the same.
TEST(ReportTemplateFile, ATemplateNestedOrRepeatedWithoutEndIsRefusedInBoundedWork)
{
    // The DOM the templates are read into is held to the XML reader's limits before it sees them.
    const struct { const char* name; QByteArray bytes; const char* says; } cases[] = {
        {"300 000 levels", "<report name=\"x\">" + QByteArray("<page>").repeated(300000), "вложенность элементов глубже 256 уровней"},
        {"ten million elements", "<report name=\"x\">" + QByteArray("<a/>").repeated(10000000) + "</report>",
         "в документе больше 1\u00a0000\u00a0000 элементов"},
        {"twenty thousand attributes", [] {
             QByteArray b = "<report name=\"x\"><page";
             for (int i = 0; i < 20000; ++i) b += " a" + QByteArray::number(i) + "=\"\"";
             return b + "/></report>";
         }(), "у элемента <page> больше 256 атрибутов"},
        {"declared entities", "<!DOCTYPE report [<!ENTITY a \"b\">]><report name=\"&a;\"/>",
         "Ошибка разбора XML: документ объявляет свои сущности или атрибуты"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double cpu = lovir::test::ThreadCpuSeconds();
        try {
            ReportTemplate::fromText(c.bytes, QStringLiteral("Deep.fr3"));
            ADD_FAILURE() << "read";
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.text().startsWith(QStringLiteral("Шаблон отчета «Deep.fr3»: ") + QString::fromUtf8(c.says))) << e.text().toStdString();
        }
        EXPECT_LT(lovir::test::ThreadCpuSeconds() - cpu, 10.0 * lovir::test::SlowDown()) << "s of processor time";
    }
}

TEST(ReportTemplateFile, AQueryThatWouldDrawAKeyIsRefusedAndNoGeneratorMoves)
{
    // A read-only transaction does not stop a generator: the template is refused before any
    // query runs, with the query's name and line; reading a generator with step 0 is reading.
    const struct { const char* sql; const char* why; } cases[] = {
        {R"(select gen_id("flGenOrderID", 1) from rdb$database)", "берет значение генератора (GEN_ID)"},
        {R"(select GEN_ID ( "flGenOrderID" , -1 ) as x from rdb$database)", "берет значение генератора (GEN_ID)"},
        {R"(select next value for "flGenOrderID" from rdb$database)", "берет значение генератора (NEXT VALUE FOR)"},
        // a text q'x…x' holds quotes: what follows it is words again
        {R"(select q'{'}' || gen_id("flGenOrderID", 1) || q'{'}' from rdb$database)", "берет значение генератора (GEN_ID)"},
        {R"(select Q'<'>', q'!'!', q'('')', q'[']', gen_id("flGenOrderID", 1) from rdb$database)", "берет значение генератора (GEN_ID)"},
        {R"(execute block returns (x int) as begin x = gen_id("flGenOrderID", 1); suspend; end)", "не начинается с SELECT"},
        {R"(select x from (select 1 as x from rdb$database) where exists (select 1 from rdb$database) and 1 = 1
            -- gen_id(g, 1) in a comment
            and 'gen_id("g", 1)' <> '' and gen_id("flGenOrderID", 0) >= 0)", nullptr},
        {R"(select q'{gen_id("g", 1) '}' as x, Q'!it's!' as y, 1 as seq from rdb$database)", nullptr},
    };
    lovir::test::TempProgramDir dir(true);
    Database db;
    db.open(dir.databasePath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    auto generator = [&] {
        Transaction tr(&db, TransactionParams::concurrencyRead());
        tr.start();
        Query q(&tr, R"(select gen_id("flGenOrderID", 0) from rdb$database)");
        q.execute();
        return q.next() ? q.value(0).toLongLong() : -1;
    };
    const qint64 before = generator();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const QByteArray text = QStringLiteral("<report name=\"g\">\n<query name=\"Keys\"><sql><![CDATA[%1]]></sql></query>\n"
                                               "<page><data dataset=\"Keys\" height=\"5\"><text width=\"50\" height=\"5\">x</text></data></page>\n</report>")
                                    .arg(QString::fromUtf8(c.sql))
                                    .toUtf8();
        try {
            Report r;
            auto tr = std::make_unique<Transaction>(&db, TransactionParams::concurrencyRead());
            r.setQueryFactory(DbQueryFactory(tr.get()));
            r.loadFromText(text, QStringLiteral("keys.fr3"));
            r.prepare();
            EXPECT_FALSE(c.why) << "prepared";
        } catch (const ReportError& e) {
            ASSERT_TRUE(c.why) << e.text().toStdString();
            EXPECT_EQ(e.text(), QStringLiteral("Шаблон отчета «keys.fr3», строка 2, столбец 19: запрос «Keys» %1: запрос отчета только читает базу")
                                    .arg(QString::fromUtf8(c.why)));
        }
        EXPECT_EQ(generator(), before);
    }
}

TEST(ReportTemplateFile, NameDescriptionAndPictureWithoutPreparing)
{
    lovir::test::TempProgramDir dir(false);
    QImage img(16, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    const QString text = QStringLiteral(R"(<?xml version="1.0" encoding="%1"?>
<report name="Сменный отчет по резервуарам">
  <description>
    Остатки и отпуск
    по каждому резервуару
  </description>
  <picture>%2</picture>
  <query name="Rows"><sql>select * from "NoSuchTable"</sql></query>
  <page><data dataset="Rows" height="5"><text width="50" height="5">[Rows."X"]</text></data></page>
</report>)");
    const QString utf8Path = dir.path() + QStringLiteral("/Резервуары.fr3"), cpPath = dir.path() + QStringLiteral("/cp.fr3");
    WriteFile(utf8Path, text.arg(QStringLiteral("UTF-8"), QString::fromLatin1(png.toBase64())).toUtf8());
    WriteFile(cpPath, lovir::ToWin1251(text.arg(QStringLiteral("windows-1251"), QString::fromLatin1(png.toBase64()))));
    for (const QString& path : {utf8Path, cpPath}) {
        SCOPED_TRACE(path.toStdString());
        const ReportTemplate t = ReportTemplate::fromFile(path);
        EXPECT_EQ(t.reportName, QStringLiteral("Сменный отчет по резервуарам"));
        EXPECT_EQ(t.description, QStringList({QStringLiteral("Остатки и отпуск"), QStringLiteral("по каждому резервуару")}));
        EXPECT_EQ(t.picture.size(), QSize(16, 8));
        EXPECT_EQ(t.picture.pixelColor(3, 3), QColor(Qt::red));
        EXPECT_EQ(t.fileName, path);
    }
}

// A fault in a template names the file and the place; nothing is passed off as a report.
TEST(ReportPrepare, FaultsNameFileAndPlace)
{
    struct Case {
        const char* what;
        QByteArray xml;
        QString expect;   // a regular expression the message must match
        bool atPrepare;
    };
    auto page = [](const char* body) {
        return QByteArray("<report name=\"x\">\n<page>\n") + body + "\n</page>\n</report>\n";
    };
    const Case cases[] = {
        {"malformed XML", "<report name=\"x\">\n<page>\n<data dataset=\"Rows\" height=\"5\">\n</page>\n</report>\n",
         QStringLiteral("bad\\.fr3».*строка 4.*неверный XML"), false},
        {"syntax", page("<data dataset=\"Rows\" height=\"5\"><text width=\"10\" height=\"5\">[Rows.\"N\" + ]</text></data>"),
         QStringLiteral("bad\\.fr3», строка 3.*Rows\\.\"N\" \\+.*позиция"), false},
        {"unclosed bracket", page("<data dataset=\"Rows\" height=\"5\"><text width=\"10\" height=\"5\">Итого [SUM(Rows.\"N\")</text></data>"),
         QStringLiteral("строка 3.*не закрыта квадратная скобка"), false},
        {"unknown function", page("<summary height=\"5\"><text width=\"10\" height=\"5\">[Frobnicate(1)]</text></summary>"),
         QStringLiteral("строка 3.*неизвестная функция «Frobnicate»"), false},
        {"unknown element", page("<dat dataset=\"Rows\" height=\"5\"/>"), QStringLiteral("строка 3.*<dat>"), false},
        {"unknown field", page("<data dataset=\"Rows\" height=\"5\">\n<text width=\"10\" height=\"5\">[Rows.\"Nope\"]</text></data>"),
         QStringLiteral("bad\\.fr3», строка 4.*нет поля «Nope»"), true},
        {"unknown data set", page("<data dataset=\"Missing\" height=\"5\"/>"), QStringLiteral("строка 3.*нет набора данных «Missing»"), true},
        {"unknown variable", page("<summary height=\"5\"><text width=\"10\" height=\"5\">[NoSuchVar]</text></summary>"),
         QStringLiteral("строка 3.*неизвестная переменная «NoSuchVar»"), true},
        {"text as number", page("<data dataset=\"Rows\" height=\"5\"><text width=\"10\" height=\"5\">[Rows.\"S\" * 2]</text></data>"),
         QStringLiteral("строка 3.*не является числом"), true},
    };
    MemoryDataSet rows({QStringLiteral("N"), QStringLiteral("S")});
    rows.appendRow({1, QStringLiteral("abc")});
    for (const Case& c : cases) {
        Report r;
        r.addDataSet(QStringLiteral("Rows"), &rows);
        QString message;
        bool loaded = false;
        try {
            r.loadFromText(c.xml, QStringLiteral("/tmp/bad.fr3"));
            loaded = true;
            r.prepare();
        } catch (const ReportError& e) {
            message = e.text();
        }
        EXPECT_EQ(loaded, c.atPrepare) << c.what << ": " << message.toStdString();
        EXPECT_TRUE(QRegularExpression(c.expect).match(message).hasMatch()) << c.what << ": " << message.toStdString();
        EXPECT_TRUE(r.prepared().pages.empty()) << c.what;
    }

    // a module with a fault leaves the pages of the modules before it, adds none of its own
    Report r;
    r.addDataSet(QStringLiteral("Rows"), &rows);
    r.loadFromText(moduleTemplate(QStringLiteral("A")));
    r.prepare();
    const auto before = r.prepared().pages.size();
    r.loadFromText(cases[5].xml, QStringLiteral("bad.fr3"));
    EXPECT_THROW(r.prepare(true), ReportError);
    EXPECT_EQ(r.prepared().pages.size(), before);
}

// Expressions and display formats as templates use them.
TEST(ReportPrepare, ExpressionsAndFormats)
{
    MemoryDataSet rows({QStringLiteral("Amount"), QStringLiteral("Day"), QStringLiteral("Name"), QStringLiteral("Money")});
    rows.appendRow({1234.5, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), QStringLiteral("Аи-95"),
                    QVariant::fromValue(lovir::Currency::fromString(QStringLiteral("10,25")))});
    rows.appendRow({-2.0, QDateTime(QDate(2024, 3, 6), QTime(0, 0)), QStringLiteral("ДТ"),
                    QVariant::fromValue(lovir::Currency::fromString(QStringLiteral("0,05")))});
    struct Case { const char* text; const char* format; const char* expected; };
    const Case cases[] = {
        {"[Rows.\"Amount\"]", "money", "1\u00A0234,50"},
        {"[Rows.\"Amount\"]", "currency", "1\u00A0234,50р."},
        {"[Rows.\"Amount\"]", "fixed:1", "1234,5"},
        {"[Rows.\"Amount\"]", "", "1234,5"},
        {"[Rows.\"Day\"]", "date", "05.03.2024"},
        {"[Rows.\"Day\"]", "datetime", "05.03.2024 14:07:09"},
        {"[Rows.\"Day\"]", "date:d.MM.yyyy hh:mm", "5.03.2024 14:07"},
        {"[Rows.\"Day\"]", "", "05.03.2024 14:07:09"},
        {"[IIF(Rows.\"Amount\" > 0, 'приход', 'расход')] [UpperCase(Rows.\"Name\")]", "", "приход АИ-95"},
        {"[Copy(Rows.\"Name\", 1, 2)]|[Length(Rows.\"Name\")]|[7 div 2]|[7 mod 2]|[Round(2.25, 1)]", "", "Аи|5|3|1|2,3"},
        {"[Rows.\"Money\" + Rows.\"Money\"]", "money", "20,50"},
        {"[-7]|[7 - 10]|[Length('ab') - 5]|[0 - 123456789012]", "", "-7|-3|-3|-123456789012"},
        {"Сумма: [SUM(Rows.\"Money\")] / [COUNT()] / [MAX(Rows.\"Amount\")] / [MIN(Rows.\"Name\")]", "", ""},
    };
    for (const Case& c : cases) {
        const bool summary = QByteArray(c.text).contains("SUM(");
        const QByteArray obj = QByteArray("<text width=\"150\" height=\"5\" format=\"") + c.format + "\">"
                               + QByteArray(c.text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;") + "</text>";
        const QByteArray xml = "<report><page><data dataset=\"Rows\" height=\"5\">" + (summary ? QByteArray() : obj)
                               + "</data><summary height=\"5\">" + (summary ? obj : QByteArray()) + "</summary></page></report>";
        Report r;
        r.addDataSet(QStringLiteral("Rows"), &rows);
        r.loadFromText(xml);
        r.prepare();
        const QStringList lines = r.prepared().pageText(0).split(QLatin1Char('\n'));
        if (summary)
            EXPECT_EQ(lines.last(), QStringLiteral("Сумма: 10,3 / 2 / 1234,5 / Аи-95")) << c.text;
        else
            EXPECT_EQ(lines.first(), QString::fromUtf8(c.expected)) << c.text << " " << c.format;
    }
}

// A column of one value prints each row as that value's own formatting gives it, however its
// values repeat, share their bits across types or never repeat: the same value beside a text
// ("|") takes the way that writes every value afresh, and must read the same.
TEST(ReportPrepare, EveryRowOfAOneValueColumnPrintsItsOwnValue)
{
    using lovir::Currency;
    MemoryDataSet rows({QStringLiteral("V")});
    const QVariant sameBits[] = {QVariant::fromValue(Currency::fromRaw(50000)), 50000, qint64(50000), 50000.0,
                                 QVariant::fromValue(Currency::fromRaw(50000))};
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 30; ++i) rows.appendRow({QVariant::fromValue(Currency::fromRaw(455000 + 10000 * (i % 10)))});
        for (const QVariant& v : sameBits) rows.appendRow({v});
        for (const QVariant& v : {QVariant(-0.0), QVariant(0.0), QVariant::fromValue(Currency()), QVariant(0), QVariant(),
                                  QVariant(QStringLiteral("текст")), QVariant(2.25), QVariant(2.75), QVariant(-7)})
            rows.appendRow({v});
    }
    for (int i = 0; i < 1500; ++i) rows.appendRow({QVariant::fromValue(Currency::fromRaw(qint64(i) * 2500 - 1000000))});
    for (int i = 1500; i-- > 0;) rows.appendRow({QVariant::fromValue(Currency::fromRaw(qint64(i) * 2500 - 1000000))});

    for (const char* attributes : {"", "format=\"money\"", "format=\"currency\"", "format=\"number:2\"", "format=\"number:6\"",
                                   "format=\"fixed:2\"", "format=\"money\" hideZeros=\"1\"", "format=\"datetime\""}) {
        const QByteArray xml = QByteArray("<report><page><data dataset=\"Rows\" height=\"5\">"
                                          "<text width=\"80\" height=\"5\" ") + attributes + ">[Rows.&quot;V&quot;]</text>"
                               "<text left=\"90\" width=\"80\" height=\"5\" " + attributes + ">[Rows.&quot;V&quot;]|</text>"
                               "</data></page></report>";
        Report r;
        r.addDataSet(QStringLiteral("Rows"), &rows);
        r.loadFromText(xml);
        struct Restore {
            ~Restore() { lovir::FormatSettings::useRussian(); }
        } restore;
        // twice, the second time with other conventions: nothing is kept from one preparing to the next
        for (const QChar separator : {QLatin1Char(','), QLatin1Char('.')}) {
            lovir::FormatSettings::current().decimalSeparator = separator;
            r.prepare();
            int printed = 0;
            for (const PreparedPage& page : r.prepared().pages) {
                ASSERT_EQ(page.objects.size() % 2, 0u);
                for (size_t i = 0; i < page.objects.size(); i += 2, ++printed)
                    ASSERT_EQ(page.objects[i].text + QLatin1Char('|'), page.objects[i + 1].text)
                        << attributes << " row " << printed;
            }
            EXPECT_EQ(printed, rows.rowCount()) << attributes;
            const QString first = r.prepared().pages.front().objects.front().text;   // 45,5
            EXPECT_TRUE(first.contains(separator)) << attributes << " " << qPrintable(first);
        }
    }
}
