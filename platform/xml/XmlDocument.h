#pragma once
// XML documents of the program: created with version "1.0" and encoding "windows-1251",
// loaded from text, bytes or a file in whatever encoding they declare, saved atomically.
// The tree is our own because a file must come out the same on every save: attributes keep
// the order they were set (or read) in, which a hashed DOM does not. A character the declared
// encoding lacks is written as a character reference, never replaced.
// Elements hold text, CDATA sections and child elements; comments and processing
// instructions of a loaded file are not kept.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace lovir {

struct XmlNode;

// Elements nested deeper than this are refused on reading: no file of the program comes near
// it, and a file nested without end would otherwise cost a frame of every walk a level.
inline constexpr int XmlMaxDepth = 256;
// The most elements, and the most memory the tree of one read document may take (an estimate
// of its nodes and texts), refused on reading as depth is: a few kilobytes packed or a file of
// empty elements would otherwise cost gigabytes and minutes. The largest file of the program
// (a goods catalogue of tens of thousands of rows) stays far below both.
inline constexpr qint64 XmlMaxElements = 1000000;
inline constexpr qint64 XmlMaxTreeBytes = 256ll * 1024 * 1024;
// The most attributes of one element, counted before the reader sees the tag: its check for a
// repeated name compares each attribute with every one before it, so that one element of a
// few hundred thousand attributes would cost minutes. The program's own elements carry a
// dozen at most, the widest table of an office exchange a few dozen columns.
inline constexpr int XmlMaxAttributes = 256;

// Asked now and then while a document from outside is read; true ends the reading with
// XmlStoppedError (a stop signal must not wait for a large document).
using XmlStopCheck = bool (*)();

// A handle to an element of a document (copies refer to the same element); a null handle
// answers every question with nothing.
class XmlElement {
public:
    XmlElement() = default;
    bool isNull() const { return !m_node; }
    bool operator==(const XmlElement& o) const { return m_node == o.m_node; }

    QString tagName() const;
    QString attribute(const QString& name, const QString& def = QString()) const;
    bool hasAttribute(const QString& name) const;
    // A new name goes after those already set; an existing one keeps its place.
    void setAttribute(const QString& name, const QString& value);
    QStringList attributeNames() const;

    XmlElement parentElement() const;
    // An empty name matches any element.
    XmlElement firstChildElement(const QString& name = QString()) const;
    XmlElement nextSiblingElement(const QString& name = QString()) const;
    // The text and CDATA of the element and of all its descendants, in document order.
    QString text() const;
    // Text, CDATA and element children.
    int childNodeCount() const;

    XmlElement appendChild(const QString& name);
    void appendText(const QString& text);
    // Written as one or more CDATA sections ("]]>" cannot stand inside one); reads back whole.
    void appendCData(const QString& text);
    void removeChildren();

    // The element's markup; indent -1 writes it on one line.
    QString toString(int indent = 1) const;

private:
    friend class XmlDocument;
    explicit XmlElement(std::shared_ptr<XmlNode> node) : m_node(std::move(node)) {}
    std::shared_ptr<XmlNode> m_node;
};

class XmlDocument {
public:
    XmlDocument() = default;
    // A new document whose document element is rootName.
    static XmlDocument create(const QString& rootName, const QString& encoding = QStringLiteral("windows-1251"));

    // Each raises XmlError on text that is not well-formed XML, XmlTooDeepError (naming the
    // file, for loadFile) on elements nested deeper than XmlMaxDepth, XmlTooLargeError (so) on
    // more than XmlMaxElements elements or XmlMaxTreeBytes of tree. With strictEncoding, bytes
    // the declared encoding does not define raise XmlError naming their line, instead of
    // being read as a replacement character (files from outside that are written back).
    // An element of more than XmlMaxAttributes attributes raises XmlTooLargeError, a document
    // type with declarations of its own (which would make every start tag cost their number)
    // XmlError; a stop asked by stop raises XmlStoppedError.
    void loadXml(const QString& text, XmlStopCheck stop = nullptr);
    void loadBytes(const QByteArray& bytes, bool strictEncoding = false, XmlStopCheck stop = nullptr);
    void loadFile(const QString& path, bool strictEncoding = false, XmlStopCheck stop = nullptr);   // system path or real path

    bool isNull() const { return root().isNull(); }
    XmlElement root() const { return m_root; }
    QString encoding() const { return m_encoding; }

    // The text of the document, with its declaration.
    QString xml() const;
    // The bytes in the declared encoding.
    QByteArray toBytes() const;
    // Raises XmlError when the file cannot be written; a failed write leaves the old file whole.
    void saveFile(const QString& path) const;

    // Helpers.
    static XmlElement child(const XmlElement& parent, const QString& name);     // null when missing
    static XmlElement ensureChild(XmlElement parent, const QString& name);      // created when missing
    static XmlElement appendChild(XmlElement parent, const QString& name);
    static QString childText(const XmlElement& parent, const QString& name, const QString& def = QString());
    static void setText(XmlElement element, const QString& text);
    static void setChildText(XmlElement parent, const QString& name, const QString& text);

private:
    QString serialize(bool win1251) const;
    XmlElement m_root;
    QString m_encoding = QStringLiteral("windows-1251");
};

// XML text typed by a person (a report template) in windows-1251 bytes: a character the code
// page lacks becomes a character reference; inside a CDATA section, which cannot hold one,
// the section is closed around it.
QByteArray XmlTextToWin1251(const QString& text);

struct XmlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A document refused by the reader's limits, not by its markup.
struct XmlLimitError : XmlError {
    XmlLimitError(const QString& text, const QString& reason) : XmlError(text.toStdString()), reason(reason) {}
    QString reason;   // the text without the file's name
};

struct XmlTooDeepError : XmlLimitError {
    using XmlLimitError::XmlLimitError;
};

struct XmlTooLargeError : XmlLimitError {
    using XmlLimitError::XmlLimitError;
};

struct XmlStoppedError : XmlError {
    XmlStoppedError() : XmlError("Чтение XML остановлено") {}
};

// Holds text read by another XML reader (a report template read into a DOM) to the same
// limits, without building anything; raises as loadXml does. Markup errors are left to that
// reader.
void CheckXmlLimits(const QString& text, XmlStopCheck stop = nullptr);

} // namespace lovir
