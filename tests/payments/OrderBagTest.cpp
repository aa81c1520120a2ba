/*
 * Checks the XML bag an order carries in ExtData, where sections named by GUID hold named text
 * values. A write takes one bag as text and gives back another, so the tests build bags by
 * chaining SetXMLParam() or passing a list to SetXMLParams(), then compare the text or read it
 * back through Get(). Values must survive special characters and a change of locale, and broken
 * bags or names must raise XmlError. The last test follows the bag into booking, where it supplies
 * the registration keys unless the order has its own.
 */
#include "core/OrderBagUnit.h"
#include "core/PMSDKUnit.h"
#include "payments/PMOrderSteps.h"

#include "platform/xml/XmlDocument.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {
// The element name is the GUID without its braces. An XML name cannot start with a digit, so a
// section GUID has to start with a letter, as both of these do.
const QString kReg = QStringLiteral("{A5906DCD-0921-4E53-88FC-712025DF47BE}");
const QString kScreen = QStringLiteral("{D0DE39E8-01EF-448B-9385-60342F173423}");

QString Get(const QString& bag, const QString& section, const QString& name)
{
    // Starting from a non-empty text shows that GetXMLParam() empties the result when the key or
    // section is missing, instead of leaving it as it was.
    QString v = QStringLiteral("stale");
    GetXMLParam(bag, section, name, v);
    return v;
}
} // namespace

TEST(OrderBag, SectionsAndKeysAreCreatedThenChanged)
{
    QString bag;
    SetXMLParam(EmptyOrderData, kReg, QStringLiteral("FuelID"), bag, QStringLiteral("3"));
    lovir::XmlDocument doc;
    doc.loadXml(bag);
    ASSERT_EQ(doc.root().tagName(), QStringLiteral("Data"));
    ASSERT_EQ(doc.root().childNodeCount(), 1);
    const lovir::XmlElement section = doc.root().firstChildElement();
    EXPECT_EQ(section.tagName(), QStringLiteral("A5906DCD-0921-4E53-88FC-712025DF47BE"));
    ASSERT_EQ(section.childNodeCount(), 1);
    EXPECT_EQ(section.firstChildElement(QStringLiteral("FuelID")).text(), QStringLiteral("3"));

    // The same string is input and output here, which the write has to allow. The repeated FuelID
    // must then read as 4, not 3.
    SetXMLParam(bag, kReg, QStringLiteral("TankID"), bag, QStringLiteral("7"));
    SetXMLParam(bag, kReg, QStringLiteral("FuelID"), bag, QStringLiteral("4"));
    SetXMLParam(bag, kScreen, QStringLiteral("NeedShowForm"), bag, QStringLiteral("0"));
    EXPECT_EQ(Get(bag, kReg, QStringLiteral("FuelID")), QStringLiteral("4"));
    EXPECT_EQ(Get(bag, kReg, QStringLiteral("TankID")), QStringLiteral("7"));
    EXPECT_EQ(Get(bag, kScreen, QStringLiteral("NeedShowForm")), QStringLiteral("0"));
    // Missing key, missing section: empty, no error.
    EXPECT_EQ(Get(bag, kScreen, QStringLiteral("GiveOutChange")), QString());
    EXPECT_EQ(Get(bag, QStringLiteral("{EE0F28F6-CB9E-4748-9652-90B8D1C047AE}"), QStringLiteral("X")), QString());
}

// Several keys set in one pass give the very bag the keys set one by one give: a key already
// there changed in its place, new keys after it in order, the other sections untouched.
TEST(OrderBag, SeveralKeysAtOnceAreTheKeysOneByOne)
{
    QString start;
    SetXMLParam(EmptyOrderData, kScreen, QStringLiteral("NeedShowForm"), start, QStringLiteral("1"));
    SetXMLParam(start, kReg, QStringLiteral("TankID"), start, QStringLiteral("7"));
    const QList<QPair<QString, QString>> values = {{QStringLiteral("FuelID"), QStringLiteral("3")},
                                                   {QStringLiteral("TankID"), QStringLiteral("8")},
                                                   {QStringLiteral("Temperature"), QString()},
                                                   {QStringLiteral("FuelCode"), QStringLiteral("<&\"АИ>")}};
    // start already holds TankID, so that value changes in place while the others are appended;
    // with EmptyOrderData the section has to be made first. The texts must match exactly, element
    // order included.
    for (const QString& bag : {start, EmptyOrderData}) {
        QString one = bag, all;
        for (const auto& v : values) SetXMLParam(one, kReg, v.first, one, v.second);
        SetXMLParams(bag, kReg, values, all);
        EXPECT_EQ(all, one);
    }
    QString out = QStringLiteral("kept");
    EXPECT_THROW(SetXMLParams(start, kReg, {{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("1A"), QStringLiteral("2")}}, out),
                 lovir::XmlError);
    // The valid key A comes before the bad 1A, yet out holds start without A: a list is written
    // whole or not at all. After the failure out is the bag passed in, not its former "kept".
    EXPECT_EQ(out, start);
}

