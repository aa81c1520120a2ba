/*
 * Sets up a desk test without real dispenser or shift plug-ins. SetUp installs a wrapping plug-in
 * manager as the global one, and UseGroup or UseSession then register a test plug-in in its
 * override map, so desk code that looks up the GUID receives the object the test still holds. The
 * test plug-ins log calls and return answers from public fields, which a test may change at any
 * moment. TearDown clears the globals again, since they would otherwise carry over into the next
 * test.
 */
#pragma once
// The operator's desk over a fresh database: the built-in modules, a plug-in manager that can
// put test plug-ins in place of some GUIDs, a control-panel group of the test's own and a
// shifts plug-in whose answers the test chooses.
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/MainFrm.h"
#include "core/PluginManagerUnit.h"
#include "core/PostProcessUnit.h"
#include "core/SessionSDKUnit.h"
#include "core/StartFrm.h"
#include "core/UniversalFrm.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "tests/support/CoreFixture.h"

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <gtest/gtest.h>
#include <map>
#include <memory>

// The real plug-in manager, with some GUIDs answered by the test.
class TTestPluginManager : public IPluginManager {
public:
    explicit TTestPluginManager(std::shared_ptr<IPluginManager> Real) : FReal(std::move(Real)) {}
    std::shared_ptr<IPlugin> PluginByID(const QString& ID, bool FreeOnRelease) override
    {
        // Overrides are looked up on each call, so a test can add or change one after SetUp.
        // FreeOnRelease has no effect on an overridden GUID; the registered function alone decides
        // which object is returned.
        auto it = Overrides.find(ID);
        if (it != Overrides.end()) return it->second ? it->second() : nullptr;
        return FReal->PluginByID(ID, FreeOnRelease);
    }
    std::shared_ptr<IPlugin> Plugin(int Index, bool FreeOnRelease) override { return FReal->Plugin(Index, FreeOnRelease); }
    // Information, index access and the count bypass Overrides: an overridden GUID is still
    // described here by the real manager, even when PluginByID returns null for it.
    TPluginInfo PluginInfoByID(const QString& ID) override { return FReal->PluginInfoByID(ID); }
    TPluginInfo PluginInfo(int Index) override { return FReal->PluginInfo(Index); }
    int Count() override { return FReal->Count(); }
    void LoadPlugins() override {}
    void UnloadPlugins() override {}
    // An empty function: the plug-in is missing.
    std::map<QString, std::function<std::shared_ptr<IPlugin>()>> Overrides;

private:
    std::shared_ptr<IPluginManager> FReal;
};

// What a control panel was told.
class TTestPanel : public IControlPanel {
public:
    explicit TTestPanel(QString Caption) : FCaption(std::move(Caption)) {}
    void KeyDown(int& Key, Qt::KeyboardModifiers Shift) override
    {
        // Recorded before the key can be zeroed below, so Keys shows what arrived, including a 0.
        Keys.push_back({Key, Shift});
        // Key is a reference: zeroing it tells the caller that the panel used the key. With Key_F5
        // in UsedKeys, the caller gets 0 back for F5 and any other key unchanged.
        if (Key != 0 && UsedKeys.contains(Key)) Key = 0;
    }
    void SetParent(QWidget* Parent) override
    {
        Parents.push_back(Parent);
        Widget.setParent(Parent);
        // Qt hides a widget when its parent changes, so it has to be shown again. With a null
        // parent it stays hidden instead of becoming a window of its own.
        if (Parent) Widget.show();
    }
    void SetInfoEvent(TInfoEvent Event) override { Info = std::move(Event); }
    QString GetCaption() override { return FCaption; }
    QMenu* GetPopupMenu() override { return nullptr; }

    struct Key {
        int key;
        Qt::KeyboardModifiers mods;
    };
    std::vector<Key> Keys;
    QList<int> UsedKeys;
    // One entry per SetParent call, null included, so attaching and detaching can be checked in
    // order.
    std::vector<QWidget*> Parents;
    TInfoEvent Info;
    QWidget Widget;

private:
    QString FCaption;
};

