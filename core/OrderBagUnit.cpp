#include "core/OrderBagUnit.h"

#include "platform/xml/XmlDocument.h"

using lovir::Currency;
using lovir::XmlDocument;

namespace {
// "{XXXXXXXX-...}" -> the 36 characters between the braces.
QString SectionName(const QString& SectionGUID)
{
    return SectionGUID.mid(1, 36);
}

XmlDocument ParseBag(const QString& Bag)
{
    XmlDocument doc;
    doc.loadXml(Bag);
    if (doc.root().isNull()) throw lovir::XmlError("The order's property bag has no root element");
    return doc;
}
} // namespace

void GetXMLParam(const QString& Bag, const QString& SectionGUID, const QString& Name, QString& Value)
{
    Value.clear();
    const XmlDocument doc = ParseBag(Bag);
    const lovir::XmlElement section = XmlDocument::child(doc.root(), SectionName(SectionGUID));
    if (section.isNull()) return;
    const lovir::XmlElement key = XmlDocument::child(section, Name);
    if (!key.isNull()) Value = key.text();
}

void SetXMLParam(const QString& Bag, const QString& SectionGUID, const QString& Name, QString& NewBag,
                 const QString& Value)
{
    NewBag = Bag;
    XmlDocument doc = ParseBag(Bag);
    lovir::XmlElement section = XmlDocument::ensureChild(doc.root(), SectionName(SectionGUID));
    XmlDocument::setChildText(section, Name, Value);
    NewBag = doc.xml();
}

QString BagCurrency(Currency Value)
{
    return Value.toPlainString(4);
}

QString BagDateTime(const QDateTime& Value)
{
    return Value.toString(Qt::ISODateWithMs);
}

Currency BagToCurrency(const QString& Text, bool* ok)
{
    return Currency::fromString(Text, ok);
}

QDateTime BagToDateTime(const QString& Text, bool* ok)
{
    const QDateTime t = QDateTime::fromString(Text.trimmed(), Qt::ISODateWithMs);
    if (ok) *ok = t.isValid();
    return t;
}
