/*
 * Runs a group of fuel dispenser rows as one control panel. Init reads the dispensers from the
 * database, ties each to its driver, hands the callbacks to the active devices and puts the cursor
 * on the first row; Run then starts the devices, and Stop and Done take things down. FCurrent is
 * an index into FPumps, and keys, clicks and transfers work through it. Reports from the rows come
 * back through callbacks and go on to the info panel or the active devices. Ctrl and Shift act as
 * taps, which KeyDown and the application-wide event filter recognise together.
 */
#include "PumpsFr.h"

#include "HoseLockingFr.h"
#include "HoseLockingFrm.h"
#include "LockHoseUnit.h"
#include "PumpSettings.h"
#include "TanksFrm.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/LawUnit.h"
#include "core/OrdersSDK.h"
#include "core/PluginManagerUnit.h"
#include "core/UniversalFrm.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

using lovir::Currency;
using lovir::FormatSettings;

namespace {

const QString PumpsCR = QStringLiteral("\r");
const QString ResetLawID = QStringLiteral("{A4E9F65A-1302-4ED6-9DFD-4013BA2A5E17}");
const QString HoseLockLawID = QStringLiteral("{CD323814-4929-468E-ABB2-0C8E2849C43D}");
const QString OrderJournalLawID = QStringLiteral("{F6C9E073-0F61-4180-9611-810C6BDA6E74}");
const QString PumpKind = QStringLiteral("Топливо-раздат. колонки");

// The key left of 1 types "ё" on a Russian layout; the main window hands it on by either code.
bool IsHoseModeKey(int Key, Qt::KeyboardModifiers Shift)
{
    if (Key == Qt::Key_QuoteLeft || Key == 0x401 || Key == 0x451) return true;
    // The decimal key of the numeric pad can arrive as a period, a comma or Delete, depending on
    // layout and NumLock. The keypad flag is required, so the same keys in the main block do not
    // switch the mode.
    return (Shift & Qt::KeypadModifier) && (Key == Qt::Key_Period || Key == Qt::Key_Comma || Key == Qt::Key_Delete);
}

} // namespace

TPumpsFrame::TPumpsFrame(QWidget* Parent) : QScrollArea(Parent)
{
    setObjectName(QStringLiteral("PumpsFrame"));
    resize(320, 240);
    setWidgetResizable(true);
    setFocusPolicy(Qt::TabFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FPanel1 = new QWidget;
    FPanel1->setObjectName(QStringLiteral("Panel1"));
    FLayout = new QVBoxLayout(FPanel1);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);
    // The stretch stays the last layout item and pushes the rows to the top; Init therefore
    // inserts rows at count() - 1, just before it.
    FLayout->addStretch(1);
    setWidget(FPanel1);
    // A failure here is reported and the constructor still completes, so an unreadable setting
    // does not keep the frame from being built.
    try {
        lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
        FVolumeString = ini.readString(QStringLiteral("Strings"), QStringLiteral("VolumeString"), QStringLiteral("лит."));
        FFullTankString = ini.readString(QStringLiteral("Strings"), QStringLiteral("FullTankString"), QStringLiteral("Полн.Бак"));
        FNumType = TPumpSettings::Read(ini).HosePanelNumType;
        // The right to a total reset is read once, at creation; TotalCancel tests this stored mask
        // and does not ask again.
        FResetLaw = GetLawMask(ResetLawID);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.Create", "9F5A0001"));
    }
    // This is the time allowed for typing a number of several digits. The timer stops itself at
    // its first timeout, so it runs once for each number, and NumberEntry uses isActive() to tell
    // whether a digit continues the last one.
    FEnterNameTimer.setInterval(500);
    connect(&FEnterNameTimer, &QTimer::timeout, this, [this] { FEnterNameTimer.stop(); });
    // The filter sits on the application, not on this widget, because a Ctrl or Shift release has
    // to be seen whichever widget has the focus.
    qApp->installEventFilter(this);
}

TPumpsFrame::~TPumpsFrame()
{
    qApp->removeEventFilter(this);
    FEnterNameTimer.stop();
    // The watcher gets its hoses by reading FPumps, so it is stopped and destroyed before
    // ReleasePumps deletes the rows.
    if (FLockHose) FLockHose->Stop();
    FLockHose.reset();
    RemoveActions();
    ReleasePumps();
}

// Init and Done call shared_from_this(), which needs the frame to be owned by a shared_ptr
// already, so build the frame through this method rather than on the stack or with a bare new.
std::shared_ptr<TPumpsFrame> TPumpsFrame::Create()
{
    return MakeWidgetPlugin<TPumpsFrame>();
}

// ---------------------------------------------------------------- life cycle

