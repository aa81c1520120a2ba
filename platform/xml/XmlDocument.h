#pragma once
// XML documents of the program: created with version "1.0" and encoding "windows-1251",
// loaded from text, bytes or a file in whatever encoding they declare, saved through QSaveFile.
// Nodes are handled as QDomElement; the helpers below cover what the program's files need.
#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace lovir {

class XmlDocument {
public:
    XmlDocument() = default;
    // A new document whose document element is rootName.
    static XmlDocument create(const QString& rootName, const QString& encoding = QStringLiteral("windows-1251"));

    // Each raises XmlError on text that is not well-formed XML.
    void loadXml(const QString& text);
    void loadBytes(const QByteArray& bytes);
    void loadFile(const QString& path);     // system path or real path

    QDomDocument& dom() { return m_doc; }
    const QDomDocument& dom() const { return m_doc; }
    QDomElement root() const { return m_doc.documentElement(); }
    QString encoding() const { return m_encoding; }

    // The text of the document, with its declaration.
    QString xml() const;
    // The bytes in the declared encoding.
    QByteArray toBytes() const;
    // Raises XmlError when the file cannot be written; a failed write leaves the old file whole.
    void saveFile(const QString& path) const;

    // Helpers.
    static QDomElement child(const QDomElement& parent, const QString& name);     // null when missing
    static QDomElement ensureChild(QDomElement parent, const QString& name);      // created when missing
    static QDomElement appendChild(QDomElement parent, const QString& name);
    static QString childText(const QDomElement& parent, const QString& name, const QString& def = QString());
    static void setText(QDomElement element, const QString& text);
    static void setChildText(QDomElement parent, const QString& name, const QString& text);

private:
    QDomDocument m_doc;
    QString m_encoding = QStringLiteral("windows-1251");
};

struct XmlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace lovir
