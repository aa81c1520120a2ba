/*
 * Reads and writes single texts inside an order's XML bag and converts money and dates to and from
 * their text form. The calls for one key go through GetXMLParams and SetXMLParams, which parse the
 * bag anew on each call, so several keys are better handled in one call. BagMoney and BagAmount
 * add checks to a read. The two hooks are shared by the whole process.
 */
#include "core/OrderBagUnit.h"

#include "core/PMSDKUnit.h"
#include "core/PaymentSDKUnit.h"

#include "platform/xml/XmlDocument.h"

using lovir::Currency;
using lovir::XmlDocument;

namespace {
// "{XXXXXXXX-...}" -> the 36 characters between the braces.
QString SectionName(const QString& SectionGUID)
{
    // The braces are assumed, not checked: 36 is the 32 digits and 4 dashes of a GUID.
    return SectionGUID.mid(1, 36);
}

// A section or key becomes an element's name: one that no reader could take back (a section id
// beginning with a digit) is refused before the bag is written, not found at the next read.
void CheckName(const QString& Name)
{
    const auto nameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'; };
    // The test for an empty name comes first, so at(0) is not reached without a character.
    bool ok = !Name.isEmpty() && (Name.at(0).isLetter() || Name.at(0) == u'_');
    for (QChar c : Name) ok = ok && nameChar(c);
    if (!ok) throw lovir::XmlError(("The order's property bag cannot hold the name \"" + Name + "\"").toStdString());
}

XmlDocument ParseBag(const QString& Bag)
{
    // The bag of a reset order, as reading it would give it.
    if (Bag == EmptyOrderData) return XmlDocument::create(QStringLiteral("Data"));
    XmlDocument doc;
    doc.loadXml(Bag);
    // Refused here so that callers can use the root without a test of their own.
    if (doc.root().isNull()) throw lovir::XmlError("The order's property bag has no root element");
    return doc;
}
} // namespace

void GetXMLParam(const QString& Bag, const QString& SectionGUID, const QString& Name, QString& Value)
{
    // One name in gives one value out, even when the key is missing, so constFirst has an element
    // to return.
    Value = GetXMLParams(Bag, SectionGUID, {Name}).constFirst();
}

QStringList GetXMLParams(const QString& Bag, const QString& SectionGUID, const QStringList& Names)
{
    QStringList values;
    values.reserve(Names.size());
    const XmlDocument doc = ParseBag(Bag);
    const lovir::XmlElement section = XmlDocument::child(doc.root(), SectionName(SectionGUID));
    for (const QString& name : Names) {
        // A missing section leads to a null key and so to an empty text; the caller cannot tell it
        // from a key that holds nothing.
        const lovir::XmlElement key = section.isNull() ? lovir::XmlElement() : XmlDocument::child(section, name);
        values << (key.isNull() ? QString() : key.text());
    }
    return values;
}

void SetXMLParam(const QString& Bag, const QString& SectionGUID, const QString& Name, QString& NewBag,
                 const QString& Value)
{
    SetXMLParams(Bag, SectionGUID, {{Name, Value}}, NewBag);
}

void PutXMLParam(QString& Bag, const QString& SectionGUID, const QString& Name, const QString& Value)
{
    // Bag is assigned after the call has succeeded, so an exception leaves it as it was.
    QString next;
    SetXMLParam(Bag, SectionGUID, Name, next, Value);
    Bag = next;
}

void SetXMLParams(const QString& Bag, const QString& SectionGUID, const QList<QPair<QString, QString>>& Values, QString& NewBag)
{
    // If a check or the parsing below throws, the caller is left with the old bag in NewBag.
    NewBag = Bag;
    CheckName(SectionName(SectionGUID));
    // One bad name refuses the whole list before any value is set.
    for (const auto& v : Values) CheckName(v.first);
    XmlDocument doc = ParseBag(Bag);
    lovir::XmlElement section = XmlDocument::ensureChild(doc.root(), SectionName(SectionGUID));
    for (const auto& v : Values) XmlDocument::setChildText(section, v.first, v.second);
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

std::optional<Currency> BagMoney(const QString& Bag, const QString& SectionGUID, const QString& Name)
{
    // A blank bag is answered before it reaches the parser, which is where a malformed one raises.
    if (Bag.trimmed().isEmpty()) return std::nullopt;
    QString text;
    GetXMLParam(Bag, SectionGUID, Name, text);
    bool ok = false;
    const Currency amount = BagToCurrency(text, &ok);
    // An unreadable or negative amount counts as none, while zero is returned as zero; BagAmount
    // then drops the zero too.
    if (!ok || amount < Currency()) return std::nullopt;
    return amount;
}

std::optional<Currency> BagAmount(const QString& Bag, const QString& SectionGUID, const QString& Name)
{
    const std::optional<Currency> amount = BagMoney(Bag, SectionGUID, Name);
    if (!amount || *amount == Currency()) return std::nullopt;
    return amount;
}

QDateTime BagToDateTime(const QString& Text, bool* ok)
{
    const QDateTime t = QDateTime::fromString(Text.trimmed(), Qt::ISODateWithMs);
    if (ok) *ok = t.isValid();
    return t;
}

std::function<void(Currency Total)>& ChangeHandedOutHook()
{
    // Created at the first call and returned by reference, so a caller installs or clears the hook
    // by assigning to it.
    static std::function<void(Currency)> hook;
    return hook;
}

std::function<void(const QString& Key, const QString& Value)>& OrderFactHook()
{
    static std::function<void(const QString&, const QString&)> hook;
    return hook;
}

void RecordOrderFact(const QString& Key, const QString& Value)
{
    // Calling an empty std::function would throw, hence the test.
    if (OrderFactHook()) OrderFactHook()(Key, Value);
}

Currency ChangeHandedOut(const QString& Bag)
{
    try {
        // A missing or unreadable key gives zero as well, the same answer as a damaged bag.
        return BagMoney(Bag, SelectPMPluginID, ChangeGivenKey).value_or(Currency());
    } catch (...) {
        return Currency();   // a damaged bag: nothing handed out is known
    }
}