bool TPumpsFrame::Init()
{
    // Reports each finished stage by name to the hook. It is called inside the try block, so a
    // hook that throws leads to the same teardown as a real failure at that stage.
    const auto step = [this](const char* name) {
        if (InitStepHook) InitStepHook(QString::fromLatin1(name));
    };
    try {
        // Rows of an earlier call are deleted first, so calling Init again does not show the
        // dispensers twice.
        ReleasePumps();
        FTanksForm = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<TTanksForm*>(w)) {
                FTanksForm = t;
                break;
            }
        std::shared_ptr<ITanks> tanks;
        // The empty deleter makes this a pointer that owns nothing: the form belongs to the
        // application, and releasing the last copy must not delete it.
        if (FTanksForm) tanks = std::shared_ptr<ITanks>(static_cast<ITanks*>(FTanksForm.data()), [](ITanks*) {});

        struct TRow { int PumpID; QString DeviceGUID; };
        // The rows are copied out and the transaction is committed before any dispenser is built,
        // so the read transaction is not held open while dispensers and drivers are set up.
        QList<TRow> rows;
        {
            Transaction readTrans(CommonDM->Database, TransactionParams::readCommittedRead());
            readTrans.start();
            Query pumpSet(&readTrans, QStringLiteral(
                R"(SELECT "PumpID", "Num", "DeviceGUID" FROM "dcPumps" WHERE "Deleted" = 0 ORDER BY "Num")"));
            pumpSet.execute();
            while (pumpSet.next()) rows << TRow{pumpSet.value(0).toInt(), pumpSet.value(2).toString()};
            readTrans.commit();
        }
        for (const TRow& row : rows) {
            // A dispenser with no device assigned is skipped silently, while one whose device has
            // no matching driver is skipped with a journal entry.
            if (row.DeviceGUID.isEmpty()) continue;
            std::shared_ptr<IDevice> controller;
            if (DriverManager)
                for (int i = 0; i < DriverManager->InstanceCount() && !controller; ++i) {
                    auto device = DriverManager->Instance(i);
                    // Only instances that are fuel controllers can match; the loop condition ends
                    // the search at the first one whose network ID equals the stored GUID.
                    auto fuel = std::dynamic_pointer_cast<IFuelController>(device);
                    if (fuel && fuel->NetInstanceID() == row.DeviceGUID) controller = device;
                }
            if (!controller) {
                if (EventLog)
                    EventLog->ToLog(91, QStringLiteral("Не найден указаный в настройках ТРК\rдрайвер топливного устройства\rТРК не создан."));
                continue;
            }
            std::unique_ptr<TPump> pump;
            try {
                pump = std::make_unique<TPump>(row.PumpID, FNumType, tanks);
            } catch (...) {
                // Reported by the dispenser ("Нет записи о колонке."); the others still work.
                continue;
            }
            // Several dispensers can hang on one controller. It is listed once, so that Run, Stop
            // and the backlight commands address it once and not once per dispenser.
            if (!FFuelControllers.contains(controller)) FFuelControllers << controller;
            TPump* p = pump.release();
            p->SetDevice(controller);
            // The index is the place in FPumps, not the database row, because the callbacks
            // compare it with FCurrent. If the second of three rows is skipped, the other two get
            // 0 and 1.
            p->PanelIndex = int(FPumps.size());
            p->OnPumpClick = [this](int index, int hose) { return CursorOnClickPump(index, hose); };
            p->OnChangeFillingData = [this](int index, const TFillingData& data) { ChangeFillingData(index, data); };
            p->OnFinishOrder = [this](int index) { FinishOrder(index); };
            p->OnChangePumpStatus = [this](int num, bool idle) { ChangePumpStatus(num, idle); };
            FLayout->insertWidget(FLayout->count() - 1, p);
            FPumps.push_back(p);
        }
        step("pumps");
        // With no usable dispenser there is nothing to show, so Init answers false before it
        // touches the devices, the panel list or the actions.
        if (FPumps.empty()) {
            FFuelControllers.clear();
            return false;
        }

        // This has to come before the loops below, which hand FFuelConfiguration and FFuels to the
        // devices.
        BuildFuelConfiguration();
        if (DriverManager)
            for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
                auto active = std::dynamic_pointer_cast<IActiveDevice>(DriverManager->Instance(i));
                if (!active) continue;
                FActiveDevices << active;
                // The callbacks given to a device capture this frame and walk FPumps at the time
                // of the call. Orders are matched by dispenser number, not by index, and an order
                // for an unknown number is answered with false.
                active->SetOnInitializeOrder([this](TOrderRec& order) {
                    bool result = false;
                    for (TPump* p : FPumps)
                        if (p->Num() == order.PumpNum) result = p->InitializeActiveDeviceOrder(order);
                    return result;
                });
                active->SetOnLoadOrder([this](const TOrderRec& order, TActiveOrderCompleted completed) {
                    bool result = false;
                    for (TPump* p : FPumps)
                        if (p->Num() == order.PumpNum) result = p->LoadActiveDeviceOrder(order, completed);
                    return result;
                });
                active->SetOnCancelOrder([this](int num) {
                    for (TPump* p : FPumps)
                        if (p->Num() == num) p->CancelActiveDeviceOrder();
                });
                // The order names no particular row here: the dispensers are asked in turn and the
                // first that answers true decides, leaving its volume and amount in the caller's
                // variables.
                active->SetOnGetAvailableRefill([this](const TOrderRec& order, Currency& volume, Currency& amount) {
                    try {
                        for (TPump* p : FPumps) {
                            // Each dispenser gets a fresh copy, so whatever one of them changes in
                            // the order reaches neither the next one nor the caller's const order.
                            TOrderRec asked = order;
                            if (p->GetAvailableRefill(asked, volume, amount)) return true;
                        }
                    } catch (...) {
                        ShowError(ErrorMsg("TPumpsFrame.GetAvailableRefill", "9F5A0002"));
                    }
                    return false;
                });
                active->SetOnRefillOrder([this](int num) {
                    for (TPump* p : FPumps)
                        if (p->Num() == num && p->Driver()) p->Driver()->Refill(p->LocalPumpGUID());
                    return true;
                });
                // An active device may also want the fuel list. The fuel controllers are asked the
                // same in the next loop, and in both cases a device without this interface is
                // passed over.
                if (auto config = std::dynamic_pointer_cast<IFuelConfiguration>(active)) {
                    config->SetFuelConfiguration(FFuelConfiguration);
                    config->SetFuels(FFuels);
                }
            }
        for (const auto& controller : FFuelControllers)
            if (auto config = std::dynamic_pointer_cast<IFuelConfiguration>(controller)) {
                config->SetFuelConfiguration(FFuelConfiguration);
                config->SetFuels(FFuels);
            }
        step("devices");

        if (TPumpSettings::Read().IsScale) ScaleRows();

        if (FPanelList) {
            // The list's answer is kept because SendInfo identifies this panel by it. FInList
            // records that a Remove is owed, which Done and the failure path below both check.
            FPanelIndex = FPanelList->Add(std::static_pointer_cast<IControlPanel>(shared_from_this()));
            FInList = true;
        }
        step("panel");
        if (FActionList) CreateActions();
        step("actions");
        // A watcher left from an earlier Init is kept and only started again.
        if (!FLockHose) {
            FLockHose = std::make_unique<TLockHoseWatcher>(CommonDM->Database);
            // The lambda builds its vector from FPumps whenever it is called, so it gives the rows
            // present at that moment and not those of the time of setup.
            FLockHose->SetHoses(TLockHoseWatcher::HosesOf([this] { return QVector<TPump*>(FPumps.begin(), FPumps.end()); }));
        }
        FLockHose->Start();
        step("listening");

        // Starting from the last row makes CursorDown wrap to the first: with 4 rows FCurrent is
        // 3, and (3 + 1) % 4 = 0. This way the first placement goes through the same path as any
        // other cursor move.
        FCurrent = int(FPumps.size()) - 1;
        CursorDown();
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.Init", "9F5A0003"));
    }
    // Nothing of a dropped group may stay behind in the main window or on the database.
    try {
        if (FLockHose) FLockHose->Stop();
        FLockHose.reset();
        RemoveActions();
        if (FInList && FPanelList) FPanelList->Remove(std::static_pointer_cast<IControlPanel>(shared_from_this()));
        FInList = false;
        FPanelIndex = -1;
        // The callbacks hold a bare pointer to this frame, and the devices can outlive a failed
        // Init, so they are withdrawn while FActiveDevices still lists the devices and before the
        // rows are deleted.
        for (const auto& active : FActiveDevices) {
            active->SetOnInitializeOrder(nullptr);
            active->SetOnLoadOrder(nullptr);
            active->SetOnCancelOrder(nullptr);
            active->SetOnGetAvailableRefill(nullptr);
            active->SetOnRefillOrder(nullptr);
        }
        FActiveDevices.clear();
        FFuelControllers.clear();
        ReleasePumps();
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.Init", "9F5A0004"));
    }
    return false;
}

