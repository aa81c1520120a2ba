#include "platform/xml/XmlDocument.h"

#include "platform/sys/AtomicFile.h"
#include "platform/sys/DamagedFile.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Win1251.h"
#include "platform/xml/OwnXmlFile.h"
#include "platform/xml/XmlText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>

#include <vector>

namespace lovir {

struct XmlNode {
    enum Kind { Element, Text, CData };
    Kind kind = Element;
    QString name;    // of an element
    QString value;   // of a text or CDATA node
    std::vector<std::pair<QString, QString>> attributes;   // in the order set
    std::vector<std::shared_ptr<XmlNode>> children;
    std::weak_ptr<XmlNode> parent;
    // Where the node stood in its parent's list when last seen there: a walk over siblings
    // finds its place at once instead of searching the list from its start.
    size_t index = 0;

    XmlNode() = default;
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;
    // Freed from a list, not by each node freeing its children: a chain of nested elements
    // would take a frame a level.
    ~XmlNode()
    {
        std::vector<std::shared_ptr<XmlNode>> pending;
        pending.swap(children);
        while (!pending.empty()) {
            std::shared_ptr<XmlNode> n = std::move(pending.back());
            pending.pop_back();
            // one still held by a handle is freed, the same way, when the handle goes
            if (n.use_count() == 1) {
                for (auto& c : n->children) pending.push_back(std::move(c));
                n->children.clear();
            }
        }
    }

