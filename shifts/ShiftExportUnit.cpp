/*
 * Builds an XML document describing one shift. Build writes the general attributes and the shift's
 * own record, then walks a table of sections, running each section's query and turning its records
 * into row elements with one attribute per column. The column aliases in the SQL are therefore the
 * attribute names of the output, and renaming one changes the format. Values become text through
 * ValueText, which follows the current format settings. The queries share one read transaction, so
 * the sections describe the same state of the database.
 */
#include "shifts/ShiftExportUnit.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Currency.h"
#include "platform/sys/FormatSettings.h"

#include <memory>

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

// Bound to :Kind and compared with "PMID" of the payment mode; it picks the orders that go into
// OutcomesByOffice.
const char* const kOfficeKind = "{BBC2CA8E-0AD9-4774-BCC5-103490224A1C}";

// The measured values are given an End prefix, so "FactFuelVolume" leaves as EndFactVolume, while
// "StartFuelVolume" keeps its name.
const char* const kTanks = R"(SELECT st."TankNum", st."StartFuelVolume", st."FactFuelVolume" AS "EndFactVolume",
  st."Density" AS "EndDensity", st."Temperature" AS "EndTemperature", st."Height" AS "EndHeight", st."Mass" AS "EndMass",
  st."Water" AS "EndWater", t."ExtCode" AS "TankExtCode", t."DeadRest", t."DeadRestLiter"
FROM "flSesTanks" st JOIN "dcTanks" t ON t."TankID" = st."TankID"
WHERE st."SessionID" = :SessionID
ORDER BY st."TankNum")";

// Hoses and ducts share one section. A union matches columns by position and takes their names
// from the first half, so both halves must keep the same order. Ducts have no pump and give 0 for
// both pump columns. ORDER BY 6, 1 sorts by HoseType, then by HoseNum.
const char* const kHoses = R"(SELECT CAST(sh."ThroughNumber" AS INTEGER) AS "HoseNum", sh."StartAdder" AS "StartCounter",
  sh."EndAdder" AS "EndCounter", CAST(sh."PumpNum" AS INTEGER) AS "PumpNum", CAST(sh."NumInPump" AS INTEGER) AS "NumInPump",
  1 AS "HoseType"
FROM "flSesHoses" sh WHERE sh."SessionID" = :SessionID
UNION ALL
SELECT d."Number", sd."StartAdder", sd."EndAdder", 0, 0, d."DuctTypeID"
FROM "flSesDucts" sd JOIN "dcDucts" d ON d."DuctID" = sd."DuctID"
WHERE sd."SessionID" = :SessionID
ORDER BY 6, 1)";

// One row per combination of tank, hose, fuel, payment mode, agent, partner and price: two orders
// of 10 and 15 litres that agree in all of these give one row with Volume 25. An order without a
// limit record falls back to agent 0, so "dcAgents" must hold a row with that ID, or the inner
// join drops the order. OrigPrice comes from the fuel directory, not from the order.
const char* const kRetail = R"(SELECT t."Num" AS "TankNum", h."Num" AS "HoseName", f."Name" AS "FuelName",
  pm."Name" AS "PaymentModeName", a."Name" AS "AgentName", a."Code" AS "CardCode", p."FullName" AS "PartnerName",
  p."Inn" AS "PartnerINN", t."ExtCode" AS "TankExtCode", f."ExtCode" AS "FuelExtCode", pm."ExtCode" AS "PaymentModeExtCode",
  a."ExtCode" AS "AgentExtCode", p."ExtCode" AS "PartnerExtCode", SUM(o."Volume") AS "Volume", SUM(o."Amount") AS "Amount",
  SUM(o."Mass") AS "Mass", f."Price" AS "OrigPrice"
FROM "flOrders" o
JOIN "dcTanks" t ON t."TankID" = o."TankID"
JOIN "dcHoses" h ON h."HoseID" = o."HoseID"
JOIN "dcFuels" f ON f."FuelID" = o."FuelID"
JOIN "dcPaymentModes" pm ON pm."PaymentModeID" = o."PaymentModeID"
LEFT JOIN "rgLimits" l ON l."DocTypeID" = 6 AND l."DocID" = o."OrderID"
JOIN "dcAgents" a ON a."AgentID" = COALESCE(l."AgentID", 0)
LEFT JOIN "dcPartners" p ON p."PartnerID" = a."PartnerID"
WHERE o."SessionID" = :SessionID
GROUP BY t."Num", h."Num", f."Name", pm."Name", a."Name", p."FullName", p."Inn", t."ExtCode", f."ExtCode",
  pm."ExtCode", a."ExtCode", p."ExtCode", f."Price", a."Code")";

