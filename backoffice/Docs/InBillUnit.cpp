#include "backoffice/Docs/InBillUnit.h"

#include "backoffice/LoadSysConstsUnit.h"
#include "platform/db/DataSet.h"
#include "platform/ui/DbGrid.h"

#include <QDateTime>

TTradeDocDM* InBillDM = nullptr;

QVector<TTradeDocColumn> BillListColumns()
{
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
    return QStringLiteral(R"(GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19)");
}

QString BillLinesSelect(const QString& Table, const QString& HeaderKey, const QString& LinesKey)
{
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

namespace {
// The new bill's defaults: constants' storage, the kind's partner and price category, now, and
// the category's VAT mode.
void NewBill(TTradeDocDM& DM, DataSet& H, int PartnerID, int PriceID)
{
    H.setFieldValue(QStringLiteral("DateDoc"), QDateTime::currentDateTime());
    H.setFieldValue(QStringLiteral("StorageID"), DocStorageID);
    H.setFieldValue(QStringLiteral("PartnerID"), PartnerID);
    H.setFieldValue(QStringLiteral("PriceID"), PriceID);
    H.setFieldValue(QStringLiteral("IsReturn"), 0);
    DataSet* prices = DM.PriceDataSet;
    if (!prices->isOpen()) prices->open();
    prices->locate(QStringLiteral("PriceID"), PriceID);
    H.setFieldValue(QStringLiteral("WithinNDS"), prices->isEmpty() ? 0 : prices->fieldByName(QStringLiteral("WithinNDS")).toInt());
}
} // namespace

const TTradeDocKind& InBillKind()
{
    static const TTradeDocKind kind = [] {
        TTradeDocKind k;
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
        k.IniSection = QStringLiteral("InBill");
        k.LayoutFile = QStringLiteral("ini\\InBill.ini");
        k.PrintTemplate = QStringLiteral("ReportPatterns\\BackOffice\\InBill.fr3");
        k.PrintTitleName = QStringLiteral("Приходная накладная");
        k.DocTypeID = 1;
        k.HeaderTable = QStringLiteral("trInBillH");
        k.LinesTable = QStringLiteral("trInBillD");
        k.HeaderKey = QStringLiteral("InBillHID");
        k.LinesKey = QStringLiteral("InBillDID");
        k.HeaderGenerator = QStringLiteral("trGenInBillHID");
        k.LinesGenerator = QStringLiteral("trGenInBillDID");
        k.HeaderInsertFields = {k.HeaderKey, "DateDoc", "PriceID", "PartnerID", "StorageID", "WithinNDS"};
        k.HeaderUpdateFields = {k.HeaderKey, "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "IsReturn", "Rem", "WithinNDS"};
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
        k.NDocNullToZero = true;
        k.NewDocument = [](TTradeDocDM& DM, DataSet& H) { NewBill(DM, H, InBillPartnerID, InBillPriceID); };
        return k;
    }();
    return kind;
}

TTradeDocEditForm* TInBillDM::CreateEditor() { return new TInBillEditForm(this); }

TInBillEditForm* InBillEditForm()
{
    return InBillDM && InBillDM->HasEditor() ? static_cast<TInBillEditForm*>(InBillDM->Editor()) : nullptr;
}

TInBillListForm::TInBillListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TTradeDocListForm(InBillKind(), InBillDM, std::move(Manager), FreeOnRelease)
{
    Init();
    ListGrid()->setIncrementalSearchColumn(0);
}