    bool isTextual() const { return kind != Element; }
};

namespace {
using NodePtr = std::shared_ptr<XmlNode>;

bool isWin1251(const QString& enc)
{
    const QString e = enc.trimmed().toLower();
    return e == QLatin1String("windows-1251") || e == QLatin1String("cp1251") || e == QLatin1String("win-1251");
}

// Only a well-formed name counts: the name is written back into the declaration of the saved
// file, and anything else there (a quote left open, a NUL that a codec lookup stops at) would
// carry the markup that followed it into the new file.
QString declaredEncoding(const QByteArray& head)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*([\"'])([A-Za-z][A-Za-z0-9._\\-]*)\\1"));
    const auto m = re.match(QString::fromLatin1(head.left(200)));
    return m.hasMatch() ? m.captured(2) : QString();
}

// The offset of the first byte that does not start or continue a valid UTF-8 sequence; -1
// when every byte does.
qsizetype invalidUtf8At(const QByteArray& b)
{
    const qsizetype n = b.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        int len = 0;
        char32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        else if (c >= 0xC2 && c <= 0xDF) { len = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 3; cp = c & 0x07; }
        else return i;
        for (int k = 1; k <= len; ++k) {
            if (i + k >= n) return i;
            const unsigned char d = static_cast<unsigned char>(b[i + k]);
            if ((d & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (d & 0x3F);
        }
        // overlong forms, surrogates and code points beyond Unicode
        if ((len == 2 && cp < 0x800) || (len == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += len + 1;
    }
    return -1;
}

// What the parser found wrong, in the operator's language (the reader's own text is English).
QString ParseErrorText(const QXmlStreamReader& r)
{
    switch (r.error()) {
    case QXmlStreamReader::PrematureEndOfDocumentError: return QStringLiteral("файл обрывается, не дойдя до конца документа");
    case QXmlStreamReader::NotWellFormedError: return QStringLiteral("нарушена разметка документа");
    case QXmlStreamReader::UnexpectedElementError: return QStringLiteral("неожиданный элемент");
    default: return r.errorString();
    }
}

[[noreturn]] void throwBadByte(const QByteArray& bytes, qsizetype at, const QString& encoding)
{
    const qsizetype lineStart = at > 0 ? bytes.lastIndexOf('\n', at - 1) + 1 : 0;
    const qsizetype line = bytes.left(at).count('\n') + 1;
    throw XmlError(QStringLiteral("Байт 0x%1 не допустим в кодировке %2 (строка %3, позиция %4)")
                       .arg(static_cast<unsigned char>(bytes[at]), 2, 16, QLatin1Char('0'))
                       .arg(encoding)
                       .arg(line)
                       .arg(at - lineStart + 1)
                       .toStdString());
}

// Leading ASCII blanks and "<?xml ... ?>" (no '>' inside) go; anything else is left as it is. Scanned
// by hand: a regular expression cost more than reading a settings file.
QString stripDeclaration(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).unicode() < 0x80 && std::isspace(text.at(i).unicode())) ++i;
    if (!QStringView(text).mid(i).startsWith(QLatin1String("<?xml"))) return text;
    const qsizetype close = text.indexOf(QLatin1Char('>'), i + 5);
    if (close < i + 6 || text.at(close - 1) != QLatin1Char('?')) return text;
    return text.mid(close + 1);
}

NodePtr newNode(XmlNode::Kind kind, const QString& nameOrValue, const NodePtr& parent)
{
    auto n = std::make_shared<XmlNode>();
    n->kind = kind;
    if (kind == XmlNode::Element) n->name = nameOrValue;
    else n->value = nameOrValue;
    if (parent) {
        n->parent = parent;
        n->index = parent->children.size();
        parent->children.push_back(n);
    }
    return n;
}

bool matches(const NodePtr& n, const QString& name)
{
    return n->kind == XmlNode::Element && (name.isEmpty() || n->name == name);
}

// In document order, with a list of the elements still to finish in place of recursion.
void collectText(const XmlNode& n, QString& out)
{
    std::vector<std::pair<const XmlNode*, size_t>> open{{&n, 0}};
    while (!open.empty()) {
        auto& [e, next] = open.back();
        if (next == e->children.size()) {
            open.pop_back();
            continue;
        }
        const XmlNode& c = *e->children[next++];
        if (c.isTextual()) out += c.value;
        else open.emplace_back(&c, 0);
    }
}

// Writes the markup the way the files of the program have always looked: children indented
// by `indent` spaces per level, text kept on the line of its element.
class Writer {
public:
    Writer(bool win1251, int indent) : m_win1251(win1251), m_indent(indent) {}

    QString out;
    int replaced = 0;   // characters XML cannot carry, written as the replacement

    // Iterative: a document built by code is not bound by the reader's depth limit.
    void element(const XmlNode& top, int depth, bool afterText, bool beforeText)
    {
        struct Open {
            const XmlNode* e;
            int depth;
            bool beforeText;
            size_t next;
        };
        std::vector<Open> open;
        // Writes the start tag; an element with children stays open.
        auto start = [&](const XmlNode& e, int d, bool after, bool before) {
            if (!after) pad(d);
            out += QLatin1Char('<');
            out += checkedName(e.name);
            for (const auto& [name, value] : e.attributes) {
                out += QLatin1Char(' ');
                out += checkedName(name);
                out += QLatin1String("=\"");
                escape(value, true);
                out += QLatin1Char('"');
            }
            if (e.children.empty()) {
                out += QStringLiteral("/>");
                if (!before && m_indent != -1) out += QLatin1Char('\n');
                return;
            }
            out += QLatin1Char('>');
            if (!e.children.front()->isTextual() && m_indent != -1) out += QLatin1Char('\n');
            open.push_back({&e, d, before, 0});
        };
        start(top, depth, afterText, beforeText);
        while (!open.empty()) {
            const Open o = open.back();
            const auto& ch = o.e->children;
            if (o.next < ch.size()) {
                const size_t i = open.back().next++;
                const XmlNode& c = *ch[i];
                const bool prevText = i > 0 && ch[i - 1]->isTextual();
                const bool nextText = i + 1 < ch.size() && ch[i + 1]->isTextual();
                if (c.kind == XmlNode::Element) start(c, o.depth + 1, prevText, nextText);
                else if (c.kind == XmlNode::Text) escape(c.value, false);
                else cdata(c.value);
                continue;
            }
            open.pop_back();
            if (!ch.back()->isTextual()) pad(o.depth);
            out += QLatin1String("</");
            out += o.e->name;
            out += QLatin1Char('>');
            if (!o.beforeText && m_indent != -1) out += QLatin1Char('\n');
        }
    }

private:
    bool m_win1251;
    int m_indent;

    void pad(int depth)
    {
        if (m_indent > 0 && depth > 0) out.resize(out.size() + qsizetype(depth) * m_indent, QLatin1Char(' '));
    }

    bool encodable(char32_t c) const { return !m_win1251 || Win1251Has(c); }

    static void reference(QString& to, char32_t c) { to += QStringLiteral("&#%1;").arg(quint32(c)); }

    // Calls f(code point, length in UTF-16 units) for each character of s.
    template <typename F>
    static void eachChar(const QString& s, F f)
    {
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s.at(i);
            if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
                f(QChar::surrogateToUcs4(c, s.at(i + 1)), 2, i);
                ++i;
            } else {
                f(char32_t(c.unicode()), 1, i);   // half a pair: no character, replaced by the writer
            }
        }
    }