// Deletes the rows, which this frame owns through the bare pointers in FPumps. Deleting a child
// widget also takes it out of the panel and its layout.
void TPumpsFrame::ReleasePumps()
{
    // The cursor is dropped first, so that nothing run during the deletion finds a current row
    // that is already gone.
    FCurrent = -1;
    for (TPump* p : FPumps) {
        // The callbacks are cleared before the delete, so a dispenser that reports something while
        // it is being destroyed does not call back into the frame.
        p->OnPumpClick = nullptr;
        p->OnChangeFillingData = nullptr;
        p->OnFinishOrder = nullptr;
        p->OnChangePumpStatus = nullptr;
        delete p;
    }
    FPumps.clear();
}

void TPumpsFrame::Done()
{
    try {
        FEnterNameTimer.stop();
        ReleasePumps();
        FFuelControllers.clear();
        FActiveDevices.clear();
        if (FLockHose) FLockHose->Stop();
        // FInList guards the removal, so a second Done, or a Done after a failed Init, does not
        // remove the panel twice.
        if (FInList && FPanelList) FPanelList->Remove(std::static_pointer_cast<IControlPanel>(shared_from_this()));
        FInList = false;
        FPanelList.reset();
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.Done", "9F5A0005"));
    }
}

// Needs a successful Init, which fills the device lists and installs the callbacks that the
// devices may use as soon as they start.
void TPumpsFrame::Run()
{
    try {
        for (const auto& active : FActiveDevices) active->Init();
        for (const auto& controller : FFuelControllers) controller->Init();
        for (TPump* p : FPumps) p->SettlePrintedAtStart();
        // The states are sent last, after the devices have started and the rows have settled, so
        // the active devices begin with the state each dispenser has by then.
        for (TPump* p : FPumps) ChangePumpStatus(p->Num(), p->State() == TPump::psIdle);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.Run", "9F5A0006"));
    }
}

// Locks each device before disconnecting it, and takes the fuel controllers before the active
// devices.
void TPumpsFrame::Stop()
{
    try {
        for (const auto& controller : FFuelControllers) {
            controller->Lock();
            controller->Disconnect();
        }
        for (const auto& active : FActiveDevices) {
            active->Lock();
            active->Disconnect();
        }
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.Stop", "9F5A0007"));
    }
}

bool TPumpsFrame::ScanActivity()
{
    try {
        for (TPump* p : FPumps)
            if (p->IsActive()) return false;
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.ScanActivity", "9F5A0008"));
    }
    return true;
}

bool TPumpsFrame::ScanRemoteActivity()
{
    try {
        for (TPump* p : FPumps) {
            // Choosing a hose and being disabled count as rest here, along with idle; a dispenser
            // in another state makes the answer false.
            const quint8 s = p->State();
            if (s != TPump::psIdle && s != TPump::psSelectHose && s != TPump::psDisabled) return false;
        }
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.ScanRemoteActivity", "9F5A0009"));
    }
    return true;
}

