#pragma once
// Opening stock balances: the goods at a storage when accounting began, priced like an incoming
// bill, with the partner of a document constant that is never shown.
#include "backoffice/Docs/TradeDocDM.h"
#include "backoffice/Docs/TradeDocEditFrm.h"
#include "backoffice/Docs/TradeDocListFrm.h"

const TTradeDocKind& ItemRestKind();

class TItemRestEditForm : public TTradeDocEditForm {
    Q_OBJECT
public:
    using TTradeDocEditForm::TTradeDocEditForm;
};

class TItemRestDM : public TTradeDocDM {
    Q_OBJECT
public:
    explicit TItemRestDM(::Database* Db = nullptr) : TTradeDocDM(ItemRestKind(), Db) {}

protected:
    TTradeDocEditForm* CreateEditor() override { return new TItemRestEditForm(this); }
};

class TItemRestListForm : public TTradeDocListForm {
    Q_OBJECT
public:
    TItemRestListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);

protected:
    TTradeDocDM* CreateDM() override { return new TItemRestDM(); }
};

extern TTradeDocDM* ItemRestDM;
