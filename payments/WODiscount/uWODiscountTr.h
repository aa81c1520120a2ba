#pragma once
// The plain-sale payment object of one shop sale: every line at its catalogue price, the
// receipt and the card terminal when the sale is paid, and the sale registered as paid.
#include "core/PaymentSDKUnit.h"
#include "payments/PMCheckPrinting.h"
#include "payments/WODiscount/WODiscountSettings.h"

#include <memory>
namespace WODiscount {

class TfrContainer;

class TPMTr : public ITrPayment {
public:
    explicit TPMTr(std::shared_ptr<TfrContainer> Instance);

    QWidget* GetFrame() override { return nullptr; }
    QString PaymentModeName() override;
    bool OrderEvent(quint8 Stage, quint8 Event, TTrOrderRec& Order) override;
    bool ConfirmChoisePM(TTrOrderRec&, bool) override { return true; }
    int PaymentModeID() override;
    bool Registration(int DocID, TTrOrderRec& Order) override;
    void SetInfoPanel(std::shared_ptr<ITrPMInfoPanel> Panel) override { m_panel = std::move(Panel); }
    bool PayKeyDown(int&, Qt::KeyboardModifiers) override { return true; }
    // The settings this sale is paid by.
    const TWODiscountSettings& Settings() const { return *m_inst; }

private:
    void price(TTrOrderRec& Sale);
    bool pay(TTrOrderRec& Sale);

    std::shared_ptr<TWODiscountSettings> m_inst;
    std::shared_ptr<ITrPMInfoPanel> m_panel;
    TShopLineAmounts m_amounts;
};

} // namespace WODiscount
