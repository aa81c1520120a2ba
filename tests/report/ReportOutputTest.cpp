// What leaves a prepared report: the file exports, the preview window and its screen picture.
#include "ReportFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/report/Report.h"
#include "platform/report/ReportError.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRender.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageWriter>
#include <QXmlStreamReader>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QMenu>
#include <QApplication>
#include <QTest>
#include <QTreeView>
#include <QFileSystemModel>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

using namespace lovir::report;

namespace {

// The sizes are chosen so that the report breaks across pages. Of the 120 mm page the margins
// leave 100; title (12), heads (8) and page footer (8) take 28, so 72 mm remain, room for nine
// rows of 8. Twelve rows therefore spill onto a second page, where the heads repeat. The summary
// text holds quotes, an ampersand and a semicolon on purpose, so that each export has something to
// escape. Changing a height here moves the row and page numbers that the tests below expect.
const char* const kTemplate = R"(<report name="Реализация за смену">
  <page width="210" height="120" left="10" top="10" right="10" bottom="10">
    <reportTitle height="12"><text width="190" height="10" size="14" bold="1" align="center">Реализация за смену № [Shift]</text></reportTitle>
    <data dataset="Sales" height="8">
      <header height="8" repeat="1">
        <text width="90" height="8" frame="all">Топливо</text>
        <text left="90" width="50" height="8" frame="all" align="right">Объем, л</text>
        <text left="140" width="50" height="8" frame="all" align="right">Сумма</text>
      </header>
      <text width="90" height="8" frame="all">[Sales."Fuel"]</text>
      <text left="90" width="50" height="8" frame="all" align="right" format="number:2">[Sales."Volume"]</text>
      <text left="140" width="50" height="8" frame="all" align="right" format="money">[Sales."Amount"]</text>
    </data>
    <summary height="8"><text width="190" height="8" bold="1">Итого: [FormatNumber(SUM(Sales."Amount"), 2)]; кассир "Иванова" &amp; Ко</text></summary>
    <pageFooter height="8"><text width="190" height="8" align="right">Страница [Page] из [TotalPages]</text></pageFooter>
  </page>
</report>)";

// Row i holds 10.5 × (i+1) litres and 512.25 × (i+1) of money, so the second row is Аи-95 with
// 21.00 and 1024.50, the twelfth has 6147.00, and the total is 512.25 × 78 = 39955.50. The tests
// below look for these figures.
PreparedReport SalesReport(int shift = 17)
{
    MemoryDataSet sales({QStringLiteral("Fuel"), QStringLiteral("Volume"), QStringLiteral("Amount")});
    const char* fuels[] = {"Аи-92", "Аи-95", "ДТ", "Газ"};
    for (int i = 0; i < 12; ++i) sales.appendRow({QString::fromUtf8(fuels[i % 4]), 10.5 * (i + 1), 512.25 * (i + 1)});
    Report r;
    // The report is handed the address of a local data set, so preparing has to finish inside this
    // function. What is returned is the prepared result, which the tests use after the rows are
    // gone.
    r.addDataSet(QStringLiteral("Sales"), &sales);
    r.setVariable(QStringLiteral("Shift"), shift);
    r.loadFromText(kTemplate, QStringLiteral("sales.fr3"));
    r.prepared().name = QStringLiteral("Реализация за смену");
    r.prepare();
    return r.prepared();
}

// Turns each plain space into the no-break space that number formats put between thousands. It
// changes all spaces in the string, so expected texts that also hold ordinary spaces are joined
// from a literal and an Nb() part.
QString Nb(const char* s) { return QString::fromUtf8(s).replace(QLatin1Char(' '), QChar(0x00A0)); }

} // namespace

