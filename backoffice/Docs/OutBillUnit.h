#pragma once
// Outgoing bills: goods leaving a storage to a buyer (or coming back with the return flag);
// the incoming bill's family with its own tables, constants and texts.
#include "backoffice/Docs/TradeDocDM.h"
#include "backoffice/Docs/TradeDocEditFrm.h"
#include "backoffice/Docs/TradeDocListFrm.h"

const TTradeDocKind& OutBillKind();

class TOutBillEditForm : public TTradeDocEditForm {
    Q_OBJECT
public:
    using TTradeDocEditForm::TTradeDocEditForm;
};

class TOutBillDM : public TTradeDocDM {
    Q_OBJECT
public:
    explicit TOutBillDM(::Database* Db = nullptr) : TTradeDocDM(OutBillKind(), Db) {}

protected:
    TTradeDocEditForm* CreateEditor() override;
};

class TOutBillListForm : public TTradeDocListForm {
    Q_OBJECT
public:
    TOutBillListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);

protected:
    TTradeDocDM* CreateDM() override { return new TOutBillDM(); }
};

extern TTradeDocDM* OutBillDM;
TOutBillEditForm* OutBillEditForm();
