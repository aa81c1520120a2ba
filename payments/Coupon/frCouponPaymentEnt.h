#pragma once
// The coupon entry panel, shown inside the fuel payment screen, and the fuel payment object of
// the coupon kind: codes typed or read by the identifier are decoded by the mask and checked;
// the order is the sum of the accepted nominals; after the delivery each coupon is registered
// with the litres it paid for, in the same transaction as the order's payment.
#include "core/FuelPriceRule.h"
#include "core/PaymentSDKUnit.h"
#include "payments/Coupon/CouponSettings.h"
#include "payments/FuelPayment.h"

#include <QDate>
#include <QDateTime>
#include <QFrame>
#include <QVector>
#include <memory>

class IDevice;
class QLabel;
class QLineEdit;
class QListWidget;

namespace Coupon {

class TfrCouponContainer;

// What one code says, decoded by the mask and checked.
struct TCouponCheck {
    bool Accepted = false;
    QString Message;
    QString FuelCode, FuelName;
    QString NomCode, NomText;
    int Nominal = 0;        // whole litres
    QDate ExpDate;          // null when the code carries none
};

// One coupon in the order's list.
struct TCoupon {
    QString Code;
    TCouponCheck Check;
    QDateTime AcceptedAt;   // expiry is judged at this moment, not at registration
};

// The litres one coupon paid for.
struct TRedeem {
    int Index = 0;          // into the coupon list
    Currency Volume;
};

// The coupons' price rule: the litres at the price to the kopeck; a non-cash order is never given
// more than that.
FuelPayment::TPriceTerms PriceTerms(bool Cash);

class TPM : public QFrame, public IPayment, public FuelPayment::TStoredSteps, public IFuelPriceRule, public std::enable_shared_from_this<TPM> {
    Q_OBJECT
public:
    explicit TPM(std::shared_ptr<TfrCouponContainer> Instance, QWidget* Parent = nullptr);
    ~TPM() override;

    QWidget* GetFrame() override;
    QString PaymentModeName() override;
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order) override;
    bool ConfirmChoisePM(TOrderRec& Order, bool HasFrame) override;
    int PaymentModeID() override;
    bool Registration(TOrderRec& Order) override;
    void SetInfoPanel(std::shared_ptr<IPMInfoPanel> Panel) override { m_panel = std::move(Panel); }
    bool IsCash() override;
    bool PayKeyDown(int&, Qt::KeyboardModifiers) override { return false; }
    TOrderRec Priced(const TOrderRec& Ordered, const TOrderRec& Poured) const override;

    // The check of one code at the given moment; never raises.
    TCouponCheck CheckCouponCode(const QString& Code, const QDateTime& Now);
    // Spreads the delivered volume over the coupons, the largest nominals first.
    void FillRedeemCoupon(Currency Volume);

    const QVector<TCoupon>& Coupons() const { return m_coupons; }
    const QVector<TRedeem>& Redeem() const { return m_redeem; }
    Currency CouponVolume() const { return m_couponVolume; }
    QString OrderFuelName;

    QLineEdit* edCode = nullptr;
    QLabel* lbFuel = nullptr;
    QLabel* lbNominal = nullptr;
    QLabel* lbMessage = nullptr;
    QListWidget* lbCoupons = nullptr;
    QLabel* lbTotal = nullptr;

protected:
    // The code field takes the focus as the frame comes up: the coupon's number is typed first.
    void showEvent(QShowEvent* E) override;

private:
    FuelPayment::TDeviceSteps& StoredSteps() override { return m_dev; }
    bool StoredFullReturn() override;
    void StoredFailed(const QString& Call) override { report(Call); }
    void codeChanged();
    void processCode();
    quint8 scenario() const;
    void nonCashCap(TOrderRec& O);
    bool compose(TOrderRec& O);
    bool prepareRegistration(TOrderRec& O);
    bool printCheck(const TOrderRec& O, bool IsReturn);
    void printPawnCheck(const TOrderRec& O);
    bool termDebit(const TOrderRec& O, bool Return, bool Check);
    bool beforeTermDebit(TOrderRec& O, quint8 Sc);
    bool afterTermDebit(TOrderRec& O, quint8 Sc, bool Complete);
    void afterPrintCheck(TOrderRec& O, quint8 Sc, bool Complete);
    TOrderRec divisionOrder(const TOrderRec& Src, const TOrderRec& O) const;
    void report(const QString& Op) const;

    std::shared_ptr<TCouponSettings> m_inst;
    std::shared_ptr<IPMInfoPanel> m_panel;
    std::shared_ptr<IDevice> m_identifier;
    std::function<void(std::shared_ptr<IDevice>)> m_previousCallBack;
    bool m_callBackSet = false;
    TOrderRec m_panelOrder, m_prepared;
    FuelPayment::TDeviceSteps m_dev;
    QVector<TCoupon> m_coupons;
    QVector<TRedeem> m_redeem;
    Currency m_couponVolume;
    bool m_codeAccepted = false, m_couponsPresented = false;
    bool m_haveEmulePB = false;
    quint8 m_savedOrderType = 0;
    bool m_registrationPrepared = false;
    bool m_pending = false;
};

} // namespace Coupon
