// What leaves a prepared report: the file exports, the preview window and its screen picture.
#include "ReportFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/report/Report.h"
#include "platform/report/ReportError.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRender.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace lovir::report;

namespace {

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

PreparedReport SalesReport(int shift = 17)
{
    MemoryDataSet sales({QStringLiteral("Fuel"), QStringLiteral("Volume"), QStringLiteral("Amount")});
    const char* fuels[] = {"Аи-92", "Аи-95", "ДТ", "Газ"};
    for (int i = 0; i < 12; ++i) sales.appendRow({QString::fromUtf8(fuels[i % 4]), 10.5 * (i + 1), 512.25 * (i + 1)});
    Report r;
    r.addDataSet(QStringLiteral("Sales"), &sales);
    r.setVariable(QStringLiteral("Shift"), shift);
    r.loadFromText(kTemplate, QStringLiteral("sales.fr3"));
    r.prepared().name = QStringLiteral("Реализация за смену");
    r.prepare();
    return r.prepared();
}

QString Nb(const char* s) { return QString::fromUtf8(s).replace(QLatin1Char(' '), QChar(0x00A0)); }

} // namespace

TEST(ReportExport, FilesHoldTheReportsValues)
{
    const PreparedReport report = SalesReport();
    ASSERT_EQ(report.pages.size(), 2u);
    QTemporaryDir dir;

    // PDF: pdftotext reads the values back, page by page
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    ExportReport(report, ExportFormat::Pdf, pdf);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    const QStringList pdfPages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_GE(pdfPages.size(), 2);
    EXPECT_TRUE(pdfPages[0].contains(QStringLiteral("Реализация за смену № 17")));
    EXPECT_TRUE(pdfPages[0].contains(QStringLiteral("Страница 1 из 2")));
    EXPECT_TRUE(pdfPages[1].contains(QStringLiteral("Страница 2 из 2")));
    // pdftotext writes the no-break space of the thousands as a plain one
    EXPECT_TRUE(text.contains(QStringLiteral("6 147,00"))) << text.toStdString();
    EXPECT_TRUE(pdfPages[1].contains(QStringLiteral("Итого: 39 955,50")));

    // HTML, CSV and plain text
    struct Case { ExportFormat format; QStringList expected; };
    const Case cases[] = {
        {ExportFormat::Html, {QStringLiteral("<title>Реализация за смену</title>"), QStringLiteral(">Аи-95<"),
                              Nb(">6 147,00<"), QStringLiteral("кассир &quot;Иванова&quot; &amp; Ко")}},
        {ExportFormat::Csv, {QStringLiteral("Топливо;Объем, л;Сумма\r\n"), Nb("Аи-95;21,00;1 024,50\r\n"),
                             QStringLiteral("\"Итого: ") + Nb("39 955,50") + QStringLiteral("; кассир \"\"Иванова\"\" & Ко\"")}},
        {ExportFormat::Text, {QStringLiteral("Аи-95"), Nb("1 024,50"), QStringLiteral("Страница 1 из 2\n\f")}},
    };
    for (const Case& c : cases) {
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
    EXPECT_EQ(csv.readAll().count("\r\n"), 1 + 1 + 12 + 1 + 2 + 1);

    // an export to a folder that cannot be written says so
    EXPECT_THROW(ExportReport(report, ExportFormat::Pdf, QStringLiteral("/proc/no/such/report.pdf")), ReportError);
}

TEST(ReportPreviewWindow, NavigatesExportsAndEditsWhenAllowed)
{
    lovir::test::TempProgramDir dir(false);
    const QString templatePath = dir.path() + QStringLiteral("/sales.fr3");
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
    preview.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    const struct { QKeyCombination key; int page; } keys[] = {
        {Qt::Key_PageDown, 1}, {Qt::Key_PageUp, 0}, {Qt::Key_End, 1}, {Qt::CTRL | Qt::Key_Home, 0}, {Qt::CTRL | Qt::Key_End, 1},
    };
    for (const auto& k : keys) {
        QTest::keyClick(&preview, k.key.key(), k.key.keyboardModifiers());
        EXPECT_EQ(preview.currentPage(), k.page) << QKeySequence(k.key).toString().toStdString();
    }
    preview.showPage(99);
    EXPECT_EQ(preview.currentPage(), 1);

    // zoom: 200% draws the page twice as large as 100%
    QWidget* page = preview.findChild<QScrollArea*>()->widget();
    preview.setZoom(1.0);
    const int width100 = page->width();
    preview.setZoom(2.0);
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
        return int(QDialog::Accepted);
    });
    preview.action(QStringLiteral("ExportPdfAct"))->trigger();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");

    // editing: the button shows when allowed; a saved template prepares the report again
    int reprepared = 0;
    preview.setEditing(true, {templatePath}, [&] {
        ++reprepared;
        Report r;
        r.loadFromFile(templatePath);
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
        const QString good = editor->textEdit()->toPlainText();
        editor->textEdit()->setPlainText(QStringLiteral("<report><page>"));
        EXPECT_FALSE(editor->save());
        editor->textEdit()->setPlainText(QString(good).replace(QStringLiteral("Реализация за смену №"), QStringLiteral("Продажи смены №")));
        EXPECT_TRUE(editor->save());
        return int(QDialog::Accepted);
    });
    preview.action(QStringLiteral("EditAct"))->trigger();
    EXPECT_EQ(reprepared, 1);
    EXPECT_EQ(responder.pendingAnswers(), 0);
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
    const QString shot = qEnvironmentVariable("LOVIR_REPORT_SHOT");
    if (!shot.isEmpty()) {
        ReportPreview preview;
        preview.setReport(SalesReport());
        preview.setGeometry(0, 0, 800, 760);
        preview.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
        // the X server shows the first paint when it is done: wait for the white page, not a time
        QImage img;
        auto pagePainted = [&] {
            img = preview.screen()->grabWindow(0).toImage();
            return img.pixel(400, 400) == qRgb(255, 255, 255);
        };
        QDeadlineTimer deadline(10000);
        while (!pagePainted() && !deadline.hasExpired()) QTest::qWait(20);
        ASSERT_TRUE(pagePainted()) << "the page was not painted";
        ASSERT_TRUE(img.save(shot));
        return;
    }
    const QString out = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("report_preview.png"));
    QFile::remove(out);
    const lovir::test::ChildRun run = lovir::test::RunSelfUnderXvfb(
        QStringLiteral("ReportPreviewWindow.ScreenShowsThePageUnderXvfb"), {{QStringLiteral("LOVIR_REPORT_SHOT"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    // the picture: a white page on the grey desk, with dark text on the page
    QImage img(out);
    ASSERT_FALSE(img.isNull());
    QRect page;
    for (int y = 80; y < img.height(); y += 2)   // below the tool bar
        for (int x = 0; x < img.width(); x += 2)
            if (img.pixel(x, y) == qRgb(255, 255, 255)) page |= QRect(x, y, 1, 1);
    EXPECT_GT(page.width(), 400);
    EXPECT_GT(page.height(), 200);
    int dark = 0, grey = 0;
    for (int y = page.top(); y <= page.bottom(); ++y)
        for (int x = page.left(); x <= page.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qGray(c) < 80) ++dark;
            if (c == qRgb(128, 128, 128)) ++grey;
        }
    EXPECT_GT(dark, 500) << "no text drawn on the page";
    EXPECT_LT(grey, page.width() * page.height() / 4) << "the page area is mostly desk";
}
