/*
 * Builds the parts that make up a bill, meaning a document with partner, price category and taxes,
 * and defines the incoming bill from them. BillKind joins the column lists, the selects and the
 * starting values of a new bill into one record, using a name and two constants given by the
 * caller. InBillKind calls it with the incoming bill's constants and adds texts, identifiers and
 * the update fields. The data module creates the matching editor, and InBillEditForm gives access
 * to that editor while it exists.
 */
#include "backoffice/Docs/InBillUnit.h"

#include "backoffice/LoadSysConstsUnit.h"
#include "platform/db/DataSet.h"
#include "platform/ui/DbGrid.h"

#include <QDateTime>

TTradeDocDM* InBillDM = nullptr;

QVector<TTradeDocColumn> BillListColumns()
{
    // The order matters: BillKind filters the first five columns, so the sum has to stay last, and
    // the list form's incremental search uses column 0, the number.
    return {{QStringLiteral("NDoc"), QStringLiteral("№"), 60},
            {QStringLiteral("DateDoc"), QStringLiteral("Дата"), 130},
            {QStringLiteral("PartnerName"), QStringLiteral("Контрагент"), 160},
            {QStringLiteral("StorageName"), QStringLiteral("Место хранения"), 130},
            {QStringLiteral("PriceName"), QStringLiteral("Категория цен"), 110},
            {QStringLiteral("Total"), QStringLiteral("Сумма"), 90}};
}

QVector<TTradeDocColumn> BillLineColumns()
{
    return {{QStringLiteral("ItemID"), QStringLiteral("Товар"), 200},
            {QStringLiteral("Quantity"), QStringLiteral("Кол-во"), 70},
            {QStringLiteral("UnitName"), QStringLiteral("Ед.Изм."), 60},
            {QStringLiteral("Price"), QStringLiteral("Цена"), 70},
            {QStringLiteral("Amount"), QStringLiteral("Сумма"), 80},
            {QStringLiteral("NdsID"), QStringLiteral("НДС|%"), 80},
            {QStringLiteral("NdsAmount"), QStringLiteral("НДС|Сумма"), 70},
            {QStringLiteral("NpID"), QStringLiteral("НП|%"), 60, false},
            {QStringLiteral("NpAmount"), QStringLiteral("НП|Сумма"), 60, false},
            {QStringLiteral("Total"), QStringLiteral("Всего"), 80}};
}

QString BillHeaderSelect(const QString& Table, const QString& Lines, const QString& Key)
{
    // The total is summed from the lines, so the lines table is joined and %3, the header key,
    // appears on both sides of that join. The LEFT JOIN keeps a bill without lines, whose empty
    // sum COALESCE turns into 0. A bill whose storage, partner or price category is missing is not
    // returned.
    return QStringLiteral(
               R"(SELECT h."%3", h."NDoc", h."DateDoc", h."PriceID", h."PartnerID", h."StorageID", h."IsReturn", h."Rem", h."WithinNDS",
  p."Name" AS "PartnerName", p."FullName" AS "PartnerFullName", p."LegalAddress" AS "PartnerLegalAddress", p."Inn" AS "PartnerInn",
  s."Name" AS "StorageName", s."FullName" AS "StorageFullName", f."FullName" AS "FirmName", f."LegalAddress" AS "FirmLegalAddress",
  f."Inn" AS "FirmInn", pr."Name" AS "PriceName", CAST(COALESCE(SUM(d."Total"), 0) AS NUMERIC(18,2)) AS "Total"
FROM "dcStorages" s
  JOIN "%1" h ON h."StorageID" = s."StorageID"
  LEFT JOIN "%2" d ON d."%3" = h."%3"
  JOIN "dcPartners" p ON p."PartnerID" = h."PartnerID"
  JOIN "dcPrices" pr ON pr."PriceID" = h."PriceID"
  LEFT JOIN "dcFirms" f ON f."FirmID" = s."FirmID")")
        .arg(Table, Lines, Key);
}

