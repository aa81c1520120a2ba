/*
 * Reads a report template from XML into a ReportTemplate under strict checks. Loader walks the
 * tree from the root down, with a method for each larger kind of element, and the first fault
 * throws a ReportError naming the file and the place, so a template is either loaded whole or not
 * at all. Expressions are parsed during loading, and the SQL of each query goes through
 * WritingQueryReason, so such faults show before a query is run from the template. Afterwards
 * forEachExpression lets a caller visit the parsed expressions held in the template.
 */
#include "ReportTemplate.h"

#include "ReportError.h"
#include "platform/sys/Win1251.h"
#include "platform/ui/Application.h"
#include "platform/xml/XmlDocument.h"

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>

namespace lovir::report {

namespace {

// Characters that can be part of a name. StatementWords uses this to tell a q that opens a q'...'
// text from one that merely ends a longer name.
bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The text of a statement with its comments and quoted texts and names blanked out, upper-cased:
// what is left are its words.
QString StatementWords(const QString& sql)
{
    // Each text, quoted name or comment leaves one space, not nothing, so that the words on either
    // side stay apart. One that is never closed blanks the rest of the statement.
    QString out;
    out.reserve(sql.size());
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        // q'<x>…<x>' is a text too, its quotes inside it, x a bracket closed by its pair or any
        // other character closed by itself; a q that ends a name does not start one.
        if ((c == QLatin1Char('q') || c == QLatin1Char('Q')) && i + 2 < sql.size() && sql.at(i + 1) == QLatin1Char('\'')
            && !(i > 0 && IsNameChar(sql.at(i - 1)))) {
            // In q'[it's]' open is [ and close is ], and the text ends at the first ]' that
            // follows, not at the quote inside. With q'!it's!' no pair is found and ! closes
            // itself. i is left on the last quote, and the loop's own step moves past it.
            const QChar open = sql.at(i + 2);
            const qsizetype pair = QStringView(u"([{<").indexOf(open);
            const QChar close = pair >= 0 ? QStringView(u")]}>").at(pair) : open;
            const qsizetype end = sql.indexOf(QString(close) + QLatin1Char('\''), i + 3);
            out += QLatin1Char(' ');
            i = end < 0 ? sql.size() : end + 1;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote stands for one quote inside the text and does not end it: in 'it''s'
            // the scan steps over both and stops at the last one. Double-quoted names follow the
            // same rule.
            qsizetype j = i + 1;
            for (; j < sql.size(); ++j) {
                if (sql.at(j) != c) continue;
                if (j + 1 < sql.size() && sql.at(j + 1) == c) { ++j; continue; }
                break;
            }
            out += QLatin1Char(' ');
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < sql.size() && sql.at(i) != QLatin1Char('\n')) ++i;
            out += QLatin1Char(' ');
        } else if (c == QLatin1Char('/') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('*')) {
            // The search starts behind the opening pair, so that its star cannot be taken for the
            // closing one.
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? sql.size() : end + 1;
            out += QLatin1Char(' ');
        } else {
            out += c.toUpper();
        }
    }
    return out;
}

} // namespace

