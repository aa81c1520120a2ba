#pragma once
// Goods receipt and write-off acts: one storage, goods with quantities and units.
#include "backoffice/Docs/GoodsDocUnit.h"
#include "backoffice/Docs/TradeDocEditFrm.h"
#include "backoffice/Docs/TradeDocListFrm.h"

const TTradeDocKind& InActKind();
const TTradeDocKind& OutActKind();

// The acts' quantity: a number from 0 up to 30000000.
class TActDM : public TGoodsDocDM {
    Q_OBJECT
public:
    using TGoodsDocDM::TGoodsDocDM;

protected:
    lovir::Currency TypedQuantity(const QString& Text, const QVariant& Value) const override;
};

class TInActEditForm : public TTradeDocEditForm {
    Q_OBJECT
public:
    using TTradeDocEditForm::TTradeDocEditForm;
};
class TOutActEditForm : public TTradeDocEditForm {
    Q_OBJECT
public:
    using TTradeDocEditForm::TTradeDocEditForm;
};

class TInActDM : public TActDM {
    Q_OBJECT
public:
    explicit TInActDM(::Database* Db = nullptr) : TActDM(InActKind(), Db) {}

protected:
    TTradeDocEditForm* CreateEditor() override { return new TInActEditForm(this); }
};
class TOutActDM : public TActDM {
    Q_OBJECT
public:
    explicit TOutActDM(::Database* Db = nullptr) : TActDM(OutActKind(), Db) {}

protected:
    TTradeDocEditForm* CreateEditor() override { return new TOutActEditForm(this); }
};

// The receipt act's list has a filter row in its first three column titles; it keeps their
// texts in its layout file ("<P>.GridFilter0".."2" of section "List") and applies them again
// when it opens.
class TInActListForm : public TTradeDocListForm {
    Q_OBJECT
public:
    TInActListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TInActListForm() override;

protected:
    TTradeDocDM* CreateDM() override { return new TInActDM(); }

private:
    void SaveFilter();
    void LoadFilter();
};

class TOutActListForm : public TTradeDocListForm {
    Q_OBJECT
public:
    TOutActListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);

protected:
    TTradeDocDM* CreateDM() override { return new TOutActDM(); }
};

extern TTradeDocDM* InActDM;
extern TTradeDocDM* OutActDM;
