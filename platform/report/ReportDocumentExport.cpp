/*
 * Turns a prepared report into the bytes of four document formats: SpreadsheetML, RTF, ODT and
 * ODS. The two spreadsheet formats share sheetFor, which lays a page out as a grid of columns and
 * spans, one sheet to a page. The two text formats make each row a paragraph and put its objects
 * at tab stops, which stopFor measures from the left margin found by layoutOf. In all four,
 * pageRows gives the rows and objects without text are skipped. A failure of the XML or ODT writer
 * ends in a ReportError.
 */
#include "ReportDocumentExport.h"

#include "ReportError.h"
#include "StoredZip.h"

#include <QBuffer>
#include <QFont>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

namespace lovir::report {

namespace {

// 25.4 mm make an inch of 72 points, the unit SpreadsheetML takes for column widths.
constexpr double PointsPerMm = 72.0 / 25.4;

// XML 1.0 refuses most control characters; a report text never means them.
QString xmlSafe(const QString& s)
{
    // Carriage returns go with the other control characters, so "a\r\nb" comes out as "a\nb"; the
    // line feed stays because it separates the lines of an object.
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\n') || c == QLatin1Char('\t')) out += c;
    return out;
}

// Two decimals with a point, whatever the locale. In ODS this text is also the key that joins
// equal column widths, so 10.001 and 10.004 both count as 10.00.
QString num(double v) { return QString::number(v, 'f', 2); }

// ---- a page as a table ------------------------------------------------------------------------
// Columns begin where text objects begin (lefts within 1 mm are one column); an object that
// reaches over later columns spans them.

struct SheetCell {
    // Borrowed from the prepared page, so the report has to outlive the sheet.
    const PreparedObject* object;
    int column;
    int span;   // further columns covered
};

struct Sheet {
    std::vector<double> widths;   // mm
    // A row holds at least one cell. Its columns rise from left to right, no span reaches the next
    // cell's column, and widths has an entry for each column a cell or span touches. Both
    // spreadsheet writers rely on this.
    std::vector<std::vector<SheetCell>> rows;
};

// Works in two passes: the left sides of all text objects on the page first give the column edges,
// then each row's objects are placed on those edges. A page without text gives no widths and no
// rows.
Sheet sheetFor(const PreparedPage& page)
{
    std::vector<double> lefts, edges;
    double right = 0;
    for (const auto& o : page.objects)
        if (!o.text.isEmpty()) {
            lefts.push_back(o.rect.left());
            right = std::max(right, o.rect.right());
        }
    std::sort(lefts.begin(), lefts.end());
    // A left side is compared with the edge that opened the column, not with its neighbour, so a
    // chain of small shifts cannot stretch one column: 10, 10.8 and 11.5 give the edges 10 and
    // 11.5.
    for (double l : lefts)
        if (edges.empty() || l - edges.back() > 1.0) edges.push_back(l);
    // Index of the last edge at or before x, and 0 when x lies before them all. With edges 10, 50
    // and 90, x = 60 has two edges up to it and gives 1.
    const auto lastEdgeUpTo = [&](double x) {
        return std::max(0, int(std::upper_bound(edges.begin(), edges.end(), x) - edges.begin()) - 1);
    };

    Sheet s;
    for (const auto& row : pageRows(page)) {
        std::vector<SheetCell> cells;
        for (const PreparedObject* o : row) {
            if (o->text.isEmpty()) continue;
            // The added millimetre lets an object that starts just short of an edge take that
            // edge's column.
            int col = lastEdgeUpTo(o->rect.left() + 1.0);
            if (!cells.empty()) {
                SheetCell& prev = cells.back();
                // Two objects may fall on the same column. The later one then moves one to the
                // right, and the earlier one's span is cut so that it ends before it: with both on
                // column 2, the second goes to 3 and the first keeps span 0.
                col = std::max(col, prev.column + 1);
                prev.span = std::min(prev.span, col - prev.column - 1);   // overlapping objects keep their own cells
            }
            // Taking off a millimetre keeps an object that only touches the next column from
            // spanning it. With edges 10, 50 and 90, an object from 10 to 50.5 looks up 49.5 and
            // has span 0, while one from 10 to 70 looks up 69 and has span 1. The max keeps the
            // span from going negative for a narrow or moved object.
            const int last = std::max(col, lastEdgeUpTo(o->rect.right() - 1.0));
            cells.push_back({o, col, last - col});
        }
        // Rows without text are dropped here, which is what makes r.back() valid below.
        if (!cells.empty()) s.rows.push_back(std::move(cells));
    }
    int columns = int(edges.size());
    // A cell moved to the right can stand past the last edge, so the column count may exceed the
    // number of edges.
    for (const auto& r : s.rows) columns = std::max(columns, r.back().column + r.back().span + 1);
    for (int i = 0; i < columns; ++i) {
        // A column reaches to the next edge, and the last one to the rightmost text but is at
        // least 10 mm wide: edges 10 and 50 with text up to 95 give 40 and 45. Columns past the
        // edges, made for moved cells, keep the 10.
        double w = 10;
        if (i + 1 < int(edges.size())) w = edges[size_t(i) + 1] - edges[size_t(i)];
        else if (i + 1 == int(edges.size())) w = std::max(10.0, right - edges.back());
        s.widths.push_back(w);
    }
    return s;
}

// Numbered from one. The page number also keeps the names distinct, which a workbook requires of
// its sheets.
QString sheetName(size_t page) { return QStringLiteral("Страница %1").arg(page + 1); }

// ---- SpreadsheetML 2003 -------------------------------------------------------------------------

QByteArray spreadsheetXml(const PreparedReport& report)
{
    const QString ns = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
    QByteArray data;
    QXmlStreamWriter w(&data);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Workbook"));
    // The same namespace is bound twice: as the default for the elements, and as ss for the
    // attributes, since an attribute without a prefix belongs to no namespace.
    w.writeAttribute(QStringLiteral("xmlns"), ns);
    w.writeAttribute(QStringLiteral("xmlns:ss"), ns);

    w.writeStartElement(QStringLiteral("Styles"));
    // The position in report.styles is the style's ID, and cells name it through object->style, so
    // no style may be left out or reordered here.
    for (size_t i = 0; i < report.styles.size(); ++i) {
        const ObjectStyle& st = report.styles[i];
        w.writeStartElement(QStringLiteral("Style"));
        w.writeAttribute(QStringLiteral("ss:ID"), QStringLiteral("s%1").arg(i));
        const int h = st.alignment & Qt::AlignHorizontal_Mask, v = st.alignment & Qt::AlignVertical_Mask;
        // An empty element takes the attributes written right after it and needs no
        // writeEndElement. Another element put in between would take them instead.
        w.writeEmptyElement(QStringLiteral("Alignment"));
        // Left is the fallback for any other horizontal flag or none; below, Center is the
        // vertical one.
        w.writeAttribute(QStringLiteral("ss:Horizontal"),
                         h & Qt::AlignHCenter ? QStringLiteral("Center")
                                              : h & Qt::AlignRight ? QStringLiteral("Right")
                                                                   : h & Qt::AlignJustify ? QStringLiteral("Justify") : QStringLiteral("Left"));
        w.writeAttribute(QStringLiteral("ss:Vertical"),
                         v & Qt::AlignTop ? QStringLiteral("Top") : v & Qt::AlignBottom ? QStringLiteral("Bottom") : QStringLiteral("Center"));
        if (st.wordWrap) w.writeAttribute(QStringLiteral("ss:WrapText"), QStringLiteral("1"));
        if (st.frame) {
            w.writeStartElement(QStringLiteral("Borders"));
            const std::pair<int, const char*> sides[] = {{ObjectStyle::FrameLeft, "Left"}, {ObjectStyle::FrameTop, "Top"},
                                                         {ObjectStyle::FrameRight, "Right"}, {ObjectStyle::FrameBottom, "Bottom"}};
            for (const auto& [bit, side] : sides)
                if (st.frame & bit) {
                    w.writeEmptyElement(QStringLiteral("Border"));
                    w.writeAttribute(QStringLiteral("ss:Position"), QLatin1String(side));
                    w.writeAttribute(QStringLiteral("ss:LineStyle"), QStringLiteral("Continuous"));
                    w.writeAttribute(QStringLiteral("ss:Weight"), st.frameWidth > 0.5 ? QStringLiteral("2") : QStringLiteral("1"));
                }
            w.writeEndElement();
        }
        w.writeEmptyElement(QStringLiteral("Font"));
        w.writeAttribute(QStringLiteral("ss:FontName"), xmlSafe(st.fontFamily));
        w.writeAttribute(QStringLiteral("ss:Size"), QString::number(st.fontSize));
        w.writeAttribute(QStringLiteral("ss:Color"), QColor::fromRgba(st.textColor).name());
        if (st.bold) w.writeAttribute(QStringLiteral("ss:Bold"), QStringLiteral("1"));
        if (st.italic) w.writeAttribute(QStringLiteral("ss:Italic"), QStringLiteral("1"));
        if (st.underline) w.writeAttribute(QStringLiteral("ss:Underline"), QStringLiteral("Single"));
        // Only a fully transparent fill is left out. name() writes #rrggbb without alpha, so a
        // half-transparent fill comes out solid.
        if (qAlpha(st.fillColor)) {
            w.writeEmptyElement(QStringLiteral("Interior"));
            w.writeAttribute(QStringLiteral("ss:Color"), QColor::fromRgba(st.fillColor).name());
            w.writeAttribute(QStringLiteral("ss:Pattern"), QStringLiteral("Solid"));
        }
        w.writeEndElement();
    }
    w.writeEndElement();   // Styles

    for (size_t p = 0; p < report.pages.size(); ++p) {
        const Sheet sheet = sheetFor(report.pages[p]);
        w.writeStartElement(QStringLiteral("Worksheet"));
        w.writeAttribute(QStringLiteral("ss:Name"), sheetName(p));
        w.writeStartElement(QStringLiteral("Table"));
        for (double width : sheet.widths) {
            w.writeEmptyElement(QStringLiteral("Column"));
            w.writeAttribute(QStringLiteral("ss:Width"), num(width * PointsPerMm));
        }
        for (const auto& row : sheet.rows) {
            w.writeStartElement(QStringLiteral("Row"));
            // The column the reader would give the next cell by itself. ss:Index is written only
            // where a gap breaks that count, and it starts from one: after a cell in column 0 with
            // span 2, next is 3, so a cell in column 4 gets index 5.
            int next = 0;
            for (const SheetCell& c : row) {
                w.writeStartElement(QStringLiteral("Cell"));
                if (c.column != next) w.writeAttribute(QStringLiteral("ss:Index"), QString::number(c.column + 1));
                // MergeAcross counts the further columns only, so the span goes in as it is; ODS
                // counts the cell itself too.
                if (c.span > 0) w.writeAttribute(QStringLiteral("ss:MergeAcross"), QString::number(c.span));
                w.writeAttribute(QStringLiteral("ss:StyleID"), QStringLiteral("s%1").arg(c.object->style));
                w.writeStartElement(QStringLiteral("Data"));
                // Values go out as text, so a number such as 007 keeps the look it has in the
                // report.
                w.writeAttribute(QStringLiteral("ss:Type"), QStringLiteral("String"));
                w.writeCharacters(xmlSafe(c.object->text));
                w.writeEndElement();
                w.writeEndElement();
                next = c.column + c.span + 1;
            }
            w.writeEndElement();
        }
        w.writeEndElement();   // Table
        w.writeEndElement();   // Worksheet
    }
    w.writeEndElement();
    w.writeEndDocument();
    if (w.hasError()) throw ReportError(QStringLiteral("не удалось составить файл XML"));
    return data;
}

// ---- RTF -----------------------------------------------------------------------------------------

int twips(double mm) { return int(std::lround(mm * 1440.0 / 25.4)); }

QByteArray rtfText(const QString& s)
{
    QByteArray out;
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        }
        else if (u == '\n') out += "\\line ";
        else if (u == '\t') out += "\\tab ";
        else if (u < 0x20) continue;
        else if (u < 0x80) out += char(u);
        else out += "\\u" + QByteArray::number(qint16(u)) + '?';   // a signed 16-bit number; '?' for old readers
    }
    return out;
}