TEST(ReportExport, FilesHoldTheReportsValues)
{
    const PreparedReport report = SalesReport();
    // The checks below index page 2, so a changed page count has to stop the test here.
    ASSERT_EQ(report.pages.size(), 2u);
    QTemporaryDir dir;

    // PDF: pdftotext reads the values back, page by page
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    ExportReport(report, ExportFormat::Pdf, pdf);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // waitForFinished also returns false when the program could not be started, so a missing tool
    // ends here with the hint and not as an empty text further down.
    ASSERT_TRUE(p.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // pdftotext ends each page with a form feed. Without SkipEmptyParts the text after the last
    // one would count as an additional, empty page.
    const QStringList pdfPages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_GE(pdfPages.size(), 2);
    EXPECT_TRUE(pdfPages[0].contains(QStringLiteral("Реализация за смену № 17")));
    EXPECT_TRUE(pdfPages[0].contains(QStringLiteral("Страница 1 из 2")));
    EXPECT_TRUE(pdfPages[1].contains(QStringLiteral("Страница 2 из 2")));
    // pdftotext writes the no-break space of the thousands as a plain one
    EXPECT_TRUE(text.contains(QStringLiteral("6 147,00"))) << text.toStdString();
    // 512.25 × (1 + 2 + … + 12) = 39955.50. Finding it on page 2 also shows that the summary
    // followed the last rows over the page break.
    EXPECT_TRUE(pdfPages[1].contains(QStringLiteral("Итого: 39 955,50")));

    // HTML, CSV and plain text
    struct Case { ExportFormat format; QStringList expected; };
    // The same summary text is expected in two escapings: HTML writes quotes and the ampersand as
    // entities, while CSV encloses the field in quotes, because it contains the separator and
    // quotes, and doubles the inner ones. The text format is checked for the form feed that
    // follows the footer of page 1.
    const Case cases[] = {
        {ExportFormat::Html, {QStringLiteral("<title>Реализация за смену</title>"), QStringLiteral(">Аи-95<"),
                              Nb(">6 147,00<"), QStringLiteral("кассир &quot;Иванова&quot; &amp; Ко")}},
        {ExportFormat::Csv, {QStringLiteral("Топливо;Объем, л;Сумма\r\n"), Nb("Аи-95;21,00;1 024,50\r\n"),
                             QStringLiteral("\"Итого: ") + Nb("39 955,50") + QStringLiteral("; кассир \"\"Иванова\"\" & Ко\"")}},
        {ExportFormat::Text, {QStringLiteral("Аи-95"), Nb("1 024,50"), QStringLiteral("Страница 1 из 2\n\f")}},
    };
    for (const Case& c : cases) {
        // The files take their names from ExportSuffix, and report.csv is opened again after this
        // loop to count its lines.
        const QString path = dir.filePath(QStringLiteral("report.") + ExportSuffix(c.format));
        ExportReport(report, c.format, path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(f.readAll());
        for (const QString& e : c.expected) EXPECT_TRUE(content.contains(e)) << ExportSuffix(c.format).toStdString() << ": " << e.toStdString();
    }
    // the CSV has one line per row of the report: title, heads, 12 rows, summary, two footers,
    // and the heads repeated on page 2
    QFile csv(dir.filePath(QStringLiteral("report.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The sum is 18. Counting line ends works as a row count because no cell of this report holds
    // a line break; a text of two lines would need another way to count.
    EXPECT_EQ(csv.readAll().count("\r\n"), 1 + 1 + 12 + 1 + 2 + 1);

    // an export to a folder that cannot be written says so
    EXPECT_THROW(ExportReport(report, ExportFormat::Pdf, QStringLiteral("/proc/no/such/report.pdf")), ReportError);
}

namespace {

// A report with the texts that need escaping in every format: braces and backslash (RTF),
// markup characters (XML), two lines in one object.
PreparedReport OddTextReport()
{
    // Put together by hand, without a template or the report engine, so the exporters are tested
    // on these exact strings. The two objects stand at different heights, 10 and 20 mm, and so
    // come out as two rows of one cell each.
    PreparedReport r;
    r.name = QStringLiteral("Проверка");
    r.styles.push_back(ObjectStyle{});
    PreparedPage p;
    p.objects.push_back({QRectF(10, 10, 100, 6), QStringLiteral("Пар {скобки} \\ и <теги> & \"кавычки\""), 0});
    p.objects.push_back({QRectF(10, 20, 100, 12), QStringLiteral("строка1\nстрока2"), 0});
    r.pages.push_back(p);
    return r;
}

// With -p unzip writes the bare bytes of the entry to standard output. An absent tool, a broken
// archive and a missing entry give the same empty result as an empty entry, so the callers check
// the archive with ZipIntact first where the difference matters.
QByteArray Unzip(const QString& archive, const QString& entry)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    return p.readAllStandardOutput();
}

// With -t unzip unpacks the entries in memory and compares their checksums. Exit code 1 means a
// warning, and that counts as broken here too. The exit status is tested before the exit code
// because the code means nothing after a crash.
bool ZipIntact(const QString& archive)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A workbook read back: per sheet its name and rows, each row's cells at their column.
struct ReadSheet {
    // Both spreadsheet readers fill this one form, so the same expectations can be run over either
    // format.
    QString name;
    // A row reaches as far as the last cell put into it and may be empty. Rows are therefore
    // compared as whole lists, and a text in a wrong column shows up as additional empty strings
    // before it.
    QList<QStringList> rows;
};

// Widens the row with empty strings as far as the column needs. Setting column 2 of an empty row
// gives three entries, the first two empty. The column counts from 0 and must not be negative.
void SetCell(QStringList& row, int column, const QString& text)
{
    while (row.size() <= column) row << QString();
    row[column] = text;
}

// Walks the XML as a stream and keeps the column of the next cell in a counter that restarts with
// each row. A Row is added to the sheet seen last, so it has to come after a Worksheet element.
QList<ReadSheet> ReadSpreadsheetXml(const QByteArray& data)
{
    QList<ReadSheet> sheets;
    QXmlStreamReader r(data);
    int column = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const auto a = r.attributes();
        const QString ss = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
        if (r.name() == u"Worksheet") sheets.append({a.value(ss, QStringLiteral("Name")).toString(), {}});
        else if (r.name() == u"Row") {
            sheets.last().rows.append(QStringList());
            column = 0;
        } else if (r.name() == u"Cell") {
            // Index counts from 1 and is written where cells were skipped; a cell without it
            // continues where the one before ended.
            if (a.hasAttribute(ss, QStringLiteral("Index"))) column = a.value(ss, QStringLiteral("Index")).toInt() - 1;
            // MergeAcross is the number of columns covered beyond the cell's own and reads as 0
            // when absent. A cell in column 0 with MergeAcross 2 therefore puts the next one
            // without an Index in column 3.
            const int span = a.value(ss, QStringLiteral("MergeAcross")).toInt();
            r.readNextStartElement();   // Data
            SetCell(sheets.last().rows.last(), column, r.readElementText());
            column += 1 + span;
        }
    }
    // A syntax error also makes atEnd() true, so the loop stops quietly with the sheets read so
    // far. This check is what tells a damaged file from a short one.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return sheets;
}

// The counterpart of ReadSpreadsheetXml for the content.xml of an ODS archive. Here no cell states
// its column: the position follows from counting cells, covered cells and repeats from the start
// of the row.
QList<ReadSheet> ReadOdsContent(const QByteArray& data)
{
    const QString table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    QList<ReadSheet> sheets;
    QXmlStreamReader r(data);
    int column = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const auto a = r.attributes();
        // A missing attribute converts to 0, which would leave the column standing still, so the
        // count is raised to at least 1.
        const int repeated = std::max(1, a.value(table, QStringLiteral("number-columns-repeated")).toInt());
        if (r.name() == u"table") sheets.append({a.value(table, QStringLiteral("name")).toString(), {}});
        else if (r.name() == u"table-row") {
            sheets.last().rows.append(QStringList());
            // Cells hidden under a merged neighbour have elements of their own here. They move the
            // column on and add no text.
            column = 0;
        } else if (r.name() == u"covered-table-cell") column += repeated;
        else if (r.name() == u"table-cell") {
            // Each paragraph in the cell is one line of its text. A cell without paragraphs adds
            // nothing but still advances the column: after an empty cell repeated twice, a cell
            // "X" gives the row "", "", "X".
            QStringList lines;
            while (r.readNextStartElement()) lines << r.readElementText();   // text:p
            // Paragraphs are read as plain text. A child element inside one makes readElementText
            // raise a parse error, which the check after the loop reports.
            if (!lines.isEmpty()) SetCell(sheets.last().rows.last(), column, lines.join(QLatin1Char('\n')));
            column += repeated;
        }
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return sheets;
}

// The text of an ODF text document, one string per paragraph, with the style each one has.
QList<std::pair<QString, QString>> ReadOdtParagraphs(const QByteArray& content)
{
    // Tabs, line breaks and runs of spaces are elements in ODF, not characters, so the text is
    // assembled piece by piece between the start and the end of a paragraph. The style name is
    // kept with it because the page break is a property of the style.
    const QString text = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    QList<std::pair<QString, QString>> out;
    QXmlStreamReader r(content);
    bool inParagraph = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"p") {
            // The text starts empty and grows with the pieces that follow; the later branches
            // append to the entry added last.
            out.append({QString(), r.attributes().value(text, QStringLiteral("style-name")).toString()});
            inParagraph = true;
        } else if (r.isEndElement() && r.name() == u"p") inParagraph = false;
        else if (!inParagraph) continue;
        else if (r.isCharacters()) out.last().first += r.text();
        else if (r.isStartElement() && r.name() == u"tab") out.last().first += QLatin1Char('\t');
        else if (r.isStartElement() && r.name() == u"line-break") out.last().first += QChar(QChar::LineSeparator);
        else if (r.isStartElement() && r.name() == u"s")
            out.last().first += QString(std::max(1, r.attributes().value(text, QStringLiteral("c")).toInt()), QLatin1Char(' '));
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

QByteArray RtfOf(const QString& s)
{
    QByteArray out;
    for (QChar c : s) {
        if (c == QLatin1Char('{') || c == QLatin1Char('}') || c == QLatin1Char('\\')) out += '\\';
        // RTF takes the number as a signed 16-bit value, so units from U+8000 up are written as
        // negatives: U+FFFD gives -3. A character outside the basic plane comes out as its two
        // surrogates, one after the other.
        if (c.unicode() < 0x80) out += char(c.unicode());
        else out += "\\u" + QByteArray::number(qint16(c.unicode())) + '?';
    }
    return out;
}

} // namespace

// Pictures: one file per page, the very pixels the preview paints, at the page's size.
TEST(ReportExport, PicturesOnePerPageAsThePreviewPaintsThem)
{
    const PreparedReport report = SalesReport();
    ASSERT_EQ(report.pages.size(), 2u);
    ASSERT_TRUE(ExportAvailable(ExportFormat::Tiff)) << "Qt's TIFF writer (qt6-image-formats-plugins) is needed";
    EXPECT_FALSE(QImageWriter::supportedImageFormats().contains("gif")) << "GIF is writable now: offer it";
    QTemporaryDir dir;
    // Millimetres become pixels by dpi / 25.4, and a started pixel counts as a whole one. At 96
    // dpi, for example, 210 mm is 793.7 pixels, which makes 794. The exported pictures must match
    // this size exactly.
    const QSize pagePx(int(std::ceil(210 * ExportImageDpi / 25.4)), int(std::ceil(120 * ExportImageDpi / 25.4)));
    // where the title stands, in pixels
    QRectF titleMm;
    for (const auto& o : report.pages[0].objects)
        if (o.text.startsWith(QStringLiteral("Реализация за смену"))) titleMm = o.rect;
    // Without a title the rectangle stays empty and the ink count further down would look at no
    // pixels, so the test stops where the cause is plain.
    ASSERT_FALSE(titleMm.isEmpty());
    const double k = ExportImageDpi / 25.4;
    // Object rectangles are in millimetres from the corner of the page, margins included, so
    // scaling alone turns them into picture coordinates.
    const QRect title(QPointF(titleMm.left() * k, titleMm.top() * k).toPoint(), QPointF(titleMm.right() * k, titleMm.bottom() * k).toPoint());

    for (const ExportFormat format : {ExportFormat::Bmp, ExportFormat::Jpeg, ExportFormat::Tiff}) {
        const std::string fmt = ExportSuffix(format).toStdString();
        const QString path = dir.filePath(QStringLiteral("смена.") + ExportSuffix(format));
        // The export returns the names of the files it wrote. The page number goes in before the
        // suffix, and the unnumbered name that was asked for is not created.
        const QStringList files = ExportReport(report, format, path);
        ASSERT_EQ(files, QStringList({dir.filePath(QStringLiteral("смена_1.") + ExportSuffix(format)),
                                      dir.filePath(QStringLiteral("смена_2.") + ExportSuffix(format))})) << fmt;
        EXPECT_FALSE(QFile::exists(path)) << fmt;
        for (int page = 0; page < 2; ++page) {
            QImage img(files[page]);
            ASSERT_FALSE(img.isNull()) << fmt;
            EXPECT_EQ(img.size(), pagePx) << fmt;
            // QImage keeps the resolution as whole dots per metre, so converting it back to dpi
            // can be off by a fraction; the tolerance of 1 absorbs that.
            EXPECT_NEAR(img.dotsPerMeterX() * 0.0254, ExportImageDpi, 1) << fmt;
            const QImage painted = RenderPageImage(report, page, ExportImageDpi);
            if (format != ExportFormat::Jpeg) {
                // Images of different pixel formats do not compare equal even if they look the
                // same, and a format reader may choose its own, so the loaded picture is converted
                // before the comparison.
                EXPECT_TRUE(img.convertToFormat(QImage::Format_RGB32) == painted) << fmt << " page " << page + 1;
            } else {
                // lossy: each pixel within a small distance of the painted one, on the average
                qint64 diff = 0;
                // Adds up the grey differences over the page. Few pixels are near ink, where JPEG
                // blurs most, so a correct page stays under an average of 3 out of 255, while a
                // single pixel may be off by more.
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x) diff += std::abs(qGray(img.pixel(x, y)) - qGray(painted.pixel(x, y)));
                EXPECT_LT(double(diff) / (img.width() * img.height()), 3.0) << "page " << page + 1;
            }
        }
        // the title of page 1 is dark ink on white; below the last row of page 2 it is all white
        const QImage first(files[0]);
        // Equality with the rendered page would also hold if both were blank. This count and the
        // one below tie the picture to the layout: ink where the title is, none where the page is
        // empty.
        int dark = 0;
        for (int y = title.top(); y < title.bottom(); ++y)
            for (int x = title.left(); x < title.right(); ++x) dark += qGray(first.pixel(x, y)) < 100;
        EXPECT_GT(dark, 500) << fmt;
        const QImage second(files[1]);
        // The footer band is 8 mm high above a 10 mm margin and starts at 102 mm, so the limit of
        // 100 leaves it out and the lowest remaining object is the end of the summary.
        double lowest = 0;
        for (const auto& o : report.pages[1].objects)
            if (o.rect.top() < 100) lowest = std::max(lowest, o.rect.bottom());   // above the page footer
        int marks = 0;
        // Starts 10 pixels below that object to keep clear of smoothed edges and stops at 100 mm,
        // before the footer.
        for (int y = int(lowest * k) + 10; y < int(100 * k); ++y)
            for (int x = 0; x < second.width(); ++x) marks += qGray(second.pixel(x, y)) < 200;
        EXPECT_EQ(marks, 0) << fmt;
    }
    // A picture export makes a file for each page, so asking for it as one block of bytes is
    // refused.
    EXPECT_THROW(ExportToBytes(report, ExportFormat::Bmp), ReportError);

    // a page that cannot be written takes back the pages before it
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("сбой_2.bmp")));
    EXPECT_THROW(ExportReport(report, ExportFormat::Bmp, dir.filePath(QStringLiteral("сбой.bmp"))), ReportError);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("сбой_1.bmp"))));
    // A report without pages would give no file at all; that is an error and not an empty success.
    EXPECT_THROW(ExportReport(PreparedReport{}, ExportFormat::Jpeg, dir.filePath(QStringLiteral("пусто.jpg"))), ReportError);
}