    QString checkedName(const QString& name) const
    {
        if (!m_win1251) return name;   // every character is written
        eachChar(name, [&](char32_t c, int, qsizetype) {
            if (!encodable(c)) throw XmlError(QStringLiteral("Имя «%1» не записывается в кодировке документа").arg(name).toStdString());
        });
        return name;
    }

    void replacement()
    {
        ++replaced;
        if (encodable(XmlReplacement)) out += QChar(char16_t(XmlReplacement));
        else reference(out, XmlReplacement);
    }

    // A character written as it stands in text and in a value.
    bool plain(char16_t c) const
    {
        return c >= 0x20 && c != u'<' && c != u'&' && c != u'>' && c != u'"' && (c < 0x80 || (!m_win1251 && (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFD))));
    }

    void escape(const QString& s, bool attribute)
    {
        // most texts (numbers, dates, names) need nothing: written whole
        if (std::all_of(s.cbegin(), s.cend(), [this](QChar c) { return plain(c.unicode()); })) {
            out += s;
            return;
        }
        eachChar(s, [&](char32_t c, int len, qsizetype i) {
            if (!XmlCanCarry(c)) return replacement();
            switch (c) {
            case U'<': out += QStringLiteral("&lt;"); return;
            case U'&': out += QStringLiteral("&amp;"); return;
            case U'>':
                if (i >= 2 && s.at(i - 1) == QLatin1Char(']') && s.at(i - 2) == QLatin1Char(']')) out += QStringLiteral("&gt;");
                else out += QLatin1Char('>');
                return;
            case U'"':
                out += attribute ? QStringLiteral("&quot;") : QStringLiteral("\"");
                return;
            // a reader turns a bare line break into '\n' and, in a value, into a space: these
            // come back only as references
            case U'\r': out += QStringLiteral("&#xd;"); return;
            case U'\n': out += attribute ? QStringLiteral("&#xa;") : QStringLiteral("\n"); return;
            case U'\t': out += attribute ? QStringLiteral("&#x9;") : QStringLiteral("\t"); return;
            default: break;
            }
            if (encodable(c)) out += QStringView(s).mid(i, len);
            else reference(out, c);
        });
    }

    // A CDATA section cannot hold "]]>" nor a character reference: either closes the section
    // and the rest goes into the next one.
    void cdata(const QString& s)
    {
        out += QStringLiteral("<![CDATA[");
        eachChar(s, [&](char32_t c, int len, qsizetype i) {
            // a reader turns a carriage return inside a section into a line feed
            if (!encodable(c) || !XmlCanCarry(c) || c == U'\r') {
                out += QStringLiteral("]]>");
                if (!XmlCanCarry(c)) replacement();
                else reference(out, c);
                out += QStringLiteral("<![CDATA[");
                return;
            }
            if (c == U'>' && i >= 2 && s.at(i - 1) == QLatin1Char(']') && s.at(i - 2) == QLatin1Char(']'))
                out += QStringLiteral("]]><![CDATA[");
            out += QStringView(s).mid(i, len);
        });
        out += QStringLiteral("]]>");
    }
};

QString Grouped(qint64 n)
{
    QString s = QString::number(n);
    for (qsizetype at = s.size() - 3; at > 0; at -= 3) s.insert(at, QChar(0x00A0));
    return s;
}

