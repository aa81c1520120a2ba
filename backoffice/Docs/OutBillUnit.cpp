#include "backoffice/Docs/OutBillUnit.h"

#include "backoffice/Docs/InBillUnit.h"
#include "backoffice/LoadSysConstsUnit.h"
#include "platform/db/DataSet.h"

#include <QDateTime>

TTradeDocDM* OutBillDM = nullptr;

const TTradeDocKind& OutBillKind()
{
    static const TTradeDocKind kind = [] {
        TTradeDocKind k;
        k.PluginGUID = QStringLiteral("{7EAD13B5-B360-4BE2-98BC-2C74B52B5F02}");
        k.PluginName = QStringLiteral("OutBill form plugin");
        k.PluginDescription = QStringLiteral("Модуль расходных накладных.");
        k.RefusalText = QStringLiteral("Расходные накладные.");
        k.ListCaption = QStringLiteral("Расходные накладные");
        k.PrintTitle = QStringLiteral("Реестр расходных накладных");
        k.EditCaptionSaved = QStringLiteral("Расходная накладная (сохранено)");
        k.EditCaptionChanged = QStringLiteral("Расходная накладная (изменено)");
        k.NumberLabel = QStringLiteral("Расходная накладная №");
        k.ReturnItems = {QStringLiteral("продажа"), QStringLiteral("возврат")};
        k.ListDescriptionNo = 12;
        k.EditDescriptionNo = 13;
        k.IniSection = QStringLiteral("OutBill");
        // from the program folder like every other kind, never from the current directory
        k.LayoutFile = QStringLiteral("ini\\OutBill.ini");
        k.PrintTemplate = QStringLiteral("ReportPatterns\\BackOffice\\OutBill.fr3");
        k.PrintTitleName = QStringLiteral("Расходная накладная");
        k.DocTypeID = 2;
        k.HeaderTable = QStringLiteral("trOutBillH");
        k.LinesTable = QStringLiteral("trOutBillD");
        k.HeaderKey = QStringLiteral("OutBillHID");
        k.LinesKey = QStringLiteral("OutBillDID");
        k.HeaderGenerator = QStringLiteral("trGenOutBillHID");
        k.LinesGenerator = QStringLiteral("trGenOutBillDID");
        k.HeaderInsertFields = {k.HeaderKey, "DateDoc", "PriceID", "PartnerID", "StorageID", "WithinNDS"};
        k.HeaderUpdateFields = {k.HeaderKey, "IsReturn", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "Rem", "WithinNDS"};
        k.LineFields = {k.LinesKey, k.HeaderKey, "ItemID", "Quantity", "ItemUnitID", "Price", "Amount",
                        "NdsID", "NdsAmount", "NpID", "NpAmount", "Total"};
        k.HeaderSelect = BillHeaderSelect(k.HeaderTable, k.LinesTable, k.HeaderKey);
        k.HeaderGroupBy = BillHeaderGroupBy();
        k.LinesSelect = BillLinesSelect(k.LinesTable, k.HeaderKey, k.LinesKey);
        k.ListColumns = BillListColumns();
        k.FilterColumns = 5;
        k.LineColumns = BillLineColumns();
        k.ValidatedFields = {"IsReturn", "NDoc", "PriceID", "PartnerID", "StorageID", "DateDoc"};
        k.MoneyFields = {"Price", "Amount", "NdsAmount", "NpAmount", "Total"};
        k.QuantityFields = {"Quantity"};
        k.EmptyNumberRefused = true;
        k.SetTitleOnShow = false;
        k.OpenWhileShown = true;
        k.NewDocument = [](TTradeDocDM& DM, DataSet& H) {
            H.setFieldValue(QStringLiteral("DateDoc"), QDateTime::currentDateTime());
            H.setFieldValue(QStringLiteral("StorageID"), DocStorageID);
            H.setFieldValue(QStringLiteral("PartnerID"), OutBillPartnerID);
            H.setFieldValue(QStringLiteral("PriceID"), OutBillPriceID);
            H.setFieldValue(QStringLiteral("IsReturn"), 0);
            DataSet* prices = DM.PriceDataSet;
            if (!prices->isOpen()) prices->open();
            prices->locate(QStringLiteral("PriceID"), OutBillPriceID);
            H.setFieldValue(QStringLiteral("WithinNDS"),
                            prices->isEmpty() ? 0 : prices->fieldByName(QStringLiteral("WithinNDS")).toInt());
        };
        return k;
    }();
    return kind;
}

TTradeDocEditForm* TOutBillDM::CreateEditor() { return new TOutBillEditForm(this); }

TOutBillEditForm* OutBillEditForm()
{
    return OutBillDM && OutBillDM->HasEditor() ? static_cast<TOutBillEditForm*>(OutBillDM->Editor()) : nullptr;
}

TOutBillListForm::TOutBillListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TTradeDocListForm(OutBillKind(), OutBillDM, std::move(Manager), FreeOnRelease)
{
    Init();
}
