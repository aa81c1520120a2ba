#pragma once
// The main window in which the operator works through a shift: the tank strip and the caption
// line at the top, the current control panel with the protocol window at its right, the
// information panel and the tool bar at the bottom. It opens or continues the shift, opens it
// on the devices, drives the control-panel groups and is left by Ctrl+Q or F10.
#include "core/PluginSDKUnit.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QDialog;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class ISession;
class TInfoPanel;

// The tank strip as the main window drives it (it lives in the forecourt).
class ITankStrip {
public:
    virtual ~ITankStrip() = default;
    // The strip panel the main window places at its top; it is given back before the strip goes.
    virtual QWidget* StripPanel() = 0;
    virtual void ReturnStripPanel() = 0;
    // The tanks' window, shown modally by "Емкости".
    virtual QDialog* Window() = 0;
    virtual void UpdateParam() = 0;
    virtual void TerminateLevelGageDRV() = 0;
    virtual bool ScanLockedTank() = 0;
    virtual void ScrollNext() = 0;
    virtual void ScrollPrior() = 0;
    // The monitor width every layout of the desk counts with (tests fix it).
    virtual int MonitorWidth() = 0;
    virtual void SetMonitorWidth(int Width) = 0;
};

// One device instance that keeps shifts.
struct TDeviceShift {
    QString DeviceName;
    std::function<int(int SessionNum, const QString& UserName, const QString& UserPassword)> OpenSession;
    std::function<int()> CloseSession;
    std::function<int(int SessionNum, const QString& UserName, const QString& UserPassword)> RestoreSession;
};

// What the main window reaches of the subsystems; filled by the start-up. An empty function
// means the module is not there.
struct TDeskServices {
    std::function<std::unique_ptr<ITankStrip>()> CreateTankStrip;
    // The device instances that keep shifts, in the driver manager's order.
    std::function<QList<TDeviceShift>()> DeviceShifts;
    std::function<void()> LoadSysConsts;
    // The fuel-receipt window for the strip's tanks (created once, kept by the main window).
    std::function<QDialog*(ITankStrip* Tanks, QWidget* Parent)> CreateFuelReceipt;
    // The windows of the neighbouring subsystems; each answers false when its module is not there.
    std::function<bool()> RegistrCashs;
    std::function<bool()> PrintFreeCheck;
    std::function<bool()> ShowEvents;
    std::function<bool(int Kind)> ShowAgentReport;
};
extern TDeskServices DeskServices;

// The groups the main window registers, in order.
extern const QStringList ControlPanelGroupIDs;
// The journal categories the protocol window shows.
extern const QSet<int> ProtocolCategories;

// Actions carry their place in the tool bar as the properties "Category" (QString; empty: no
// menu) and "Tag" (int, order within the category; 1 keeps it out of the tool bar).
QAction* NewDeskAction(QObject* Owner, const QString& Name, const QString& Category, int Tag, const QString& Caption,
                       const QKeySequence& Shortcut);

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* Parent = nullptr);
    ~TMainForm() override;

    bool RunSession();
    bool InitiateDevice(bool NewShift);
    void RegisterControlPanelGroup(const QString& ID);
    bool ScanActivity();
    bool ScanRemoteActivity();
    void RefreshCaption();
    QString CaptionText() const;
    void InitMenu();

    // The routing of a key seen before the shortcuts and the focused widget; true when used up.
    bool FormShortCut(int Key, Qt::KeyboardModifiers Shift);
    // The protocol window's reaction to a journal event.
    void LoggingEvent(quint8 Category, const QString& Text);
    // A test announcement of another module (the caption shows it).
    void TestAnnouncement(qintptr Value, const QString& ModuleFileName);

    // Action handlers.
    void ExitExecute();
    void SessionCloseExecute();
    void CurrentReportShowExecute();
    void ClearMemoExecute();
    void GetFuelExecute();
    void TankControlExecute();
    void MainHelpExecute();
    void QuickSaleExecute();

    // Where a tool-bar menu with this many rows opens for a button.
    static QPoint MenuPosition(const QRect& ButtonGlobal, int MenuHeight, const QRect& Screen);

    bool Running() const { return FRunning; }
    bool Busy = false;
    QAction* Action(const QString& Name) const;
    TActionList ActionList;
    QList<QToolButton*> ToolButtons;
    QToolButton* BackLightButton = nullptr;
    QMenu* BackLightMenu = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QLabel* CaptionPanel = nullptr;
    QWidget* CentralPanel = nullptr;
    QWidget* ToolBar = nullptr;
    std::shared_ptr<TInfoPanel> InfoPanel;
    QList<std::shared_ptr<IControlPanelGroup>> Groups;
    std::shared_ptr<ISession> Session;
    ITankStrip* TankStrip() const { return FTanks.get(); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    bool event(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void FormCreate();
    void CreateActions();
    void OpenPluginForm(const QString& GUID, const QString& NotFound, bool Guarded);
    void Guarded(const std::function<void()>& Work);
    void LeaveWindow();
    void LoadMemo();
    void SaveMemo();
    void ShowToolMenu(QToolButton* Button, bool ByKey = false);
    void Scale();

    std::unique_ptr<ITankStrip> FTanks;
    QPointer<QDialog> FFuelReceipt;
    std::map<int, QString> FCategoryNames;
    bool FRunning = false;
    bool FClosing = false;
    bool FTest = false;
    QString FTestText;
    // The key press whose shortcut-override was routed already.
    int FRoutedKey = 0;
    const QEvent* FLastKeyEvent = nullptr;
    int FLastKeyType = 0;
    quint64 FLastKeyTime = 0;
    int FLastKey = 0;
    // The parent the last routed key travels to next if the widget leaves it; only compared.
    const QObject* FLastKeyNext = nullptr;
    Qt::KeyboardModifiers FRoutedMods;
    bool FRoutedUsed = false;
};

// Creates the main window; when the shift runs, shows it modally; then releases it.
void ShowMainForm();