// The reader's limits over one document: depth, elements and an estimate of the tree's memory
// (a node, its place in its parent's list, its texts in UTF-16).
class TreeBudget {
public:
    static constexpr qint64 NodeCost = qint64(sizeof(XmlNode)) + 16 + 2 * qint64(sizeof(NodePtr));
    static constexpr qint64 AttributeCost = 2 * qint64(sizeof(QString)) + 16;

    // A start tag at depth (the number of elements open around it); Bytes its estimate.
    void element(const QXmlStreamReader& r, size_t depth, qint64 bytes)
    {
        if (depth >= size_t(XmlMaxDepth))
            refuse<XmlTooDeepError>(r, QStringLiteral("вложенность элементов глубже %1 уровней").arg(XmlMaxDepth));
        if (++m_elements > XmlMaxElements)
            refuse<XmlTooLargeError>(r, QStringLiteral("в документе больше %1 элементов").arg(Grouped(XmlMaxElements)));
        add(r, bytes);
    }

    void add(const QXmlStreamReader& r, qint64 bytes)
    {
        m_bytes += bytes;
        if (m_bytes > XmlMaxTreeBytes)
            refuse<XmlTooLargeError>(r, QStringLiteral("документ занимает в памяти больше %1 МБ").arg(XmlMaxTreeBytes >> 20));
    }

    // The estimate of a start tag's element with its attributes; Name counted when it is new.
    static qint64 startCost(const QXmlStreamReader& r, qint64 nameChars)
    {
        qint64 bytes = NodeCost + 2 * nameChars;
        for (const QXmlStreamAttribute& a : r.attributes())
            bytes += AttributeCost + 2 * (a.qualifiedName().size() + a.value().size());
        return bytes;
    }

private:
    template <typename E>
    [[noreturn]] static void refuse(const QXmlStreamReader& r, const QString& what)
    {
        const QString reason = QStringLiteral("%1 (строка %2, позиция %3)").arg(what).arg(r.lineNumber()).arg(r.columnNumber());
        throw E(QStringLiteral("Ошибка разбора XML: ") + reason, reason);
    }

    qint64 m_elements = 0;
    qint64 m_bytes = 0;
};

// Where a place of the text stands, as the reader's refusals name it.
QString PlaceAt(const QString& text, qsizetype at)
{
    const QStringView before = QStringView(text).left(at);
    const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
    return QStringLiteral("строка %1, позиция %2").arg(before.count(u'\n') + 1).arg(at - lineStart + 1);
}

// Asks the stop check once per stride of the text read.
class StopAsker {
public:
    explicit StopAsker(XmlStopCheck stop) : m_stop(stop) {}
    void at(qsizetype position)
    {
        if (!m_stop || position < m_next) return;
        m_next = position + Stride;
        if (m_stop()) throw XmlStoppedError();
    }

private:
    static constexpr qsizetype Stride = 64 * 1024;
    XmlStopCheck m_stop;
    qsizetype m_next = 0;
};

// One pass over the text before the reader sees it, for what the reader would pay for more
// than once per character: the attributes of a start tag (each compared with those before it)
// and a document type's declarations (each compared with every start tag). Markup that is not
// well-formed is left to the reader, which refuses it.
class MarkupScan {
public:
    MarkupScan(const QString& text, XmlStopCheck stop) : m_text(text), m_n(text.size()), m_stop(stop) {}

    void run()
    {
        qsizetype i = 0;
        while (i < m_n) {
            m_stop.at(i);
            const qsizetype lt = m_text.indexOf(QLatin1Char('<'), i);
            if (lt < 0) return;
            const QStringView rest = QStringView(m_text).mid(lt);
            if (rest.startsWith(u"<!--")) i = past(lt + 4, u"-->");
            else if (rest.startsWith(u"<![CDATA[")) i = past(lt + 9, u"]]>");
            else if (rest.startsWith(u"<?")) i = past(lt + 2, u"?>");
            else if (rest.startsWith(u"</")) i = past(lt + 2, u">");
            else i = tag(lt, rest.startsWith(u"<!"));
        }
    }

private:
    qsizetype past(qsizetype from, QStringView end) const
    {
        const qsizetype at = m_text.indexOf(end, from);
        return at < 0 ? m_n : at + end.size();
    }