// Unlike the retail query this one does not sum: each order keeps its own density and temperature.
// Limits are matched with document type 10 here and 6 for retail orders, because the order IDs
// come from different tables. The fallback to agent 0 is the same.
const char* const kWholesale = R"(SELECT t."Num" AS "TankNum", f."Name" AS "FuelName", pm."Name" AS "PaymentModeName",
  a."Name" AS "AgentName", a."Code" AS "CardCode", p."FullName" AS "PartnerName", p."Inn" AS "PartnerINN",
  t."ExtCode" AS "TankExtCode", f."ExtCode" AS "FuelExtCode", pm."ExtCode" AS "PaymentModeExtCode",
  a."ExtCode" AS "AgentExtCode", p."ExtCode" AS "PartnerExtCode", o."Volume", o."Amount", o."Mass", o."Density",
  o."Temperature", o."AccountingType", f."Price" AS "OrigPrice"
FROM "flOutDuctOrders" o
JOIN "dcTanks" t ON t."TankID" = o."TankID"
JOIN "dcFuels" f ON f."FuelID" = o."FuelID"
JOIN "dcPaymentModes" pm ON pm."PaymentModeID" = o."PaymentModeID"
LEFT JOIN "rgLimits" l ON l."DocTypeID" = 10 AND l."DocID" = o."OutDuctOrderID"
JOIN "dcAgents" a ON a."AgentID" = COALESCE(l."AgentID", 0)
LEFT JOIN "dcPartners" p ON p."PartnerID" = a."PartnerID"
WHERE o."SessionID" = :SessionID
ORDER BY o."OutDuctOrderID")";

// Volume, mass and density are taken from the Doc columns of the receipt. The partner is a left
// join, so a receipt without one stays in and its partner attributes are empty.
const char* const kDischarge = R"(SELECT t."Num" AS "TankNum", t."ExtCode" AS "TankExtCode", f."Name" AS "FuelName",
  f."ExtCode" AS "FuelExtCode", r."DocDensity" AS "Density", r."DocMass" AS "Mass", r."DocVolume" AS "Volume", r."Amount",
  p."FullName" AS "PartnerName", p."ExtCode" AS "PartnerExtCode"
FROM "flRecepts" r
JOIN "dcTanks" t ON t."TankID" = r."TankID"
JOIN "dcFuels" f ON f."FuelID" = r."FuelID"
LEFT JOIN "dcPartners" p ON p."PartnerID" = r."PartnerID"
WHERE r."SessionID" = :SessionID
ORDER BY r."ReceptDateTime")";

// HoseNum holds the duct's number here, not that of a pump hose.
const char* const kInDuct = R"(SELECT o."Volume", o."Amount", f."Name" AS "FuelName", f."ExtCode" AS "FuelExtCode",
  t."Num" AS "TankNum", t."ExtCode" AS "TankExtCode", d."Number" AS "HoseNum", o."Mass", o."Density", o."Temperature",
  o."AccountingType"
FROM "flInDuctOrders" o
JOIN "dcDucts" d ON d."DuctID" = o."DuctID"
JOIN "dcFuels" f ON f."FuelID" = o."FuelID"
JOIN "dcTanks" t ON t."TankID" = o."TankID"
WHERE o."SessionID" = :SessionID
ORDER BY o."OrderNum")";

// "IsReturn" is part of the grouping, so sales and returns of the same item come out as separate
// rows and are not netted. The left joins keep lines whose item, group or partner is not found.
// "ItemID" has to stay in the list, because Build uses it to look up the prices.
const char* const kItemsRetail = R"(SELECT i."Name" AS "ItemName", i."FullName" AS "ItemFullName", i."ExtCode" AS "ItemExtCode",
  g."Name" AS "ItemGroup", g."ExtCode" AS "ItemsGrpExtCode", i."IsService", pm."Name" AS "PaymentModeName",
  pm."ExtCode" AS "PaymentModeExtCode", p."FullName" AS "PartnerName", p."ExtCode" AS "PartnerExtCode",
  p."Inn" AS "PartnerINN", d."ItemID", n."Tax" AS "Nds", u."Name" AS "Unit", i."FRDepartment", i."Hash", i."ItemCode",
  h."IsReturn", SUM(d."Quantity") AS "Quantity", SUM(d."Total") AS "Amount"
