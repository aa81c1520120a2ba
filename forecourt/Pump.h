#pragma once
// TPump: one dispenser as the operator drives it: a row of the dispenser panel with its
// hoses and the order being typed or poured. The order itself (TFuelOrder) keeps its state
// and its life; the row renders it, takes the operator's keys and forwards the driver's
// callbacks to it.
#include "FuelOrder.h"
#include "Hose.h"
#include "PumpPorts.h"
#include "TankSDK.h"
#include "core/PumpSDK.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/sys/Currency.h"

#include <QFrame>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;

class TPump : public QFrame {
    Q_OBJECT
public:
    using TState = TPumpState;
    using enum TPumpState;
    // Tanks: the tank strip; the dispenser walks it to find a hose's tank. Raises after
    // reporting when the dispenser has no hose rows.
    TPump(int PumpID, int HosePanelNumType, std::shared_ptr<ITanks> Tanks, QWidget* Parent = nullptr);
    ~TPump() override;

    void SetDevice(std::shared_ptr<IDevice> Controller);

    // Operator commands.
    void Enter();
    void StartStop();
    void DirectStart();
    void Cancel();
    void TotalCancel();
    void ChangeOrderType();
    void ChangeFullTankOrderType();
    void SetSelectHoseMode();
    void CursorLeft();
    void CursorRight();
    void CursorToHoseNum(int Num);
    int FindHoseName(int HoseNum) const;
    void SetCursor(int HoseIndex);
    void RemoveCursor();
    bool SetActiveHose(const QString& FuelName);
    bool OrderBlockade(bool Block);
    bool IsActive() const;
    // End of a shift: every hose's totalizer checked, a mismatch registered without asking.
    bool UpdateParam();
    // At the start, its controller running: the orders whose receipt was printed before a
    // delivery the last run never booked are settled from the hoses' counters.
    void SettlePrintedAtStart();
    // The order edit takes the focus when it can.
    void SetFocus();
    // The row grows by Factor: positions, sizes and fonts of all its parts.
    void ScaleBy(double Factor);

    bool IsIdle() const { return State() == psIdle; }
    bool IsFree() const { return State() < 2 || State() == psDisabled; }

    // Order side.
    void RecalculOrder();
    void SetOrderType(quint8 Type);
    void VisualizeOrder();
    void DoChangeOrder();
    void SetResidueVisible(bool Flag);
    void GetFillingData(int HoseIndex, TFillingData& Data) const;

    // Driver callbacks.
    void ChangePumpState(const QString& Text, quint32 Color, bool Active, const QString& Owner);
    void ChangeDose(const QString& Owner, lovir::Currency Volume, lovir::Currency Delta);
    void ChangeHoseSignals(quint8 HoseAddress, quint32 Signals, quint32 Reserved);
    void OrderEnd(const QString& Owner);
    void RegistrFullTank(bool Unstable, const QString& Owner);
    void OrderReturn(bool Unstable, const QString& Owner);
    void ToLog(int Category, const QString& Text, const QString& Owner);
    void SetBusy(const QString& Owner);
    void SetDisable();
    void ResetPump(const QString& Owner);
    void AuthorizationOnStartPump();
    void StopingPump();

    // Moving an unpoured order to another dispenser.
    bool TestSourceTransfer(TFillingData& Data);
    bool TestTargetTransfer(const TFillingData& Data);
    void StartTransfer(TFillingData& Data);
    // Answers whether the dispenser took the order.
    bool EndTransfer(TFillingData& Data);
    // Puts an order the target did not take back on this (source) dispenser, on its own row.
    bool ReturnTransfer(TFillingData& Data);
    // The whole move; an order neither dispenser takes is journalled as an error.
    static bool TransferOrder(TPump& Source, TPump& Target);

    // Orders of outside devices.
    bool GetAvailableRefill(TOrderRec& Order, lovir::Currency& Volume, lovir::Currency& Amount);
    bool InitializeActiveDeviceOrder(TOrderRec& Order);
    bool LoadActiveDeviceOrder(const TOrderRec& Order, TActiveOrderCompleted Completed);
    void CancelActiveDeviceOrder();
    bool OutsideOrderStart();
    bool OutsideOrderInit(TOrderRec& Order);
    bool SSSOrderRegistration(const TOrderRec& Order);

    // Registers a difference between the dispenser's counter and the hose's stored totalizer.
    void RegistrationOverflow(int HoseIndex, bool Distribute, bool Quiet)
    {
        FOrderLife->RegistrationOverflow(HoseIndex, Distribute, Quiet);
    }

    // The panel's events (index of the row in the panel).
    int PanelIndex = 0;
    std::function<bool(int Index, int Hose)> OnPumpClick;
    std::function<void(int Index, const TFillingData& Data)> OnChangeFillingData;
    std::function<void(int Index)> OnFinishOrder;
    std::function<void(int Num, bool Idle)> OnChangePumpStatus;