// Where the rows' columns begin: the leftmost object of the report stands on the left margin.
struct Layout {
    double left = 0;
    double right = 0;
};

Layout layoutOf(const PreparedReport& report)
{
    // Starts beyond any real position, so the first text object sets the left side. All pages are
    // measured together, because the document has one pair of side margins.
    Layout l{1e9, 0};
    for (const auto& p : report.pages)
        for (const auto& o : p.objects)
            if (!o.text.isEmpty()) {
                l.left = std::min(l.left, o.rect.left());
                l.right = std::max(l.right, o.rect.right());
            }
    // Left is still beyond right only when the report has no text; then a margin of 10 mm and a
    // right side at 200 mm are assumed.
    if (l.left > l.right) l = {10, 200};
    return l;
}

// The tab stop a cell's text goes to, relative to the left margin, and its kind.
struct Stop {
    double pos;   // mm
    enum Kind { Left, Center, Right } kind;
};

// Stops stand half a millimetre inside the object. With a margin of 10, a left-aligned object at
// 10 gets 0.5, a right-aligned one ending at 100 gets 89.5, and one centred over 40 to 80 gets 50.
// Justified text counts as left-aligned.
Stop stopFor(const PreparedObject& o, const ObjectStyle& st, double margin)
{
    const int h = st.alignment & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignRight) return {o.rect.right() - 0.5 - margin, Stop::Right};
    if (h & Qt::AlignHCenter) return {o.rect.center().x() - margin, Stop::Center};
    return {o.rect.left() + 0.5 - margin, Stop::Left};
}

