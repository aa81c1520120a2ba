#pragma once
// The technical pumping kind "Тех. прокачка": fuel pumped through a dispenser for technical
// reasons, not sold. No receipt, no money, no sale registration; by its two settings the fuel
// goes back into its tank (a "flTechReturns" row) and the order is registered at zero price.
// An instance is its settings frame.
#include "payments/PaymentModeBase.h"

#include <QFrame>
#include <memory>

namespace Ui {
class frTechBleedingMain;
}

namespace TechPumping {

inline const QString TechPumpingPMID = QStringLiteral("{06DA2EEE-ADB3-4571-8D7F-625054AF73D0}");
inline const QString TechPumpingKindName = QStringLiteral("Тех. прокачка");

TPMInfo TechPumpingInfo();
// Puts the kind into the manager's table of payment kinds (kind 0).
void RegisterTechPumpingKind();

// {19832059-E0AA-4D12-8F69-60CFA6A7D4E8} The kind's two settings as its payment object reads them.
class ITBInternal {
public:
    virtual ~ITBInternal() = default;
    virtual bool GetFuelReturn() = 0;
    virtual bool GetRegZeroAmount() = 0;
};

class TfrTB : public QFrame, public TPaymentModeBase, public ITBInternal, public std::enable_shared_from_this<TfrTB> {
    Q_OBJECT
public:
    explicit TfrTB(QWidget* Parent = nullptr);
    ~TfrTB() override;

    // IPaymentMode
    QString Options() override;
    bool SetOptions(const QString& Options) override;
    void SetupFrame(QWidget*) override {}
    TPMInfo GetPMInfo() override { return TechPumpingInfo(); }
    bool IsAlloved(quint8 Use) override { return Use == 1; }
    std::shared_ptr<IPayment> GetPaymentInstance() override;
    std::shared_ptr<ITrPayment> GetTrPaymentInstance() override { return nullptr; }

    // ITBInternal
    bool GetFuelReturn() override;
    bool GetRegZeroAmount() override;

    Ui::frTechBleedingMain& ui() { return *m_ui; }

private:
    std::unique_ptr<Ui::frTechBleedingMain> m_ui;
};

} // namespace TechPumping
