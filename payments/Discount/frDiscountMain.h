#pragma once
// The two discount kinds, "Многопороговая скидка" and "Простая скидка": each instance is the
// plain-sale settings frame with a discount page added. The frame keeps the instance's
// settings and hands out the discount payment objects of fuel orders and shop sales. The two
// kinds differ only in how the discount table is typed.
#include "payments/WODiscount/frWODiscountMain.h"
#include "platform/xml/XmlDocument.h"

#include <QGroupBox>
#include <QList>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace lovir {
class ValueListEditor;
}

namespace Discount {

inline const QString MultiDiscountPMID = QStringLiteral("{843F7876-3B9E-433A-BCD7-076D4D357527}");
inline const QString SimpleDiscountPMID = QStringLiteral("{9FA15CD4-4B71-41E0-88F9-7EB7B7FB3F4D}");
inline const QString MultiDiscountName = QStringLiteral("Многопороговая скидка");
inline const QString SimpleDiscountName = QStringLiteral("Простая скидка");

TPMInfo MultiDiscountInfo();
TPMInfo SimpleDiscountInfo();
void RegisterDiscountKinds();

// A titled group of radio buttons read and set as one item index; an index beyond the items
// takes the last one.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& Title, const QStringList& Items, QWidget* Parent = nullptr);
    int index() const;
    void setIndex(int Index);
    QRadioButton* button(int Index) const { return m_buttons.value(Index); }

private:
    QList<QRadioButton*> m_buttons;
};

class TfrDiscContainer : public WODiscount::TfrContainer {
    Q_OBJECT
public:
    QString Options() override;
    bool SetOptions(const QString& Options) override;
    std::shared_ptr<IPayment> GetPaymentInstance() override;
    std::shared_ptr<ITrPayment> GetTrPaymentInstance() override;
    WODiscount::TWODiscountSettings Settings() override;

    int GetDiscApplyType() override;
    int GetDiscType(const QString& FuelName) override;
    int GetPorogType(const QString& FuelName) override;
    bool GetPrintDiscount() override;
    bool GetAllowPriceMarkup() override { return m_allowPriceMarkup; }
    bool GetThresholdIncludesOrder() override { return true; }
    Currency GetThresholdBase() override { return Currency(); }

    // The kind's name, for the error texts of the frame and of its payment objects.
    virtual QString KindName() const = 0;

    TRadioGroup* rgDiscType = nullptr;
    TRadioGroup* rgPorogType = nullptr;
    TRadioGroup* rgDiscApplyType = nullptr;
    QCheckBox* cbPrintDiscount = nullptr;

protected:
    explicit TfrDiscContainer(QWidget* Parent = nullptr);
    // The discount table's own controls, their elements in the Options text.
    virtual void WriteTable(lovir::XmlElement Global) = 0;
    virtual void ReadTable(const lovir::XmlElement& Global) = 0;
    virtual QString ClassName() const = 0;
    QGroupBox* gbDiscount = nullptr;

private:
    bool m_allowPriceMarkup = false;
    QString m_lastOptions;
};

// The table of thresholds typed as rows.
class TfrMDiscContainer : public TfrDiscContainer {
    Q_OBJECT
public:
    explicit TfrMDiscContainer(QWidget* Parent = nullptr);
    TPMInfo GetPMInfo() override { return MultiDiscountInfo(); }
    bool GetDiscounts(const QString& FuelName, QString& Text) override;
    QString KindName() const override { return MultiDiscountName; }
    // Rows by threshold: two whole numbers by value, anything else as text.
    static int MySort(const QString& A, const QString& B);

    lovir::ValueListEditor* vle = nullptr;

protected:
    void WriteTable(lovir::XmlElement Global) override;
    void ReadTable(const lovir::XmlElement& Global) override;
    QString ClassName() const override { return QStringLiteral("TfrMDiscContainer"); }
};

// One threshold and one value.
class TfrSDiscContainer : public TfrDiscContainer {
    Q_OBJECT
public:
    explicit TfrSDiscContainer(QWidget* Parent = nullptr);
    TPMInfo GetPMInfo() override { return SimpleDiscountInfo(); }
    bool GetDiscounts(const QString& FuelName, QString& Text) override;
    QString KindName() const override { return SimpleDiscountName; }

    QLineEdit* ePorog = nullptr;
    QLineEdit* eValue = nullptr;

protected:
    void WriteTable(lovir::XmlElement Global) override;
    void ReadTable(const lovir::XmlElement& Global) override;
    QString ClassName() const override { return QStringLiteral("TfrSDiscContainer"); }
};

} // namespace Discount