// Returns an empty string when nothing is objected to, otherwise a phrase that load() sets after
// the query's name in its message. The tests run on the blanked, upper-cased words, so letter case
// does not matter and a word like EXECUTE within a quoted text does not count.
QString WritingQueryReason(const QString& sql)
{
    const QString words = StatementWords(sql);
    // Comments are already blank here, so a statement that opens with one is still judged by its
    // first real word.
    static const QRegularExpression first(QStringLiteral("^\\s*(SELECT|WITH)\\b"));
    if (!first.match(words).hasMatch()) return QStringLiteral("не начинается с SELECT");
    // Drawing a value changes the generator even though the statement is a SELECT, so the test
    // above is not enough.
    static const QRegularExpression next(QStringLiteral("\\bNEXT\\s+VALUE\\s+FOR\\b"));
    if (next.match(words).hasMatch()) return QStringLiteral("берет значение генератора (NEXT VALUE FOR)");
    static const QRegularExpression block(QStringLiteral("\\bEXECUTE\\s+(BLOCK|PROCEDURE|STATEMENT)\\b"));
    if (block.match(words).hasMatch()) return QStringLiteral("выполняет блок или процедуру (EXECUTE)");
    // GEN_ID(name, 0) reads a generator; any other step draws from it, even in a read-only
    // transaction.
    static const QRegularExpression gen(QStringLiteral("\\bGEN_ID\\s*\\("));
    for (auto it = gen.globalMatch(words); it.hasNext();) {
        const auto m = it.next();
        // Walks from behind the opening bracket to the one that closes the call. Only commas at
        // the call's own level are noted, so a nested call among the arguments does not mislead
        // the search.
        int depth = 1;
        qsizetype comma = -1, i = m.capturedEnd();
        for (; i < words.size() && depth > 0; ++i) {
            if (words.at(i) == QLatin1Char('(')) ++depth;
            else if (words.at(i) == QLatin1Char(')')) --depth;
            else if (words.at(i) == QLatin1Char(',') && depth == 1) comma = i;
        }
        // i is one past the closing bracket, so the step has i - 1 - comma - 1 characters. In
        // GEN_ID(G, 0), counted from 0, the comma is at 8 and i ends at 12: 2 characters, trimmed
        // to 0. Only a bare 0 passes; a call without a comma or a step written as 1 - 1 is
        // refused.
        const QString step = comma < 0 ? QString() : words.mid(comma + 1, i - 1 - comma - 1).trimmed();
        if (step != QLatin1String("0")) return QStringLiteral("берет значение генератора (GEN_ID)");
    }
    return {};
}

namespace {

// Keeps nothing but the file name; what is read travels back through return values. fail() never
// returns, so the code after a check may rely on what was checked.
class Loader {
public:
    explicit Loader(QString file) : m_file(std::move(file)) {}

    [[noreturn]] void fail(const QDomNode& n, const QString& what) const
    {
        throw ReportError::at(m_file, n.lineNumber(), n.columnNumber(), what);
    }

    // An attribute outside the list is a fault, so a misspelt name is reported instead of quietly
    // leaving the default in force. Letter case counts.
    void checkAttributes(const QDomElement& e, std::initializer_list<const char*> allowed) const
    {
        const QDomNamedNodeMap attrs = e.attributes();
        for (int i = 0; i < attrs.count(); ++i) {
            const QString n = attrs.item(i).nodeName();
            bool ok = false;
            for (const char* a : allowed)
                if (n == QLatin1String(a)) ok = true;
            if (!ok) fail(e, QStringLiteral("у элемента <%1> нет атрибута «%2»").arg(e.tagName(), n));
        }
    }

    // A missing attribute gives def unless it is required; one that is present must hold a number,
    // even where a default exists. A decimal comma is accepted, so "12,5" is 12.5. Zero passes,
    // and callers that need more test for it themselves.
    double number(const QDomElement& e, const char* attr, double def, bool required = false) const
    {
        const QString name = QLatin1String(attr);
        if (!e.hasAttribute(name)) {
            if (required) fail(e, QStringLiteral("у элемента <%1> не задан атрибут «%2»").arg(e.tagName(), name));
            return def;
        }
        QString t = e.attribute(name).trimmed();
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok || v < 0) fail(e, QStringLiteral("атрибут «%1» должен быть неотрицательным числом, а не «%2»").arg(name, e.attribute(name)));
        return v;
    }

    // Only a missing attribute gives the default. One that is present but empty or unknown is a
    // fault and is not taken for false.
    bool flag(const QDomElement& e, const char* attr, bool def) const
    {
        const QString name = QLatin1String(attr);
        if (!e.hasAttribute(name)) return def;
        const QString t = e.attribute(name).trimmed().toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes")) return true;
        if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no")) return false;
        fail(e, QStringLiteral("атрибут «%1» принимает 1 или 0, а не «%2»").arg(name, e.attribute(name)));
    }