QString BillHeaderGroupBy()
{
    // The numbers are positions in BillHeaderSelect: 19 plain columns, with the sum as the 20th. A
    // column added before the sum needs its number added here, or the database refuses the query.
    // The clause is separate from the select because a WHERE has to stand between them.
    return QStringLiteral(R"(GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19)");
}

QString BillLinesSelect(const QString& Table, const QString& HeaderKey, const QString& LinesKey)
{
    // Amounts and taxes are read as stored in the line and not worked out again. Item, unit and
    // tax rate names are optional, but a line without its "dcItemUnits" row is left out.
    return QStringLiteral(
               R"(SELECT d."%3", d."%2", d."ItemID", d."Quantity", d."ItemUnitID", iu."UnitID", iu."Factor", d."Price", d."Amount",
  d."NdsID", d."NdsAmount", d."NpID", d."NpAmount", d."Total",
  i."Name" AS "ItemName", i."FullName" AS "ItemFullName", u."Name" AS "UnitName", u."FullName" AS "UnitFullName",
  n."Name" AS "NdsName", n."Tax" AS "NdsTax"
FROM "%1" d
  JOIN "dcItemUnits" iu ON iu."ItemUnitID" = d."ItemUnitID"
  LEFT JOIN "dcItems" i ON i."ItemID" = d."ItemID"
  LEFT JOIN "dcUnits" u ON u."UnitID" = iu."UnitID"
  LEFT JOIN "dcNds" n ON n."NdsID" = d."NdsID")")
        .arg(Table, HeaderKey, LinesKey);
}

// PartnerID and PriceID are taken by reference and their addresses are kept in NewDocument. The
// caller must pass variables that live as long as the kind, such as the global constants; a
// temporary would leave the pointers dangling.
TTradeDocKind BillKind(const QString& Name, int DocTypeID, const qint32& PartnerID, const qint32& PriceID)
{
    TTradeDocKind k;
    k.IniSection = Name;
    k.LayoutFile = QStringLiteral("ini\\") + Name + QStringLiteral(".ini");
    k.PrintTemplate = QStringLiteral("ReportPatterns\\BackOffice\\") + Name + QStringLiteral(".fr3");
    k.DocTypeID = DocTypeID;
    // For "InBill" the patterns give the tables trInBillH and trInBillD, the keys InBillHID and
    // InBillDID, and the generators trGenInBillHID and trGenInBillDID.
    k.HeaderTable = QStringLiteral("tr") + Name + QStringLiteral("H");
    k.LinesTable = QStringLiteral("tr") + Name + QStringLiteral("D");
    k.HeaderKey = Name + QStringLiteral("HID");
    k.LinesKey = Name + QStringLiteral("DID");
    k.HeaderGenerator = QStringLiteral("trGen") + Name + QStringLiteral("HID");
    k.LinesGenerator = QStringLiteral("trGen") + Name + QStringLiteral("DID");
    // NDoc, IsReturn and Rem are not inserted with a new header; InBillKind lists them among the
    // fields written by an update.
    k.HeaderInsertFields = {k.HeaderKey, "DateDoc", "PriceID", "PartnerID", "StorageID", "WithinNDS"};
    k.LineFields = {k.LinesKey, k.HeaderKey, "ItemID", "Quantity", "ItemUnitID", "Price", "Amount",
                    "NdsID", "NdsAmount", "NpID", "NpAmount", "Total"};
    k.HeaderSelect = BillHeaderSelect(k.HeaderTable, k.LinesTable, k.HeaderKey);
    k.HeaderGroupBy = BillHeaderGroupBy();
    k.LinesSelect = BillLinesSelect(k.LinesTable, k.HeaderKey, k.LinesKey);
    k.ListColumns = BillListColumns();
    k.FilterColumns = 5;   // all but the sum, as its filter list reads them
    k.LineColumns = BillLineColumns();
    k.ValidatedFields = {"IsReturn", "NDoc", "PriceID", "PartnerID", "StorageID", "DateDoc"};
    k.MoneyFields = {"Price", "Amount", "NdsAmount", "NpAmount", "Total"};
    k.QuantityFields = {"Quantity"};
    // The constants are read when the bill is made, not when the kind is.
    const qint32* partner = &PartnerID;
    const qint32* price = &PriceID;
    k.NewDocument = [partner, price](TTradeDocDM& DM, DataSet& H) {
        H.setFieldValue(QStringLiteral("DateDoc"), QDateTime::currentDateTime());
        H.setFieldValue(QStringLiteral("StorageID"), DocStorageID);
        // Following the pointer here takes the constant's value at the moment the bill is created.
        H.setFieldValue(QStringLiteral("PartnerID"), *partner);
        H.setFieldValue(QStringLiteral("PriceID"), *price);
        H.setFieldValue(QStringLiteral("IsReturn"), 0);
        DataSet* prices = DM.PriceDataSet;
        // The price list may not have been opened yet, and the lookup of WithinNDS needs its rows.
        if (!prices->isOpen()) prices->open();
        // Moves the price list to the default category, so that the flag read next comes from the
        // current row. With an empty list the bill starts with 0.
        prices->locate(QStringLiteral("PriceID"), *price);
        H.setFieldValue(QStringLiteral("WithinNDS"), prices->isEmpty() ? 0 : prices->fieldByName(QStringLiteral("WithinNDS")).toInt());
    };
    return k;
}