FROM "trFastTradeH" h
JOIN "trFastTradeD" d ON d."FastTradeHID" = h."FastTradeHID"
LEFT JOIN "dcItems" i ON i."ItemID" = d."ItemID"
LEFT JOIN "dcItemsGrps" g ON g."ItemsGrpID" = i."ItemsGrpID"
LEFT JOIN "dcNds" n ON n."NdsID" = d."NdsID"
LEFT JOIN "dcUnits" u ON u."UnitID" = i."UnitID"
LEFT JOIN "dcPartners" p ON p."PartnerID" = h."PartnerID"
LEFT JOIN "dcPaymentModes" pm ON pm."PaymentModeID" = h."PaymentModeID"
WHERE h."SessionID" = :SessionID
GROUP BY i."Name", i."FullName", i."ExtCode", g."Name", g."ExtCode", i."IsService", pm."Name", pm."ExtCode",
  p."FullName", p."ExtCode", p."Inn", d."ItemID", n."Tax", u."Name", i."FRDepartment", i."Hash", i."ItemCode", h."IsReturn")";

// Finds the price in two steps: the constant's value names a price list, and that list gives the
// item's price. FIRST 1 limits the answer to one row, the only one Build reads.
const char* const kItemPrice = R"(SELECT FIRST 1 ip."Value"
FROM "sysConsts" c
JOIN "dcPrices" pr ON pr."PriceID" = c."Value"
JOIN "dcItemPrices" ip ON ip."PriceID" = pr."PriceID"
WHERE c."ConstID" = :ConstID AND ip."ItemID" = :ItemID)";

// Draws on the same trade lines as kItemsRetail and splits them by agent as well. Adding up the
// two sections would count each sale twice.
const char* const kPaysheet = R"(SELECT h."PartnerID", p."FullName" AS "PartnerName", p."ExtCode" AS "PartnerExtCode",
  p."Inn" AS "PartnerINN", h."AgentID", a."Name" AS "AgentName", a."ExtCode" AS "AgentExtCode", h."IsReturn", d."ItemID",
  i."Name" AS "ItemName", i."ExtCode" AS "ItemExtCode", i."ItemCode", pm."Name" AS "PaymentModeName",
  pm."ExtCode" AS "PaymentModeExtCode", SUM(d."Quantity") AS "Quantity", SUM(d."Price") AS "Price", SUM(d."Total") AS "Amount"
FROM "trFastTradeH" h
JOIN "trFastTradeD" d ON d."FastTradeHID" = h."FastTradeHID"
LEFT JOIN "dcItems" i ON i."ItemID" = d."ItemID"
LEFT JOIN "dcPartners" p ON p."PartnerID" = h."PartnerID"
LEFT JOIN "dcAgents" a ON a."AgentID" = h."AgentID"
LEFT JOIN "dcPaymentModes" pm ON pm."PaymentModeID" = h."PaymentModeID"
WHERE h."SessionID" = :SessionID
GROUP BY h."PartnerID", p."FullName", p."ExtCode", p."Inn", h."AgentID", a."Name", a."ExtCode", h."IsReturn", d."ItemID",
  i."Name", i."ExtCode", i."ItemCode", pm."Name", pm."ExtCode")";

// One total per pair of document type and cash desk. A type or desk missing from its directory
// keeps its sum and gets an empty name.
const char* const kCash = R"(SELECT c."DocTypeID", dt."Name" AS "DocTypeName", c."CashID", k."Name" AS "CashName",
  SUM(c."Amount") AS "Amount"
FROM "rgCashes" c
LEFT JOIN "sysDocTypes" dt ON dt."DocTypeID" = c."DocTypeID"
LEFT JOIN "dcCashes" k ON k."CashID" = c."CashID"
WHERE c."SessionID" = :SessionID
GROUP BY c."DocTypeID", dt."Name", c."CashID", k."Name")";

const char* const kCoupons = R"(SELECT "Date", "SessionID", "DocID", "Volume", "Amount", "CouponCode", "CouponFuelName",
  "CouponVolume", "VolumeFact"
FROM "rgCoupons"
WHERE "SessionID" = :SessionID
ORDER BY "CouponFuelName", "CouponVolume" DESC, "VolumeFact" DESC)";

