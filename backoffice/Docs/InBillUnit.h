#pragma once
// Incoming bills: the family's descriptor and the kind's list, data module and editor.
#include "backoffice/Docs/TradeDocDM.h"
#include "backoffice/Docs/TradeDocEditFrm.h"
#include "backoffice/Docs/TradeDocListFrm.h"

const TTradeDocKind& InBillKind();

class TInBillEditForm : public TTradeDocEditForm {
    Q_OBJECT
public:
    using TTradeDocEditForm::TTradeDocEditForm;
};

class TInBillDM : public TTradeDocDM {
    Q_OBJECT
public:
    explicit TInBillDM(::Database* Db = nullptr) : TTradeDocDM(InBillKind(), Db) {}

protected:
    TTradeDocEditForm* CreateEditor() override;
};

class TInBillListForm : public TTradeDocListForm {
    Q_OBJECT
public:
    TInBillListForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);

protected:
    TTradeDocDM* CreateDM() override { return new TInBillDM(); }
};

// The kind's data module while a list of it is open.
extern TTradeDocDM* InBillDM;
// Its editor, once the data module made one.
TInBillEditForm* InBillEditForm();

// The two bill kinds share one list of header columns and one of line columns.
QVector<TTradeDocColumn> BillListColumns();
QVector<TTradeDocColumn> BillLineColumns();
QString BillLinesSelect(const QString& Table, const QString& HeaderKey, const QString& LinesKey);
QString BillHeaderSelect(const QString& Table, const QString& Lines, const QString& Key);
QString BillHeaderGroupBy();
// A bill kind's tables, keys, fields, columns and new-bill defaults, all named after Name
// ("InBill": "trInBillH", "InBillHID", ...); the kind adds its texts and rules.
TTradeDocKind BillKind(const QString& Name, int DocTypeID, const qint32& PartnerID, const qint32& PriceID);
