#pragma once
// TPumpsFrame: the operator's panel of all dispensers, one TPump row per configured dispenser,
// driven by the main window as a control-panel group. It binds each dispenser to its fuel
// controller, keeps the cursor (the current dispenser), maps the keys, relays what the current
// dispenser shows to the information panel and follows hose locks of every workplace.
#include "Pump.h"
#include "core/PluginSDKUnit.h"
#include "devices/DeviceSDKUnit.h"

#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class IOrders;

class QAction;
class QVBoxLayout;
class TLockHoseWatcher;
class TTanksForm;

class TPumpsFrame : public QScrollArea,
                    public IControlPanelGroup,
                    public IControlPanel,
                    public std::enable_shared_from_this<TPumpsFrame> {
    Q_OBJECT
public:
    explicit TPumpsFrame(QWidget* Parent = nullptr);
    ~TPumpsFrame() override;

    // Creates a frame owned through references (the plug-in's answer).
    static std::shared_ptr<TPumpsFrame> Create();

    // ---- IControlPanelGroup ----
    bool Init() override;
    void Done() override;
    void Run() override;
    void Stop() override;
    bool ScanActivity() override;
    bool ScanRemoteActivity() override;
    void UpdateParam() override;
    void BlockadeOrders() override { BlockadeOrders(true); }
    void UnblockadeOrders() override { BlockadeOrders(false); }
    void SetControlPanelList(std::shared_ptr<IControlPanelList> List) override { FPanelList = std::move(List); }
    void SetActionList(TActionList* List) override { FActionList = List; }

    // ---- IControlPanel ----
    void KeyDown(int& Key, Qt::KeyboardModifiers Shift) override;
    void SetParent(QWidget* Parent) override;
    void SetInfoEvent(TInfoEvent Event) override { FInfoEvent = std::move(Event); }
    QString GetCaption() override { return QStringLiteral("ТРК"); }
    QMenu* GetPopupMenu() override { return nullptr; }

    // Every dispenser blocked (or released); a refusal releases them all again.
    bool BlockadeOrders(bool Block);

    // Cursor and key operations.
    void CursorDown();
    void CursorUp();
    void CursorToPumpName(int Num);
    void CursorToHoseNum(int Num);
    void CursorToHoseThroughNum(int Num);
    bool CursorOnClickPump(int PanelIndex, int HoseIndex);
    void TransferOrder();
    void TotalCancel();
    void BackLightEnable();
    void BackLightDisable();
    void ShowHoseLocking();
    void ShowOrderRegister();

    // The dispenser callbacks.
    void ChangeFillingData(int PanelIndex, const TFillingData& Data);
    void FinishOrder(int PanelIndex);
    void ChangePumpStatus(int Num, bool Idle);

    // Asks the operator for the target of a transfer: the number, 0 when cancelled.
    int SelectTargetPump();

    // Read-outs.
    const std::vector<TPump*>& Pumps() const { return FPumps; }
    int Current() const { return FCurrent; }
    TPump* CurrentPump() const { return HasCurrent() ? FPumps[size_t(FCurrent)] : nullptr; }
    int PanelIndex() const { return FPanelIndex; }
    const TDevices& FuelControllers() const { return FFuelControllers; }
    const QList<std::shared_ptr<IActiveDevice>>& ActiveDevices() const { return FActiveDevices; }
    const TFuelConfiguration& FuelConfiguration() const { return FFuelConfiguration; }
    const TFuels& Fuels() const { return FFuels; }
    QList<QAction*> Actions() const;
    QTimer* EnterNameTimer() { return &FEnterNameTimer; }
    TLockHoseWatcher* LockHoseWatcher() const { return FLockHose.get(); }
    std::function<void(int PanelIndex, int Reason)> OnFinishOrder;
    // Tests: called after each step of Init by its name ("pumps", "devices", "panel", "actions",
    // "listening"); a throw there is a failure at that step.
    std::function<void(const QString& Step)> InitStepHook;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    bool HasCurrent() const { return !FPumps.empty() && FCurrent >= 0 && FCurrent < int(FPumps.size()); }
    bool CurrentEntering() const { return HasCurrent() && CurrentPump()->State() == TPump::psEntering; }
    // Moves the cursor to dispenser Index with the hose index given (-1: its own).
    void MoveCursorTo(int Index, int HoseIndex);
    // True when the digit chose a hose rather than a dispenser.
    bool NumberEntry(int Key, Qt::KeyboardModifiers Shift);
    void OneKey(int& Key, Qt::KeyboardModifiers Shift);
    void BuildFuelConfiguration();
    void CreateActions();
    void RemoveActions();
    void ReleasePumps();
    void ScaleRows();
    void SendInfo(const TInfo& Info);
    int IndexOfNum(int Num) const;

    QWidget* FPanel1 = nullptr;
    QVBoxLayout* FLayout = nullptr;
    std::vector<TPump*> FPumps;
    TDevices FFuelControllers;
    QList<std::shared_ptr<IActiveDevice>> FActiveDevices;
    TFuelConfiguration FFuelConfiguration;
    TFuels FFuels;
    int FCurrent = -1;
    TInfoEvent FInfoEvent;
    int FPanelIndex = -1;
    std::shared_ptr<IControlPanelList> FPanelList;
    bool FInList = false;
    int FNumType = 3;
    QString FVolumeString, FFullTankString;
    QString FDigits;
    quint8 FResetLaw = 0;
    TActionList* FActionList = nullptr;
    QList<QPointer<QAction>> FActions;
    QTimer FEnterNameTimer;
    std::unique_ptr<TLockHoseWatcher> FLockHose;
    QPointer<TTanksForm> FTanksForm;
    std::shared_ptr<IOrders> FOrders;   // the order journal, made on first use
    // Ctrl and Shift act on a lone tap: the key pressed (seen by the filter), routed here by
    // KeyDown, and released with no other key between.
    int FTapKey = 0;
    int FHeldKey = 0;   // the Ctrl or Shift routed down and not yet released
    int FRoutedKey = 0;
};