// A group with its panels and, like the dispenser panel, four actions of its own.
class TTestGroup : public IPlugin, public IControlPanelGroup {
public:
    TPluginInfo GetInfo() override { return {QStringLiteral("Test group"), {}, {}, {}, {}}; }
    std::shared_ptr<IPluginManager> GetManager() override { return PluginManager; }
    bool GetFreeOnRelease() override { return true; }

    // Needs SetControlPanelList first if there are panels, and SetActionList first if WithActions
    // is set, because both pointers are used unchecked. Panels must be filled before this call;
    // later additions do not reach the list.
    bool Init() override
    {
        calls << QStringLiteral("Init");
        for (const auto& p : Panels) List->Add(p);
        if (WithActions) {
            auto add = [&](const char* name, const char* cat, int tag, const char* caption, QKeySequence key) {
                QAction* a = NewDeskAction(&Owner, QLatin1String(name), QString::fromUtf8(cat), tag, QString::fromUtf8(caption), key);
                // Actions start disabled, so a test can tell whether something else enabled them.
                a->setEnabled(false);
                Actions->append(a);
            };
            add("LockHosesAct", "Управление", 100, "Блокировка рукавов", {});
            add("BackLightEnableAct", "Управление", 110, "Включить подсветку", QKeySequence(Qt::CTRL | Qt::Key_Equal));
            add("BackLightDisableAct", "Управление", 120, "Отключить подсветку", QKeySequence(Qt::CTRL | Qt::Key_Minus));
            add("OrderRegisterAct", "Отчеты", 5, "Журнал заказов ТРК", QKeySequence(Qt::Key_F8));
        }
        // Returned only after the panels and actions were added, so a false result still leaves
        // them in the lists.
        return InitResult;
    }
    void Done() override { calls << QStringLiteral("Done"); }
    void Run() override { calls << QStringLiteral("Run"); }
    void Stop() override { calls << QStringLiteral("Stop"); }
    // Both scans answer from their flags without an entry in calls, so the list does not depend on
    // how often they are asked.
    bool ScanActivity() override { return Idle; }
    bool ScanRemoteActivity() override { return RemoteIdle; }
    void UpdateParam() override { calls << QStringLiteral("UpdateParam"); }
    void BlockadeOrders() override { calls << QStringLiteral("Blockade"); }
    void UnblockadeOrders() override { calls << QStringLiteral("Unblockade"); }
    void SetControlPanelList(std::shared_ptr<IControlPanelList> L) override { List = std::move(L); }
    void SetActionList(TActionList* A) override { Actions = A; }

    std::vector<std::shared_ptr<TTestPanel>> Panels;
    std::shared_ptr<IControlPanelList> List;
    // Borrowed from the caller of SetActionList, and null until then.
    TActionList* Actions = nullptr;
    bool WithActions = true;
    bool InitResult = true;
    bool Idle = true;
    bool RemoteIdle = true;
    QStringList calls;
    QObject Owner;
};

// A shifts plug-in whose answers the test sets.
class TTestSession : public IPlugin, public ISession {
public:
    TPluginInfo GetInfo() override { return {QStringLiteral("Test sessions"), SessionsPluginID, {}, {}, {}}; }
    std::shared_ptr<IPluginManager> GetManager() override { return PluginManager; }
    bool GetFreeOnRelease() override { return true; }
    void PreliminaryReport() override { calls << QStringLiteral("PreliminaryReport"); }
    quint8 Open() override
    {
        calls << QStringLiteral("Open");
        return OpenResult;
    }
    bool Close() override
    {
        calls << QStringLiteral("Close");
        return CloseResult;
    }
    // Ignores the flag and leaves no entry in calls. UserID is always overwritten, with -1 unless
    // the test sets StateUser.
    quint8 GetSessionState(bool, int& UserID) override
    {
        UserID = StateUser;
        return State;
    }
    quint8 OpenResult = 1;
    bool CloseResult = true;
    quint8 State = 1;
    int StateUser = -1;
    QStringList calls;
};