    // A start tag (or a document type) from its '<'; where the scan goes on.
    qsizetype tag(qsizetype lt, bool doctype)
    {
        int attributes = 0;
        QChar quote;
        for (qsizetype j = lt + 1; j < m_n; ++j) {
            m_stop.at(j);
            const QChar c = m_text.at(j);
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                return j + 1;
            } else if (c == QLatin1Char('<')) {
                return j;
            } else if (doctype && c == QLatin1Char('[')) {
                throw XmlError(QStringLiteral("Ошибка разбора XML: документ объявляет свои сущности или атрибуты (<!DOCTYPE … [ … ]>), "
                                              "такие документы не читаются (%1)")
                                   .arg(PlaceAt(m_text, lt))
                                   .toStdString());
            } else if (!doctype && c == QLatin1Char('=') && ++attributes > XmlMaxAttributes) {
                qsizetype end = lt + 1;
                while (end < m_n && end - lt <= 40 && !m_text.at(end).isSpace() && m_text.at(end) != QLatin1Char('/')
                       && m_text.at(end) != QLatin1Char('>'))
                    ++end;
                const QString reason = QStringLiteral("у элемента <%1> больше %2 атрибутов (%3)")
                                           .arg(m_text.mid(lt + 1, end - lt - 1))
                                           .arg(XmlMaxAttributes)
                                           .arg(PlaceAt(m_text, lt));
                throw XmlTooLargeError(QStringLiteral("Ошибка разбора XML: ") + reason, reason);
            }
        }
        return m_n;
    }

    const QString& m_text;
    const qsizetype m_n;
    StopAsker m_stop;
};

NodePtr parse(const QString& text, XmlStopCheck stop)
{
    MarkupScan(text, stop).run();
    StopAsker asker(stop);
    QXmlStreamReader r(text);
    r.setNamespaceProcessing(false);
    NodePtr root;
    std::vector<NodePtr> open;
    std::vector<qint64> startEnds;   // where each open start tag ended
    TreeBudget budget;
    QSet<QString> names;   // one copy of each element name, shared by its elements
    while (!r.atEnd()) {
        asker.at(r.characterOffset());
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            QString name = r.qualifiedName().toString();
            const auto known = names.constFind(name);
            const bool isNew = known == names.cend();
            if (isNew) names.insert(name);
            else name = *known;
            budget.element(r, open.size(), TreeBudget::startCost(r, isNew ? name.size() : 0));
            NodePtr e = newNode(XmlNode::Element, name, open.empty() ? nullptr : open.back());
            for (const QXmlStreamAttribute& a : r.attributes()) e->attributes.emplace_back(a.qualifiedName().toString(), a.value().toString());
            if (open.empty()) root = e;
            open.push_back(e);
            startEnds.push_back(r.characterOffset());
            break;
        }
        case QXmlStreamReader::EndElement: {
            XmlNode& e = *open.back();
            // Blank text beside child elements is their indentation; in an element of text
            // alone it is the value.
            const bool hasElements = std::any_of(e.children.begin(), e.children.end(), [](const NodePtr& c) { return !c->isTextual(); });
            if (hasElements) {
                e.children.erase(std::remove_if(e.children.begin(), e.children.end(),
                                                [](const NodePtr& c) { return c->kind == XmlNode::Text && c->value.trimmed().isEmpty(); }),
                                 e.children.end());
                for (size_t i = 0; i < e.children.size(); ++i) e.children[i]->index = i;
            }
            // "<a></a>" stays so when written again; "<a/>" ends where its start tag does
            if (e.children.empty() && r.characterOffset() != startEnds.back()) newNode(XmlNode::Text, QString(), open.back());
            open.pop_back();
            startEnds.pop_back();
            break;
        }
        case QXmlStreamReader::Characters: {
            if (open.empty()) break;
            XmlNode& parent = *open.back();
            const bool appended = !r.isCDATA() && !parent.children.empty() && parent.children.back()->kind == XmlNode::Text;
            budget.add(r, (appended ? 0 : TreeBudget::NodeCost) + 2 * r.text().size());
            if (appended)
                parent.children.back()->value += r.text();
            else
                newNode(r.isCDATA() ? XmlNode::CData : XmlNode::Text, r.text().toString(), open.back());
            break;
        }
        default:
            break;
        }
    }
    if (r.hasError())
        throw XmlError(QStringLiteral("Ошибка разбора XML: %1 (строка %2, позиция %3)")
                           .arg(ParseErrorText(r))
                           .arg(r.lineNumber())
                           .arg(r.columnNumber())
                           .toStdString());
    if (!root) throw XmlError(QStringLiteral("Ошибка разбора XML: нет корневого элемента").toStdString());
    return root;
}
} // namespace