void TPumpsFrame::UpdateParam()
{
    try {
        bool all = true;
        // The call stands to the left of && on purpose: the other way round, the first failure
        // would keep the remaining dispensers from being updated at all.
        for (TPump* p : FPumps) all = p->UpdateParam() && all;
        if (!all && EventLog)
            EventLog->ToLog(91, QStringLiteral("Некоторые счетчики не были обновлены, \rтак как к ним нет доступа."));
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.UpdateParam", "9F5A000A"));
    }
}

bool TPumpsFrame::BlockadeOrders(bool Block)
{
    bool result = true;
    try {
        // As in UpdateParam, the call comes first, so a refusal by one dispenser does not skip the
        // others.
        for (TPump* p : FPumps) result = p->OrderBlockade(Block) && result;
        // Blocking is all or nothing. If one dispenser refuses, the block is lifted from the whole
        // group, so the caller that gets false does not have to undo a partial one. A failed
        // unblocking is only reported.
        if (Block && !result)
            for (TPump* p : FPumps) p->OrderBlockade(false);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.BlockadeOrders", "9F5A000B"));
        return false;
    }
    return result;
}

// ---------------------------------------------------------------- fuels and actions

void TPumpsFrame::BuildFuelConfiguration()
{
    // Builds one code list per dispenser, in row and hose order, and one list of distinct fuels.
    // Dispensers with codes 92, 95 and 95, 98 give the lists {92, 95} and {95, 98}, and the fuels
    // 92, 95 and 98.
    FFuelConfiguration.clear();
    FFuels.clear();
    for (TPump* p : FPumps) {
        QList<qint32> codes;
        for (int i = 0; i < p->HoseCount(); ++i) {
            THose* h = p->Hose(i);
            bool ok = false;
            const int code = h->FuelExtCode.trimmed().toInt(&ok);
            // An empty or non-numeric code becomes -1 rather than being left out, so a position in
            // the list still matches the hose index.
            codes << (ok ? code : -1);
            bool known = false;
            for (const TFuel& f : FFuels) known = known || f.Code == codes.last();
            // The price and name come from the first hose found with this code; later hoses with
            // the same code add nothing.
            if (!known) FFuels << TFuel{codes.last(), h->Price, h->FuelName};
        }
        FFuelConfiguration << codes;
    }
}

void TPumpsFrame::CreateActions()
{
    struct TDef { const char* Name; QString Caption, Category, ShortCut; int Tag; std::function<void()> Run; };
    // The rights are read when the actions are made. Without the right the action still appears in
    // the list, but Run is empty, nothing is connected and choosing it has no effect.
    const bool lockLaw = (GetLawMask(HoseLockLawID) & LawRead) != 0;
    const bool journalLaw = (GetLawMask(OrderJournalLawID) & LawRead) != 0;
    const QList<TDef> defs = {
        {"LockHosesAct", QStringLiteral("Блокировка рукавов"), QStringLiteral("Управление"), QString(), 100,
         lockLaw ? std::function<void()>([this] { ShowHoseLocking(); }) : nullptr},
        {"BackLightEnableAct", QStringLiteral("Включить подсветку"), QStringLiteral("Управление"), QStringLiteral("Ctrl+="), 110,
         [this] { BackLightEnable(); }},
        {"BackLightDisableAct", QStringLiteral("Отключить подсветку"), QStringLiteral("Управление"), QStringLiteral("Ctrl+-"), 120,
         [this] { BackLightDisable(); }},
        {"OrderRegisterAct", QStringLiteral("Журнал заказов ТРК"), QStringLiteral("Отчеты"), QStringLiteral("F8"), 5,
         journalLaw ? std::function<void()>([this] { ShowOrderRegister(); }) : nullptr},
    };
    for (const TDef& d : defs) {
        auto* a = new QAction(d.Caption, this);
        a->setObjectName(QString::fromLatin1(d.Name));
        a->setProperty("Category", d.Category);
        a->setProperty("Tag", d.Tag);
        a->setData(d.Tag);
        if (!d.ShortCut.isEmpty()) a->setShortcut(QKeySequence(d.ShortCut));
        // The function is copied into the connection because defs is gone once this method
        // returns.
        if (d.Run) connect(a, &QAction::triggered, this, [run = d.Run] { run(); });
        FActionList->append(a);
        FActions << a;
    }
}

void TPumpsFrame::RemoveActions()
{
    // FActions holds guarded pointers, so an action that was deleted elsewhere reads as null and
    // is skipped.
    for (const QPointer<QAction>& a : FActions) {
        if (!a) continue;
        // The shared list holds bare pointers, so the action has to leave it before it is deleted.
        if (FActionList) FActionList->removeAll(a.data());
        delete a.data();
    }
    FActions.clear();
}

QList<QAction*> TPumpsFrame::Actions() const
{
    QList<QAction*> list;
    for (const QPointer<QAction>& a : FActions)
        if (a) list << a.data();
    return list;
}

void TPumpsFrame::ScaleRows()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The tanks form, when there is one, decides the monitor width; otherwise the primary screen
    // does. With neither, the width falls back to 800, which means no scaling.
    const int width = FTanksForm ? FTanksForm->MonitorWidth() : (screen ? screen->geometry().width() : 800);
    if (width <= 0 || width == 800) return;
    // The rows are designed for a width of 800, so a monitor 1280 wide gives a factor of 1.6. The
    // scaling applies to the rows as they are, so it must run once per set of rows.
    const double f = width / 800.0;
    for (TPump* p : FPumps) p->ScaleBy(f);
}

