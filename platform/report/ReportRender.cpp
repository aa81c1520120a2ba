/*
 * Turns a prepared report into drawn pages, printed pages and the bytes of export files.
 * RenderPage draws one page in millimetres on whatever device the painter is open on; the printer
 * and the PDF writer reach it through paintPages, the picture formats through RenderPageImage.
 * HTML, CSV and plain text are built straight from the objects, while spreadsheet XML, RTF, ODT
 * and ODS are handed to the functions of ReportDocumentExport.h. ExportReport is the way to disk:
 * it has the bytes built first and writes them after, so a page or file that cannot be built is
 * never begun.
 */
#include "ReportRender.h"

#include "ReportDocumentExport.h"
#include "ReportError.h"
#include "platform/sys/AtomicFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextStream>
#include <cmath>

namespace lovir::report {

static QFont fontFor(const ObjectStyle& s, const QPaintDevice* device)
{
    QFont f(s.fontFamily);
    // The painter works in millimetres; a point size is measured in the device's pixels, so
    // scale it back to make the text its true size.
    const double dpi = device ? device->logicalDpiY() : 96.0;
    // The floor of 0.1 keeps the size above zero, since Qt ignores a point size of zero or less.
    f.setPointSizeF(std::max(0.1, s.fontSize * 25.4 / dpi));
    f.setBold(s.bold);
    f.setItalic(s.italic);
    f.setUnderline(s.underline);
    return f;
}

// Objects are painted in their stored order, so a later one covers an earlier one where they
// overlap. Within an object the fill comes first, so that it hides neither the text nor the frame.
// The page index is 0-based and is not clamped here.
void RenderPage(QPainter& painter, const PreparedReport& report, int page, double pxPerMm)
{
    const PreparedPage& p = report.pages.at(size_t(page));
    painter.save();
    // From here to restore() rectangles, pen widths and the text inset are all plain millimetres.
    // The caller's own transformation stays in force underneath.
    painter.scale(pxPerMm, pxPerMm);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // One font per style, kept at the style's own index, so that objects sharing a style do not
    // each build a font.
    std::vector<QFont> fonts;
    fonts.reserve(report.styles.size());
    for (const auto& s : report.styles) fonts.push_back(fontFor(s, painter.device()));
    for (const PreparedObject& o : p.objects) {
        const ObjectStyle& s = report.style(o.style);
        if (qAlpha(s.fillColor) != 0) painter.fillRect(o.rect, QColor::fromRgba(s.fillColor));
        if (!o.text.isEmpty()) {
            painter.setFont(fonts[size_t(o.style)]);
            painter.setPen(QColor::fromRgba(s.textColor));
            const QRectF inner = o.rect.adjusted(0.5, 0, -0.5, 0);
            int flags = s.alignment;
            if (s.wordWrap) flags |= Qt::TextWordWrap;
            painter.drawText(inner, flags, o.text);
        }
        if (s.frame) {
            // The sides are drawn one by one because the flags may ask for any mix of them. The
            // pen width is scaled too: 0.2 mm is about 1.2 pixels at 150 dpi.
            QPen pen(Qt::black);
            pen.setWidthF(s.frameWidth);
            painter.setPen(pen);
            const QRectF& r = o.rect;
            if (s.frame & ObjectStyle::FrameLeft) painter.drawLine(r.topLeft(), r.bottomLeft());
            if (s.frame & ObjectStyle::FrameTop) painter.drawLine(r.topLeft(), r.topRight());
            if (s.frame & ObjectStyle::FrameRight) painter.drawLine(r.topRight(), r.bottomRight());
            if (s.frame & ObjectStyle::FrameBottom) painter.drawLine(r.bottomLeft(), r.bottomRight());
        }
    }
    painter.restore();
}

// The size is rounded up so that the right and bottom edges are not cut: 210 x 297 mm at 150 dpi
// is 1240.2 x 1753.9, so the picture has 1241 x 1754 pixels.
QImage RenderPageImage(const PreparedReport& report, int page, double dpi)
{
    const QSizeF mm = report.pages.at(size_t(page)).size;
    const double pxPerMm = dpi / 25.4;
    QImage img(QSize(int(std::ceil(mm.width() * pxPerMm)), int(std::ceil(mm.height() * pxPerMm))), QImage::Format_RGB32);
    // The resolution must be set before the page is drawn: fontFor reads it back from the image,
    // and with another value there the text would not match the size of the rest of the page.
    img.setDotsPerMeterX(int(dpi / 0.0254));
    img.setDotsPerMeterY(int(dpi / 0.0254));
    // A new QImage holds undefined pixels, so the paper has to be filled first.
    img.fill(Qt::white);
    QPainter painter(&img);
    RenderPage(painter, report, page, pxPerMm);
    return img;
}

// Qt takes the size in portrait form and the turn separately: a page of 297 x 210 mm becomes 210 x
// 297 with Landscape. A square page counts as portrait.
static QPageLayout layoutFor(const PreparedPage& p)
{
    const bool landscape = p.size.width() > p.size.height();
    const QSizeF portrait = landscape ? p.size.transposed() : p.size;
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Both printers and PDF writers draw pages one after another; the page layout follows each page.
template <typename Device>
static void paintPages(const PreparedReport& report, Device& device, int from, int to)
{
    QPainter painter;
    for (int i = from; i <= to; ++i) {
        // The layout must be set before its page starts, that is before begin() for the first page
        // and before newPage() for the others. This lets portrait and landscape pages mix in one
        // job.
        device.setPageLayout(layoutFor(report.pages[size_t(i)]));
        // begin() opens the first page itself, so newPage() is called only from the second on; one
        // call more would add a blank sheet.
        if (i == from) {
            if (!painter.begin(&device)) throw ReportError(QStringLiteral("не удалось начать печать"));
        } else if (!device.newPage())
            throw ReportError(QStringLiteral("не удалось начать новую страницу"));
        // The scale follows the device: at 600 dpi a millimetre is 600 / 25.4 = 23.6 units.
        RenderPage(painter, report, i, device.resolution() / 25.4);
    }
    // Ending the painter finishes the document; pdfBytes counts on this before it returns its
    // bytes.
    if (painter.isActive()) painter.end();
}

void PrintReport(const PreparedReport& report, QPrinter& printer)
{
    if (report.pages.empty()) throw ReportError(QStringLiteral("в отчете нет страниц"));
    printer.setFullPage(true);
    int from = 0, to = int(report.pages.size()) - 1;
    // The printer counts pages from 1 and its range may reach past the report, so it is shifted
    // and clamped: pages 2 to 9 of a five-page report give from = 1 and to = 4. An end before the
    // start prints the start page alone.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::clamp(printer.fromPage() - 1, 0, to);
        to = std::clamp(printer.toPage() - 1, from, to);
    }
    paintPages(report, printer, from, to);
}

// ---- exports ----------------------------------------------------------------------------------

static QByteArray pdfBytes(const PreparedReport& report)
{
    // With no pages paintPages would never open the painter, so an empty report is refused here.
    if (report.pages.empty()) throw ReportError(QStringLiteral("в отчете нет страниц"));
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buf);
        writer.setResolution(600);
        writer.setTitle(report.name);
        writer.setCreator(QStringLiteral("LovirAZS"));
        paintPages(report, writer, 0, int(report.pages.size()) - 1);
    }
    return data;
}