void CheckXmlLimits(const QString& text, XmlStopCheck stop)
{
    MarkupScan(text, stop).run();
    StopAsker asker(stop);
    QXmlStreamReader r(text);
    r.setNamespaceProcessing(false);
    TreeBudget budget;
    size_t depth = 0;
    while (!r.atEnd()) {
        asker.at(r.characterOffset());
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            budget.element(r, depth++, TreeBudget::startCost(r, r.qualifiedName().size()));
            break;
        case QXmlStreamReader::EndElement:
            if (depth > 0) --depth;
            break;
        case QXmlStreamReader::Characters:
            budget.add(r, TreeBudget::NodeCost + 2 * r.text().size());
            break;
        default:
            break;
        }
    }
}

QString XmlElement::tagName() const
{
    return m_node ? m_node->name : QString();
}

QString XmlElement::attribute(const QString& name, const QString& def) const
{
    if (m_node)
        for (const auto& [n, v] : m_node->attributes)
            if (n == name) return v;
    return def;
}

bool XmlElement::hasAttribute(const QString& name) const
{
    if (m_node)
        for (const auto& a : m_node->attributes)
            if (a.first == name) return true;
    return false;
}

void XmlElement::setAttribute(const QString& name, const QString& value)
{
    if (!m_node) return;
    for (auto& a : m_node->attributes) {
        if (a.first == name) {
            a.second = value;
            return;
        }
    }
    m_node->attributes.emplace_back(name, value);
}

QStringList XmlElement::attributeNames() const
{
    QStringList r;
    if (m_node)
        for (const auto& a : m_node->attributes) r << a.first;
    return r;
}

XmlElement XmlElement::parentElement() const
{
    return m_node ? XmlElement(m_node->parent.lock()) : XmlElement();
}

XmlElement XmlElement::firstChildElement(const QString& name) const
{
    if (m_node)
        for (const auto& c : m_node->children)
            if (matches(c, name)) return XmlElement(c);
    return {};
}

XmlElement XmlElement::nextSiblingElement(const QString& name) const
{
    if (!m_node) return {};
    const NodePtr parent = m_node->parent.lock();
    if (!parent) return {};
    const auto& list = parent->children;
    size_t i = m_node->index;
    if (i >= list.size() || list[i] != m_node) {
        const auto it = std::find(list.begin(), list.end(), m_node);
        if (it == list.end()) return {};
        i = size_t(it - list.begin());
        m_node->index = i;
    }
    for (++i; i < list.size(); ++i)
        if (matches(list[i], name)) return XmlElement(list[i]);
    return {};
}

QString XmlElement::text() const
{
    QString s;
    if (m_node) collectText(*m_node, s);
    return s;
}

int XmlElement::childNodeCount() const
{
    return m_node ? int(m_node->children.size()) : 0;
}

XmlElement XmlElement::appendChild(const QString& name)
{
    if (!m_node) return {};
    return XmlElement(newNode(XmlNode::Element, name, m_node));
}

void XmlElement::appendText(const QString& text)
{
    if (m_node) newNode(XmlNode::Text, text, m_node);
}

void XmlElement::appendCData(const QString& text)
{
    if (m_node) newNode(XmlNode::CData, text, m_node);
}

void XmlElement::removeChildren()
{
    if (!m_node) return;
    for (const auto& c : m_node->children) c->parent.reset();
    m_node->children.clear();
}

QString XmlElement::toString(int indent) const
{
    if (!m_node) return QString();
    Writer w(false, indent);
    w.element(*m_node, 0, false, false);
    return w.out;
}