// One row per order, with the moment split into a date and a time that ValueText formats
// separately. "ExtData" is fetched for Build to unpack into child elements.
const char* const kOffice = R"(SELECT CAST(o."DateTime" AS DATE) AS "Date", CAST(o."DateTime" AS TIME) AS "Time",
  t."Num" AS "TankNum", t."ExtCode" AS "TankExtCode", h."Num" AS "HoseName", f."Name" AS "FuelName",
  f."ExtCode" AS "FuelExtCode", pm."Name" AS "PaymentModeName", pm."ExtCode" AS "PaymentModeExtCode", o."Volume",
  o."Amount", o."Mass", f."Price" AS "OrigPrice", o."ExtData"
FROM "flOrders" o
JOIN "dcTanks" t ON t."TankID" = o."TankID"
JOIN "dcHoses" h ON h."HoseID" = o."HoseID"
JOIN "dcFuels" f ON f."FuelID" = o."FuelID"
JOIN "dcPaymentModes" pm ON pm."PaymentModeID" = o."PaymentModeID"
WHERE o."SessionID" = :SessionID AND pm."PMID" = :Kind
ORDER BY o."DateTime")";

// Only movements of document type 6 can be joined to an order. For the others the tank, hose and
// payment mode stay empty, and the fuel is found by its name among the entries not marked deleted.
const char* const kCards = R"(SELECT CAST(r."DateTime" AS DATE) AS "Date", CAST(r."DateTime" AS TIME) AS "Time",
  r."DocTypeID", t."Num" AS "TankNum", t."ExtCode" AS "TankExtCode", h."Num" AS "HoseName", f."Name" AS "FuelName",
  f."ExtCode" AS "FuelExtCode", pm."Name" AS "PaymentModeName", pm."ExtCode" AS "PaymentModeExtCode", r."CardCode",
  r."Volume", r."Amount", r."Price", r."RestDelta", r."RestAfter"
FROM "rgCardRests" r
LEFT JOIN "flOrders" o ON o."OrderID" = r."DocID" AND r."DocTypeID" = 6
LEFT JOIN "dcTanks" t ON t."TankID" = o."TankID"
LEFT JOIN "dcHoses" h ON h."HoseID" = o."HoseID"
LEFT JOIN "dcFuels" f ON (f."FuelID" = o."FuelID") OR (o."OrderID" IS NULL AND f."Name" = r."FuelName" AND f."Deleted" = 0)
LEFT JOIN "dcPaymentModes" pm ON pm."PaymentModeID" = o."PaymentModeID"
WHERE r."SessionID" = :SessionID
ORDER BY r."DateTime")";

// Takes the lock events strictly between the shift's start and end. An open shift has no end yet,
// so :Now stands in for it; the cast gives the parameter a definite type inside COALESCE. The
// conditions on "Deleted" also drop events whose hose or pump is not found, since a null does not
// equal 0.
const char* const kLocks = R"(SELECT l."Num" AS "LockNum", l."WorkbenchID", u."Name" AS "UserName", u."ExtCode" AS "UserExtCode",
  l."DateTime", l."HoseID", h."Num" AS "HoseNum", p."Num" AS "PumpNum", h."NumInPump" AS "HoseNumInPump", l."Action",
  l."Description"
FROM "sysSessions" s
JOIN "flLockHoses" l ON l."DateTime" > s."StartDateTime" AND l."DateTime" < COALESCE(s."EndDateTime", CAST(:Now AS TIMESTAMP))
LEFT JOIN "sysUsers" u ON u."UserID" = l."UserID"
LEFT JOIN "dcHoses" h ON h."HoseID" = l."HoseID"
LEFT JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
WHERE s."SessionID" = :SessionID AND h."Deleted" = 0 AND p."Deleted" = 0
ORDER BY l."DateTime" DESC, l."Num" DESC)";

// Name is the section's element, Row the element of each record, and Sql the query, which must
// take :SessionID because Build sets it without asking.
struct Section {
    const char* Name;
    const char* Row;
    const char* Sql;
};

// The order here is the order of the sections in the document and of the lists from SectionNames
// and RowNames. Build recognises OutcomesByOffice and ItemOutcomesByRetail by these names, so
// renaming either one here alone silently turns off its special handling.
const Section kSections[] = {
    {"Tanks", "Tank", kTanks},
    {"Hoses", "Hose", kHoses},
    {"OutcomesByRetail", "OutcomeByRetail", kRetail},
    {"OutcomesByWholesale", "OutcomeByWholesale", kWholesale},
    {"IncomesByDischarge", "IncomeByDischarge", kDischarge},
    {"IncomesByWholesale", "IncomeByWholesale", kInDuct},
    {"ItemOutcomesByRetail", "ItemOutcomeByRetail", kItemsRetail},
    {"ItemOutcomesByPaysheet", "ItemOutcomeByPaysheet", kPaysheet},
    {"CashFlow", "Cash", kCash},
    {"OutcomesByCoupon", "OutcomeByCoupon", kCoupons},
    {"OutcomesByOffice", "OutcomeByOffice", kOffice},
    {"OutcomesByCards", "OutcomeByCard", kCards},
    {"HosesLocking", "HoseLock", kLocks},
};