// The spreadsheet exports: a sheet per page, the cells at the columns of the page.
TEST(ReportExport, SpreadsheetsHoldTheCellsAtTheirColumns)
{
    const PreparedReport report = SalesReport();
    QTemporaryDir dir;
    const QString xml = dir.filePath(QStringLiteral("report.xml")), ods = dir.filePath(QStringLiteral("report.ods"));
    ExportReport(report, ExportFormat::Xml, xml);
    ExportReport(report, ExportFormat::Ods, ods);

    QFile xf(xml);
    ASSERT_TRUE(xf.open(QIODevice::ReadOnly));
    const QByteArray xmlData = xf.readAll();
    // Comparing from the first byte also rules out a byte order mark or white space before the
    // declaration.
    EXPECT_TRUE(xmlData.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    ASSERT_TRUE(ZipIntact(ods)) << "unzip is needed, or the archive is broken";
    QFile zf(ods);
    ASSERT_TRUE(zf.open(QIODevice::ReadOnly));
    // The local header of a ZIP entry is 30 bytes long and the name follows it, so bytes 30 to 37
    // spell the first entry's name. ODF expects mimetype in that place so that programs can tell
    // the file type without unpacking.
    EXPECT_EQ(zf.read(38).mid(30), "mimetype");   // the first entry, stored
    EXPECT_EQ(Unzip(ods, QStringLiteral("mimetype")), "application/vnd.oasis.opendocument.spreadsheet");
    EXPECT_TRUE(Unzip(ods, QStringLiteral("META-INF/manifest.xml")).contains("full-path=\"content.xml\""));

    const QString nb = QString(QChar(0x00A0));
    // Each file is read once into the common form, and the checks below then run the same way for
    // both formats.
    const struct { const char* format; QList<ReadSheet> sheets; } cases[] = {
        {"xml", ReadSpreadsheetXml(xmlData)},
        {"ods", ReadOdsContent(Unzip(ods, QStringLiteral("content.xml")))},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.sheets.size(), 2) << c.format;
        EXPECT_EQ(c.sheets[0].name, QStringLiteral("Страница 1"));
        EXPECT_EQ(c.sheets[1].name, QStringLiteral("Страница 2"));
        const auto& rows0 = c.sheets[0].rows;
        // Guards the indexes below. Row 0 is the title and row 1 the heads, so the data begins at
        // row 2 and row 3 is the second sale.
        ASSERT_GE(rows0.size(), 4) << c.format;
        // The title is centred over the full width but must come back as a single cell in the
        // first column, with no filler cells around it.
        EXPECT_EQ(rows0[0], QStringList{QStringLiteral("Реализация за смену № 17")}) << c.format;
        EXPECT_EQ(rows0[1], QStringList({QStringLiteral("Топливо"), QStringLiteral("Объем, л"), QStringLiteral("Сумма")})) << c.format;
        EXPECT_EQ(rows0[3], QStringList({QStringLiteral("Аи-95"), QStringLiteral("21,00"), QStringLiteral("1") + nb + QStringLiteral("024,50")}))
            << c.format;
        EXPECT_EQ(rows0.last(), QStringList{QStringLiteral("Страница 1 из 2")}) << c.format;
        // every row of the report is there once: title, heads, 12 rows, summary, two footers, heads again
        EXPECT_EQ(c.sheets[0].rows.size() + c.sheets[1].rows.size(), 1 + 1 + 12 + 1 + 2 + 1) << c.format;
        bool summary = false;
        // The summary is looked for among the rows of the second sheet and not at a fixed index,
        // so this check does not depend on how many sales land on page 2.
        for (const QStringList& row : c.sheets[1].rows)
            summary |= row == QStringList{QStringLiteral("Итого: 39") + nb + QStringLiteral("955,50; кассир \"Иванова\" & Ко")};
        EXPECT_TRUE(summary) << c.format;
    }

    // markup characters and two lines in one cell come back as they were
    const PreparedReport odd = OddTextReport();
    // The same two paths are written again, so the XML is opened through a new QFile; the contents
    // of the first export were read before this point.
    ExportReport(odd, ExportFormat::Xml, xml);
    ExportReport(odd, ExportFormat::Ods, ods);
    QFile xf2(xml);
    ASSERT_TRUE(xf2.open(QIODevice::ReadOnly));
    const QList<QStringList> expected = {{odd.pages[0].objects[0].text}, {QStringLiteral("строка1\nстрока2")}};
    // value(0) gives an empty sheet when none was read, so a failed export shows as a mismatch and
    // not as an index out of range.
    EXPECT_EQ(ReadSpreadsheetXml(xf2.readAll()).value(0).rows, expected);
    EXPECT_EQ(ReadOdsContent(Unzip(ods, QStringLiteral("content.xml"))).value(0).rows, expected);
}