QByteArray rtf(const PreparedReport& report)
{
    // Each family once; its place in the list is the \f number that the text runs below refer to.
    QStringList fonts;
    for (const auto& st : report.styles)
        if (!fonts.contains(st.fontFamily)) fonts << st.fontFamily;
    // The header names font 0 as the default, so the table needs at least one entry.
    if (fonts.isEmpty()) fonts << QStringLiteral("DejaVu Sans");
    const Layout layout = layoutOf(report);
    // The first page's size goes for the whole document; without pages it is A4.
    const QSizeF paper = report.pages.empty() ? QSizeF(210, 297) : report.pages.front().size;

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < fonts.size(); ++i) out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset204 " + rtfText(fonts[i]) + ";}";
    out += "}\n{\\info{\\title " + rtfText(report.name) + "}}\n";
    out += "\\paperw" + QByteArray::number(twips(paper.width())) + "\\paperh" + QByteArray::number(twips(paper.height()));
    // The right margin is the paper left beyond the rightmost text, never below zero. Text up to
    // 200 mm on a 210 mm sheet leaves 10 mm, or 567 twips, the same as the fixed top and bottom
    // margins.
    out += "\\margl" + QByteArray::number(twips(layout.left)) + "\\margr" +
           QByteArray::number(twips(std::max(0.0, paper.width() - layout.right))) + "\\margt567\\margb567\n";

    for (size_t p = 0; p < report.pages.size(); ++p) {
        // Written before looking at the rows, so a page without text still takes its place in the
        // document.
        if (p > 0) out += "\\page\n";
        for (const auto& row : pageRows(report.pages[p])) {
            std::vector<std::pair<const PreparedObject*, Stop>> cells;
            for (const PreparedObject* o : row)
                if (!o->text.isEmpty()) cells.push_back({o, stopFor(*o, report.style(o->style), layout.left)});
            if (cells.empty()) continue;
            // Clears the tab stops and character settings of the row before; otherwise its stops
            // would add to this row's.
            out += "\\pard\\plain";
            // First the stops, then the text with one \tab for each stop. Both loops must pass
            // over the same cells, or later texts land on the wrong stop. \tqr and \tqc apply to
            // the \tx after them: a right stop at 89.5 mm becomes \tqr\tx5074.
            for (const auto& [o, stop] : cells) {
                if (stop.kind == Stop::Left && stop.pos <= 1.0) continue;   // the text starts at the margin
                if (stop.kind == Stop::Right) out += "\\tqr";
                else if (stop.kind == Stop::Center) out += "\\tqc";
                out += "\\tx" + QByteArray::number(twips(stop.pos));
            }
            out += ' ';
            for (const auto& [o, stop] : cells) {
                if (!(stop.kind == Stop::Left && stop.pos <= 1.0)) out += "\\tab";
                const ObjectStyle& st = report.style(o->style);
                // RTF takes the size in half points, so 10.5 becomes \fs21. The braces keep font
                // and emphasis to this one object.
                out += "{\\f" + QByteArray::number(fonts.indexOf(st.fontFamily)) + "\\fs" +
                       QByteArray::number(int(std::lround(st.fontSize * 2)));
                if (st.bold) out += "\\b";
                if (st.italic) out += "\\i";
                if (st.underline) out += "\\ul";
                // The space ends the last control word. Without it, a text starting with 5 after
                // \fs20 would read as \fs205.
                out += ' ' + rtfText(o->text) + '}';
            }
            out += "\\par\n";
        }
    }
    out += "}\n";
    return out;
}