XmlDocument XmlDocument::create(const QString& rootName, const QString& encoding)
{
    XmlDocument d;
    d.m_encoding = encoding;
    d.m_root = XmlElement(newNode(XmlNode::Element, rootName, nullptr));
    return d;
}

void XmlDocument::loadXml(const QString& text, XmlStopCheck stop)
{
    const QString enc = declaredEncoding(text.left(200).toLatin1());
    m_root = XmlElement(parse(stripDeclaration(text), stop));
    if (!enc.isEmpty()) m_encoding = enc;
}

void XmlDocument::loadBytes(const QByteArray& bytes, bool strictEncoding, XmlStopCheck stop)
{
    const QString enc = declaredEncoding(bytes);
    QString text;
    if (isWin1251(enc)) {
        if (strictEncoding) {
            const qsizetype at = bytes.indexOf('\x98');   // the one byte the code page leaves undefined
            if (at >= 0) throwBadByte(bytes, at, enc);
        }
        text = FromWin1251(bytes);
    } else if (enc.isEmpty() || enc.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0) {
        QByteArray b = bytes;
        if (b.startsWith("\xEF\xBB\xBF")) b = b.mid(3);
        if (strictEncoding) {
            const qsizetype at = invalidUtf8At(b);
            if (at >= 0) throwBadByte(b, at, enc.isEmpty() ? QStringLiteral("UTF-8") : enc);
        }
        text = QString::fromUtf8(b);
    } else {
        auto dec = QStringDecoder(enc.toLatin1().constData());
        if (dec.isValid()) {
            text = dec.decode(bytes);
            if (strictEncoding && dec.hasError())
                throw XmlError(QStringLiteral("Файл содержит байты, не допустимые в кодировке %1").arg(enc).toStdString());
        } else {
            text = QString::fromUtf8(bytes);
        }
    }
    loadXml(text, stop);
    // Without a declaration the bytes were read as UTF-8, and so the document is written back.
    m_encoding = enc.isEmpty() ? QStringLiteral("UTF-8") : enc;
}

void XmlDocument::loadFile(const QString& path, bool strictEncoding, XmlStopCheck stop)
{
    QFile f(ResolvePath(path));
    if (!f.open(QIODevice::ReadOnly))
        throw XmlError(QStringLiteral("Не удалось открыть файл %1").arg(f.fileName()).toStdString());
    try {
        loadBytes(f.readAll(), strictEncoding, stop);
    } catch (const XmlLimitError& e) {
        const QString text = QStringLiteral("Файл «%1» не прочитан: %2")
                                 .arg(QDir::toNativeSeparators(QFileInfo(f.fileName()).absoluteFilePath()), e.reason);
        if (dynamic_cast<const XmlTooDeepError*>(&e)) throw XmlTooDeepError(text, e.reason);
        throw XmlTooLargeError(text, e.reason);
    }
}

QString XmlDocument::serialize(bool win1251) const
{
    Writer w(win1251, 1);
    w.out = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n").arg(m_encoding);
    if (m_root.m_node) w.element(*m_root.m_node, 0, false, false);
    if (w.replaced > 0) JournalXmlReplacements(w.replaced, m_root.m_node ? QStringLiteral("<%1>").arg(m_root.m_node->name) : QString());
    return w.out;
}

QString XmlDocument::xml() const
{
    return serialize(false);
}

QByteArray XmlDocument::toBytes() const
{
    if (isWin1251(m_encoding)) {
        try {
            return ToWin1251(serialize(true));
        } catch (const XmlError&) {
            // a name the code page lacks has no reference form: the UTF-8 copy below
        }
    } else {
        const QString text = serialize(false);
        if (m_encoding.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0) return text.toUtf8();
        auto enc = QStringEncoder(m_encoding.toLatin1().constData());
        if (enc.isValid()) {
            const QByteArray bytes = enc.encode(text);
            auto dec = QStringDecoder(m_encoding.toLatin1().constData());
            // the declaration must be readable as it stands, which a UTF-16 or UTF-32 one is not
            if (!enc.hasError() && dec.isValid() && dec.decode(bytes) == text && declaredEncoding(bytes) == m_encoding)
                return bytes;
        }
    }
    // A character the declared encoding lacks would come back as a substitute (or make the
    // file unreadable): such a document is written whole in UTF-8, and says so.
    XmlDocument utf8 = *this;
    utf8.m_encoding = QStringLiteral("UTF-8");
    return utf8.serialize(false).toUtf8();
}