TEST(ReportExport, RtfAndOdtHoldTheRowsWithAPageBreakBetweenPages)
{
    const PreparedReport report = SalesReport();
    QTemporaryDir dir;
    const QString nb = QString(QChar(0x00A0));

    // RTF: plain ASCII, Cyrillic as \uN, braces balanced, one \page between the two pages
    const QString rtfPath = dir.filePath(QStringLiteral("report.rtf"));
    ExportReport(report, ExportFormat::Rtf, rtfPath);
    QFile rf(rtfPath);
    ASSERT_TRUE(rf.open(QIODevice::ReadOnly));
    const QByteArray rtf = rf.readAll();
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // the comparison.
    EXPECT_TRUE(std::all_of(rtf.begin(), rtf.end(), [](char c) { return uchar(c) < 0x80; }));
    // This counts the letters wherever they occur, so a control word that merely begins with \page
    // would raise the number as well.
    EXPECT_EQ(rtf.count("\\page"), 1);
    for (const QString& v : {QStringLiteral("Реализация за смену № 17"), QStringLiteral("Аи-95"), QStringLiteral("1") + nb + QStringLiteral("024,50"),
                             QStringLiteral("Итого: 39") + nb + QStringLiteral("955,50; кассир \"Иванова\" & Ко"), QStringLiteral("Страница 2 из 2")})
        EXPECT_TRUE(rtf.contains(RtfOf(v))) << v.toStdString();
    EXPECT_LT(rtf.indexOf(RtfOf(QStringLiteral("Страница 1 из 2"))), rtf.indexOf("\\page"));
    EXPECT_GT(rtf.indexOf(RtfOf(QStringLiteral("Страница 2 из 2"))), rtf.indexOf("\\page"));
    const auto balanced = [](const QByteArray& s) {
        int depth = 0;
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s[i] == '\\') ++i;
            else if (s[i] == '{') ++depth;
            else if (s[i] == '}' && --depth < 0) return false;
        }
        return depth == 0;
    };
    EXPECT_TRUE(balanced(rtf));
    const QByteArray oddRtf = ExportToBytes(OddTextReport(), ExportFormat::Rtf);
    EXPECT_TRUE(balanced(oddRtf));
    EXPECT_TRUE(oddRtf.contains(RtfOf(QStringLiteral("Пар {скобки} \\ и <теги> & \"кавычки\""))));
    // The line break stands between two separately encoded parts because RtfOf leaves newlines
    // alone. The space after \line ends the control word and is not part of the text.
    EXPECT_TRUE(oddRtf.contains(RtfOf(QStringLiteral("строка1")) + "\\line " + RtfOf(QStringLiteral("строка2"))));

    // ODT: a zip whose content.xml has a paragraph per row in reading order, cells after tabs,
    // and the first row of page 2 starts a new page
    const QString odtPath = dir.filePath(QStringLiteral("report.odt"));
    ExportReport(report, ExportFormat::Odt, odtPath);
    ASSERT_TRUE(ZipIntact(odtPath)) << "unzip is needed, or the archive is broken";
    EXPECT_EQ(Unzip(odtPath, QStringLiteral("mimetype")), "application/vnd.oasis.opendocument.text");
    const QByteArray content = Unzip(odtPath, QStringLiteral("content.xml"));
    const auto paragraphs = ReadOdtParagraphs(content);
    QStringList texts;
    for (const auto& p : paragraphs) texts << p.first;
    // pageRows is asked for the row counts, so this number is also the index of the first
    // paragraph of page 2. With nine sales on page 1 it is 12: title, heads, nine rows and footer.
    const int page1Rows = int(pageRows(report.pages[0]).size());
    // Stops the test on a wrong number of paragraphs, since the checks below index up to
    // page1Rows.
    ASSERT_EQ(texts.size(), page1Rows + int(pageRows(report.pages[1]).size()));
    EXPECT_EQ(texts[0], QStringLiteral("\tРеализация за смену № 17"));   // centred: a centre tab
    EXPECT_EQ(texts[1], QStringLiteral("Топливо\tОбъем, л\tСумма"));
    EXPECT_EQ(texts[3], QStringLiteral("Аи-95\t21,00\t1") + nb + QStringLiteral("024,50"));
    // The footer is aligned right and has a single leading tab like the centred title: the kind of
    // tab stop, not the number of tabs, places the text.
    EXPECT_EQ(texts[page1Rows - 1], QStringLiteral("\tСтраница 1 из 2"));
    EXPECT_EQ(texts[page1Rows], QStringLiteral("Топливо\tОбъем, л\tСумма"));
    EXPECT_EQ(texts.last(), QStringLiteral("\tСтраница 2 из 2"));
    // the styles that break the page: used by the first paragraph of page 2 and no other
    QStringList breaking;
    // A second pass over the same content collects style names. The break is stated on a child
    // element of the style, so the name is read first, while the reader still stands on the style
    // itself.
    QXmlStreamReader r(content);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"style") {
            const QString name = r.attributes().value(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0"), QStringLiteral("name")).toString();
            while (r.readNextStartElement()) {
                if (r.attributes().value(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"),
                                         QStringLiteral("break-before")) == u"page")
                    breaking << name;
                // Moves past the child so that the next call finds its sibling. Without it the
                // loop would go down into the child and stop at the child's end, missing any
                // properties after it.
                r.skipCurrentElement();
            }
        }
    // Checks both directions: the paragraph that opens page 2 must have a breaking style, and a
    // break anywhere else would tear a page apart.
    for (int i = 0; i < paragraphs.size(); ++i)
        EXPECT_EQ(breaking.contains(paragraphs[i].second), i == page1Rows) << "paragraph " << i;
    ExportReport(OddTextReport(), ExportFormat::Odt, odtPath);
    const auto odd = ReadOdtParagraphs(Unzip(odtPath, QStringLiteral("content.xml")));
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(odd[0].first, QStringLiteral("Пар {скобки} \\ и <теги> & \"кавычки\""));
    EXPECT_EQ(odd[1].first, QStringLiteral("строка1 строка2"));
}

