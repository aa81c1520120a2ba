#pragma once
// Stock transfers between two storages of the station: goods, quantities and units only.
#include "backoffice/Docs/GoodsDocUnit.h"
#include "backoffice/Docs/TradeDocEditFrm.h"
#include "backoffice/Docs/TradeDocListFrm.h"

const TTradeDocKind& MoveItemKind();

class TMoveItemEditForm : public TTradeDocEditForm {
    Q_OBJECT
public:
    using TTradeDocEditForm::TTradeDocEditForm;
};

class TMoveItemDM : public TGoodsDocDM {
    Q_OBJECT
public:
    explicit TMoveItemDM(::Database* Db = nullptr) : TGoodsDocDM(MoveItemKind(), Db) {}

protected:
    TTradeDocEditForm* CreateEditor() override { return new TMoveItemEditForm(this); }
    // Any number, its sign dropped; a number the column cannot hold is refused.
    lovir::Currency TypedQuantity(const QString& Text, const QVariant& Value) const override;
};

class TMoveItemListForm : public TTradeDocListForm {
    Q_OBJECT
public:
    TMoveItemListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);

protected:
    TTradeDocDM* CreateDM() override { return new TMoveItemDM(); }
};

extern TTradeDocDM* MoveItemDM;