    // Read-outs.
    quint8 State() const { return FOrderLife->State(); }
    int Num() const { return FNum; }
    int PumpID() const { return FPumpID; }
    int OrderID() const { return FOrderLife->OrderID(); }
    int CursorIndex() const { return FCursor; }
    int HoseCount() const { return int(FHoses.size()); }
    THose* Hose(int Index) const { return FHoses.at(size_t(Index)); }
    const TOrderRec& Order() const { return FOrderLife->Order(); }
    TOrderRec& OrderRef() { return FOrderLife->Order(); }
    TFuelOrder& OrderLife() { return *FOrderLife; }
    QString LocalPumpGUID() const { return FLocalPumpGUID; }
    lovir::Currency ResidueVolume() const { return FOrderLife->ResidueVolume(); }
    QLineEdit* OrderEdit() const { return FEdit; }
    QLabel* ResiduePanel() const { return FResidue; }
    QLabel* StateText() const { return FStateText; }
    QProgressBar* Progress() const { return FProgress; }
    QTimer* AutoCancelTimer() { return &FAutoCancelTmr; }
    std::shared_ptr<IDrvPump> Driver() const { return FDriver; }
    std::shared_ptr<ITank> FindTank(int HoseIndex) const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void mousePressEvent(QMouseEvent* E) override;

private:
    void EditOrderAgain();
    // A moved order taken onto the held hose under the cursor: shown, journalled (JournalHead
    // and the order's number) and made ready for the driver.
    void TakeOrder(const TFillingData& Data, const QDateTime& StartTime, const QString& JournalHead,
                   TFillingData& DriverData);
    void BuildRow(int HosePanelNumType);
    void ReadSettings();
    bool Hold(int HoseIndex, bool Quiet);
    bool HoseAvailable(int HoseIndex, bool Quiet);
    void SetFillingView();
    void SetEnterOrderState();
    void ShowHoseArea();
    void SetEmulFullTank();
    // The composed order shown as its payment left it.
    void ShowComposed(bool Emulated);
    bool FilterOrder(const QString& Typed);
    FuelOrder::TLimits Limits() const;
    lovir::Currency CursorPrice() const;
    void ChangeOrder();
    bool LoadOutsideOrder(const TOrderRec& Order);
    void HoseClick(int Index);
    void AutoCancelTimer_Timer();
    void UnlockTank();
    bool CursorMayMove() const { return State() < 3 || State() == psBusy || State() == psDisabled; }
    void SetNumColor(quint32 Color);
    bool Own(const QString& Owner) const { return Owner == FLocalPumpGUID; }
    // Another workplace's order no longer keeps the number in the busy colour.
    void Repaint(bool WasBusy);
    std::shared_ptr<IPayment> Payment() const { return FOrderLife->Payment(); }
    TOrderRec& Ord() const { return FOrderLife->Order(); }

    int FPumpID = 0, FNum = 0, FAddress = 0, FNumType = 0;
    QString FLocalPumpGUID;
    std::vector<THose*> FHoses;
    int FCursor = 0;
    std::shared_ptr<IFuelController> FController;
    std::shared_ptr<IDrvPump> FDriver;
    std::shared_ptr<ITanks> FTanks;
    // The tank this dispenser locked when it was reserved; unlocked once by the reset.
    std::shared_ptr<ITank> FLockedTank;

    TDeskOrderStore FStore;
    TDeskPrompts FPrompts;
    std::unique_ptr<TDeskDispenser> FDispenser;
    std::unique_ptr<TFuelOrder> FOrderLife;
    bool FCursorPresent = false;

    // Settings.
    bool FIsAutoCancel = false, FIsEditOutsideOrder = true, FIsOverflowDistribution = false, FFullTankEnabled = true;
    int FMaxOrderVolume = TPumpSettings{}.MaxOrderVolume, FMaxOrderAmount = TPumpSettings{}.MaxOrderAmount, FDefaultOrderType = 1;
    TFuelOrder::TSettings FOrderSettings;
    quint32 FActivPanelColor, FSelectHosePanelColor, FBuseStateColor, FDisableStateColor, FPanelColor, FFontColor,
        FBackFontColor;
    QString FVolumeString, FFullTankString;

    QTimer FAutoCancelTmr;
    QLabel* FNumPanel = nullptr;
    QLabel* FStateText = nullptr;
    QProgressBar* FProgress = nullptr;
    QFrame* FHoseArea = nullptr;
    QFrame* FOrderArea = nullptr;
    QLabel* FFuelLabel = nullptr;
    QLabel* FHoseNumLabel = nullptr;
    QLineEdit* FEdit = nullptr;
    QLabel* FUnitLabel = nullptr;
    QLabel* FResidue = nullptr;
    int FFuelFontSize = 18;
    double FScale = 1.0;
};