// Escaping has to come before the line breaks are put in, or the br tags would be escaped
// themselves.
static QString htmlEscape(const QString& s)
{
    QString out = s.toHtmlEscaped();
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}

static QString mm(double v) { return QString::number(v, 'f', 2) + QLatin1String("mm"); }

// Each style becomes a CSS class named by its index (s0, s1, ...) and each object a block placed
// absolutely on its page in the prepared millimetres, so the browser does not lay the page out
// anew. The text sits in one span as a flex item, which lets align-items move it vertically.
static QByteArray htmlBytes(const PreparedReport& report)
{
    QString h;
    QTextStream s(&h);
    s << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << report.name.toHtmlEscaped() << "</title>\n<style>\n"
      << "body{background:#808080;margin:0;padding:8px}\n"
      << ".page{position:relative;background:#fff;margin:0 auto 8px auto;overflow:hidden;page-break-after:always}\n"
      << ".o{position:absolute;box-sizing:border-box;overflow:hidden;display:flex;padding:0 0.5mm}\n";
    for (size_t i = 0; i < report.styles.size(); ++i) {
        const ObjectStyle& st = report.styles[i];
        // The family name stands in single quotes, so quotes within it are dropped; they would end
        // the CSS string early.
        s << ".s" << i << "{font-family:'" << QString(st.fontFamily).remove(QLatin1Char('\'')) << "';font-size:" << st.fontSize << "pt;";
        if (st.bold) s << "font-weight:bold;";
        if (st.italic) s << "font-style:italic;";
        if (st.underline) s << "text-decoration:underline;";
        s << "color:" << QColor::fromRgba(st.textColor).name() << ';';
        if (qAlpha(st.fillColor)) s << "background:" << QColor::fromRgba(st.fillColor).name() << ';';
        const int h = st.alignment & Qt::AlignHorizontal_Mask, v = st.alignment & Qt::AlignVertical_Mask;
        // Both properties are needed: justify-content places the text block within the object,
        // text-align places the lines within that block.
        s << "justify-content:" << (h & Qt::AlignHCenter ? "center" : (h & Qt::AlignRight ? "flex-end" : "flex-start")) << ';'
          << "text-align:" << (h & Qt::AlignHCenter ? "center" : (h & Qt::AlignRight ? "right" : (h & Qt::AlignJustify ? "justify" : "left"))) << ';'
          << "align-items:" << (v & Qt::AlignTop ? "flex-start" : (v & Qt::AlignBottom ? "flex-end" : "center")) << ';';
        if (!st.wordWrap) s << "white-space:nowrap;";
        const QString border = mm(st.frameWidth) + QLatin1String(" solid #000");
        if (st.frame & ObjectStyle::FrameLeft) s << "border-left:" << border << ';';
        if (st.frame & ObjectStyle::FrameTop) s << "border-top:" << border << ';';
        if (st.frame & ObjectStyle::FrameRight) s << "border-right:" << border << ';';
        if (st.frame & ObjectStyle::FrameBottom) s << "border-bottom:" << border << ';';
        s << "}\n";
    }
    s << "</style></head><body>\n";
    for (const auto& p : report.pages) {
        s << "<div class=\"page\" style=\"width:" << mm(p.size.width()) << ";height:" << mm(p.size.height()) << "\">\n";
        for (const auto& o : p.objects)
            s << "<div class=\"o s" << o.style << "\" style=\"left:" << mm(o.rect.left()) << ";top:" << mm(o.rect.top())
              << ";width:" << mm(o.rect.width()) << ";height:" << mm(o.rect.height()) << "\"><span>" << htmlEscape(o.text)
              << "</span></div>\n";
        s << "</div>\n";
    }
    s << "</body></html>\n";
    s.flush();
    return h.toUtf8();
}