// Tests derive from this fixture and call UseGroup or UseSession before the desk code under test
// looks up the plug-in.
class DeskTest : public lovir::test::CoreTest {
protected:
    static inline const QString PumpGroupID = QStringLiteral("{84FA5F47-3A79-4C8C-90ED-A1E36641AE74}");

    void SetUp() override
    {
        CoreTest::SetUp();
        RegisterBuiltInModules();
        Real = std::make_shared<TPluginManager>();
        Manager = std::make_shared<TTestPluginManager>(Real);
        // Set before the modules are connected, so a lookup through the global manager already
        // passes through Overrides.
        PluginManager = Manager;
        ConnectBuiltInModules();
        // The original factory is copied before being replaced. The new one calls that copy;
        // calling DeskServices.CreateTankStrip from inside it would recurse without end.
        auto strip = DeskServices.CreateTankStrip;
        DeskServices.CreateTankStrip = [strip] {
            auto s = strip();
            s->SetMonitorWidth(1024);
            return s;
        };
        DeskServices.DeviceShifts = [] { return QList<TDeviceShift>(); };
        DeskServices.LoadSysConsts = {};
        // The current user matches the first row inserted below: same ID, same login, and 11 for
        // the stored '11'. Change them together.
        CurrentUserID = 1;
        CurrentUserName = QStringLiteral("Иванов И.И.");
        CurrentUserPswHash = 11;
        Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash", "ExtCode") VALUES (1, 'Иванов И.И.', '11', 'IV'))");
        Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash", "ExtCode") VALUES (2, 'Петрова А.С.', '0022', 'PE'))");
    }

    // Globals are cleared before the base fixture is torn down. The manager is shared by
    // PluginManager and Manager, so both must let go before it and the plug-ins captured in
    // Overrides can be freed; it also holds Real, which is released last.
    void TearDown() override
    {
        ClosePopupMessage();
        DeskServices = TDeskServices();
        StartActions = TStartActions();
        PostProcessHandler.reset();
        PluginManager.reset();
        Manager.reset();
        Real.reset();
        lovir::Clock::reset();
        CoreTest::TearDown();
    }

    // The test group in place of the dispenser panel, with Panels control panels.
    std::shared_ptr<TTestGroup> UseGroup(int Panels = 1)
    {
        auto g = std::make_shared<TTestGroup>();
        // Captions count from 1: two panels are "Панель 1" and "Панель 2", and zero gives a group
        // without panels.
        for (int i = 0; i < Panels; ++i) g->Panels.push_back(std::make_shared<TTestPanel>(QStringLiteral("Панель %1").arg(i + 1)));
        // The function captures the shared pointer, so every lookup returns this same group and it
        // outlives the test's own pointer. A second UseGroup call replaces it for later lookups.
        Manager->Overrides[PumpGroupID] = [g] { return g; };
        return g;
    }

    std::shared_ptr<TTestSession> UseSession()
    {
        auto s = std::make_shared<TTestSession>();
        Manager->Overrides[SessionsPluginID] = [s] { return s; };
        return s;
    }

    // CONTAINING finds the text anywhere in the event and ignores case, so a distinctive fragment
    // is enough.
    int EventCount(int category, const QString& textPart = {})
    {
        return Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = :c AND "EventString" CONTAINING :t)",
                      {{"c", category}, {"t", textPart}})
            .toInt();
    }
    // An identifier cannot be a bound parameter, so the name goes into the SQL text. The quotes
    // make it case-sensitive: pass sysUsers, not SYSUSERS.
    int Count(const QString& table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt(); }

    std::shared_ptr<TPluginManager> Real;
    // Kept under its concrete type because Overrides is not reachable through IPluginManager.
    std::shared_ptr<TTestPluginManager> Manager;
};