TEST(ReportPreviewWindow, ExportMenuOffersEveryWritableFormat)
{
    lovir::test::TempProgramDir dir(false);
    lovir::test::Responder responder;
    ReportPreview preview;
    preview.setReport(SalesReport());
    // The menu has to agree with what Qt can write on this machine, in both directions: an entry
    // for a format without a writer fails the test just as a missing entry does.
    for (const ExportFormat f : AllExportFormats())
        EXPECT_EQ(preview.action(ReportPreview::ExportActionName(f)) != nullptr, ExportAvailable(f))
            << ReportPreview::ExportActionName(f).toStdString();
    // pictures through the dialog: the proposed name gets the page numbers
    for (const char* act : {"ExportJpegAct", "ExportOdsAct"}) {
        // The handler is set before the action is triggered because the dialog is modal and
        // trigger() does not return until it closes. The function returns a value, so it cannot
        // use the ASSERT macros, which return nothing; it expects, then leaves by hand.
        responder.modal([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            EXPECT_NE(d, nullptr);
            if (!d) return 0;
            d->setDirectory(dir.path());
            return int(QDialog::Accepted);
        });
        ASSERT_NE(preview.action(QLatin1String(act)), nullptr);
        preview.action(QLatin1String(act))->trigger();
    }
    // The dialog was accepted with the name it proposed, so the files carry the report's name,
    // with page numbers for the pictures and without for the spreadsheet.
    EXPECT_FALSE(QImage(dir.path() + QStringLiteral("/Реализация за смену_1.jpg")).isNull());
    EXPECT_FALSE(QImage(dir.path() + QStringLiteral("/Реализация за смену_2.jpg")).isNull());
    EXPECT_TRUE(ZipIntact(dir.path() + QStringLiteral("/Реализация за смену.ods")));
    EXPECT_TRUE(responder.shown().isEmpty()) << responder.lastText().toStdString();
}

