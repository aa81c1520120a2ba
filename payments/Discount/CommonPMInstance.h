#pragma once
// The fuel payment object of both discount kinds: finds the discount of the order in the
// instance's table, lowers the price or gives more fuel for the money, prints the receipts and
// runs the card terminal at the moments the processing scenario allows, prices a short delivery
// with the discount of the litres poured (its price rule) and registers the paid order.
#include "core/FuelPriceRule.h"
#include "core/PaymentSDKUnit.h"
#include "payments/FuelPayment.h"
#include "payments/WODiscount/WODiscountSettings.h"

#include <memory>

namespace Discount {

class TfrDiscContainer;

// One row of a discount table: threshold = value.
struct TDiscountRow {
    Currency Threshold;
    Currency Value;
};
// The table's lines; either side that is no number counts as 0, so does a line without "=".
// Blank lines are not rows.
QVector<TDiscountRow> ParseDiscountTable(const QString& Text);

// The row with the greatest threshold not above Base (the later of equal ones): Disc, its
// Threshold and its 1-based Row; all 0 when none applies.
void FindDiscount(const QVector<TDiscountRow>& Rows, Currency Base, Currency& Disc, Currency& Threshold, int& Row);

// The discount kinds' price rule: the full-check form keeps an amount within one volume step; a
// non-cash order is charged the litres' price (in the full-check form only an order by volume).
FuelPayment::TPriceTerms PriceTerms(bool Cash, bool FullCheck, quint8 OrderType);

class TCommonPMInstance : public IPayment,
                          public FuelPayment::TStoredSteps,
                          public IFuelPriceRule,
                          public IPaymentParams,
                          public IPaymentHooks,
                          public std::enable_shared_from_this<TCommonPMInstance> {
public:
    explicit TCommonPMInstance(std::shared_ptr<TfrDiscContainer> Owner);
    // The settings this order is served by: the instance's, copied when the object was made.
    const WODiscount::TWODiscountSettings& Settings() const { return *m_owner; }

    // IPayment
    QWidget* GetFrame() override { return nullptr; }
    QString PaymentModeName() override;
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order) override;
    bool ConfirmChoisePM(TOrderRec& Order, bool HasFrame) override;
    int PaymentModeID() override;
    bool Registration(TOrderRec& Order) override;
    void SetInfoPanel(std::shared_ptr<IPMInfoPanel> Panel) override { m_panel = std::move(Panel); }
    bool IsCash() override;
    bool PayKeyDown(int&, Qt::KeyboardModifiers) override { return true; }
    // IFuelPriceRule
    TOrderRec Priced(const TOrderRec& Ordered, const TOrderRec& Poured) const override;
    // IStoredOrderPayment: a delivery cut short has its discount found anew from the order as
    // composed, as when it ends live.
    TOrderRec PricedStored(const TOrderRec& Composed, const TOrderRec& Poured) const override;
    Currency ChangeStored(const TOrderRec& Poured, Currency Given) override;

    // IPaymentParams, IPaymentHooks
    void SetParam(const QString& Name, const QVariant& Value) override;
    void SetPrintCheckHook(TPrintCheckHook Handler) override { m_printHook = std::move(Handler); }
    void SetPawnCheckHook(TPrintCheckHook Handler) override { m_pawnHook = std::move(Handler); }

    // The discount arithmetic.
    void ExtractActualDisc(const TOrderRec& Order, Currency& Disc, Currency& Threshold);
    quint8 DefineDiscount(const TOrderRec& Order);
    void ApllyDiscount(quint8 Value, const TOrderRec& Src, int ApplyType, TOrderRec& Dest);
    void FixDiscret(TOrderRec& Order);
    QString GetDiscountMark(const TOrderRec& Order);
    static bool CheckOfExistenceFR(const QString& RegistratorID);