// Works on the scaled integer, so no binary rounding comes in. The scale is negative for decimals:
// value 125000 with scale -4 is 12.5000 and gives 12.5.
QString ExactText(qint64 value, int scale)
{
    // Exact decimal in the general form: trailing zeros of the fraction dropped.
    QString s = DbNumeric{value, scale}.toString();
    // Zeros are cut only when there is a fraction; otherwise 100 would shrink to 1.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        // 12.0000 is left as "12." by the loop and loses the point here. The local separator is
        // put in last, because the tests above look for a point.
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
        s.replace(QLatin1Char('.'), lovir::FormatSettings::current().decimalSeparator);
    }
    return s;
}

// A copy of an element of another document under Parent: attributes, then its text or its
// child elements.
void CopyElement(XmlElement Parent, const XmlElement& Source)
{
    // Parent is passed by value but acts as a handle, so the child lands in the caller's tree.
    XmlElement copy = Parent.appendChild(Source.tagName());
    for (const QString& a : Source.attributeNames()) copy.setAttribute(a, Source.attribute(a));
    if (Source.firstChildElement().isNull()) {
        const QString text = Source.text();
        if (!text.isEmpty()) copy.appendText(text);
        return;
    }
    // Recurses to the full depth of the source, keeping the order of the children.
    for (XmlElement c = Source.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) CopyElement(copy, c);
}

} // namespace

// Build opens its transaction on this database, so the connection must stay alive as long as the
// builder is used.
TShiftExportBuilder::TShiftExportBuilder(::Database* Db) : FDb(Db) {}

// The list is built on the first call and kept for the life of the program, so the reference stays
// valid. An index here names the same section as that index in RowNames.
const QStringList& TShiftExportBuilder::SectionNames()
{
    static const QStringList names = [] {
        QStringList l;
        for (const Section& s : kSections) l << QString::fromLatin1(s.Name);
        return l;
    }();
    return names;
}

const QStringList& TShiftExportBuilder::RowNames()
{
    static const QStringList names = [] {
        QStringList l;
        for (const Section& s : kSections) l << QString::fromLatin1(s.Row);
        return l;
    }();
    return names;
}

// Turns a database value into attribute text by its exact type. Null gives an empty string, so
// Build still writes the attribute, only empty.
QString TShiftExportBuilder::ValueText(const QVariant& Value)
{
    if (!Value.isValid() || Value.isNull()) return {};
    const lovir::FormatSettings& fs = lovir::FormatSettings::current();
    const QMetaType t = Value.metaType();
    if (t == QMetaType::fromType<QDateTime>()) return fs.formatDateTime(Value.toDateTime());
    if (t == QMetaType::fromType<QDate>()) return fs.formatDate(Value.toDate());
    if (t == QMetaType::fromType<QTime>()) return fs.formatTime(Value.toTime());
    // Currency is a whole number of ten-thousandths: raw 125000 gives 12.5.
    if (t == QMetaType::fromType<lovir::Currency>()) return ExactText(Value.value<lovir::Currency>().raw(), -4);
    if (t == QMetaType::fromType<DbNumeric>()) {
        const DbNumeric n = Value.value<DbNumeric>();
        return ExactText(n.value, n.scale);
    }
    // Fifteen significant digits hide the binary tail of a double: 0.30000000000000004 comes out
    // as 0.3. Very large or very small values take the exponent form.
    if (t == QMetaType::fromType<double>() || t == QMetaType::fromType<float>())
        return QString::number(Value.toDouble(), 'g', 15).replace(QLatin1Char('.'), fs.decimalSeparator);
    return Value.toString();
}