void XmlDocument::saveFile(const QString& path) const
{
    const QString real = ResolvePath(path);
    QDir().mkpath(QFileInfo(real).absolutePath());
    QString why;
    if (!WriteFileAtomically(real, toBytes(), &why))
        throw XmlError(QStringLiteral("Не удалось записать файл %1 (%2)").arg(real, why).toStdString());
}

OwnFileRead LoadOwnXmlFile(XmlDocument& doc, const QString& path, const QString& rootName)
{
    const QString real = ResolvePath(path);
    const QFileInfo info(real);
    if (!info.exists() && !info.isSymLink()) return OwnFileRead::Missing;
    QString why;
    try {
        if (info.isDir()) throw XmlError("на его месте папка");
        if (!TakePrefetchedOwnXmlFile(real, doc)) doc.loadFile(real);
        if (doc.root().tagName() != rootName)
            why = QStringLiteral("в нём нет списка <%1>").arg(rootName);
    } catch (const XmlLimitError& e) {
        why = e.reason;   // the notice names the file itself
    } catch (const std::exception& e) {
        why = QString::fromStdString(e.what());
    }
    if (why.isEmpty()) return OwnFileRead::Read;
    doc = XmlDocument();
    SetDamagedFileAside(real, why);
    return OwnFileRead::Damaged;
}

void SaveOwnXmlFile(const XmlDocument& doc, const QString& path)
{
    const QString real = ResolvePath(path);
    QDir().mkpath(QFileInfo(real).absolutePath());
    QString why;
    if (!WriteFileAtomically(real, doc.toBytes(), &why, true))
        throw XmlError(QStringLiteral("Не удалось записать файл %1 (%2)").arg(real, why).toStdString());
}

void JournalXmlReplacements(int count, const QString& what)
{
    JournalFileProblem(QStringLiteral("В записываемом XML %1 %2 недопустимых в XML символов заменены знаком U+FFFD.")
                           .arg(what).arg(count));
}

QByteArray XmlTextToWin1251(const QString& text)
{
    static const QString open = QStringLiteral("<![CDATA[");
    static const QString close = QStringLiteral("]]>");
    QString out;
    out.reserve(text.size());
    bool inCData = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!inCData && text.at(i) == QLatin1Char('<') && QStringView(text).mid(i).startsWith(open)) {
            inCData = true;
            out += open;
            i += open.size() - 1;
            continue;
        }
        if (inCData && text.at(i) == QLatin1Char(']') && QStringView(text).mid(i).startsWith(close)) {
            inCData = false;
            out += close;
            i += close.size() - 1;
            continue;
        }
        char32_t c = text.at(i).unicode();
        qsizetype len = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            len = 2;
        }
        if (Win1251Has(c)) {
            out += text.mid(i, len);
        } else {
            const QString ref = QStringLiteral("&#%1;").arg(quint32(c));
            out += inCData ? close + ref + open : ref;
        }
        i += len - 1;
    }
    return ToWin1251(out);
}

XmlElement XmlDocument::child(const XmlElement& parent, const QString& name)
{
    return parent.firstChildElement(name);
}

XmlElement XmlDocument::ensureChild(XmlElement parent, const QString& name)
{
    XmlElement e = parent.firstChildElement(name);
    if (e.isNull()) e = parent.appendChild(name);
    return e;
}

XmlElement XmlDocument::appendChild(XmlElement parent, const QString& name)
{
    return parent.appendChild(name);
}

QString XmlDocument::childText(const XmlElement& parent, const QString& name, const QString& def)
{
    const XmlElement e = parent.firstChildElement(name);
    return e.isNull() ? def : e.text();
}

void XmlDocument::setText(XmlElement element, const QString& text)
{
    element.removeChildren();
    element.appendText(text);
}

void XmlDocument::setChildText(XmlElement parent, const QString& name, const QString& text)
{
    setText(ensureChild(parent, name), text);
}

} // namespace lovir
