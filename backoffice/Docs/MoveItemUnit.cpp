/*
 * Describes stock transfers to the shared trade document classes, reads typed quantities and
 * builds the list form. The descriptor from MoveItemKind has no partner, price or tax; a header
 * instead names two storages, source and destination. The data module derives from TGoodsDocDM,
 * and the line select and columns come from the goods helpers rather than the bill ones.
 * TypedQuantity replaces the base class's reading of a quantity with a more lenient one that drops
 * the sign.
 */
#include "backoffice/Docs/MoveItemUnit.h"

#include "backoffice/LoadSysConstsUnit.h"
#include "core/ErrorUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"

#include <QDateTime>

using lovir::Currency;

// Starts null and is passed to the list form's constructor, as for the other kinds.
TTradeDocDM* MoveItemDM = nullptr;

const TTradeDocKind& MoveItemKind()
{
    // One shared descriptor, created when first asked for; callers keep references to it, so it
    // must not become a temporary.
    static const TTradeDocKind kind = [] {
        TTradeDocKind k;
        k.PluginGUID = QStringLiteral("{C527E739-8F8E-4B4D-8CA8-EC68CB226E01}");
        k.PluginName = QStringLiteral("MoveItem form plugin");
        k.PluginDescription = QStringLiteral("Модуль внутренних перемещений.");
        k.RefusalText = QStringLiteral("Накладные на перемещение товаров.");
        k.ListCaption = QStringLiteral("Внутренние перемещения");
        k.PrintTitle = QStringLiteral("Реестр внутренних перемещений товаров");
        k.EditCaptionSaved = QStringLiteral("Накладная на внутреннее перемещение (сохранено)");
        k.EditCaptionChanged = QStringLiteral("Накладная на внутреннее перемещение (изменено)");
        k.NumberLabel = QStringLiteral("Накладная  на внутреннее перемещение №");
        k.ListDescriptionNo = 14;
        k.EditDescriptionNo = 15;
        k.IniSection = QStringLiteral("MoveItem");
        k.LayoutFile = QStringLiteral("ini\\MoveItem.ini");
        k.PrintTemplate = QStringLiteral("ReportPatterns\\BackOffice\\MoveItem.fr3");
        k.PrintTitleName = QStringLiteral("Внутреннее перемещение");
        k.DocTypeID = 4;
        k.HeaderTable = QStringLiteral("trMoveItemH");
        k.LinesTable = QStringLiteral("trMoveItemD");
        k.HeaderKey = QStringLiteral("MoveItemHID");
        k.LinesKey = QStringLiteral("MoveItemDID");
        k.HeaderGenerator = QStringLiteral("trGenMoveItemHID");
        k.LinesGenerator = QStringLiteral("trGenMoveItemDID");
        k.HeaderInsertFields = {k.HeaderKey, "NDoc", "DateDoc", "SrcStorageID", "DstStorageID", "Rem"};
        // Insert and update write the same fields, so NDoc has to hold a value already when the
        // header is first posted.
        k.HeaderUpdateFields = k.HeaderInsertFields;
        k.LineFields = {k.LinesKey, k.HeaderKey, "ItemID", "Quantity", "ItemUnitID"};
        // Nothing is summed here, so no GROUP BY is needed and the HeaderGroupBy slot carries an
        // ORDER BY. The data module appends that slot after the select and, for a refresh, after
        // the WHERE, and the clause is valid in both places. The storages are inner joins, so a
        // transfer shows only if both exist; their firms may be absent.
        k.HeaderSelect = QStringLiteral(
            R"(SELECT h."MoveItemHID", h."NDoc", h."DateDoc", h."SrcStorageID", h."DstStorageID", h."Rem",
  ss."Name" AS "SrcStorageName", ss."FullName" AS "SrcStorageFullName", sf."FullName" AS "SrcFirmName",
  sf."LegalAddress" AS "SrcFirmLegalAddress", sf."Inn" AS "SrcFirmInn",
  ds."Name" AS "DstStorageName", ds."FullName" AS "DstStorageFullName", df."FullName" AS "DstFirmName",
  df."LegalAddress" AS "DstFirmLegalAddress", df."Inn" AS "DstFirmInn"
FROM "trMoveItemH" h
  JOIN "dcStorages" ss ON ss."StorageID" = h."SrcStorageID"
  JOIN "dcStorages" ds ON ds."StorageID" = h."DstStorageID"
  LEFT JOIN "dcFirms" sf ON sf."FirmID" = ss."FirmID"
  LEFT JOIN "dcFirms" df ON df."FirmID" = ds."FirmID")");
        // the list comes ordered by date before the operator sorts it
        k.HeaderGroupBy = QStringLiteral(R"(ORDER BY h."DateDoc")");
        k.LinesSelect = GoodsLinesSelect(k.LinesTable, k.HeaderKey, k.LinesKey);
        k.ListColumns = {{QStringLiteral("NDoc"), QStringLiteral("№"), 60},
                         {QStringLiteral("DateDoc"), QStringLiteral("Дата"), 130},
                         {QStringLiteral("SrcStorageName"), QStringLiteral("Исходное место хранения"), 180},
                         {QStringLiteral("DstStorageName"), QStringLiteral("Место хранения-получатель"), 180}};
        k.FilterColumns = 4;
        k.LineColumns = GoodsLineColumns();
        k.ValidatedFields = {"NDoc", "DateDoc", "SrcStorageID", "DstStorageID"};
        // no upper limit of its own: only what the column and the stock register hold
        k.SetTitleOnShow = false;
        k.OpenWhileShown = true;
        k.HasPartner = false;
        k.HasPrice = false;
        // The source storage takes the place of the single StorageID that the bill-like kinds
        // have.
        k.StorageField = QStringLiteral("SrcStorageID");
        k.DstStorageField = QStringLiteral("DstStorageID");
        k.GoodsFilter = QStringLiteral(R"(i."IsSet" = 0 AND i."IsService" = 0)");
        k.NewDocument = [](TTradeDocDM&, DataSet& H) {
            // The number is part of this kind's INSERT, so it gets its zero here and not through
            // NDocNullToZero.
            H.setFieldValue(QStringLiteral("NDoc"), 0);
            H.setFieldValue(QStringLiteral("DateDoc"), QDateTime::currentDateTime());
            H.setFieldValue(QStringLiteral("SrcStorageID"), DocStorageID);
            // Both sides start at the same constant storage; the operator picks the real ones in
            // the editor.
            H.setFieldValue(QStringLiteral("DstStorageID"), DocStorageID);
        };
        return k;
    }();
    return kind;
}

// Typed text wins over the cell's value, which is used only when the text is blank. For example
// "-3" gives 3, and 0 is accepted as it is.
Currency TMoveItemDM::TypedQuantity(const QString& Text, const QVariant& Value) const
{
    const QString t = Text.trimmed();
    bool ok = false;
    Currency v;
    try {
        if (!t.isEmpty()) v = Currency::fromString(t, &ok);
        else if (Value.isValid() && !Value.isNull()) v = CurrencyFromVariant(Value, &ok);
    } catch (const std::exception&) {
        ok = false;   // beyond what the column holds
    }
    // Also reached when the text is blank and the value is null: neither branch above ran, so ok
    // is still false.
    if (!ok) throw EAbort();
    return v < Currency() ? -v : v;
}

TMoveItemListForm::TMoveItemListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TTradeDocListForm(MoveItemKind(), MoveItemDM, std::move(Manager), FreeOnRelease)
{
    // Last step of construction, once this class's own CreateDM can be reached by virtual calls.
    Init();
}
