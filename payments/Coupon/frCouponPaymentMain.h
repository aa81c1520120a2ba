/*
 * Couples a settings frame with the interface through which its settings are read, so the entry
 * panel can ask the frame itself and needs no separate settings object. Questions shared with the
 * plain sale are passed on to the base frame, while the date check, the mask, the hand-entry and
 * duplicate rules and the two code lookups are declared as this kind's own. The widget pointers
 * start as null, so they must be filled before anything dereferences them.
 */
#pragma once
// The coupon kind "Талоны": fuel paid with paper coupons whose codes carry the fuel, the
// nominal volume and the expiry date. An instance is the plain-sale settings frame with the
// coupon settings added on a second page; it answers them to the coupon entry panel.
#include "payments/WODiscount/frWODiscountMain.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;

namespace lovir {
class ValueListEditor;
}

namespace Coupon {

// Being inline, this is one object shared by all units that include the header, so no separate
// definition is needed.
inline const QString CouponPMID = QStringLiteral("{54AE06D9-B8EB-450A-ADFB-7FF2C1683362}");
inline const QString CouponKindName = QStringLiteral("Талоны");

TPMInfo CouponInfo();
void RegisterCouponKind();

// {33CBCD94-B8FC-401A-8551-264053AD8DF9} The coupon settings as the entry panel reads them.
class IInternal {
public:
    // Virtual, so deleting through an IInternal pointer also runs the destructor of the frame
    // behind it.
    virtual ~IInternal() = default;
    virtual bool GetChekDate() = 0;
    virtual QString GetCustomString() = 0;
    virtual QString GetIdentifier() = 0;
    virtual bool GetDisableHandCode() = 0;
    virtual bool GetDisablePBwoPawn() = 0;
    virtual QString GetForFuel() = 0;
    virtual bool GetFullReturn() = 0;
    virtual QString GetMask() = 0;
    virtual bool GetNeedMaskEquality() = 0;
    virtual int GetIsOnHand() = 0;
    virtual int GetPayCategory() = 0;
    virtual bool GetPrintBefore() = 0;
    virtual int GetPrintBeznal() = 0;
    virtual bool GetPrintPawn() = 0;
    virtual bool GetPrintReturn() = 0;
    virtual bool GetRedeemAll() = 0;
    virtual QString GetRegistrator() = 0;
    virtual int GetSection() = 0;
    virtual bool GetFromFuel() = 0;
    virtual QString GetTerminal() = 0;
    virtual bool GetTermUseAfter() = 0;
    virtual bool FindGSM(const QString& Code, QString& Name) = 0;
    virtual bool FindNominal(const QString& Code, QString& Value) = 0;
    virtual bool GetBlockDuplicateCode() = 0;
};

class TfrCouponContainer : public WODiscount::TfrContainer, public IInternal {
    Q_OBJECT
public:
    explicit TfrCouponContainer(QWidget* Parent = nullptr);

    QString Options() override;
    bool SetOptions(const QString& Options) override;
    void SetupFrame(QWidget* Frame) override;
    TPMInfo GetPMInfo() override { return CouponInfo(); }
    // Use 1 is the one use accepted: 0 or 2, for instance, answers false.
    bool IsAlloved(quint8 Use) override { return Use == 1; }
    std::shared_ptr<IPayment> GetPaymentInstance() override;
    // There is no instance of this second form, so a caller has to be ready for a null pointer.
    std::shared_ptr<ITrPayment> GetTrPaymentInstance() override { return nullptr; }

    // IInternal (the getters shared with the plain sale answer through its frame)
    bool GetChekDate() override;
    // The TfrContainer:: qualifier is essential here and in the getters below: without it the name
    // would find this very override and the call would recurse without end.
    QString GetCustomString() override { return TfrContainer::GetCustomString(); }
    // Answers from the member and not from the combo box, so a new selection has no effect here
    // until it is stored in m_identID.
    QString GetIdentifier() override { return m_identID; }
    bool GetDisableHandCode() override;
    bool GetDisablePBwoPawn() override { return TfrContainer::GetDisablePBwoPawn(); }
    QString GetForFuel() override { return TfrContainer::GetForFuel(); }
    bool GetFullReturn() override { return TfrContainer::GetFullReturn(); }
    QString GetMask() override;
    bool GetNeedMaskEquality() override;
    int GetIsOnHand() override { return TfrContainer::GetIsOnHand(); }
    int GetPayCategory() override { return TfrContainer::GetPayCategory(); }
    bool GetPrintBefore() override { return TfrContainer::GetPrintBefore(); }
    int GetPrintBeznal() override { return TfrContainer::GetPrintBeznal(); }
    bool GetPrintPawn() override { return TfrContainer::GetPrintPawn(); }
    bool GetPrintReturn() override { return TfrContainer::GetPrintReturn(); }
    bool GetRedeemAll() override;
    QString GetRegistrator() override { return TfrContainer::GetRegistrator(); }
    int GetSection() override { return TfrContainer::GetSection(); }
    bool GetFromFuel() override { return TfrContainer::GetFromFuel(); }
    QString GetTerminal() override { return TfrContainer::GetTerminal(); }
    bool GetTermUseAfter() override { return TfrContainer::GetTermUseAfter(); }
    bool FindGSM(const QString& Code, QString& Name) override;
    bool FindNominal(const QString& Code, QString& Value) override;
    bool GetBlockDuplicateCode() override;

    void FillIdentList();

    // Null until assigned; the pointers are public, so code outside the class can reach them
    // before that.
    QTabWidget* pages = nullptr;
    QComboBox* IdentComboBox = nullptr;
    QCheckBox* cbDisableHandCode = nullptr;
    QCheckBox* cbBlockDuplicateCode = nullptr;
    QLineEdit* edMask = nullptr;
    QCheckBox* cbChekDate = nullptr;
    QCheckBox* cbNeedMaskEquality = nullptr;
    QCheckBox* cbRedeemAll = nullptr;
    lovir::ValueListEditor* vleGSM = nullptr;
    lovir::ValueListEditor* vleNominal = nullptr;

private:
    void selectIdentifier();
    void terminalRule();

    // A fresh frame therefore answers "{}" from GetIdentifier, not an empty string.
    QString m_identID = QStringLiteral("{}");
    QStringList m_identIDs;
    QString m_lastOptions;
};

} // namespace Coupon