TEST(ReportPreviewWindow, NavigatesExportsAndEditsWhenAllowed)
{
    lovir::test::TempProgramDir dir(false);
    const QString templatePath = dir.path() + QStringLiteral("/sales.fr3");
    // The template is written to disk for two later steps: the file dialog shows its size, and the
    // editor opens and saves it.
    WriteFile(templatePath, kTemplate);
    lovir::test::Responder responder;

    ReportPreview preview;
    preview.setReport(SalesReport());
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("Реализация за смену"));
    EXPECT_EQ(preview.findChild<QLabel*>(QStringLiteral("PageLabel"))->text(), QStringLiteral(" из 2 "));
    EXPECT_FALSE(preview.action(QStringLiteral("EditAct"))->isVisible());

    // page navigation by the buttons and the keys
    EXPECT_FALSE(preview.action(QStringLiteral("PriorPageAct"))->isEnabled());
    preview.action(QStringLiteral("NextPageAct"))->trigger();
    EXPECT_EQ(preview.currentPage(), 1);
    EXPECT_FALSE(preview.action(QStringLiteral("NextPageAct"))->isEnabled());
    QTest::keyClick(&preview, Qt::Key_Home);
    EXPECT_EQ(preview.currentPage(), 0);
    // Keyboard shortcuts work in the active window, and being shown does not guarantee that, so
    // the test waits for activation before it sends the keys.
    preview.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    // Each key starts from the page the one before left, and each changes the page, so a key that
    // does nothing is noticed at once. Reordering the entries changes the expected pages.
    const struct { QKeyCombination key; int page; } keys[] = {
        {Qt::Key_PageDown, 1}, {Qt::Key_PageUp, 0}, {Qt::Key_End, 1}, {Qt::CTRL | Qt::Key_Home, 0}, {Qt::CTRL | Qt::Key_End, 1},
    };
    for (const auto& k : keys) {
        QTest::keyClick(&preview, k.key.key(), k.key.keyboardModifiers());
        EXPECT_EQ(preview.currentPage(), k.page) << QKeySequence(k.key).toString().toStdString();
    }
    // An index beyond the end must leave the window on the last of its two pages.
    preview.showPage(99);
    EXPECT_EQ(preview.currentPage(), 1);
    // The export menu by its key (the tool bar takes no focus): it opens on its first format.
    QTest::keyClick(&preview, Qt::Key_E, Qt::ControlModifier);
    // The menu must open without a nested event loop: keyClick has to return while it is still on
    // screen for the checks to reach it.
    auto* exportMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(exportMenu) << "Ctrl+E opens the export menu";
    ASSERT_TRUE(exportMenu->activeAction());
    EXPECT_EQ(exportMenu->activeAction()->objectName(), exportMenu->actions().first()->objectName());
    QTest::keyClick(exportMenu, Qt::Key_Escape);
    EXPECT_FALSE(exportMenu->isVisible());

    // zoom: 200% draws the page twice as large as 100%
    QWidget* page = preview.findChild<QScrollArea*>()->widget();
    preview.setZoom(1.0);
    // Read straight after setZoom, with no events processed between, so the page widget has to
    // take its new size at once.
    const int width100 = page->width();
    preview.setZoom(2.0);
    // 24 pixels of the width do not scale with the zoom and are taken off on both sides. A page
    // 818 wide at 100% is then expected at 2 × 794 + 24 = 1612, give or take rounding.
    EXPECT_NEAR(page->width() - 24, 2 * (width100 - 24), 2);
    preview.action(QStringLiteral("ZoomOutAct"))->trigger();
    EXPECT_DOUBLE_EQ(preview.zoom(), 1.6);

    // export through the file dialog: the operator picks a folder and keeps the proposed name
    const QString pdf = dir.path() + QStringLiteral("/Реализация за смену.pdf");
    responder.modal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        EXPECT_NE(d, nullptr);
        if (!d) return 0;
        d->setDirectory(dir.path());
        // The proposed name is the report's; the sizes are in the operator's units.
        EXPECT_EQ(d->selectedFiles().value(0).section(QLatin1Char('/'), -1), QStringLiteral("Реализация за смену.pdf"));
        // treeView is the name of the detailed list inside Qt's own file dialog, so this needs
        // that dialog and not the system's. Column 1 of its file model is the size.
        auto* files = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* sizes = files ? dynamic_cast<lovir::FileSizeDelegate*>(files->itemDelegateForColumn(1)) : nullptr;
        EXPECT_TRUE(sizes);
        auto* model = files ? qobject_cast<QFileSystemModel*>(files->model()) : nullptr;
        EXPECT_TRUE(model);
        if (sizes && model) {
            const QModelIndex sales = model->index(templatePath, 1);
            // QFileSystemModel gathers file details in the background, so the size is 0 at first;
            // the comparison has to wait until it arrives.
            EXPECT_TRUE(QTest::qWaitFor([&] { return model->size(sales) > 0; }));
            EXPECT_EQ(sizes->text(sales), lovir::FormatSettings::current().formatDataSize(QFileInfo(templatePath).size()));
            EXPECT_TRUE(sizes->text(sales).endsWith(QStringLiteral(" КБ"))) << sizes->text(sales).toStdString();
        }
        return int(QDialog::Accepted);
    });
    preview.action(QStringLiteral("ExportPdfAct"))->trigger();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");

    // editing: the button shows when allowed; a saved template prepares the report again
    int reprepared = 0;
    // The window calls this function after a template has been saved. It reads the edited file
    // anew, with no sales and shift 18, so its result differs from the report on display in page
    // count, title and number.
    preview.setEditing(true, {templatePath}, [&] {
        ++reprepared;
        Report r;
        r.loadFromFile(templatePath);
        // The data set has no rows but still names the three fields, since the template refers to
        // them.
        MemoryDataSet none({QStringLiteral("Fuel"), QStringLiteral("Volume"), QStringLiteral("Amount")});
        r.addDataSet(QStringLiteral("Sales"), &none);
        r.setVariable(QStringLiteral("Shift"), 18);
        r.prepare();
        return r.prepared();
    });
    EXPECT_TRUE(preview.action(QStringLiteral("EditAct"))->isVisible());
    // first a template with a fault: refused with the place named, nothing written
    responder.answer(QStringLiteral("строка 1"), lovir::Ok);
    responder.modal([&](QWidget* w) {
        auto* editor = qobject_cast<ReportTemplateEditor*>(w);
        EXPECT_NE(editor, nullptr);
        if (!editor) return 0;
        // The good text is kept before the editor is filled with the broken one, because the
        // second save starts from it.
        const QString good = editor->textEdit()->toPlainText();
        editor->textEdit()->setPlainText(QStringLiteral("<report><page>"));
        EXPECT_FALSE(editor->save());
        // The number sign in the search text limits the change to the title line; the report name
        // at the top of the template has the same words without it and stays. The replacement
        // works on a copy because good is constant.
        editor->textEdit()->setPlainText(QString(good).replace(QStringLiteral("Реализация за смену №"), QStringLiteral("Продажи смены №")));
        EXPECT_TRUE(editor->save());
        return int(QDialog::Accepted);
    });
    preview.action(QStringLiteral("EditAct"))->trigger();
    // One call for two attempts to save: the refused template must not prepare the report again.
    EXPECT_EQ(reprepared, 1);
    // No answer is left over, which shows that the message about the fault really appeared and was
    // confirmed.
    EXPECT_EQ(responder.pendingAnswers(), 0);
    // Without sales the title, heads, summary and footer fit on one page, so two pages would mean
    // the old report is still shown.
    ASSERT_EQ(preview.pageCount(), 1);
    EXPECT_TRUE(preview.report().pageText(0).startsWith(QStringLiteral("Продажи смены № 18")));

    // Esc closes the preview
    preview.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    QTest::keyClick(&preview, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible());
}