const TTradeDocKind& InBillKind()
{
    // Built on the first call. Only the addresses of InBillPartnerID and InBillPriceID are taken
    // then, so their values may still change afterwards.
    static const TTradeDocKind kind = [] {
        TTradeDocKind k = BillKind(QStringLiteral("InBill"), 1, InBillPartnerID, InBillPriceID);
        k.PluginGUID = QStringLiteral("{40AE33B0-3BBD-4041-A11A-6C6779058C96}");
        k.PluginName = QStringLiteral("InBill form plugin");
        k.PluginDescription = QStringLiteral("Модуль приходных накладных.");
        k.RefusalText = QStringLiteral("Приходные накладные.");
        k.ListCaption = QStringLiteral("Приходные накладные");
        k.PrintTitle = QStringLiteral("Реестр приходных накладных");
        k.EditCaptionSaved = QStringLiteral("Приходная накладная (сохранено)");
        k.EditCaptionChanged = QStringLiteral("Приходная накладная (изменено)");
        k.NumberLabel = QStringLiteral("Приходная накладная №");
        k.ReturnItems = {QStringLiteral("приход"), QStringLiteral("возврат")};
        k.ListDescriptionNo = 10;
        k.EditDescriptionNo = 11;
        k.PrintTitleName = QStringLiteral("Приходная накладная");
        // Set here and not in BillKind, so every caller of BillKind has to supply its own update
        // list.
        k.HeaderUpdateFields = {k.HeaderKey, "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "IsReturn", "Rem", "WithinNDS"};
        k.NDocNullToZero = true;
        return k;
    }();
    return kind;
}

TTradeDocEditForm* TInBillDM::CreateEditor() { return new TInBillEditForm(this); }

TInBillEditForm* InBillEditForm()
{
    // Returns null when there is no data module or it has no editor yet, so callers must check the
    // result. The cast relies on InBillDM being a TInBillDM, whose CreateEditor makes exactly this
    // form type.
    return InBillDM && InBillDM->HasEditor() ? static_cast<TInBillEditForm*>(InBillDM->Editor()) : nullptr;
}

TInBillListForm::TInBillListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TTradeDocListForm(InBillKind(), InBillDM, std::move(Manager), FreeOnRelease)
{
    // Runs in the derived constructor, where virtual calls already reach this class. The grid is
    // set up only afterwards.
    Init();
    ListGrid()->setIncrementalSearchColumn(0);
}
