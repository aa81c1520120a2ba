/*
 * Describes the goods receipt act and the goods write-off act as two data records from which the
 * shared trade-document classes work. ActKind fills in what both have in common, deriving table,
 * key, generator and file names from one word, and InActKind and OutActKind add their own texts,
 * type numbers and layout rules. The list forms hand their kind to the base class together with
 * the act's global data module. The receipt list also restores its column filters when it is
 * constructed and saves them when it is destroyed.
 */
#include "backoffice/Docs/ActUnits.h"

#include "backoffice/LoadSysConstsUnit.h"
#include "core/ErrorUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Paths.h"
#include "platform/ui/DbGrid.h"

#include <QDateTime>

using lovir::Currency;

TTradeDocDM* InActDM = nullptr;
TTradeDocDM* OutActDM = nullptr;

namespace {

// What the two acts share; X is "InAct" or "OutAct".
TTradeDocKind ActKind(const QString& X, int DocTypeID)
{
    // One word names everything: "InAct" gives the table trInActH with key InActHID and generator
    // trGenInActHID, and the lines trInActD with key InActDID. Changing a pattern here changes the
    // name for both acts, so the database must match it.
    TTradeDocKind k;
    k.IniSection = X;
    k.PluginVersion = QStringLiteral("1.0");
    k.PluginFileName.clear();
    k.LayoutFile = QStringLiteral("ini\\%1.ini").arg(X);
    k.PrintTemplate = QStringLiteral("ReportPatterns\\BackOffice\\%1.fr3").arg(X);
    k.DocTypeID = DocTypeID;
    k.HeaderTable = QStringLiteral("tr%1H").arg(X);
    k.LinesTable = QStringLiteral("tr%1D").arg(X);
    k.HeaderKey = QStringLiteral("%1HID").arg(X);
    k.LinesKey = QStringLiteral("%1DID").arg(X);
    k.HeaderGenerator = QStringLiteral("trGen%1HID").arg(X);
    k.LinesGenerator = QStringLiteral("trGen%1DID").arg(X);
    // A new header row is inserted with its key, date and storage only; NDoc and Rem reach the
    // table through the update list.
    k.HeaderInsertFields = {k.HeaderKey, "DateDoc", "StorageID"};
    k.HeaderUpdateFields = {k.HeaderKey, "NDoc", "DateDoc", "StorageID", "Rem"};
    k.LineFields = {k.LinesKey, k.HeaderKey, "ItemID", "Quantity", "ItemUnitID"};
    // %1 is the header table and %2 its key. The inner join leaves out an act whose storage row is
    // missing, while an act whose storage has no firm stays, with null firm fields.
    k.HeaderSelect = QStringLiteral(
        R"(SELECT h."%2", h."NDoc", h."DateDoc", h."StorageID", h."Rem", s."Name" AS "STFilterStorageName",
  s."Name" AS "StorageName", s."FullName" AS "StorageFullName", f."FullName" AS "FirmName",
  f."LegalAddress" AS "FirmLegalAddress", f."Inn" AS "FirmInn"
FROM "dcStorages" s
  JOIN "%1" h ON h."StorageID" = s."StorageID"
  LEFT JOIN "dcFirms" f ON f."FirmID" = s."FirmID")").arg(k.HeaderTable, k.HeaderKey);
    // The key comes last so that acts with the same date and number still have a fixed order.
    k.HeaderGroupBy = QStringLiteral(R"(ORDER BY h."DateDoc", h."NDoc", h."%1")").arg(k.HeaderKey);
    k.LinesSelect = GoodsLinesSelect(k.LinesTable, k.HeaderKey, k.LinesKey);
    k.ListColumns = {{QStringLiteral("NDoc"), QStringLiteral("№"), 60},
                     {QStringLiteral("DateDoc"), QStringLiteral("Дата"), 130},
                     {QStringLiteral("StorageName"), QStringLiteral("Место хранения"), 180}};
    k.LineColumns = GoodsLineColumns();
    k.ValidatedFields = {"NDoc", "DateDoc", "StorageID"};
    k.LinesFooter = false;
    k.QuantityFields = {"Quantity"};
    k.SetTitleOnShow = false;
    k.HasPartner = false;
    k.HasPrice = false;
    // DocStorageID is read each time this runs, so a changed constant reaches the next new act
    // although the kind itself is built once.
    k.NewDocument = [](TTradeDocDM&, DataSet& H) {
        H.setFieldValue(QStringLiteral("DateDoc"), QDateTime::currentDateTime());
        H.setFieldValue(QStringLiteral("StorageID"), DocStorageID);
    };
    return k;
}

} // namespace