    // An expression written in an attribute or element; square brackets around it are allowed.
    std::shared_ptr<Expression> expression(const QDomNode& where, QString text) const
    {
        // One outer pair of brackets comes off, so "[x]" and "x" parse alike; the error message
        // quotes the text without them.
        text = text.trimmed();
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) text = text.mid(1, text.size() - 2);
        if (text.isEmpty()) fail(where, QStringLiteral("пустое выражение"));
        try {
            // A syntax error is passed on as a ReportError, which gives both the element's place
            // in the file and the position within the expression.
            return std::make_shared<Expression>(Expression::parse(text));
        } catch (const ExprSyntaxError& e) {
            fail(where, QStringLiteral("ошибка в выражении «%1» (позиция %2): %3").arg(text).arg(e.column()).arg(e.what_()));
        }
    }

    // Splits a text into plain runs and bracketed expressions in reading order: "Всего [x] л"
    // gives the plain "Всего ", the expression x and the plain " л". A segment holds either text
    // or an expression. Empty runs are left out, so an empty text gives no segments.
    std::vector<TextSegment> segments(const QDomElement& where, const QString& text) const
    {
        std::vector<TextSegment> out;
        QString plain;
        int i = 0;
        const int n = text.size();
        while (i < n) {
            const QChar c = text[i];
            if (c != QLatin1Char('[')) {
                plain += c;
                ++i;
                continue;
            }
            // find the closing bracket, skipping quoted parts of the expression
            int j = i + 1;
            // A null quote means the scan is outside a quoted part. Inside one brackets do not
            // count, so ['a]b'] ends at its last bracket; outside, nested pairs are counted and
            // only the bracket that brings depth back to 0 closes the expression.
            QChar quote;
            int depth = 1;
            for (; j < n; ++j) {
                const QChar d = text[j];
                if (!quote.isNull()) {
                    if (d == quote) quote = QChar();
                    continue;
                }
                if (d == QLatin1Char('\'') || d == QLatin1Char('"')) quote = d;
                else if (d == QLatin1Char('[')) ++depth;
                else if (d == QLatin1Char(']') && --depth == 0) break;
            }
            if (j >= n) fail(where, QStringLiteral("не закрыта квадратная скобка в тексте «%1»").arg(text));
            if (!plain.isEmpty()) out.push_back({plain, nullptr});
            plain.clear();
            const QString exprText = text.mid(i + 1, j - i - 1);
            if (exprText.trimmed().isEmpty()) fail(where, QStringLiteral("пустые квадратные скобки в тексте «%1»").arg(text));
            out.push_back({QString(), expression(where, exprText)});
            i = j + 1;
        }
        if (!plain.isEmpty()) out.push_back({plain, nullptr});
        return out;
    }

    // A colour that cannot be read is reported through ok, because there is no element here to
    // name in a message; the caller throws.
    static QRgb color(const QString& t, bool* ok)
    {
        const QColor c = QColor::fromString(t.trimmed());
        *ok = c.isValid();
        return c.rgba();
    }

    // Starts from a copy of the page's style, so a text without font or size keeps the page's.
    // Wrapping, alignment and frame do not come from the page: the text wraps, stands left and
    // vertically centred, and has no frame unless its attributes say otherwise.
    TextObject textObject(const QDomElement& e, const ObjectStyle& pageStyle) const
    {
        checkAttributes(e, {"name", "left", "top", "width", "height", "font", "size", "bold", "italic", "underline",
                            "align", "valign", "frame", "frameWidth", "color", "fill", "wrap", "format", "hideZeros"});
        TextObject t;
        t.line = e.lineNumber();
        t.name = e.attribute(QStringLiteral("name"));
        t.rect = QRectF(number(e, "left", 0), number(e, "top", 0), number(e, "width", 0, true), number(e, "height", 0, true));
        ObjectStyle s = pageStyle;
        if (e.hasAttribute(QStringLiteral("font"))) s.fontFamily = e.attribute(QStringLiteral("font"));
        s.fontSize = number(e, "size", s.fontSize);
        // number() lets 0 through, so the size needs this test of its own.
        if (s.fontSize <= 0) fail(e, QStringLiteral("размер шрифта должен быть больше нуля"));
        s.bold = flag(e, "bold", s.bold);
        s.italic = flag(e, "italic", s.italic);
        s.underline = flag(e, "underline", s.underline);
        s.wordWrap = flag(e, "wrap", true);
        int h = Qt::AlignLeft, v = Qt::AlignVCenter;
        const QString align = e.attribute(QStringLiteral("align"), QStringLiteral("left")).toLower();
        if (align == QLatin1String("left")) h = Qt::AlignLeft;
        else if (align == QLatin1String("center")) h = Qt::AlignHCenter;
        else if (align == QLatin1String("right")) h = Qt::AlignRight;
        else if (align == QLatin1String("justify")) h = Qt::AlignJustify;
        else fail(e, QStringLiteral("align: left, center, right или justify, а не «%1»").arg(align));
        const QString valign = e.attribute(QStringLiteral("valign"), QStringLiteral("center")).toLower();
        if (valign == QLatin1String("top")) v = Qt::AlignTop;
        else if (valign == QLatin1String("center")) v = Qt::AlignVCenter;
        else if (valign == QLatin1String("bottom")) v = Qt::AlignBottom;
        else fail(e, QStringLiteral("valign: top, center или bottom, а не «%1»").arg(valign));
        // One horizontal and one vertical flag joined in a single value, the form in which
        // RenderPage hands it to drawText.
        s.alignment = h | v;
        s.frame = 0;
        const QString frame = e.attribute(QStringLiteral("frame"), QStringLiteral("none")).toLower();
        // Sides add up: "left,top" sets both flags. "none" sets nothing and takes nothing away, so
        // "none,left" equals "left", and an empty attribute means no frame.
        for (const QString& part : frame.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString p = part.trimmed();
            if (p == QLatin1String("all")) s.frame |= ObjectStyle::FrameAll;
            else if (p == QLatin1String("left")) s.frame |= ObjectStyle::FrameLeft;
            else if (p == QLatin1String("top")) s.frame |= ObjectStyle::FrameTop;
            else if (p == QLatin1String("right")) s.frame |= ObjectStyle::FrameRight;
            else if (p == QLatin1String("bottom")) s.frame |= ObjectStyle::FrameBottom;
            else if (p != QLatin1String("none")) fail(e, QStringLiteral("frame: all, none или left,top,right,bottom, а не «%1»").arg(p));
        }
        s.frameWidth = number(e, "frameWidth", 0.2);
        bool ok = true;
        if (e.hasAttribute(QStringLiteral("color"))) {
            s.textColor = color(e.attribute(QStringLiteral("color")), &ok);
            if (!ok) fail(e, QStringLiteral("неизвестный цвет «%1»").arg(e.attribute(QStringLiteral("color"))));
        }
        if (e.hasAttribute(QStringLiteral("fill"))) {
            s.fillColor = color(e.attribute(QStringLiteral("fill")), &ok);
            if (!ok) fail(e, QStringLiteral("неизвестный цвет «%1»").arg(e.attribute(QStringLiteral("fill"))));
        }
        t.style = s;
        t.format = e.attribute(QStringLiteral("format")).trimmed();
        checkFormat(e, t.format);
        t.hideZeros = flag(e, "hideZeros", false);
        // source keeps the text as written, while segments holds the same text split and parsed.
        t.source = e.text();
        t.segments = segments(e, t.source);
        return t;
    }

    // Tests the form of the format at loading. An empty one is allowed; number and fixed need one
    // or two digits, so number:2 passes and a plain number does not; date, time and datetime stand
    // alone or take a pattern, as in date:dd.MM.yyyy. Letter case counts.
    void checkFormat(const QDomElement& e, const QString& f) const
    {
        if (f.isEmpty()) return;
        static const QRegularExpression re(QStringLiteral("^(money|currency|date|time|datetime|(number|fixed):\\d{1,2}|(date|time|datetime):.+)$"));
        if (!re.match(f).hasMatch())
            fail(e, QStringLiteral("неизвестный формат «%1» (money, currency, number:N, fixed:N, date, time, datetime, date:шаблон)").arg(f));
    }

    Band band(const QDomElement& e, const ObjectStyle& pageStyle, bool pageBand) const
    {
        // Bands directly on a page take firstPage, those of data and groups take repeat. Both are
        // read further down for either sort, since the one not allowed here is sure to be missing
        // and gets its default.
        if (pageBand) checkAttributes(e, {"name", "height", "firstPage"});
        else checkAttributes(e, {"name", "height", "repeat"});
        Band b;
        // Tells a band written in the template from a default one. page() relies on it to find a
        // repeated band and to add up the heights of header and footer.
        b.present = true;
        b.line = e.lineNumber();
        b.name = e.attribute(QStringLiteral("name"));
        b.height = number(e, "height", 0, true);
        b.onFirstPage = flag(e, "firstPage", true);
        b.repeatOnNewPage = flag(e, "repeat", false);
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            if (c.tagName() == QLatin1String("columns")) {
                b.columns.push_back(columns(c, pageStyle));
                continue;
            }
            if (c.tagName() != QLatin1String("text")) fail(c, QStringLiteral("в бэнде <%1> допустимы только <text> и <columns>, а не <%2>").arg(e.tagName(), c.tagName()));
            b.objects.push_back(textObject(c, pageStyle));
        }
        return b;
    }

    // Texts inside a tail element go to a list of their own, apart from the ordinary ones. The
    // dataset must be named and the width must be above zero, which number() alone would not
    // ensure.
    ColumnsDef columns(const QDomElement& e, const ObjectStyle& pageStyle) const
    {
        checkAttributes(e, {"dataset", "left", "width"});
        ColumnsDef c;
        c.line = e.lineNumber();
        c.dataSet = e.attribute(QStringLiteral("dataset"));
        if (c.dataSet.isEmpty()) fail(e, QStringLiteral("у <columns> не задан набор данных (dataset)"));
        c.left = number(e, "left", 0, false);
        c.width = number(e, "width", 0, true);
        if (c.width <= 0) fail(e, QStringLiteral("ширина столбца (width) должна быть больше нуля"));
        for (QDomElement k = e.firstChildElement(); !k.isNull(); k = k.nextSiblingElement()) {
            const QString tag = k.tagName();
            if (tag == QLatin1String("text")) c.objects.push_back(textObject(k, pageStyle));
            else if (tag == QLatin1String("param")) c.params.push_back(param(k));
            else if (tag == QLatin1String("tail")) {
                checkAttributes(k, {});
                for (QDomElement t = k.firstChildElement(); !t.isNull(); t = t.nextSiblingElement()) {
                    if (t.tagName() != QLatin1String("text")) fail(t, QStringLiteral("в <tail> допустимы только <text>, а не <%1>").arg(t.tagName()));
                    c.tail.push_back(textObject(t, pageStyle));
                }
            } else
                fail(k, QStringLiteral("в <columns> допустимы <text>, <param> и <tail>, а не <%1>").arg(tag));
        }
        return c;
    }

    // Variables and parameters share this and differ only in the message for a missing name. A
    // missing value is refused by expression(), so value is set in what is returned; the walks at
    // the end of the file use it without a null check.
    NamedExpression namedExpression(const QDomElement& e, const QString& noNameText) const
    {
        checkAttributes(e, {"name", "value"});
        NamedExpression p;
        p.line = e.lineNumber();
        p.name = e.attribute(QStringLiteral("name"));
        if (p.name.isEmpty()) fail(e, noNameText);
        p.value = expression(e, e.attribute(QStringLiteral("value")));
        return p;
    }
    ParamDef param(const QDomElement& e) const { return namedExpression(e, QStringLiteral("у параметра не задано имя")); }

    // Calls itself for a data element inside another one, so the depth of the calls follows the
    // depth of the XML, which load() has checked by then.
    DataBand dataBand(const QDomElement& e, const ObjectStyle& pageStyle) const
    {
        checkAttributes(e, {"name", "dataset", "height", "printIfEmpty"});
        DataBand d;
        d.line = e.lineNumber();
        d.name = e.attribute(QStringLiteral("name"));
        d.dataSet = e.attribute(QStringLiteral("dataset"));
        if (d.dataSet.isEmpty()) fail(e, QStringLiteral("у бэнда данных не задан набор данных (dataset)"));
        d.printIfEmpty = flag(e, "printIfEmpty", false);
        // The row is filled in here and not by band(), because its texts and columns stand
        // directly in the data element, next to headers, groups and parameters that band() would
        // refuse.
        d.row.present = true;
        d.row.line = d.line;
        d.row.name = d.name;
        d.row.height = number(e, "height", 0, true);
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            const QString tag = c.tagName();
            if (tag == QLatin1String("text")) d.row.objects.push_back(textObject(c, pageStyle));
            else if (tag == QLatin1String("columns")) d.row.columns.push_back(columns(c, pageStyle));
            else if (tag == QLatin1String("header")) d.header = band(c, pageStyle, false);
            else if (tag == QLatin1String("footer")) d.footer = band(c, pageStyle, false);
            else if (tag == QLatin1String("data")) d.details.push_back(dataBand(c, pageStyle));
            else if (tag == QLatin1String("param")) d.params.push_back(param(c));
            else if (tag == QLatin1String("group")) {
                checkAttributes(c, {"condition"});
                GroupDef g;
                g.line = c.lineNumber();
                // A group must have a condition, since an empty expression is a fault, but it may
                // lack a header, a footer or both.
                g.condition = expression(c, c.attribute(QStringLiteral("condition")));
                for (QDomElement gc = c.firstChildElement(); !gc.isNull(); gc = gc.nextSiblingElement()) {
                    if (gc.tagName() == QLatin1String("header")) g.header = band(gc, pageStyle, false);
                    else if (gc.tagName() == QLatin1String("footer")) g.footer = band(gc, pageStyle, false);
                    else fail(gc, QStringLiteral("в <group> допустимы <header> и <footer>, а не <%1>").arg(gc.tagName()));
                }
                d.groups.push_back(std::move(g));
            } else
                fail(c, QStringLiteral("в <data> недопустим элемент <%1>").arg(tag));
        }
        return d;
    }

    // Without attributes this gives a portrait page of 210 x 297 mm with margins of 10 mm and text
    // of 10 pt.
    PageDef page(const QDomElement& e) const
    {
        checkAttributes(e, {"width", "height", "orientation", "left", "top", "right", "bottom", "font", "size"});
        PageDef p;
        p.line = e.lineNumber();
        double w = number(e, "width", 210), h = number(e, "height", 297);
        const QString orientation = e.attribute(QStringLiteral("orientation"), QStringLiteral("portrait"));
        if (orientation == QLatin1String("landscape")) {
            // Swaps only when the page is taller than wide, so 210 x 297 and 297 x 210 both come
            // out as 297 x 210.
            if (w < h) std::swap(w, h);
        } else if (orientation != QLatin1String("portrait"))
            fail(e, QStringLiteral("orientation: portrait или landscape"));
        if (w < 10 || h < 10) fail(e, QStringLiteral("страница меньше 10 мм"));
        p.size = QSizeF(w, h);
        p.left = number(e, "left", 10);
        p.top = number(e, "top", 10);
        p.right = number(e, "right", 10);
        p.bottom = number(e, "bottom", 10);
        // Margins that take up the whole width or height are refused too: 105 on the left and 105
        // on the right of a 210 mm page fail.
        if (p.left + p.right >= w || p.top + p.bottom >= h) fail(e, QStringLiteral("поля страницы больше самой страницы"));
        // Must be ready before the children are read, as each text on the page starts from a copy
        // of it.
        ObjectStyle style;
        if (e.hasAttribute(QStringLiteral("font"))) style.fontFamily = e.attribute(QStringLiteral("font"));
        style.fontSize = number(e, "size", 10);
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            const QString tag = c.tagName();
            // band() sets present, so a second element of the same kind is refused instead of
            // replacing the first.
            auto setOnce = [&](Band& b) {
                if (b.present) fail(c, QStringLiteral("бэнд <%1> на странице повторяется").arg(tag));
                b = band(c, style, true);
            };
            if (tag == QLatin1String("reportTitle")) setOnce(p.reportTitle);
            else if (tag == QLatin1String("pageHeader")) setOnce(p.pageHeader);
            else if (tag == QLatin1String("pageFooter")) setOnce(p.pageFooter);
            else if (tag == QLatin1String("summary")) setOnce(p.summary);
            else if (tag == QLatin1String("data")) p.data.push_back(dataBand(c, style));
            else fail(c, QStringLiteral("на странице недопустим элемент <%1>").arg(tag));
        }
        // A height of 297 with margins of 10 and 10, a header of 20 and a footer of 15 leaves 242.
        // When nothing is left no data could be placed, so the template is refused. The report
        // title and the summary are not counted.
        const double usable = h - p.top - p.bottom - (p.pageHeader.present ? p.pageHeader.height : 0)
                              - (p.pageFooter.present ? p.pageFooter.height : 0);
        if (usable <= 0) fail(e, QStringLiteral("заголовок и подвал страницы не оставляют места для данных"));
        return p;
    }

    // Works in steps that build on each other: decode the bytes, check the limits, build the DOM,
    // then read the elements under the root. These may stand in any order; variables, queries and
    // pages each keep the order of the file.
    ReportTemplate load(const QByteArray& bytes) const
    {
        QString text;
        // Files declared windows-1251 are decoded by the program's own table.
        static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
        // The encoding is not known yet, so the first 200 bytes are read as Latin-1, where each
        // byte gives one character and a cut in the middle of a longer one does no harm.
        const QRegularExpressionMatch m = decl.match(QString::fromLatin1(bytes.left(200)));
        if (m.hasMatch() && m.captured(1).compare(QLatin1String("windows-1251"), Qt::CaseInsensitive) == 0)
            text = FromWin1251(bytes);
        else
            text = QString::fromUtf8(bytes);
        // The DOM has no limits of its own: a template nested or repeated without end is refused
        // as every XML file of the program is, before the DOM holds any of it.
        try {
            CheckXmlLimits(text, TerminationRequested);
        } catch (const XmlLimitError& e) {
            // There is no element to point to yet, so the place is given as 0, 0.
            throw ReportError::at(m_file, 0, 0, e.reason);
        } catch (const XmlError& e) {
            throw ReportError::at(m_file, 0, 0, QString::fromUtf8(e.what()));
        }
        // The DOM gets text that is already decoded, so the encoding named in the XML declaration
        // no longer matters to it.
        QDomDocument doc;
        QString err;
        int errLine = 0, errColumn = 0;
        if (!doc.setContent(text, &err, &errLine, &errColumn))
            throw ReportError::at(m_file, errLine, errColumn, QStringLiteral("неверный XML: ") + err);
        const QDomElement root = doc.documentElement();
        if (root.tagName() != QLatin1String("report")) fail(root, QStringLiteral("корневой элемент должен быть <report>"));
        checkAttributes(root, {"name"});
        ReportTemplate t;
        t.fileName = m_file;
        t.reportName = root.attribute(QStringLiteral("name"));
        for (QDomElement c = root.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            const QString tag = c.tagName();
            if (tag == QLatin1String("description")) {
                checkAttributes(c, {});
                // Lines are trimmed and blank ones at the start and end dropped; blank lines
                // between others stay.
                t.description = c.text().split(QLatin1Char('\n'));
                for (QString& l : t.description) l = l.trimmed();
                while (!t.description.isEmpty() && t.description.first().isEmpty()) t.description.removeFirst();
                while (!t.description.isEmpty() && t.description.last().isEmpty()) t.description.removeLast();
            } else if (tag == QLatin1String("picture")) {
                checkAttributes(c, {});
                // By default fromBase64 skips characters outside its alphabet, so the data may be
                // broken over several lines.
                const QByteArray data = QByteArray::fromBase64(c.text().trimmed().toLatin1());
                if (!t.picture.loadFromData(data)) fail(c, QStringLiteral("картинка не читается (ожидается PNG или JPEG в Base64)"));
            } else if (tag == QLatin1String("variable")) {
                t.variables.push_back(namedExpression(c, QStringLiteral("у переменной не задано имя")));
            } else if (tag == QLatin1String("query")) {
                checkAttributes(c, {"name"});
                QueryDef q;
                q.line = c.lineNumber();
                q.name = c.attribute(QStringLiteral("name"));
                if (q.name.isEmpty()) fail(c, QStringLiteral("у запроса не задано имя"));
                for (QDomElement qc = c.firstChildElement(); !qc.isNull(); qc = qc.nextSiblingElement()) {
                    if (qc.tagName() == QLatin1String("sql")) q.sql = qc.text().trimmed();
                    else if (qc.tagName() == QLatin1String("param")) q.params.push_back(param(qc));
                    else fail(qc, QStringLiteral("в <query> допустимы <sql> и <param>, а не <%1>").arg(qc.tagName()));
                }
                if (q.sql.isEmpty()) fail(c, QStringLiteral("у запроса «%1» нет текста <sql>").arg(q.name));
                // Comes after the test for an empty text, which would otherwise be reported as not
                // starting with SELECT.
                if (const QString why = WritingQueryReason(q.sql); !why.isEmpty())
                    fail(c, QStringLiteral("запрос «%1» %2: запрос отчета только читает базу").arg(q.name, why));
                t.queries.push_back(std::move(q));
            } else if (tag == QLatin1String("page")) {
                t.pages.push_back(page(c));
            } else
                fail(c, QStringLiteral("в <report> недопустим элемент <%1>").arg(tag));
        }
        return t;
    }

