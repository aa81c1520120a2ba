/*
 * Turns the common bill descriptor into the outgoing bill and gives access to its editor and list.
 * BillKind supplies tables, keys and columns from the name "OutBill"; the code here then adds
 * texts and switches and replaces some of the settings.
 */
#include "backoffice/Docs/OutBillUnit.h"

#include "backoffice/Docs/InBillUnit.h"
#include "backoffice/LoadSysConstsUnit.h"

TTradeDocDM* OutBillDM = nullptr;

const TTradeDocKind& OutBillKind()
{
    static const TTradeDocKind kind = [] {
        // Must come first: the assignments below overwrite its result, and HeaderUpdateFields
        // needs the HeaderKey it has filled in.
        TTradeDocKind k = BillKind(QStringLiteral("OutBill"), 2, OutBillPartnerID, OutBillPriceID);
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
        k.PrintTitleName = QStringLiteral("Расходная накладная");
        k.HeaderUpdateFields = {k.HeaderKey, "IsReturn", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "Rem", "WithinNDS"};
        k.EmptyNumberRefused = true;
        k.SetTitleOnShow = false;
        k.OpenWhileShown = true;
        return k;
    }();
    return kind;
}

TTradeDocEditForm* TOutBillDM::CreateEditor() { return new TOutBillEditForm(this); }

TOutBillEditForm* OutBillEditForm()
{
    // HasEditor is asked first because Editor() would create a form as a side effect. The cast
    // holds because TOutBillDM::CreateEditor makes this very type.
    return OutBillDM && OutBillDM->HasEditor() ? static_cast<TOutBillEditForm*>(OutBillDM->Editor()) : nullptr;
}

TOutBillListForm::TOutBillListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TTradeDocListForm(OutBillKind(), OutBillDM, std::move(Manager), FreeOnRelease)
{
    Init();
}