// Run twice: the test starts Xvfb and runs itself on that display, where the child shows the
// preview and takes a picture of the screen.
TEST(ReportPreviewWindow, ScreenShowsThePageUnderXvfb)
{
    // The variable tells the two runs apart. When set, this is the child: it saves its picture to
    // that path and returns before the part that would start another child.
    const QString shot = qEnvironmentVariable("LOVIR_REPORT_SHOT");
    if (!shot.isEmpty()) {
        ReportPreview preview;
        preview.setReport(SalesReport());
        // Size and position are fixed so that the screen point (400, 400), watched below, lies on
        // the page.
        preview.setGeometry(0, 0, 800, 760);
        preview.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
        // the X server shows the first paint when it is done: wait for the white page, not a time
        QImage img;
        auto pagePainted = [&] {
            // Window 0 stands for the whole screen, so the picture shows what the display server
            // really has. It goes into the outer variable, and the last one taken is the one
            // saved.
            img = preview.screen()->grabWindow(0).toImage();
            return img.pixel(400, 400) == qRgb(255, 255, 255);
        };
        QDeadlineTimer deadline(10000);
        while (!pagePainted() && !deadline.hasExpired()) QTest::qWait(20);
        // Looks once more after the loop, so a page that appears just as the ten seconds run out
        // still counts.
        ASSERT_TRUE(pagePainted()) << "the page was not painted";
        ASSERT_TRUE(img.save(shot));
        return;
    }
    const QString out = lovir::test::PicturePath(QStringLiteral("report_preview.png"));
    // A picture left by an earlier run would otherwise pass the checks below even if the child
    // saved none.
    QFile::remove(out);
    // The name has to match this test exactly, or the child would not run it and no picture would
    // be made.
    const lovir::test::ChildRun run = lovir::test::RunSelfUnderXvfb(
        QStringLiteral("ReportPreviewWindow.ScreenShowsThePageUnderXvfb"), {{QStringLiteral("LOVIR_REPORT_SHOT"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    // the picture: a white page on the grey desk, with dark text on the page
    QImage img(out);
    ASSERT_FALSE(img.isNull());
    QRect page;
    // Builds the smallest rectangle around the white pixels; looking at every second one is close
    // enough for the limits below. Starting at row 80 keeps white spots in the tool bar from
    // stretching it.
    for (int y = 80; y < img.height(); y += 2)   // below the tool bar
        for (int x = 0; x < img.width(); x += 2)
            if (img.pixel(x, y) == qRgb(255, 255, 255)) page |= QRect(x, y, 1, 1);
    EXPECT_GT(page.width(), 400);
    EXPECT_GT(page.height(), 200);
    int dark = 0, grey = 0;
    for (int y = page.top(); y <= page.bottom(); ++y)
        for (int x = page.left(); x <= page.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            // The limit of 80 lies well below the desk's grey of 128, so desk inside the rectangle
            // is not taken for text.
            if (qGray(c) < 80) ++dark;
            if (c == qRgb(128, 128, 128)) ++grey;
        }
    EXPECT_GT(dark, 500) << "no text drawn on the page";
    // A stray white spot outside the page would widen the rectangle over the desk. Keeping grey
    // under a quarter of the area shows that it really encloses the page.
    EXPECT_LT(grey, page.width() * page.height() / 4) << "the page area is mostly desk";
}