private:
    QString m_file;
};

} // namespace

// fileName is only a label for messages and for the template's fileName field; no file is opened
// here.
ReportTemplate ReportTemplate::fromText(const QByteArray& xml, const QString& fileName)
{
    return Loader(fileName).load(xml);
}

ReportTemplate ReportTemplate::fromFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError::at(path, 0, 0, QStringLiteral("файл не открывается: ") + f.errorString());
    return Loader(path).load(f.readAll());
}

// Plain segments hold no expression and are skipped. The line given to f is that of the owning
// element, so several expressions in one text are reported with the same line.
static void walkBand(const Band& b, const std::function<void(Expression&, int)>& f)
{
    auto objects = [&](const std::vector<TextObject>& list) {
        for (const auto& o : list)
            for (const auto& s : o.segments)
                if (s.expr) f(*s.expr, o.line);
    };
    objects(b.objects);
    for (const auto& c : b.columns) {
        for (const auto& p : c.params) f(*p.value, p.line);
        objects(c.objects);
        objects(c.tail);
    }
}

// Visits a level in full before the data bands nested in it. A header or footer the template does
// not have is empty and leads to no call.
static void walkData(const DataBand& d, const std::function<void(Expression&, int)>& f)
{
    walkBand(d.header, f);
    walkBand(d.row, f);
    walkBand(d.footer, f);
    for (const auto& g : d.groups) {
        f(*g.condition, g.line);
        walkBand(g.header, f);
        walkBand(g.footer, f);
    }
    for (const auto& p : d.params) f(*p.value, p.line);
    for (const auto& c : d.details) walkData(c, f);
}

// Goes through variables, then query parameters, then pages. The template is const but its
// expressions are not: they are held by shared pointers, so f may change them, and copies of the
// template see the change. A new place that can hold an expression must be added to these walks,
// or callers will miss it.
void ReportTemplate::forEachExpression(const std::function<void(Expression&, int line)>& f) const
{
    for (const auto& v : variables) f(*v.value, v.line);
    for (const auto& q : queries)
        for (const auto& p : q.params) f(*p.value, p.line);
    for (const auto& p : pages) {
        walkBand(p.reportTitle, f);
        walkBand(p.pageHeader, f);
        walkBand(p.pageFooter, f);
        walkBand(p.summary, f);
        for (const auto& d : p.data) walkData(d, f);
    }
}

} // namespace lovir::report
