/*
 * Describes opening stock documents to the shared trade document classes and builds their list
 * form. ItemRestKind fills one descriptor with tables, keys, SQL pieces, columns and texts; the
 * data module turns it into statements and the list form takes its columns and captions from it.
 * The line side is borrowed from the incoming bill, so a change to BillLinesSelect or
 * BillLineColumns shows up here too. A new document gets its defaults from the NewDocument
 * callback, which reads the global constants when it is called, not when the descriptor is built.
 */
#include "backoffice/Docs/ItemRestListUnit.h"

#include "backoffice/Docs/InBillUnit.h"
#include "backoffice/LoadSysConstsUnit.h"
#include "platform/db/DataSet.h"

#include <QDateTime>

// Null until a data module is put here; the list form's constructor below is handed this variable.
TTradeDocDM* ItemRestDM = nullptr;

const TTradeDocKind& ItemRestKind()
{
    // Built on the first call and kept until the program ends, so references to the descriptor,
    // such as those held by the plug-in registration, stay valid.
    static const TTradeDocKind kind = [] {
        TTradeDocKind k;
        k.PluginGUID = QStringLiteral("{9F591979-9B21-481E-A1CD-2201CA06A4DF}");
        k.PluginName = QStringLiteral("OutBill form plugin");
        k.PluginDescription = QStringLiteral("Модуль остатков номенклатуры.");
        k.RefusalText = QStringLiteral("Ввод остатков товаров.");
        k.ListCaption = QStringLiteral("Ввод остатков товаров");
        k.PrintTitle = QStringLiteral("Реестр ввода остатков товаров");
        k.EditCaptionSaved = QStringLiteral("Ввод остатков (сохранено)");
        k.EditCaptionChanged = QStringLiteral("Ввод остатков (изменено)");
        k.NumberLabel = QStringLiteral("Ввод остатков №");
        k.ListDescriptionNo = 16;
        k.OpenWhileShown = true;
        k.EditDescriptionNo = 17;
        k.IniSection = QStringLiteral("ItemRest");
        k.LayoutFile = QStringLiteral("ini\\ItemRest.ini");
        k.PrintTemplate = QStringLiteral("ReportPatterns\\BackOffice\\ItemRest.fr3");
        k.PrintTitleName = QStringLiteral("Ввод остатков товара");
        k.DocTypeID = 3;
        k.HeaderTable = QStringLiteral("trItemRestH");
        k.LinesTable = QStringLiteral("trItemRestD");
        k.HeaderKey = QStringLiteral("ItemRestHID");
        k.LinesKey = QStringLiteral("ItemRestDID");
        k.HeaderGenerator = QStringLiteral("trGenItemRestHID");
        k.LinesGenerator = QStringLiteral("trGenItemRestDID");
        // NDoc and Rem are missing from the insert and present in the update: the zero that
        // NDocNullToZero puts in the number is not sent by the INSERT, only by a later UPDATE.
        k.HeaderInsertFields = {k.HeaderKey, "DateDoc", "PriceID", "PartnerID", "StorageID", "WithinNDS"};
        k.HeaderUpdateFields = {k.HeaderKey, "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "Rem", "WithinNDS"};
        k.LineFields = {k.LinesKey, k.HeaderKey, "ItemID", "Quantity", "ItemUnitID", "Price", "Amount",
                        "NdsID", "NdsAmount", "NpID", "NpAmount", "Total"};
        // the bills' select without the return flag, with the own firm's full name for the print
        k.HeaderSelect = QStringLiteral(
            R"(SELECT h."ItemRestHID", h."NDoc", h."DateDoc", h."PriceID", h."PartnerID", h."StorageID", h."Rem", h."WithinNDS",
  p."Name" AS "PartnerName", p."FullName" AS "PartnerFullName", p."LegalAddress" AS "PartnerLegalAddress", p."Inn" AS "PartnerInn",
  s."Name" AS "StorageName", s."FullName" AS "StorageFullName", f."FullName" AS "FirmFullName", f."LegalAddress" AS "FirmLegalAddress",
  f."Inn" AS "FirmInn", pr."Name" AS "PriceName", CAST(COALESCE(SUM(d."Total"), 0) AS NUMERIC(18,2)) AS "Total"
FROM "dcStorages" s
  JOIN "trItemRestH" h ON h."StorageID" = s."StorageID"
  LEFT JOIN "trItemRestD" d ON d."ItemRestHID" = h."ItemRestHID"
  JOIN "dcPartners" p ON p."PartnerID" = h."PartnerID"
  JOIN "dcPrices" pr ON pr."PriceID" = h."PriceID"
  LEFT JOIN "dcFirms" f ON f."FirmID" = s."FirmID")");
        // The numbers are positions in the select above: 18 plain columns, then the summed Total
        // as the 19th. A column added before Total needs one more number here. The left join and
        // COALESCE keep a document without lines in the list, with a Total of 0.
        k.HeaderGroupBy = QStringLiteral(R"(GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18)");
        k.LinesSelect = BillLinesSelect(k.LinesTable, k.HeaderKey, k.LinesKey);
        k.ListColumns = {{QStringLiteral("NDoc"), QStringLiteral("№"), 60},
                         {QStringLiteral("DateDoc"), QStringLiteral("Дата"), 130},
                         {QStringLiteral("StorageName"), QStringLiteral("Место хранения"), 160},
                         {QStringLiteral("Total"), QStringLiteral("Сумма"), 100}};
        k.FilterColumns = 3;   // "Сумма" has none
        k.LineColumns = BillLineColumns();
        // the partner has no box and no check: it keeps the constant's value
        k.ValidatedFields = {"NDoc", "PriceID", "StorageID", "DateDoc"};
        k.MoneyFields = {"Price", "Amount", "NdsAmount", "NpAmount", "Total"};
        k.QuantityFields = {"Quantity"};
        k.NDocNullToZero = true;
        k.HasPartner = false;
        // Pasted after an AND in LoadReferences, so it must be a bare condition on the alias i.
        k.GoodsFilter = QStringLiteral(R"(i."IsSet" = 0 AND i."IsService" = 0)");
        k.NewDocument = [](TTradeDocDM& DM, DataSet& H) {
            H.setFieldValue(QStringLiteral("DateDoc"), QDateTime::currentDateTime());
            H.setFieldValue(QStringLiteral("StorageID"), DocStorageID);
            H.setFieldValue(QStringLiteral("PartnerID"), OutBillPartnerID);
            H.setFieldValue(QStringLiteral("PriceID"), InBillPriceID);
            DataSet* prices = DM.PriceDataSet;
            // A document can be created before any lines were opened, and it is OpenLines that
            // loads the references, so the price list may still be closed here.
            if (!prices->isOpen()) prices->open();
            prices->locate(QStringLiteral("PriceID"), InBillPriceID);
            H.setFieldValue(QStringLiteral("WithinNDS"),
                            prices->isEmpty() ? 0 : prices->fieldByName(QStringLiteral("WithinNDS")).toInt());
        };
        return k;
    }();
    return kind;
}

TItemRestListForm::TItemRestListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TTradeDocListForm(ItemRestKind(), ItemRestDM, std::move(Manager), FreeOnRelease)
{
    // Called here and not in the base constructor, where a virtual call such as CreateDM would not
    // yet reach this class.
    Init();
}
