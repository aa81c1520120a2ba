#include "platform/xml/XmlDocument.h"

#include "platform/sys/Paths.h"
#include "platform/sys/Win1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace lovir {

namespace {
bool isWin1251(const QString& enc)
{
    const QString e = enc.trimmed().toLower();
    return e == QLatin1String("windows-1251") || e == QLatin1String("cp1251") || e == QLatin1String("win-1251");
}

QString declaredEncoding(const QByteArray& head)
{
    static const QRegularExpression re(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
    const auto m = re.match(QString::fromLatin1(head.left(200)));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString stripDeclaration(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*<\\?xml[^>]*\\?>"));
    QString t = text;
    return t.remove(re);
}
} // namespace

XmlDocument XmlDocument::create(const QString& rootName, const QString& encoding)
{
    XmlDocument d;
    d.m_encoding = encoding;
    d.m_doc = QDomDocument();
    d.m_doc.appendChild(d.m_doc.createElement(rootName));
    return d;
}

void XmlDocument::loadXml(const QString& text)
{
    const QString enc = declaredEncoding(text.left(200).toLatin1());
    if (!enc.isEmpty()) m_encoding = enc;
    QDomDocument doc;
    QString err;
    int line = 0, col = 0;
    if (!doc.setContent(stripDeclaration(text), &err, &line, &col))
        throw XmlError(QStringLiteral("Ошибка разбора XML: %1 (строка %2, позиция %3)").arg(err).arg(line).arg(col).toStdString());
    m_doc = doc;
}

void XmlDocument::loadBytes(const QByteArray& bytes)
{
    const QString enc = declaredEncoding(bytes);
    QString text;
    if (isWin1251(enc)) {
        text = FromWin1251(bytes);
    } else if (enc.isEmpty() || enc.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0) {
        QByteArray b = bytes;
        if (b.startsWith("\xEF\xBB\xBF")) b = b.mid(3);
        text = QString::fromUtf8(b);
    } else {
        auto dec = QStringDecoder(enc.toLatin1().constData());
        text = dec.isValid() ? QString(dec.decode(bytes)) : QString::fromUtf8(bytes);
    }
    loadXml(text);
    if (!enc.isEmpty()) m_encoding = enc;
}

void XmlDocument::loadFile(const QString& path)
{
    QFile f(ResolvePath(path));
    if (!f.open(QIODevice::ReadOnly))
        throw XmlError(QStringLiteral("Не удалось открыть файл %1").arg(f.fileName()).toStdString());
    loadBytes(f.readAll());
}

QString XmlDocument::xml() const
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n").arg(m_encoding) + m_doc.toString(1);
}

QByteArray XmlDocument::toBytes() const
{
    const QString text = xml();
    if (isWin1251(m_encoding)) return ToWin1251(text);
    if (m_encoding.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0) return text.toUtf8();
    auto enc = QStringEncoder(m_encoding.toLatin1().constData());
    return enc.isValid() ? QByteArray(enc.encode(text)) : text.toUtf8();
}

void XmlDocument::saveFile(const QString& path) const
{
    const QString real = ResolvePath(path);
    QDir().mkpath(QFileInfo(real).absolutePath());
    QSaveFile f(real);
    if (!f.open(QIODevice::WriteOnly) || f.write(toBytes()) < 0 || !f.commit())
        throw XmlError(QStringLiteral("Не удалось записать файл %1").arg(real).toStdString());
}

QDomElement XmlDocument::child(const QDomElement& parent, const QString& name)
{
    return parent.firstChildElement(name);
}

QDomElement XmlDocument::ensureChild(QDomElement parent, const QString& name)
{
    QDomElement e = parent.firstChildElement(name);
    if (e.isNull()) e = appendChild(parent, name);
    return e;
}

QDomElement XmlDocument::appendChild(QDomElement parent, const QString& name)
{
    QDomElement e = parent.ownerDocument().createElement(name);
    parent.appendChild(e);
    return e;
}

QString XmlDocument::childText(const QDomElement& parent, const QString& name, const QString& def)
{
    const QDomElement e = parent.firstChildElement(name);
    return e.isNull() ? def : e.text();
}

void XmlDocument::setText(QDomElement element, const QString& text)
{
    while (!element.firstChild().isNull()) element.removeChild(element.firstChild());
    element.appendChild(element.ownerDocument().createTextNode(text));
}

void XmlDocument::setChildText(QDomElement parent, const QString& name, const QString& text)
{
    setText(ensureChild(parent, name), text);
}

} // namespace lovir
