#pragma once
// The plain-sale payment object of one fuel order: fits the amounts, prints the receipts, runs
// the card terminal and the customer display at the moments the instance's processing
// scenario allows, and registers the paid order. It keeps a copy of the instance's settings.
#include "core/FuelPriceRule.h"
#include "core/PaymentSDKUnit.h"
#include "payments/FuelPayment.h"
#include "payments/WODiscount/WODiscountSettings.h"

#include <memory>
namespace WODiscount {

class TfrContainer;

// This object's own section of the bag.
inline const QString WODiscountSectionGUID = QStringLiteral("{EE0F28F6-CB9E-4748-9652-90B8D1C047AE}");

// The fiscal registrar of the instance is ready, or none is set and none is demanded.
bool RegistrarReady(const QString& InstID);

// The plain sale's price rule: the full-check form keeps an amount within one volume step; a
// non-cash order is charged the litres' price (in the full-check form only when it ended short).
FuelPayment::TPriceTerms PriceTerms(bool Cash, bool FullCheck, bool Whole);

class TPM : public IPayment, public FuelPayment::TStoredSteps, public IFuelPriceRule {
public:
    explicit TPM(std::shared_ptr<TfrContainer> Instance);

    QWidget* GetFrame() override { return nullptr; }
    QString PaymentModeName() override;
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order) override;
    bool ConfirmChoisePM(TOrderRec& Order, bool HasFrame) override;
    int PaymentModeID() override;
    bool Registration(TOrderRec& Order) override;
    void SetInfoPanel(std::shared_ptr<IPMInfoPanel> Panel) override { m_panel = std::move(Panel); }
    bool IsCash() override;
    bool PayKeyDown(int&, Qt::KeyboardModifiers) override { return true; }
    TOrderRec Priced(const TOrderRec& Ordered, const TOrderRec& Poured) const override;
    Currency ChangeStored(const TOrderRec& Poured, Currency Given) override;
    // The settings this order is served by.
    const TWODiscountSettings& Settings() const { return *m_inst; }

private:
    FuelPayment::TDeviceSteps& StoredSteps() override { return m_dev; }
    bool StoredFullReturn() override;
    void StoredFailed(const QString& Call) override;
    quint8 scenario(bool Before) const;
    bool inSet(int Step, bool Before) const;
    Currency round(const TOrderRec& O, Currency X) const;
    Currency calc(const TOrderRec& O, Currency Amount) const;
    void fitAmount(TOrderRec& O);
    bool limitsOk(const TOrderRec& O);
    void amountFromVolume(TOrderRec& O);
    bool registrarReady();
    bool terminalBefore(TOrderRec& O);
    void terminalAfter(TOrderRec& O, bool FullDelivery);
    void receiptsAfter(TOrderRec& O, bool FullDelivery);
    bool check(const TOrderRec& O, bool IsReturn, bool FullCheck);
    void pawnCheck(const TOrderRec& O);
    bool composeOrder(TOrderRec& O);
    bool prepareRegistration(TOrderRec& O);
    void restoreStored(const TOrderRec& O);
    quint8 changeWindow(const TOrderRec& O) const;
    void warn(const QString& Text);

    std::shared_ptr<TWODiscountSettings> m_inst;
    std::shared_ptr<IPMInfoPanel> m_panel;
    // The terminal and the receipt before delivery: what was charged and printed, and their undo.
    FuelPayment::TDeviceSteps m_dev;
    TOrderRec m_confirmed;
    bool m_composedSet = false;
    bool m_hasTerminal = false;
    bool m_converted = false;
    quint8 m_savedType = otFullTank;
    quint8 m_typeAtConfirm = otByVolume;
    bool m_typeAtConfirmSet = false;
    bool m_registrationPrepared = false;
    // a stored order's, as the kind recorded them when it composed it (restoreStored)
    FuelPayment::TConfirmed m_stored;
};

} // namespace WODiscount