void TPumpsFrame::BackLightEnable()
{
    try {
        ShowWaitPopup();
        for (const auto& c : FFuelControllers)
            if (auto fuel = std::dynamic_pointer_cast<IFuelController>(c)) fuel->SetBackLight(true);
        ClosePopupMessage();
    } catch (...) {
        // The popup is closed before the error is shown, otherwise the wait message would stay on
        // the screen after a failure.
        ClosePopupMessage();
        ShowError(ErrorMsg("TPumpsFrame.BackLightEnable", "9F5A000C"));
    }
}

void TPumpsFrame::BackLightDisable()
{
    try {
        ShowWaitPopup();
        for (const auto& c : FFuelControllers)
            if (auto fuel = std::dynamic_pointer_cast<IFuelController>(c)) fuel->SetBackLight(false);
        ClosePopupMessage();
    } catch (...) {
        ClosePopupMessage();
        ShowError(ErrorMsg("TPumpsFrame.BackLightDisable", "9F5A000D"));
    }
}

void TPumpsFrame::ShowHoseLocking()
{
    try {
        THoseLockingForm form(CommonDM->Database, window());
        lovir::RunModalWidget(&form);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.ShowHoseLocking", "9F5A000E"));
    }
}

void TPumpsFrame::ShowOrderRegister()
{
    try {
        // The journal plugin is looked up at the first use and kept in FOrders. A failed lookup is
        // not remembered, so the next attempt searches again.
        if (!FOrders && PluginManager)
            FOrders = PluginInterface<IOrders>(PluginManager->PluginByID(OrdersPumpPluginID, true), IID_IOrders);
        if (!FOrders) {
            if (EventLog) EventLog->ToLog(91, QStringLiteral("Модуль журнала заказов ТРК не найден"));
            return;
        }
        FOrders->ShowOrders();
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.ShowOrderRegister", "9F5A0021"));
    }
}

// ---------------------------------------------------------------- showing and information

void TPumpsFrame::SetParent(QWidget* Parent)
{
    try {
        // Setting the same parent again does nothing, which avoids a needless hide and show and a
        // second info message.
        if (Parent == parentWidget()) return;
        if (QWidget* old = parentWidget()) {
            old->removeEventFilter(this);
            if (old->layout()) old->layout()->removeWidget(this);
        }
        hide();
        // The frame is detached fully first. With no current dispenser it stays hidden and without
        // a parent, because there would be nothing to show or to focus.
        QWidget::setParent(nullptr);
        if (!HasCurrent()) return;
        QWidget::setParent(Parent);
        if (!Parent) return;
        if (Parent->layout()) Parent->layout()->addWidget(this);
        else {
            // A parent without a layout does not size its children, so the frame fills it by hand
            // and watches it; eventFilter repeats this at each resize of the parent.
            setGeometry(Parent->rect());
            Parent->installEventFilter(this);
        }
        show();
        // The focus is set after show(), since a hidden widget cannot take it. The info sent next
        // carries only the dispenser number and kind, which clears the values of the panel shown
        // before.
        CurrentPump()->SetFocus();
        SendInfo(TInfo{QString::number(CurrentPump()->Num()), PumpKind, QString(), QString(), QString()});
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.SetParent", "9F5A000F"));
    }
}

void TPumpsFrame::SendInfo(const TInfo& Info)
{
    if (FInfoEvent) FInfoEvent(FPanelIndex, Info);
}

void TPumpsFrame::ChangeFillingData(int PanelIndex, const TFillingData& Data)
{
    try {
        // Only the dispenser under the cursor feeds the info panel; reports from the others are
        // dropped.
        if (!FInfoEvent || PanelIndex != FCurrent) return;
        const FormatSettings& fs = FormatSettings::current();
        TInfo info;
        info.PumpNum = QString::number(Data.PumpNum);
        info.Kind = PumpKind;
        const QString residueAmount = Data.ResidueVisible ? fs.formatFloat(Data.ResidueAmount, fs.currencyDecimals) : QString();
        switch (Data.OrderType) {
        case otFullTank:
            info.Value = FFullTankString;
            info.Unit = fs.currencyString;
            info.Dose = residueAmount;
            break;
        case otByVolume:
            if (Data.Amount != Currency()) {
                info.Value = fs.formatFloat(Data.Amount, fs.currencyDecimals);
                info.Unit = fs.currencyString;
            }
            info.Dose = residueAmount;
            break;
        default:
            // A zero volume leaves both value and unit blank, so the panel does not show a zero
            // order.
            if (Data.Volume != Currency()) {
                info.Value = fs.formatFloat(Data.Volume, 2);
                info.Unit = FVolumeString;
            }
            info.Dose = Data.ResidueVisible ? fs.formatFloat(Data.ResidueVolume, 2) : QString();
            break;
        }
        SendInfo(info);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.ChangeFillingData", "9F5A0010"));
    }
}

void TPumpsFrame::FinishOrder(int PanelIndex)
{
    if (OnFinishOrder) OnFinishOrder(PanelIndex, 5);
}

void TPumpsFrame::ChangePumpStatus(int Num, bool Idle)
{
    try {
        // Every active device hears of the change, whichever one started the order. Run also uses
        // this method to send the starting states.
        for (const auto& active : FActiveDevices) active->SetPumpStatus(Num, Idle);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.ChangePumpStatus", "9F5A0011"));
    }
}

