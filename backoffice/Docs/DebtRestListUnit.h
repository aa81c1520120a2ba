#pragma once
// Opening settlement balances: partner by partner, what the station owed and was owed when
// accounting began. No goods, no storage, no document constants.
#include "backoffice/Docs/TradeDocDM.h"
#include "backoffice/Docs/TradeDocEditFrm.h"
#include "backoffice/Docs/TradeDocListFrm.h"

struct LookupList;

const TTradeDocKind& DebtRestKind();

class TDebtRestDM : public TTradeDocDM {
    Q_OBJECT
public:
    explicit TDebtRestDM(::Database* Db = nullptr);

    // The one update handler of the three columns, by field: "PartnerID" takes the chosen
    // partner, "IsCredit" 0 "Наш долг" or 1 "Нам должны", "Amount" a number of 0 or more.
    void UpdateData(const QString& Field, const QString& Text, const QVariant& Value, bool& Handled);
    void AmountUpdateData(const QString& Text, const QVariant& Value, bool& Handled) override;
    // The editor has no goods reader.
    void GoodsCode(const QString&) override {}

    static const QStringList& DirectionTexts();

protected:
    TTradeDocEditForm* CreateEditor() override;
};

class TDebtRestEditForm : public TTradeDocEditForm {
    Q_OBJECT
public:
    explicit TDebtRestEditForm(TDebtRestDM* DM, QWidget* Parent = nullptr);
    // Reads the partner names the grid shows again (the list is read afresh for each document).
    void LoadPartners();

protected:
    void showEvent(QShowEvent* e) override;

private:
    TDebtRestDM* FDebtDM;
    std::shared_ptr<LookupList> FPartners;
};

class TDebtRestListForm : public TTradeDocListForm {
    Q_OBJECT
public:
    TDebtRestListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);

protected:
    TTradeDocDM* CreateDM() override { return new TDebtRestDM(); }
};

extern TTradeDocDM* DebtRestDM;