// A reset order's bag is taken as read without reading it, and a value that needs no reference
// is written whole: the bag is the one the text read and written character by character gives.
TEST(OrderBag, TheResetBagAndPlainValuesAreWrittenAsRead)
{
    // An XML parser turns a raw carriage return into a line feed, so it is written as a reference;
    // > is escaped where it would complete ]]>, and stays plain after y. A control character or a
    // lone surrogate is not allowed in XML and becomes U+FFFD, so those two are not recovered on
    // reading.
    const struct {
        QString value, written, read;
    } cases[] = {
        {QStringLiteral("2026-12-16T07:40:00"), QStringLiteral("2026-12-16T07:40:00"), QStringLiteral("2026-12-16T07:40:00")},
        {QStringLiteral("АИ-92 «Евро»"), QStringLiteral("АИ-92 «Евро»"), QStringLiteral("АИ-92 «Евро»")},
        {QStringLiteral("a<b&c\"d"), QStringLiteral("a&lt;b&amp;c\"d"), QStringLiteral("a<b&c\"d")},
        {QStringLiteral("ООО «Р&Д»"), QStringLiteral("ООО «Р&amp;Д»"), QStringLiteral("ООО «Р&Д»")},
        {QStringLiteral("x]]>y>"), QStringLiteral("x]]&gt;y>"), QStringLiteral("x]]>y>")},
        {QStringLiteral("1\r2\t3"), QStringLiteral("1&#xd;2\t3"), QStringLiteral("1\r2\t3")},
        {QString::fromUtf8("\xF0\x9F\x9B\xA2"), QString::fromUtf8("\xF0\x9F\x9B\xA2"), QString::fromUtf8("\xF0\x9F\x9B\xA2")},
        {QStringLiteral("a") + QChar(0x1) + QChar(0xD800), QStringLiteral("a\uFFFD\uFFFD"), QStringLiteral("a\uFFFD\uFFFD")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        QString fromReset, fromRead;
        SetXMLParams(EmptyOrderData, kReg, {{QStringLiteral("FuelCode"), c.value}}, fromReset);
        // The added newline makes the text differ from EmptyOrderData, so this bag has to be
        // parsed while the one above takes the short way. Both must give the same text.
        SetXMLParams(EmptyOrderData + QLatin1Char('\n'), kReg, {{QStringLiteral("FuelCode"), c.value}}, fromRead);
        EXPECT_EQ(fromReset, fromRead);
        EXPECT_TRUE(fromReset.contains(QStringLiteral("<FuelCode>") + c.written + QStringLiteral("</FuelCode>"))) << fromReset.toStdString();
        EXPECT_EQ(Get(fromReset, kReg, QStringLiteral("FuelCode")), c.read);
    }
}

TEST(OrderBag, BrokenBagFailsTheCaller)
{
    QString v, out = QStringLiteral("kept");
    // An empty string is not an empty bag: reading it throws, and a new bag has to start from
    // EmptyOrderData.
    EXPECT_THROW(GetXMLParam(QString(), kReg, QStringLiteral("A"), v), lovir::XmlError);
    EXPECT_THROW(GetXMLParam(QStringLiteral("<Data>"), kReg, QStringLiteral("A"), v), lovir::XmlError);
    EXPECT_THROW(SetXMLParam(QStringLiteral("<Data"), kReg, QStringLiteral("A"), out, QStringLiteral("1")), lovir::XmlError);
    // Names no reader could take back are refused at the write, and the bag stays as it was.
    for (const auto& [section, key] : {std::pair{QStringLiteral("{0A906DCD-0921-4E53-88FC-712025DF47BE}"), QStringLiteral("A")},
                                       std::pair{kReg, QStringLiteral("1A")}, std::pair{kReg, QStringLiteral("A B")}}) {
        out = EmptyOrderData;
        EXPECT_THROW(SetXMLParam(EmptyOrderData, section, key, out, QStringLiteral("1")), lovir::XmlError) << key.toStdString();
        EXPECT_EQ(out, EmptyOrderData);
    }
}

// A bag written under one regional format reads back the same under another.
TEST(OrderBag, ValuesAreLocaleFree)
{
    // The default locale belongs to the whole process, so it is put back at the end. The checks
    // between are EXPECT, which let the test run on to that line; a failed ASSERT would return
    // before it.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QString bag;
    // Russian formatting would give 1234,5678, while the bag must hold a point. The time below
    // carries 120 ms, which must survive as well.
    const lovir::Currency mass = lovir::Currency::fromString(QStringLiteral("1234.5678"));
    const QDateTime at(QDate(2026, 12, 31), QTime(23, 59, 58, 120));
    SetXMLParam(EmptyOrderData, kReg, QStringLiteral("Mass"), bag, BagCurrency(mass));
    SetXMLParam(bag, kReg, QStringLiteral("RegInstant"), bag, BagDateTime(at));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    bool ok = false;
    EXPECT_EQ(Get(bag, kReg, QStringLiteral("Mass")), QStringLiteral("1234.5678"));
    EXPECT_EQ(BagToCurrency(Get(bag, kReg, QStringLiteral("Mass")), &ok), mass);
    EXPECT_TRUE(ok);
    EXPECT_EQ(BagToDateTime(Get(bag, kReg, QStringLiteral("RegInstant")), &ok), at);
    EXPECT_TRUE(ok);
    // ok is still true from the read above, so the parser has to clear it itself. A date in the
    // Russian form is refused, and so is an empty amount, which is not taken as zero.
    BagToDateTime(QStringLiteral("31.12.2026 23:59:58"), &ok);
    EXPECT_FALSE(ok);
    BagToCurrency(QString(), &ok);
    EXPECT_FALSE(ok);
    QLocale::setDefault(saved);
}

// The booking's keys: the order's value when the forecourt gave it one, else its bag; a key
// neither holds stops the booking, named.
TEST(OrderBag, TheBookingsRegistrationKeys)
{
    const auto bag = [](const QList<QPair<QString, QString>>& Keys) {
        QString b;
        SetXMLParams(EmptyOrderData, kReg, Keys, b);
        return b;
    };
    const QString instant = BagDateTime(QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30)));
    // DocID 7 differs from the 5 used in the bags, so the result tells which source the keys came
    // from.
    TRegistrationKeys value;
    value.DocID = 7;
    value.DocTypeID = 6;
    value.FuelID = 2;
    value.Instant = QDateTime(QDate(2026, 12, 15), QTime(9, 0));
    struct Case {
        const char* name;
        QString bag;
        std::optional<TRegistrationKeys> value;
        bool instantRequired;
        QString error;   // empty: booked with DocID
        int docID;
    };
    const QString full = bag({{"DocID", "5"}, {"DocTypeID", "6"}, {"FuelID", "1"}, {"RegInstant", instant}});
    const Case cases[] = {
        {"a bag never written", EmptyOrderData, std::nullopt, false, "Нет значения DocID в разделе регистрации заказа", 0},
        {"a row with no type", bag({{"DocID", "5"}, {"FuelID", "1"}}), std::nullopt, false,
         "Нет значения DocTypeID в разделе регистрации заказа", 0},
        {"a fuel that is no number", bag({{"DocID", "5"}, {"DocTypeID", "6"}, {"FuelID", "АИ-92"}}), std::nullopt, false,
         "Нет значения FuelID в разделе регистрации заказа", 0},
        {"no instant, not required", bag({{"DocID", "5"}, {"DocTypeID", "6"}, {"FuelID", "1"}}), std::nullopt, false, "", 5},
        {"no instant, required", bag({{"DocID", "5"}, {"DocTypeID", "6"}, {"FuelID", "1"}}), std::nullopt, true,
         "Нет значения RegInstant в разделе регистрации заказа", 0},
        {"a bag written by hand", full, std::nullopt, true, "", 5},
        {"the value, the bag aside", EmptyOrderData, value, true, "", 7},
    };
    for (const Case& c : cases) {
        TOrderRec o;
        InitOrderRec(o);
        o.ExtData = c.bag;
        o.RegKeys = c.value;
        QString error;
        TRegistrationKeys k;
        try {
            // With several keys lacking, DocID is the one named. A FuelID that does not parse as a
            // number is reported as if it were absent.
            k = PMSteps::RegistrationKeys(o, c.instantRequired);
        } catch (const std::runtime_error& e) {
            error = QString::fromStdString(e.what());
        }
        EXPECT_EQ(error, c.error) << c.name;
        if (c.error.isEmpty()) {
            EXPECT_EQ(k.DocID, c.docID) << c.name;
        }
    }
    // A bag read lacks what it does not hold; the texts are only empty.
    const TRegistrationKeys read = ReadRegistration(full);
    // Missing names the absent keys in this order. Temperature is absent from the bag too, but is
    // left unset without being listed.
    EXPECT_EQ(read.Missing, QStringList({"TankID", "Density", "TankNum", "Mass"}));
    EXPECT_FALSE(read.Temperature);
    EXPECT_TRUE(read.FuelCode.isEmpty());
}
