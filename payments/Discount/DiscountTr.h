#pragma once
// The shop payment object of both discount kinds: a per-cent discount of the whole sale from
// the instance's money thresholds, always taken to the price and always counted from the
// catalogue prices; the receipt and the card terminal when the sale is paid.
#include "core/PaymentSDKUnit.h"
#include "payments/WODiscount/WODiscountSettings.h"

#include <memory>

namespace Discount {

class TfrDiscContainer;

class TPMTr : public ITrPayment {
public:
    explicit TPMTr(std::shared_ptr<TfrDiscContainer> Owner);

    QWidget* GetFrame() override { return nullptr; }
    QString PaymentModeName() override;
    bool OrderEvent(quint8 Stage, quint8 Event, TTrOrderRec& Order) override;
    bool ConfirmChoisePM(TTrOrderRec&, bool) override { return true; }
    int PaymentModeID() override;
    bool Registration(int DocID, TTrOrderRec& Order) override;
    void SetInfoPanel(std::shared_ptr<ITrPMInfoPanel> Panel) override { m_panel = std::move(Panel); }
    bool PayKeyDown(int&, Qt::KeyboardModifiers) override { return true; }

    void ExtractActualDisc(const TTrOrderRec& Sale, Currency& Disc, Currency& Threshold);
    quint8 DefineDiscount(const TTrOrderRec& Sale);
    void ApllyDiscount(quint8 Value, const TTrOrderRec& Src, TTrOrderRec& Dest);
    Currency Disc() const { return m_disc; }
    const WODiscount::TWODiscountSettings& Settings() const { return *m_owner; }

private:
    // The sale at its catalogue prices: what the thresholds are compared with.
    static Currency CatalogAmount(const TTrOrderRec& Sale);
    void discount(TTrOrderRec& Sale);
    bool pay(TTrOrderRec& Sale);

    std::shared_ptr<WODiscount::TWODiscountSettings> m_owner;
    std::shared_ptr<ITrPMInfoPanel> m_panel;
    quint8 m_defineResult = 0;
    Currency m_disc;
};

} // namespace Discount