// OnSection may be empty. Otherwise it is called once per section, after the section's element is
// added and before its query runs, which suits a progress display; an exception from it ends the
// build.
XmlDocument TShiftExportBuilder::Build(int SessionID, const std::function<void()>& OnSection)
{
    // Concurrency is Firebird's snapshot isolation: sales recorded while the export runs do not
    // appear in later sections, so the totals agree with one another.
    Transaction tr(FDb, TransactionParams::concurrencyRead());
    tr.start();
    XmlDocument doc = XmlDocument::create(QStringLiteral("DataPaket"));
    XmlElement root = doc.root();
    root.setAttribute(QStringLiteral("Version"), QStringLiteral("3.13"));
    root.setAttribute(QStringLiteral("DateTime"), lovir::FormatSettings::current().formatDateTime(lovir::Clock::now()));
    root.setAttribute(QStringLiteral("Type"), QStringLiteral("Aggregated"));
    QString azs;
    if (CommonDM) {
        const QVariant v = CommonDM->GetProgConfig(QStringLiteral("AZSCode"));
        if (v.isValid()) azs = v.toString();
    }
    // Written even when the code is not configured; the attribute is then empty.
    root.setAttribute(QStringLiteral("AZSCode"), azs);

    XmlElement session = root.appendChild(QStringLiteral("Sessions")).appendChild(QStringLiteral("Session"));
    {
        Query q(&tr, QStringLiteral(R"(SELECT "SessionNum", "StartDateTime", "EndDateTime", "UserName"
FROM "sysSessions" WHERE "SessionID" = :SessionID)"));
        q.setParam(QStringLiteral("SessionID"), SessionID);
        q.execute();
        // Without this check an unknown SessionID would give a well-formed document with empty
        // sections.
        if (!q.next()) throw std::runtime_error(QStringLiteral("Смена %1 не найдена").arg(SessionID).toStdString());
        for (int i = 0; i < q.fieldCount(); ++i) session.setAttribute(q.fieldName(i), ValueText(q.value(i)));
    }

    // Created once and executed again for each item row and price, while the section's own query
    // is still open.
    Query price(&tr, QString::fromLatin1(kItemPrice));
    // The section element is added before the query runs, so a section without records still
    // appears in the document, empty.
    for (const Section& sec : kSections) {
        XmlElement section = session.appendChild(QString::fromLatin1(sec.Name));
        if (OnSection) OnSection();
        Query q(&tr, QString::fromUtf8(sec.Sql));
        q.setParam(QStringLiteral("SessionID"), SessionID);
        // Only kOffice has :Kind and only kLocks has :Now, so each is set just where the query
        // declares it.
        if (q.hasParam(QStringLiteral("Kind"))) q.setParam(QStringLiteral("Kind"), QString::fromLatin1(kOfficeKind));
        if (q.hasParam(QStringLiteral("Now"))) q.setParam(QStringLiteral("Now"), lovir::Clock::now());
        q.execute();
        const bool office = section.tagName() == QLatin1String("OutcomesByOffice");
        const bool items = section.tagName() == QLatin1String("ItemOutcomesByRetail");
        while (q.next()) {
            XmlElement row = section.appendChild(QString::fromLatin1(sec.Row));
            for (int i = 0; i < q.fieldCount(); ++i) {
                // Left out as an attribute because its content is added below as child elements.
                if (office && q.fieldName(i) == QLatin1String("ExtData")) continue;
                row.setAttribute(q.fieldName(i), ValueText(q.value(i)));
            }
            if (items) {
                // Const is the "ConstID" of the constant that names the price list. Each item row
                // gets these three extra attributes besides its query columns.
                static const struct { const char* Name; int Const; } prices[] = {
                    {"PriceFastTrade", 5}, {"PriceIn", 7}, {"PriceRetail", 8}};
                for (const auto& p : prices) {
                    price.setParam(QStringLiteral("ConstID"), p.Const);
                    price.setParam(QStringLiteral("ItemID"), q.value(QStringLiteral("ItemID")));
                    price.execute();
                    // An item without a price in the list gets "0". A row with a null ItemID ends
                    // the same way, since an SQL comparison with null matches nothing.
                    row.setAttribute(QString::fromLatin1(p.Name), price.next() ? ValueText(price.value(0)) : QStringLiteral("0"));
                    price.close();
                }
            }
            if (office) {
                // The order's property bag travels with it.
                const QString ext = q.value(QStringLiteral("ExtData")).toString();
                // Orders with an empty or blank bag get no child elements, and no parsing is
                // tried.
                if (!ext.trimmed().isEmpty()) {
                    XmlDocument bag;
                    bag.loadXml(ext);
                    // The bag's root is only a wrapper: its children go directly under the row.
                    for (XmlElement c = bag.root().firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
                        CopyElement(row, c);
                }
            }
        }
        q.close();
    }
    // Nothing was written; the commit ends the snapshot once the last section is read.
    tr.commit();
    return doc;
}