// ---------------------------------------------------------------- cursor

int TPumpsFrame::IndexOfNum(int Num) const
{
    for (size_t i = 0; i < FPumps.size(); ++i)
        if (FPumps[i]->Num() == Num) return int(i);
    return -1;
}

// The one place where FCurrent moves from one row to another. Index must be a valid place in
// FPumps, as the new row is used without a null check; callers check it or derive it with a
// remainder.
void TPumpsFrame::MoveCursorTo(int Index, int HoseIndex)
{
    // The old row loses its cursor before FCurrent changes, because CurrentPump() depends on
    // FCurrent.
    if (TPump* old = CurrentPump()) old->RemoveCursor();
    FCurrent = Index;
    TPump* p = CurrentPump();
    p->SetCursor(HoseIndex);
    ensureWidgetVisible(p, 0, 0);
    // While the frame is hidden the focus is left alone; SetParent gives it to the current row
    // once the frame is shown.
    if (isVisible()) p->SetFocus();
}

void TPumpsFrame::CursorDown()
{
    try {
        // The cursor stays put while the current dispenser is taking input, so that half-entered
        // data is not left behind on another row.
        if (FPumps.empty() || CurrentEntering()) return;
        // The hose position is carried over, so moving down the rows keeps to the same column.
        const int hose = HasCurrent() ? CurrentPump()->CursorIndex() : 0;
        MoveCursorTo(HasCurrent() ? (FCurrent + 1) % int(FPumps.size()) : 0, hose);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.CursorDown", "9F5A0012"));
    }
}

void TPumpsFrame::CursorUp()
{
    try {
        if (FPumps.empty() || CurrentEntering()) return;
        const int n = int(FPumps.size());
        const int hose = HasCurrent() ? CurrentPump()->CursorIndex() : 0;
        // Adding n before subtracting keeps the remainder from going negative: with 3 rows and
        // FCurrent 0, (0 + 3 - 1) % 3 = 2, the last row.
        MoveCursorTo(HasCurrent() ? (FCurrent + n - 1) % n : n - 1, hose);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.CursorUp", "9F5A0013"));
    }
}

void TPumpsFrame::CursorToPumpName(int Num)
{
    try {
        if (!HasCurrent() || CurrentEntering()) return;
        const int index = IndexOfNum(Num);
        // An unknown number leaves the cursor where it is. This matters while typing: if there is
        // no dispenser 1, the first digit of 12 does nothing and the second finds the row.
        if (index < 0 || index == FCurrent) return;
        MoveCursorTo(index, CurrentPump()->CursorIndex());
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.CursorToPumpName", "9F5A0014"));
    }
}

void TPumpsFrame::CursorToHoseNum(int Num)
{
    try {
        if (HasCurrent()) CurrentPump()->CursorToHoseNum(Num);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.CursorToHoseNum", "9F5A0015"));
    }
}

void TPumpsFrame::CursorToHoseThroughNum(int Num)
{
    try {
        if (!HasCurrent() || CurrentEntering()) return;
        // Every dispenser without the hose is passed over, busy or not: a busy one would keep
        // the cursor from the dispenser that has it.
        for (size_t i = 0; i < FPumps.size(); ++i) {
            const int hose = FPumps[i]->FindHoseName(Num);
            if (hose < 0) continue;
            MoveCursorTo(int(i), hose);
            return;
        }
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.CursorToHoseThroughNum", "9F5A0016"));
    }
}

bool TPumpsFrame::CursorOnClickPump(int PanelIndex, int HoseIndex)
{
    try {
        if (!HasCurrent() || CurrentEntering()) return false;
        if (PanelIndex < 0 || PanelIndex >= int(FPumps.size())) return false;
        // A hose index of -1 means that the click named no hose, and the present hose position is
        // then kept. The returned false tells the row that the cursor was not moved.
        const int hose = HoseIndex == -1 ? CurrentPump()->CursorIndex() : HoseIndex;
        MoveCursorTo(PanelIndex, hose);
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.CursorOnClickPump", "9F5A0017"));
    }
    return false;
}

void TPumpsFrame::TotalCancel()
{
    try {
        if (!HasCurrent()) return;
        // Without the right nothing is reset and the attempt is passed to the journal instead.
        if (FResetLaw & LawRead) CurrentPump()->TotalCancel();
        else if (EventLog) EventLog->ToLog(97, QStringLiteral("Общий сброс ТРК"));
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.TotalCancel", "9F5A0018"));
    }
}

// ---------------------------------------------------------------- transfer