const TTradeDocKind& InActKind()
{
    // The lambda runs on the first call only; later calls return the same object, so the reference
    // stays valid while the program runs.
    static const TTradeDocKind kind = [] {
        TTradeDocKind k = ActKind(QStringLiteral("InAct"), 14);
        k.PluginGUID = QStringLiteral("{C51993D1-E348-4C93-9C4E-EBCC5D9AAB5A}");
        k.PluginName = QStringLiteral("InAct form plugin");
        k.PluginDescription = QStringLiteral("Модуль акта оприходования ТМЦ.");
        k.RefusalText = QStringLiteral("Акты оприходования товаров.");
        k.ListCaption = QStringLiteral("Акты оприходования товаров");
        k.PrintTitle = QStringLiteral("Реестр актов оприходования ТМЦ");
        k.EditCaptionSaved = QStringLiteral("Акт оприходования товаров (сохранено)");
        k.EditCaptionChanged = QStringLiteral("Акт оприходования товаров (изменено)");
        k.NumberLabel = QStringLiteral("Акт оприходования товаров №");
        k.PrintTitleName = QStringLiteral("Акт оприходования ТМЦ");
        k.ListDescriptionNo = 10;
        k.EditDescriptionNo = 11;
        k.NDocNullToZero = true;
        // Also the loop bound of SaveFilter and LoadFilter: 3 covers columns 0 to 2 (NDoc,
        // DateDoc, StorageName), which is the whole of ListColumns.
        k.FilterColumns = 3;
        return k;
    }();
    return kind;
}

const TTradeDocKind& OutActKind()
{
    static const TTradeDocKind kind = [] {
        TTradeDocKind k = ActKind(QStringLiteral("OutAct"), 15);
        k.PluginGUID = QStringLiteral("{4BA8CEBB-08A0-4905-BFA1-43FF53A6BB80}");
        k.PluginName = QStringLiteral("OutAct form plugin");
        k.PluginDescription = QStringLiteral("Модуль акта списания ТМЦ.");
        k.RefusalText = QStringLiteral("Акты списания товаров.");
        k.ListCaption = QStringLiteral("Акты списания товаров ");
        k.PrintTitle = QStringLiteral("Реестр актов списания ТМЦ");
        k.EditCaptionSaved = QStringLiteral("Акт списания товаров (сохранено)");
        k.EditCaptionChanged = QStringLiteral("Акт списания товаров (изменено)");
        k.NumberLabel = QStringLiteral("Акт списания товаров №");
        k.PrintTitleName = QStringLiteral("Акт списания ТМЦ");
        k.ListDescriptionNo = 12;
        k.EditDescriptionNo = 13;
        // neither window keeps its layout; the list opens centred and reads its rows when shown
        k.LayoutFile.clear();
        k.OpenWhileShown = true;
        return k;
    }();
    return kind;
}

Currency TActDM::TypedQuantity(const QString& Text, const QVariant& Value) const
{
    return TradeDocNumber(QStringLiteral("Кол-во"), Text, Value, MaxQuantityOrPrice());
}

// ---- the receipt act's list filter ----

TInActListForm::TInActListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TTradeDocListForm(InActKind(), InActDM, std::move(Manager), FreeOnRelease)
{
    // Called from this body because virtual calls made during the base constructor would not yet
    // reach this class's CreateDM.
    Init();
    try {
        LoadFilter();
    } catch (...) {
        // Filters that cannot be read are reported, and the form is still constructed.
        ShowError(ErrorMsg("TInActListForm.FormCreate", "7D0C2B01"));
    }
}

TInActListForm::~TInActListForm()
{
    // The grid belongs to the base part, which is still alive in this body. An exception leaving a
    // destructor would end the program, so a failed save is only reported.
    try {
        SaveFilter();
    } catch (...) {
        ShowError(ErrorMsg("TInActListForm.FormDestroy", "7D0C2B02"));
    }
}

void TInActListForm::SaveFilter()
{
    // Empty texts are written as well, so clearing a filter replaces the text saved earlier. The
    // section and key names must stay equal to those in LoadFilter.
    lovir::IniFile ini(InActKind().LayoutFile);
    for (int c = 0; c < InActKind().FilterColumns; ++c)
        ini.writeString(QStringLiteral("List"), QStringLiteral("<P>.GridFilter%1").arg(c), ListGrid()->filterText(c));
}

void TInActListForm::LoadFilter()
{
    // A key that is not in the file reads as an empty string, which leaves that column without a
    // filter.
    const lovir::IniFile ini(InActKind().LayoutFile);
    for (int c = 0; c < InActKind().FilterColumns; ++c)
        ListGrid()->setFilterText(c, ini.readString(QStringLiteral("List"), QStringLiteral("<P>.GridFilter%1").arg(c), QString()));
}

TOutActListForm::TOutActListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TTradeDocListForm(OutActKind(), OutActDM, std::move(Manager), FreeOnRelease)
{
    Init();
}
