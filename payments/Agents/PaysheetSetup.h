#pragma once
// The payment kind "Ведомость/Карты": fuel orders and shop sales charged to an agent of a
// partner. An instance is its settings frame; it hands each payment object a copy of its
// options as they are at that moment.
#include "payments/PaymentModeBase.h"

#include <QFrame>
#include <QStringList>
#include <memory>

class QComboBox;
class QCheckBox;
class QSpinBox;
class QPlainTextEdit;
class QRadioButton;
class QFormLayout;

namespace Agents {

inline const QString PaysheetPMID = QStringLiteral("{F2E6DC27-7325-4CDC-B67E-5F74DFF9B36F}");
inline const QString PaysheetKindName = QStringLiteral("Ведомость/Карты");

TPMInfo PaysheetInfo();
void RegisterPaysheetKind();

// The options a payment object works with.
struct TPaysheetOptions {
    QString Registrator;
    QString Identifier;
    int PayCategory = 0;
    int AmountType = 0;
    bool IsPrintReturnCheck = true;
    bool IsPrintFullReturnCheck = true;
    bool IsPrintDiscount = true;
    bool IsPrintPawnCheck = false;
    bool IsPrintAgentName = false;
    bool IsPrintCardNum = false;
    bool IsPrintLimints = false;
    bool IsPrintRemains = false;
    bool IsPrintWaybill = false;
    int CardNumPosition = 1;
    int CardNumSize = 1;
    int PrintCheckInstant = 0;     // 0 before, 1 after the order
    int PrintQuittanceMethod = 0;  // 0 none, 1 before, 2 after
    int FullTankType = 0;
    int AgentType = 0;
    int Partner = 0;
    int PaymentModeID = 0;
    QString Name;
    QString OptionalCheckString;   // fuel: ";"-joined; shop: the memo's lines
    bool IsFixSection = true;
    int FixSection = 1;
    QString WaybillPatternFileName;
    int AgentNameTruncate = 0;
};

class TSetupPaysheetFrame : public QFrame, public TPaymentModeBase, public std::enable_shared_from_this<TSetupPaysheetFrame> {
    Q_OBJECT
public:
    explicit TSetupPaysheetFrame(QWidget* Parent = nullptr);
    ~TSetupPaysheetFrame() override;

    QString Options() override;
    QString SetInstID(const QString& InstID) override;
    bool SetOptions(const QString& Options) override;
    void SetupFrame(QWidget* Frame) override;
    TPMInfo GetPMInfo() override { return PaysheetInfo(); }
    bool IsAlloved(quint8 Use) override;
    std::shared_ptr<IPayment> GetPaymentInstance() override;
    std::shared_ptr<ITrPayment> GetTrPaymentInstance() override;

    // The options as the controls hold them; Shop gives the memo's lines unjoined.
    TPaysheetOptions CurrentOptions(bool Shop) const;
    // Loads the controls from the kept options text.
    void Init();
    void SetRegOptionsAccessibility();

private:
    QFormLayout* form() const;
    template <class T> T* make(const char* Name, const QString& Label);
    void fillDevices(QComboBox* Box, QStringList& Ids, const QString& First, bool Registrars);
    void fillPartners();
    void fillPatterns();
    bool hasRegistrar() const;

    QStringList m_regIDs, m_identIDs;
    QString m_storedReg, m_storedIdent;
    int m_storedPartner = 0;
    QComboBox *m_reg, *m_ident, *m_pattern, *m_amountType, *m_instant, *m_quittance, *m_paymentUse, *m_fullTank,
        *m_partner, *m_agentType;
    QCheckBox *m_waybill, *m_return, *m_fullReturn, *m_discount, *m_pawn, *m_agentName, *m_cardNum, *m_remains,
        *m_limits;
    QSpinBox *m_payCategory, *m_cardPos, *m_cardSize, *m_fixSection;
    QPlainTextEdit* m_optional;
    QRadioButton *m_sectionFuel, *m_sectionFixed;
    bool m_loading = false;
};

} // namespace Agents