void TPumpsFrame::TransferOrder()
{
    try {
        if (!HasCurrent()) return;
        TPump* source = CurrentPump();
        TFillingData data;
        // Checks the source before the operator is asked anything, and fills data, which the
        // target is then tested against.
        if (!source->TestSourceTransfer(data)) return;
        const int targetNum = SelectTargetPump();
        // Zero means that the dialog was cancelled; it cannot be a choice, because the entry field
        // starts at 1.
        if (targetNum == 0) return;
        const int index = IndexOfNum(targetNum);
        if (index < 0) {
            if (EventLog)
                EventLog->ToLog(90, QStringLiteral("Перевод заказа невозможен!\rНет заданой колонки - приемника <") +
                                        QString::number(targetNum) + QStringLiteral(">"));
            return;
        }
        if (index == FCurrent) {
            if (EventLog)
                EventLog->ToLog(90, QStringLiteral("Перевод заказа невозможен!\rКолонка - источник <") + QString::number(source->Num()) +
                                        QStringLiteral(">") + PumpsCR + QStringLiteral("и колонка - приемник <") +
                                        QString::number(targetNum) + QStringLiteral("> совпадают."));
            return;
        }
        TPump* target = FPumps[size_t(index)];
        if (!target->TestTargetTransfer(data)) return;
        // The journal answers False when the operator confirmed.
        if (!EventLog || EventLog->ToLog(92, QStringLiteral("Выполнить перевод заказа\rс колонки <") + QString::number(source->Num()) +
                                                 QStringLiteral(">") + PumpsCR + QStringLiteral("на колонку <") +
                                                 QString::number(targetNum) + QStringLiteral(">?")))
            return;
        // The dialog and the question took time: a source that began pouring meanwhile, or a
        // target taken meanwhile, would lose what was poured.
        TFillingData again;
        // The order ID is compared too: the source may again hold an order fit for transfer, but a
        // different one from that which the operator confirmed.
        if (!source->TestSourceTransfer(again) || again.OrderID != data.OrderID) return;
        if (!target->TestTargetTransfer(again)) return;
        if (!TPump::TransferOrder(*source, *target)) return;
        // The cursor follows the order only if it still stands on the source; if it was moved
        // while the dialogs were open, it is left where it is.
        if (CurrentPump() == source) MoveCursorTo(index, -1);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.TransferOrder", "9F5A0019"));
    }
}

// Returns the number entered, or 0 when the dialog is not accepted. The number need not belong to
// an existing dispenser: with dispensers 1, 2 and 7 the field also takes 5, and TransferOrder
// deals with that.
int TPumpsFrame::SelectTargetPump()
{
    QDialog dlg(this, Qt::Tool);
    dlg.setObjectName(QStringLiteral("SelectTargetPump"));
    dlg.setFixedSize(260, 140);
    auto* label = new QLabel(QStringLiteral("               Перевод заказа.\n Укажите требуемую колонку."), &dlg);
    label->setGeometry(0, 0, 260, 38);
    QFont lf(QStringLiteral("Arial"), 12);
    lf.setBold(true);
    lf.setItalic(true);
    label->setFont(lf);
    label->setAutoFillBackground(true);
    QPalette lp = label->palette();
    lp.setColor(QPalette::Window, Qt::black);
    lp.setColor(QPalette::WindowText, QColor(255, 95, 15));
    label->setPalette(lp);
    auto* edit = new QSpinBox(&dlg);
    edit->setObjectName(QStringLiteral("TargetEdit"));
    edit->setGeometry(92, 50, 60, 18);
    QFont ef(QStringLiteral("Arial"), 12);
    ef.setBold(true);
    edit->setFont(ef);
    // The greatest dispenser number, so that every dispenser can be named despite gaps.
    int greatest = 1;
    for (TPump* p : FPumps) greatest = qMax(greatest, p->Num());
    edit->setRange(1, qMin(greatest, 99));
    edit->setValue(1);
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    auto* ok = new QPushButton(QStringLiteral("Ok"), &dlg);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setGeometry(26, 86, 75, 25);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), &dlg);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setGeometry(145, 86, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    // The offset is half of the fixed 260 by 140 size, which puts the middle of the dialog on the
    // middle of the screen.
    if (const QScreen* s = QGuiApplication::primaryScreen()) dlg.move(s->geometry().center() - QPoint(130, 70));
    edit->setFocus();
    edit->selectAll();
    const int result = lovir::RunModal(&dlg);
    return result == QDialog::Accepted ? edit->value() : 0;
}

// ---------------------------------------------------------------- keys

void TPumpsFrame::KeyDown(int& Key, Qt::KeyboardModifiers Shift)
{
    // The handling works on a copy, because Key itself may be set to 0 on the way.
    const int key = Key;
    // The main window routes a key here and may then swallow its press before this frame's
    // own filter sees it: a fresh Ctrl or Shift begins its tap here (its repeats do not), and
    // any other key ends it.
    if (key == Qt::Key_Control || key == Qt::Key_Shift) {
        // FHeldKey stays set until the release. If Ctrl is held and a digit pressed, FTapKey goes
        // to 0, and further repeats of Ctrl do not start the tap anew.
        if (FHeldKey != key) FTapKey = FHeldKey = key;
    } else {
        FTapKey = FRoutedKey = 0;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        try {
            // A digit that picks a hose is used up: the order edit that the pick focuses would
            // take it as the order's first figure.
            if (NumberEntry(key, Shift)) Key = 0;
        } catch (...) {
            ShowError(ErrorMsg("TPumpsFrame.KeyDown", "9F5A001A") + PumpsCR +
                      QStringLiteral("Обработка нажатия цифровых клавиш дополнительной клавиатуры"));
        }
        return;
    }
    try {
        OneKey(Key, Shift);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsFrame.KeyDown", "9F5A001B"));
    }
}