    Currency Disc() const { return m_disc; }
    int DiscRow() const { return m_discRow; }
    bool HaveEmulePB() const { return m_haveEmulePB; }
    bool AmountConverted() const { return m_amountConverted; }

private:
    FuelPayment::TDeviceSteps& StoredSteps() override { return m_dev; }
    bool StoredFullReturn() override;
    void StoredFailed(const QString& Call) override { report(Call); }
    // The discount the table gives an order: its value, threshold, 1-based row and the answer of
    // DefineDiscount.
    struct TFound {
        Currency Disc, Threshold;
        int Row = 0;
        quint8 Define = 0;
    };
    TFound found(const TOrderRec& Order) const;
    // Src with the discount F applied (ApllyDiscount's arithmetic); Refusal tells why a discount
    // that cannot apply was not.
    TOrderRec applied(const TFound& F, quint8 Value, const TOrderRec& Src, int ApplyType, QString* Refusal) const;
    void fixDiscret(TOrderRec& Order) const;
    // A delivery cut short: the order as composed with the litres poured, whose discount is found
    // anew and taken to the price.
    TOrderRec deliveredBase(const TOrderRec& Composed, const TOrderRec& Poured) const;
    // Poured priced at the discount the table gives the litres poured of the order Composed.
    TOrderRec discountedFor(const TOrderRec& Composed, const TOrderRec& Poured, TFound* Found, QString* Refusal) const;
    bool discountedAnew(const TOrderRec& Poured) const;
    void storedDiscount(const TOrderRec& O);
    // The delivered order as the step before registration books it (the price rule's answer);
    // a discount found anew for the litres poured goes to Found, and why it could not apply to
    // Refusal.
    TOrderRec booked(const TOrderRec& Poured, TFound* Found = nullptr, QString* Refusal = nullptr) const;
    quint8 scenario() const;
    quint8 changeWindow(const TOrderRec& O, bool VolumeChanged) const;
    bool fullCheck() const;
    void nonCashAmount(TOrderRec& O);
    bool preview(TOrderRec& O);
    bool compose(TOrderRec& O);
    bool composeGuarded(TOrderRec& O, quint8 Sc);
    bool prepareRegistration(TOrderRec& O);
    bool printCheck(TOrderRec& O, bool IsReturn, Currency DiscValue, bool FullCheck);
    void printPawnCheck(TOrderRec& O);
    bool termDebit(TOrderRec& O, bool Return, bool Check);
    bool beforeTermDebit(TOrderRec& O, quint8 Sc);
    bool afterTermDebit(TOrderRec& O, quint8 Sc, bool Complete);
    void afterPrintCheck(TOrderRec& O, quint8 Sc, bool Complete);
    void showInfoForm(TOrderRec& O, quint8 Mode);
    TOrderRec divisionOrder(const TOrderRec& Src, const TOrderRec& O) const;
    void refuse(const QString& Text);
    void report(const QString& Op) const;

    std::shared_ptr<WODiscount::TWODiscountSettings> m_owner;
    QVector<TDiscountRow> m_rows;   // the instance's table, read once
    std::shared_ptr<IPMInfoPanel> m_panel;
    FuelPayment::TDeviceSteps m_dev;
    TOrderRec m_prepared;
    Currency m_printedDisc;
    bool m_printedWithDiscount = false;
    quint8 m_defineResult = 0;
    Currency m_disc;
    int m_discRow = 0;
    bool m_haveEmulePB = false;
    quint8 m_savedOrderType = 0;
    bool m_amountConverted = false;
    Currency m_savedAmount, m_savedPrice;
    bool m_registrationPrepared = false;
    bool m_composed = false;   // this object composed the order (not one handed in at a start after a crash)
    bool m_storedPriced = false;   // the order handed in at a start after a crash is priced already (PricedStored)
    // what the kind confirmed of the order handed in at a start after a crash, for its change window
    FuelPayment::TConfirmed m_stored;
    bool m_storedSet = false;
    bool m_noticeShown = false;
    TPrintCheckHook m_printHook, m_pawnHook;
};

} // namespace Discount