// One line of cells per row of objects, in reading order, all pages one after another.
static QByteArray csvBytes(const PreparedReport& report)
{
    QString out;
    for (const auto& p : report.pages)
        for (const auto& row : pageRows(p)) {
            QStringList cells;
            for (const PreparedObject* o : row) {
                QString c = o->text;
                // A cell is quoted only when it holds the separator, a quote or a line break.
                // Inner quotes are doubled first, so 5;"a" becomes "5;""a""".
                if (c.contains(QLatin1Char(';')) || c.contains(QLatin1Char('"')) || c.contains(QLatin1Char('\n'))) {
                    c.replace(QLatin1Char('"'), QLatin1String("\"\""));
                    c = QLatin1Char('"') + c + QLatin1Char('"');
                }
                cells << c;
            }
            out += cells.join(QLatin1Char(';')) + QLatin1String("\r\n");
        }
    // with the byte-order mark spreadsheet programs read the Cyrillic text right
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

// Objects keep their columns: a character stands for 2 mm of the page.
static QByteArray textBytes(const PreparedReport& report)
{
    constexpr double mmPerChar = 2.0;
    QString out;
    for (size_t i = 0; i < report.pages.size(); ++i) {
        if (i > 0) out += QLatin1Char('\f');
        for (const auto& row : pageRows(report.pages[i])) {
            QString line;
            for (const PreparedObject* o : row) {
                const QString t = QString(o->text).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
                if (t.isEmpty()) continue;
                const ObjectStyle& st = report.style(o->style);
                // A right-aligned text of 5 characters in an object 40 mm wide at 100 mm gets
                // width 20 and column 50, then moves by 15 to 65 and ends where the object does,
                // at 70. A text longer than its object is not shifted.
                const int width = std::max(1, int(o->rect.width() / mmPerChar));
                int col = int(o->rect.left() / mmPerChar);
                if (st.alignment & Qt::AlignRight) col += std::max(0, width - int(t.size()));
                else if (st.alignment & Qt::AlignHCenter) col += std::max(0, (width - int(t.size())) / 2);
                // When the earlier texts already reach this column, the new one starts one space
                // after them: with a line of 70 characters and col 70 it starts at 71. Texts are
                // neither cut nor run together.
                if (!line.isEmpty() && col <= line.size()) col = line.size() + 1;
                line = line.leftJustified(col, QLatin1Char(' ')) + t;
            }
            out += line + QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

QList<ExportFormat> AllExportFormats()
{
    return {ExportFormat::Pdf, ExportFormat::Html, ExportFormat::Xml,  ExportFormat::Ods,  ExportFormat::Odt, ExportFormat::Rtf,
            ExportFormat::Csv, ExportFormat::Text, ExportFormat::Bmp, ExportFormat::Jpeg, ExportFormat::Tiff};
}

bool ExportWritesPages(ExportFormat format)
{
    return format == ExportFormat::Bmp || format == ExportFormat::Jpeg || format == ExportFormat::Tiff;
}

// ExportAvailable and ExportPageToBytes both take the name from here, so the format that is
// checked is the one that is written.
static QByteArray imageFormatName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Bmp: return "bmp";
    case ExportFormat::Jpeg: return "jpeg";
    case ExportFormat::Tiff: return "tiff";
    default: return {};
    }
}

bool ExportAvailable(ExportFormat format)
{
    if (!ExportWritesPages(format)) return true;
    return QImageWriter::supportedImageFormats().contains(imageFormatName(format));
}

// The number goes before the last suffix only: page 0 of "a.b.bmp" is "a.b_1.bmp", and "scan"
// gives "scan_1". The suffix comes from the file name, so a dot in a folder's name does no harm.
QString ExportPagePath(const QString& path, int page)
{
    const QFileInfo fi(path);
    const QString suffix = fi.suffix();
    const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    return base + QLatin1Char('_') + QString::number(page + 1) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// Format, page number and writer support are checked before the costly drawing, and each refusal
// names its own cause.
QByteArray ExportPageToBytes(const PreparedReport& report, ExportFormat format, int page)
{
    if (!ExportWritesPages(format)) throw ReportError(QStringLiteral("этот формат не пишется по страницам"));
    if (page < 0 || page >= int(report.pages.size())) throw ReportError(QStringLiteral("в отчете нет страницы %1").arg(page + 1));
    if (!ExportAvailable(format))
        throw ReportError(QStringLiteral("формат %1 на этом компьютере не записывается").arg(ExportSuffix(format).toUpper()));
    const QImage img = RenderPageImage(report, page, ExportImageDpi);
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, imageFormatName(format));
    if (format == ExportFormat::Jpeg) writer.setQuality(90);
    if (!writer.write(img))
        throw ReportError(QStringLiteral("не удалось составить рисунок страницы %1: %2").arg(page + 1).arg(writer.errorString()));
    return data;
}

// The picture formats leave the switch for the throw below. There is no default, so a compiler
// that checks enum switches can point out a format added without a case.
QByteArray ExportToBytes(const PreparedReport& report, ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf: return pdfBytes(report);
    case ExportFormat::Html: return htmlBytes(report);
    case ExportFormat::Csv: return csvBytes(report);
    case ExportFormat::Text: return textBytes(report);
    case ExportFormat::Xml: return SpreadsheetXmlBytes(report);
    case ExportFormat::Rtf: return RtfBytes(report);
    case ExportFormat::Odt: return OdtBytes(report);
    case ExportFormat::Ods: return OdsBytes(report);
    case ExportFormat::Bmp:
    case ExportFormat::Jpeg:
    case ExportFormat::Tiff: break;
    }
    throw ReportError(QStringLiteral("рисунки страниц пишутся каждый в свой файл"));
}

static void writeFile(const QString& path, const QByteArray& data)
{
    QString why;
    if (!WriteFileAtomically(path, data, &why)) throw ReportError(QStringLiteral("не удалось записать файл «%1»: %2").arg(path, why));
}

QStringList ExportReport(const PreparedReport& report, ExportFormat format, const QString& path)
{
    if (!ExportWritesPages(format)) {
        writeFile(path, ExportToBytes(report, format));
        return {path};
    }
    if (report.pages.empty()) throw ReportError(QStringLiteral("в отчете нет страниц"));
    // one page at a time, so a long report never holds all its pictures; a failure takes back
    // the pages already written, so no half export is left looking complete
    QStringList written;
    try {
        for (int i = 0; i < int(report.pages.size()); ++i) {
            const QString pagePath = ExportPagePath(path, i);
            writeFile(pagePath, ExportPageToBytes(report, format, i));
            // A path is listed only once its file is written, so the clean-up removes just what
            // this call has put in place.
            written << pagePath;
        }
    } catch (...) {
        for (const QString& f : written) QFile::remove(f);
        throw;
    }
    return written;
}

// The formats listed have their own wording or a second pattern; the rest share one form, so Ods
// gives "Файл ODS (*.ods)".
QString ExportFilter(ExportFormat format)
{
    const QString suffix = ExportSuffix(format);
    switch (format) {
    case ExportFormat::Text: return QStringLiteral("Текстовый файл (*.txt)");
    case ExportFormat::Xml: return QStringLiteral("Таблица XML (*.xml)");
    case ExportFormat::Jpeg: return QStringLiteral("Рисунок JPEG (*.jpg *.jpeg)");
    case ExportFormat::Tiff: return QStringLiteral("Рисунок TIFF (*.tif *.tiff)");
    case ExportFormat::Bmp: return QStringLiteral("Рисунок BMP (*.bmp)");
    default: return QStringLiteral("Файл %1 (*.%2)").arg(suffix.toUpper(), suffix);
    }
}

// Without the dot, because ExportFilter adds it; the error text of ExportPageToBytes shows the
// same suffix in capitals.
QString ExportSuffix(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf: return QStringLiteral("pdf");
    case ExportFormat::Html: return QStringLiteral("html");
    case ExportFormat::Csv: return QStringLiteral("csv");
    case ExportFormat::Text: return QStringLiteral("txt");
    case ExportFormat::Xml: return QStringLiteral("xml");
    case ExportFormat::Rtf: return QStringLiteral("rtf");
    case ExportFormat::Odt: return QStringLiteral("odt");
    case ExportFormat::Ods: return QStringLiteral("ods");
    case ExportFormat::Bmp: return QStringLiteral("bmp");
    case ExportFormat::Jpeg: return QStringLiteral("jpg");
    case ExportFormat::Tiff: return QStringLiteral("tif");
    }
    return {};
}

QString ExportTitle(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Pdf: return QStringLiteral("Файл PDF");
    case ExportFormat::Html: return QStringLiteral("Файл HTML");
    case ExportFormat::Csv: return QStringLiteral("Файл CSV");
    case ExportFormat::Text: return QStringLiteral("Простой текст");
    case ExportFormat::Xml: return QStringLiteral("Таблица XML");
    case ExportFormat::Rtf: return QStringLiteral("Документ RTF");
    case ExportFormat::Odt: return QStringLiteral("Текстовый документ ODT");
    case ExportFormat::Ods: return QStringLiteral("Электронная таблица ODS");
    case ExportFormat::Bmp: return QStringLiteral("Рисунки BMP");
    case ExportFormat::Jpeg: return QStringLiteral("Рисунки JPEG");
    case ExportFormat::Tiff: return QStringLiteral("Рисунки TIFF");
    }
    return {};
}

} // namespace lovir::report