// Gathers digits into a number and acts on it after every digit, without waiting for the end.
// Typing 1 and then 2 in time goes to dispenser 1 first and then to dispenser 12. Returns true if
// the digit was meant for a hose, false if for a dispenser.
bool TPumpsFrame::NumberEntry(int Key, Qt::KeyboardModifiers Shift)
{
    const int digit = Key - Qt::Key_0;
    // The timer is not restarted by later digits, so the whole number has to be typed within 500
    // ms of its first digit.
    if (FEnterNameTimer.isActive()) FDigits += QString::number(digit);
    else {
        FDigits = QString::number(digit);
        FEnterNameTimer.start();
    }
    bool ok = false;
    int number = FDigits.toInt(&ok);
    // Too many digits overflow the conversion, and the number then counts as 0.
    if (!ok) number = 0;
    const Qt::KeyboardModifiers mods = Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods & Qt::ControlModifier) {
        // With this numbering type Ctrl and a number look for the hose across all dispensers;
        // otherwise the number is sought on the current one only.
        if (FNumType == 2) CursorToHoseThroughNum(number);
        else CursorToHoseNum(number);
        return true;
    }
    // In hose selection plain digits name a hose, so they need no Ctrl and do not move the cursor
    // to another dispenser.
    if (HasCurrent() && CurrentPump()->State() == TPump::psSelectHose) {
        CursorToHoseNum(number);
        return true;
    }
    CursorToPumpName(number);
    return false;
}

void TPumpsFrame::OneKey(int& Key, Qt::KeyboardModifiers Shift)
{
    // The keypad flag is masked out, so Enter, the arrows and the like count as unmodified on the
    // numeric pad too. IsHoseModeKey below gets the full Shift, because it needs that flag.
    const Qt::KeyboardModifiers mods = Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    TPump* p = CurrentPump();
    const auto consume = [&Key] { Key = 0; };
    switch (Key) {
    case Qt::Key_Space:
        // A key with a meaning here is used up even when there is no current dispenser. With other
        // modifiers it is left to the caller.
        if (mods == Qt::NoModifier) {
            if (p) p->StartStop();
            consume();
        } else if (mods == Qt::ControlModifier) {
            if (p) p->DirectStart();
            consume();
        }
        return;
    case Qt::Key_Escape:
        if (mods == Qt::NoModifier) {
            if (p) p->Cancel();
            consume();
        } else if (mods == Qt::ShiftModifier) {
            TotalCancel();
            consume();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (p) p->Enter();
        consume();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        TransferOrder();
        consume();
        return;
    case Qt::Key_Up:
        CursorUp();
        consume();
        return;
    case Qt::Key_Down:
        CursorDown();
        consume();
        return;
    case Qt::Key_Left:
        // Unlike Up and Down, the left and right keys are not marked as used, so the caller still
        // sees them.
        if (mods == Qt::NoModifier && p) p->CursorLeft();
        return;
    case Qt::Key_Right:
        if (mods == Qt::NoModifier && p) p->CursorRight();
        return;
    case Qt::Key_Control:
    case Qt::Key_Shift:
        // Acted on at the release, when no other key came between.
        FRoutedKey = Key;
        consume();
        return;
    default:
        break;
    }
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F12 && mods == Qt::ControlModifier) {
        // Ctrl+F1 to Ctrl+F12 name the dispensers 1 to 12 by number, not by place in the list;
        // Ctrl+F3 gives F3 - F1 + 1 = 3.
        CursorToPumpName(Key - Qt::Key_F1 + 1);
        consume();
        return;
    }
    if (IsHoseModeKey(Key, Shift)) {
        // Digits typed so far are dropped: the next digit starts a new number, which is then read
        // as a hose and not as the rest of a dispenser number.
        FEnterNameTimer.stop();
        if (p) p->SetSelectHoseMode();
    }
}

// Completes the tap of Ctrl or Shift. FTapKey is the key whose tap is under way, FRoutedKey the
// one that KeyDown received, and FHeldKey the one still down; the tap counts only if the first two
// agree at the release.
bool TPumpsFrame::eventFilter(QObject* Watched, QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(Event);
        if (k->isAutoRepeat()) {
            // Repeats of the tapped key itself are harmless, but a repeat of another key shows
            // that the two are used together and ends the tap.
            if (k->key() != FTapKey) FTapKey = FRoutedKey = 0;
        } else if (k->key() == Qt::Key_Control || k->key() == Qt::Key_Shift) {
            if (k->key() != FTapKey) {
                // If KeyDown came first, FTapKey already equals this key and the branch is not
                // entered. Otherwise a routing mark left by the other modifier is removed, so
                // Shift cannot finish what Ctrl began.
                if (FRoutedKey != k->key()) FRoutedKey = 0;
                FTapKey = k->key();
            }
        } else {
            FTapKey = FRoutedKey = 0;
        }
        break;
    }
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(Event);
        // The held key is freed even if its tap was broken off, otherwise its next press would be
        // taken for a repeat.
        if (!k->isAutoRepeat() && k->key() == FHeldKey) FHeldKey = 0;
        if (k->isAutoRepeat() || k->key() != FTapKey) break;
        const bool routed = FRoutedKey == FTapKey;
        const int key = FTapKey;
        // The marks are cleared before acting, so the same release, seen again on its way through
        // the widgets, does not switch the order type a second time.
        FTapKey = FRoutedKey = 0;
        // A key that was not handed to KeyDown, for instance one pressed in another window,
        // changes nothing here.
        if (!routed) break;
        try {
            if (TPump* p = CurrentPump()) {
                if (key == Qt::Key_Control) p->ChangeOrderType();
                else p->ChangeFullTankOrderType();
            }
        } catch (...) {
            ShowError(ErrorMsg("TPumpsFrame.KeyDown", "9F5A001C"));
        }
        break;
    }
    case QEvent::Resize:
        if (Watched == parentWidget() && parentWidget() && !parentWidget()->layout()) setGeometry(parentWidget()->rect());
        break;
    default:
        break;
    }
    // Events are only watched and go on to the base class, where the scroll area follows the size
    // of its own content.
    return QScrollArea::eventFilter(Watched, Event);
}