// ---- ODT -----------------------------------------------------------------------------------------

QByteArray odt(const PreparedReport& report)
{
    const Layout layout = layoutOf(report);
    constexpr double PxPerMm = 96.0 / 25.4;   // the document's tab positions are in 96-dpi pixels
    QTextDocument doc;
    QTextCursor cursor(&doc);
    bool firstBlock = true;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        // Stays set until a row with text turns up, so the page break goes on the page's first
        // paragraph. A page without text adds no paragraph and takes no page here, unlike in the
        // RTF.
        bool pageStart = p > 0;
        for (const auto& row : pageRows(report.pages[p])) {
            std::vector<std::pair<const PreparedObject*, Stop>> cells;
            for (const PreparedObject* o : row)
                if (!o->text.isEmpty()) cells.push_back({o, stopFor(*o, report.style(o->style), layout.left)});
            if (cells.empty()) continue;
            QTextBlockFormat bf;
            QList<QTextOption::Tab> tabs;
            for (const auto& [o, stop] : cells) {
                if (stop.kind == Stop::Left && stop.pos <= 1.0) continue;
                tabs << QTextOption::Tab(stop.pos * PxPerMm, stop.kind == Stop::Right    ? QTextOption::RightTab
                                                             : stop.kind == Stop::Center ? QTextOption::CenterTab
                                                                                         : QTextOption::LeftTab);
            }
            bf.setTabPositions(tabs);
            if (pageStart) bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            pageStart = false;
            // A new QTextDocument already has one empty block. The first row formats that one,
            // since inserting another would leave a blank paragraph at the top.
            if (firstBlock) cursor.setBlockFormat(bf);
            else cursor.insertBlock(bf);
            firstBlock = false;
            // A tab is inserted for just those cells that were given a stop above, by the same 1
            // mm test, so the two have to change together.
            for (const auto& [o, stop] : cells) {
                const ObjectStyle& st = report.style(o->style);
                QFont font(st.fontFamily);
                font.setPointSizeF(st.fontSize);
                font.setBold(st.bold);
                font.setItalic(st.italic);
                font.setUnderline(st.underline);
                QTextCharFormat cf;
                cf.setFont(font);
                // the document writer reads the family from the older single-name property
                QT_WARNING_PUSH
                QT_WARNING_DISABLE_DEPRECATED
                cf.setProperty(QTextFormat::FontFamily, st.fontFamily);
                QT_WARNING_POP
                if (!(stop.kind == Stop::Left && stop.pos <= 1.0)) cursor.insertText(QStringLiteral("\t"), cf);
                // the document writer turns a line separator into a tab and a break, so the lines
                // of one object stay on the row, joined by a space
                cursor.insertText(QString(o->text).replace(QLatin1Char('\n'), QLatin1Char(' ')), cf);
            }
        }
    }
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    // The format is named outright because a buffer has no file suffix to tell it from.
    QTextDocumentWriter writer(&buf, "odf");
    if (!writer.write(&doc)) throw ReportError(QStringLiteral("не удалось составить документ ODT"));
    return data;
}

