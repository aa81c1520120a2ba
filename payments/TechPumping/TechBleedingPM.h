#pragma once
// The technical pumping payment object of one fuel order: no frame, no receipt, no money.
// It prices the order for the screen, lets the dispenser register it (at zero when the
// instance says so) and records the fuel returned into its tank.
#include "core/FuelPriceRule.h"
#include "core/PaymentSDKUnit.h"
#include "core/StoredOrderPayment.h"
#include "payments/FuelPayment.h"

#include <memory>

namespace TechPumping {

// Volume x price to the kopeck, halves away from zero, from the exact product (no rounding
// to four decimals on the way).
Currency TechAmount(Currency Volume, Currency Price);

// Technical pumping's price rule: the poured litres' amount stands, or nothing at all when the
// instance registers no money.
FuelPayment::TPriceTerms PriceTerms(bool ZeroAmount);

class TTBPM : public IPayment, public IStoredOrderPayment, public IFuelPriceRule {
public:
    explicit TTBPM(std::shared_ptr<IPaymentMode> Instance);

    QWidget* GetFrame() override { return nullptr; }
    QString PaymentModeName() override;
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order) override;
    bool ConfirmChoisePM(TOrderRec& Order, bool HasFrame) override;
    int PaymentModeID() override;
    bool Registration(TOrderRec& Order) override;
    void SetInfoPanel(std::shared_ptr<IPMInfoPanel> Panel) override { m_panel = std::move(Panel); }
    bool IsCash() override { return true; }
    bool PayKeyDown(int&, Qt::KeyboardModifiers) override { return true; }
    // Nothing was printed or taken for the order: nothing to give back or release.
    bool ReturnsWhole(const TOrderRec&, const TOrderRec&) override { return false; }
    bool ReturnToTape(const TOrderRec&, const TOrderRec&, Currency) override { return true; }
    bool SellToTape(const TOrderRec&, const TOrderRec&) override { return true; }
    bool ReturnToCard(const TOrderRec&, Currency) override { return true; }
    bool DropStored(const TOrderRec&) override { return true; }
    bool DebitToCard(const TOrderRec&, Currency) override { return false; }
    void BookedStored(const TOrderRec&, TOrderRec&) override {}
    TOrderRec Priced(const TOrderRec& Ordered, const TOrderRec& Poured) const override;

private:
    // Registered at no money (the kind's setting).
    bool zeroAmount() const;
    std::shared_ptr<IPaymentMode> m_inst;
    std::shared_ptr<IPMInfoPanel> m_panel;
};

} // namespace TechPumping
