#pragma once
// The plain-sale payment kind "Без скидки": an instance is its settings frame, which keeps the
// instance's settings in its controls and hands out the payment objects of fuel orders (TPM)
// and shop sales (TPMTr).
#include "payments/PaymentModeBase.h"
#include "payments/WODiscount/WODiscountSettings.h"

#include <QFrame>
#include <QStringList>
#include <memory>

class QCheckBox;

namespace Ui {
class frWODiscountMain;
}

namespace WODiscount {

inline const QString WODiscountPMID = QStringLiteral("{7B7C50C4-9BD9-4A90-9B29-B86116DD9A09}");
inline const QString WODiscountKindName = QStringLiteral("Без скидки");

TPMInfo WODiscountInfo();
// Puts the kind into the manager's table of payment kinds.
void RegisterWODiscountKind();

class TfrContainer : public QFrame,
                     public TPaymentModeBase,
                     public IPaymentModeInternal,
                     public std::enable_shared_from_this<TfrContainer> {
    Q_OBJECT
public:
    explicit TfrContainer(QWidget* Parent = nullptr);
    ~TfrContainer() override;

    // IPaymentMode
    QString Options() override;
    bool SetOptions(const QString& Options) override;
    void SetupFrame(QWidget* Frame) override;
    TPMInfo GetPMInfo() override { return WODiscountInfo(); }
    bool IsAlloved(quint8 Use) override;
    std::shared_ptr<IPayment> GetPaymentInstance() override;
    std::shared_ptr<ITrPayment> GetTrPaymentInstance() override;

    // IPaymentModeInternal
    QString GetCustomString() override;
    bool GetDisablePBwoPawn() override;
    int GetDiscApplyType() override { return 0; }
    bool GetDiscounts(const QString&, QString& Text) override
    {
        Text.clear();
        return false;
    }
    int GetDiscType(const QString&) override { return 0; }
    bool GetThresholdIncludesOrder() override { return true; }
    Currency GetThresholdBase() override { return Currency(); }
    QString GetForFuel() override;
    bool GetFullReturn() override;
    int GetIsOnHand() override;
    int GetPayCategory() override;
    int GetPorogType(const QString&) override { return 0; }
    bool GetPrintBefore() override;
    int GetPrintBeznal() override;
    bool GetPrintDiscount() override { return false; }
    bool GetPrintFullCheck() override;
    bool GetPrintPawn() override;
    bool GetPrintReturn() override;
    QString GetRegistrator() override { return m_regID; }
    int GetSection() override;
    bool GetFromFuel() override;
    QString GetTerminal() override { return m_termID; }
    bool GetTermUseAfter() override;
    bool GetAllowPriceMarkup() override { return false; }

    // What the frame shows, as the value a payment object keeps.
    virtual TWODiscountSettings Settings();

    Ui::frWODiscountMain& ui() { return *m_ui; }
    // The drop-down handlers of the two device lists.
    void FillRegList();
    void FillTermList();

protected:
    // The discount and coupon kinds: the terminal's moment is the check box "after the
    // delivery", stored as TermUseAfter, and the cash choice is captioned as registration.
    void UseTermUseAfter();

private:
    void onHandChanged(int Index);
    void selectStoredDevices();
    void fillList(bool Registrars);

    std::unique_ptr<Ui::frWODiscountMain> m_ui;
    QString m_regID, m_termID;
    QStringList m_regIDs, m_termIDs;
    QCheckBox* m_termUseAfter = nullptr;
};

} // namespace WODiscount