// ---- ODS -----------------------------------------------------------------------------------------

QByteArray odsContent(const PreparedReport& report, const std::vector<Sheet>& sheets)
{
    const QString office = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
    const QString style = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
    const QString text = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    const QString table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    const QString fo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
    QByteArray data;
    QXmlStreamWriter w(&data);
    w.writeStartDocument();
    // Namespaces written before the root element are declared on it, so the prefixes hold for the
    // whole document.
    w.writeNamespace(office, QStringLiteral("office"));
    w.writeNamespace(style, QStringLiteral("style"));
    w.writeNamespace(text, QStringLiteral("text"));
    w.writeNamespace(table, QStringLiteral("table"));
    w.writeNamespace(fo, QStringLiteral("fo"));
    w.writeStartElement(office, QStringLiteral("document-content"));
    w.writeAttribute(office, QStringLiteral("version"), QStringLiteral("1.2"));

    w.writeStartElement(office, QStringLiteral("automatic-styles"));
    // column styles: one per distinct width
    QStringList widths;
    // Widths are compared as two-decimal text. The columns below look up their style by the same
    // num() text, so both places must format alike or indexOf gives -1.
    for (const Sheet& s : sheets)
        for (double wd : s.widths)
            if (!widths.contains(num(wd))) widths << num(wd);
    for (int i = 0; i < widths.size(); ++i) {
        w.writeStartElement(style, QStringLiteral("style"));
        w.writeAttribute(style, QStringLiteral("name"), QStringLiteral("co%1").arg(i));
        w.writeAttribute(style, QStringLiteral("family"), QStringLiteral("table-column"));
        w.writeEmptyElement(style, QStringLiteral("table-column-properties"));
        w.writeAttribute(style, QStringLiteral("column-width"), widths[i] + QStringLiteral("mm"));
        w.writeEndElement();
    }
    // Named by position in report.styles, as the cells below refer to it through object->style.
    for (size_t i = 0; i < report.styles.size(); ++i) {
        const ObjectStyle& st = report.styles[i];
        w.writeStartElement(style, QStringLiteral("style"));
        w.writeAttribute(style, QStringLiteral("name"), QStringLiteral("ce%1").arg(i));
        w.writeAttribute(style, QStringLiteral("family"), QStringLiteral("table-cell"));
        w.writeEmptyElement(style, QStringLiteral("table-cell-properties"));
        const int v = st.alignment & Qt::AlignVertical_Mask, h = st.alignment & Qt::AlignHorizontal_Mask;
        w.writeAttribute(style, QStringLiteral("vertical-align"),
                         v & Qt::AlignTop ? QStringLiteral("top") : v & Qt::AlignBottom ? QStringLiteral("bottom") : QStringLiteral("middle"));
        if (st.wordWrap) w.writeAttribute(fo, QStringLiteral("wrap-option"), QStringLiteral("wrap"));
        if (qAlpha(st.fillColor)) w.writeAttribute(fo, QStringLiteral("background-color"), QColor::fromRgba(st.fillColor).name());
        // The four sides share one width and are drawn in black: a frameWidth of 0.5 gives "0.50mm
        // solid #000000".
        const QString border = num(st.frameWidth) + QStringLiteral("mm solid #000000");
        const std::pair<int, const char*> sides[] = {{ObjectStyle::FrameLeft, "border-left"}, {ObjectStyle::FrameTop, "border-top"},
                                                     {ObjectStyle::FrameRight, "border-right"}, {ObjectStyle::FrameBottom, "border-bottom"}};
        for (const auto& [bit, side] : sides)
            if (st.frame & bit) w.writeAttribute(fo, QLatin1String(side), border);
        w.writeEmptyElement(style, QStringLiteral("paragraph-properties"));
        w.writeAttribute(fo, QStringLiteral("text-align"),
                         h & Qt::AlignHCenter ? QStringLiteral("center")
                                              : h & Qt::AlignRight ? QStringLiteral("end")
                                                                   : h & Qt::AlignJustify ? QStringLiteral("justify") : QStringLiteral("start"));
        w.writeEmptyElement(style, QStringLiteral("text-properties"));
        w.writeAttribute(fo, QStringLiteral("font-family"), xmlSafe(st.fontFamily));
        w.writeAttribute(fo, QStringLiteral("font-size"), QString::number(st.fontSize) + QStringLiteral("pt"));
        w.writeAttribute(fo, QStringLiteral("color"), QColor::fromRgba(st.textColor).name());
        if (st.bold) w.writeAttribute(fo, QStringLiteral("font-weight"), QStringLiteral("bold"));
        if (st.italic) w.writeAttribute(fo, QStringLiteral("font-style"), QStringLiteral("italic"));
        if (st.underline) {
            w.writeAttribute(style, QStringLiteral("text-underline-style"), QStringLiteral("solid"));
            w.writeAttribute(style, QStringLiteral("text-underline-width"), QStringLiteral("auto"));
            w.writeAttribute(style, QStringLiteral("text-underline-color"), QStringLiteral("font-color"));
        }
        w.writeEndElement();
    }
    w.writeEndElement();   // automatic-styles

    w.writeStartElement(office, QStringLiteral("body"));
    w.writeStartElement(office, QStringLiteral("spreadsheet"));
    for (size_t p = 0; p < sheets.size(); ++p) {
        const Sheet& sheet = sheets[p];
        w.writeStartElement(table, QStringLiteral("table"));
        w.writeAttribute(table, QStringLiteral("name"), sheetName(p));
        for (double wd : sheet.widths) {
            w.writeEmptyElement(table, QStringLiteral("table-column"));
            w.writeAttribute(table, QStringLiteral("style-name"), QStringLiteral("co%1").arg(widths.indexOf(num(wd))));
        }
        if (sheet.rows.empty()) {   // a table needs a row
            w.writeStartElement(table, QStringLiteral("table-row"));
            w.writeEmptyElement(table, QStringLiteral("table-cell"));
            w.writeEndElement();
        }
        for (const auto& row : sheet.rows) {
            w.writeStartElement(table, QStringLiteral("table-row"));
            int next = 0;
            for (const SheetCell& c : row) {
                // ODS cells have no column index, so a gap is filled with one empty cell and a
                // repeat count: from next = 1 to column 4 it repeats 3 times.
                if (c.column > next) {
                    w.writeEmptyElement(table, QStringLiteral("table-cell"));
                    if (c.column - next > 1) w.writeAttribute(table, QStringLiteral("number-columns-repeated"), QString::number(c.column - next));
                }
                w.writeStartElement(table, QStringLiteral("table-cell"));
                w.writeAttribute(table, QStringLiteral("style-name"), QStringLiteral("ce%1").arg(c.object->style));
                // The count includes the cell itself, hence the 1 added to the span.
                if (c.span > 0) w.writeAttribute(table, QStringLiteral("number-columns-spanned"), QString::number(c.span + 1));
                w.writeAttribute(office, QStringLiteral("value-type"), QStringLiteral("string"));
                // A line feed inside a paragraph would be read as a space, so each line gets its
                // own paragraph; split keeps empty lines too.
                for (const QString& line : xmlSafe(c.object->text).split(QLatin1Char('\n')))
                    w.writeTextElement(text, QStringLiteral("p"), line);
                w.writeEndElement();
                // Spanned columns still have to be present as covered cells, or the cells after
                // them would slide left. A span of 2 gives 3 columns spanned and a covered cell
                // repeated twice.
                if (c.span > 0) {
                    w.writeEmptyElement(table, QStringLiteral("covered-table-cell"));
                    if (c.span > 1) w.writeAttribute(table, QStringLiteral("number-columns-repeated"), QString::number(c.span));
                }
                next = c.column + c.span + 1;
            }
            w.writeEndElement();
        }
        w.writeEndElement();   // table
    }
    w.writeEndElement();   // spreadsheet
    w.writeEndElement();   // body
    w.writeEndElement();   // document-content
    w.writeEndDocument();
    if (w.hasError()) throw ReportError(QStringLiteral("не удалось составить таблицу ODS"));
    return data;
}

