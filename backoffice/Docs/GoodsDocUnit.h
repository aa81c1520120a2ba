#pragma once
// What the goods-only kinds share (stock transfers, receipt and write-off acts): lines of goods,
// quantity and unit, no prices or taxes; every accepted cell is written into the line and posted
// at once, and the goods reader adds an item or one more of it.
#include "backoffice/Docs/TradeDocDM.h"

// The select of a goods-only kind's lines with the names the grid and the print show.
QString GoodsLinesSelect(const QString& Table, const QString& HeaderKey, const QString& LinesKey);
QVector<TTradeDocColumn> GoodsLineColumns();

class TGoodsDocDM : public TTradeDocDM {
    Q_OBJECT
public:
    using TTradeDocDM::TTradeDocDM;

    void ItemUpdate(const QString& Text, const QVariant& Value, bool& Handled) override;
    void QuantityUpdateData(const QString& Text, const QVariant& Value, bool& Handled) override;
    void UnitUpdateData(const QString& Text, const QVariant& Value, bool& Handled) override;
    void GoodsCode(const QString& Code) override;

protected:
    // The typed quantity as the kind takes it; throws EAbort when refused.
    virtual lovir::Currency TypedQuantity(const QString& Text, const QVariant& Value) const = 0;
    // Posts the line and flags the document as changed.
    void PostLine();
    // Refuses (EAbort) a quantity whose stock movement in base units would not fit the register.
    void CheckBaseQuantity(lovir::Currency Quantity, int ItemUnitID) const;
};