QByteArray ods(const PreparedReport& report)
{
    // All sheets are built before writing, since the column styles at the head of the content need
    // the widths of every page.
    std::vector<Sheet> sheets;
    for (const auto& p : report.pages) sheets.push_back(sheetFor(p));
    const QByteArray mime = "application/vnd.oasis.opendocument.spreadsheet";
    // The root entry repeats the media type of the mimetype entry, so both come from the same
    // constant.
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">\n"
        " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"" + mime + "\"/>\n"
        " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
        "</manifest:manifest>\n";
    StoredZip zip;
    zip.add(QStringLiteral("mimetype"), mime);   // first and stored: how readers know the file
    zip.add(QStringLiteral("content.xml"), odsContent(report, sheets));
    zip.add(QStringLiteral("META-INF/manifest.xml"), manifest);
    return zip.finish();
}

} // namespace

// The entry points for callers; the helpers above stay local in the unnamed namespace.
QByteArray SpreadsheetXmlBytes(const PreparedReport& report) { return spreadsheetXml(report); }
QByteArray RtfBytes(const PreparedReport& report) { return rtf(report); }
QByteArray OdtBytes(const PreparedReport& report) { return odt(report); }
QByteArray OdsBytes(const PreparedReport& report) { return ods(report); }

} // namespace lovir::report
