/*
 * Builds the world a shift test runs in and takes it apart again afterwards. SetUp copies the
 * report forms, swaps the global DriverManager and PluginManager for test ones, fills the
 * dictionary tables, and ends by opening a shift. Tests then add orders, put extra devices into
 * Manager->Extra, arrange the answer to the shift window and read the results back with the query
 * helpers. The current user, workplace and shift are globals shared with the program, so TearDown
 * restores the managers and clears those values before the base fixture goes down.
 */
#pragma once
// A small station for the shift close and the shift reports: three fuels in three tanks (the
// first with a calibration table), one dispenser with three hoses, two payment modes, the
// operator and this workplace, an open shift with its local shift, and the registrar emulator
// beside a device that keeps a shift of its own. The driver manager the program sees is the
// real one with extra test devices after its instances.
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/GlobalUnit.h"
#include "core/LawUnit.h"
#include "core/PluginSDKUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "shifts/CloseSessionFrm.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/Drive.h"
#include "tests/support/TestLaw.h"
#include "ui_CloseSessionFrm.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// Readable failures.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << l.join(QStringLiteral("|")).toStdString(); }

// A device that keeps a shift of its own and answers its shift close as the test sets.
class TSessionTestDevice : public IDevice, public IDeviceSession {
public:
    TSessionTestDevice(const QString& Id, const QString& Name, int Answer) : FId(Id), FName(Name), Answer(Answer) {}
    int Connect() override { return 0; }
    bool Connected() override { return true; }
    int Disconnect() override { return 0; }
    int Init() override { return 0; }
    QString InstanceID() override { return FId; }
    int Lock() override { return 0; }
    bool Locked() override { return false; }
    QString DeviceName() override { return FName; }
    QString Options() override { return {}; }
    QString PortName() override { return {}; }
    TDeviceCallBack SetCallBack(TDeviceCallBack c) override { return c; }
    QString SetInstanceID(const QString& ID) override { return FId = ID; }
    void SetDeviceName(const QString& Name) override { FName = Name; }
    int SetOptions(const QString&) override { return 0; }
    QWidget* Setup() override { return nullptr; }
    int Unlock() override { return 0; }
    TDeviceInfo DeviceInfo() override { return {}; }
    int OpenSession(int, const QString&, const QString&) override { return 0; }
    // The call is counted before the answer is returned, so a close answered with an error code
    // still shows in Closed.
    int CloseSession() override { ++Closed; return Answer; }
    int RestoreSession(int, const QString&, const QString&) override { return 0; }
    int PrintSessionReport(int Kind) override { Reports << Kind; return Answer; }

    QString FId, FName;
    // Returned by both CloseSession and PrintSessionReport; the remaining int calls of this device
    // return 0 whatever is set here.
    int Answer = 0;
    int Closed = 0;
    // Report kinds in the order they were asked for, repeats included.
    QList<int> Reports;
};

// The real manager's instances, then the test's own devices.
class TTestDeviceManager : public IDeviceManager {
public:
    explicit TTestDeviceManager(std::shared_ptr<IDeviceManager> Inner) : FInner(std::move(Inner)) {}
    int DeviceCount() override { return FInner->DeviceCount(); }
    void DeviceInfo(int Index, TDeviceInfo& Info) override { FInner->DeviceInfo(Index, Info); }
    void DeviceInfoByID(const QString& ID, TDeviceInfo& Info) override { FInner->DeviceInfoByID(ID, Info); }
    std::shared_ptr<IDevice> Instance(int Index) override
    {
        const int n = FInner->InstanceCount();
        // Indexes past the inner instances map onto Extra: with 2 inner instances, index 2 is
        // Extra[0] and index 3 is Extra[1]. The inner count is read at each call, so creating
        // another real instance moves the extra devices up by one. Past the end, QList::value
        // gives a null pointer instead of failing.
        return Index < n ? FInner->Instance(Index) : Extra.value(Index - n);
    }
    std::shared_ptr<IDevice> InstanceByID(const QString& ID) override
    {
        // Extra is searched first, so a test device given the ID of a real instance hides it here,
        // while Instance still reaches both by index.
        for (const auto& d : Extra)
            if (d->InstanceID() == ID) return d;
        return FInner->InstanceByID(ID);
    }
    // Must stay the same sum that Instance splits, or a loop over the indexes would miss the extra
    // devices.
    int InstanceCount() override { return FInner->InstanceCount() + int(Extra.size()); }
    int PortCount() override { return FInner->PortCount(); }
    QString PortName(int Index) override { return FInner->PortName(Index); }
    int LoadPackets(const QString& Folder) override { return FInner->LoadPackets(Folder); }
    int UnLoadPacket() override { return FInner->UnLoadPacket(); }
    int RestoreInstance(const QString& F) override { return FInner->RestoreInstance(F); }
    int SaveInstance(const QString& F) override { return FInner->SaveInstance(F); }
    std::shared_ptr<IDevice> CreateNewInstance(const QString& D, const QString& N, const QString& I, const QString& O) override
    {
        return FInner->CreateNewInstance(D, N, I, O);
    }
    std::shared_ptr<IDevice> ModifyInstance(const QString& N, const QString& I, const QString& O) override
    {
        return FInner->ModifyInstance(N, I, O);
    }
    bool FindInstance(const QString& I) override { return FInner->FindInstance(I); }
    int FreeInstace(const QString& I) override { return FInner->FreeInstace(I); }
    // Reaches the inner manager's instances only; devices in Extra live on while the list or a
    // test holds them.
    void FreeAllInstances() override { FInner->FreeAllInstances(); }

    // Open to the tests, which append devices here after SetUp; they need no driver behind them.
    QList<std::shared_ptr<IDevice>> Extra;

private:
    std::shared_ptr<IDeviceManager> FInner;
};

using TTestLaw = lovir::test::TestLaw;

// The users plug-in and other plug-ins by id.
class TTestPluginManager : public IPluginManager {
public:
    // An ID that was not inserted gives a null pointer; the flag makes no difference.
    std::shared_ptr<IPlugin> PluginByID(const QString& ID, bool) override { return Plugins.value(ID); }
    std::shared_ptr<IPlugin> Plugin(int, bool) override { return {}; }
    TPluginInfo PluginInfoByID(const QString&) override { return {}; }
    TPluginInfo PluginInfo(int) override { return {}; }
    int Count() override { return int(Plugins.size()); }
    void LoadPlugins() override {}
    void UnloadPlugins() override {}
    QHash<QString, std::shared_ptr<IPlugin>> Plugins;
};

// Inline, so all test sources including this header share one object for each ID.
inline const QString UsersPluginID = QString::fromLatin1(UsersPluginGUID);
inline const QString RegistrarID = QStringLiteral("{33333333-3333-3333-3333-333333333333}");
inline const QString FrDriverID = QStringLiteral("{BAF94BEB-AF1C-461B-B32E-FF16A3324E86}");

class ShiftsTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the steps below already use its directory and
        // database.
        CoreTest::SetUp();
        // The report forms as they are laid beside the program.
        const QString from = lovir::test::SourceDir() + QStringLiteral("/data/ReportPatterns");
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            // The path below the source folder is kept: a form at sub/a under data/ReportPatterns
            // lands at ReportPatterns/sub/a in the test directory.
            const QString to = dir->path() + QStringLiteral("/ReportPatterns/") + QDir(from).relativeFilePath(f);
            // QFile::copy does not create missing folders, so the target folder has to be made
            // first.
            QDir().mkpath(QFileInfo(to).absolutePath());
            QFile::copy(f, to);
        }
        CreateDriverManager();
        // The real manager is kept aside because TearDown has to put it back before
        // ReleaseDriverManager runs.
        Inner = DriverManager;
        Manager = std::make_shared<TTestDeviceManager>(Inner);
        DriverManager = Manager;
        // An empty presenter swallows the registrar's documents, and it is in place before the
        // registrar exists.
        TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
        // The wrapper passes creation on, so the registrar is an instance of the real manager and
        // not an entry of Extra. The cast gives null for any other class, and the next call relies
        // on FrDriverID creating this one.
        Registrar = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(
            Manager->CreateNewInstance(FrDriverID, QStringLiteral("Регистратор"), RegistrarID, QString()));
        Registrar->OpenSession(1, QString(), QString());
        Plugins = std::make_shared<TTestPluginManager>();
        Law = std::make_shared<TTestLaw>();
        Plugins->Plugins.insert(UsersPluginID, Law);
        PluginManager = Plugins;

        // These globals must match the rows inserted below and in OpenShift: user 5 and workplace
        // 1.
        CurrentUserID = 5;
        CurrentUserName = QStringLiteral("Иванова");
        WorkbenchID = 1;
        Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (5, 'Иванова', '1'))");
        Exec(R"(INSERT INTO "sysWorkbenchs" ("WorkbenchID", "Name") VALUES (1, 'Касса 1'))");
        // A second workplace that gets no local shift from OpenShift; a test needing one adds it
        // itself.
        Exec(R"(INSERT INTO "sysWorkbenchs" ("WorkbenchID", "Name") VALUES (2, 'Касса 2'))");
        Exec(R"(INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name") VALUES (1, 'Наличные'))");
        Exec(R"(INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name") VALUES (2, 'Ведомость'))");
        const char* fuels[] = {"АИ-92", "АИ-95", "ДТ"};
        // Fuel, tank and hose share the number i, which lets AddOrder work from the hose number
        // alone. Prices come out as 45, 50 and 55.
        for (int i = 1; i <= 3; ++i) {
            Exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "Price") VALUES (:id, :id, :name, :price))",
                 {{"id", i}, {"name", QString::fromUtf8(fuels[i - 1])}, {"price", 40 + 5 * i}});
            Exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "CalculVolume", "CalculMass",
                                           "IsCalibTable")
                    VALUES (:id, :id, :id, 20000, 3000, 10000, 7500, :calib))",
                 {{"id", i}, {"calib", i == 1 ? 1 : 0}});
        }
        // Only tank 1 is marked as calibrated, so only it gets rows. The steps are uneven, 6000
        // for the first 1000 of level and 7000 for each of the next two, and the last point equals
        // the tank's MaxHeight and MaxVolume.
        for (auto [level, volume] : {std::pair{0, 0}, {1000, 6000}, {2000, 13000}, {3000, 20000}})
            Exec(R"(INSERT INTO "dcCalibTables" ("TankID", "Level", "Volume") VALUES (1, :l, :v))",
                 {{"l", level}, {"v", volume}});
        Exec(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "Address") VALUES (1, 1, 1))");
        // Totalizers start at 1000, 2000 and 999990; the third stands just below the six-digit
        // limit so that a small sale carries it over.
        for (int i = 1; i <= 3; ++i)
            Exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "Num", "NumInPump", "Adder", "AdderSize")
                    VALUES (:id, 1, :id, :id, :id, :adder, 6))",
                 {{"id", i}, {"adder", i == 3 ? 999990 : 1000 * i}});
        // Comes last because the shift's tank and hose rows can only be made from tanks and hoses
        // already present.
        OpenShift();
    }

    void TearDown() override
    {
        TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
        // The fixture lets go of its own pointers before the driver manager is released, so none
        // of them outlives it.
        Registrar.reset();
        PluginManager.reset();
        // Dropping the wrapper from the global first lets Manager.reset() free it, along with its
        // hold on the inner manager.
        DriverManager = Inner;
        Manager.reset();
        Inner.reset();
        ReleaseDriverManager();
        // Globals survive from one test to the next, so a leftover user or shift would leak into
        // the following one.
        CurrentUserID = 0;
        CurrentUserName.clear();
        WorkbenchID = 0;
        CurrentSessionID = 0;
        CurrentSessionNum = 0;
        CoreTest::TearDown();
    }

    // A new common shift opened by this operator on this workplace; its tank and hose rows come
    // from the database.
    int OpenShift()
    {
        Exec(R"(INSERT INTO "sysSessions" ("UserName", "StartDateTime", "UserID") VALUES ('Иванова', CURRENT_TIMESTAMP, 5))");
        // The newest shift is taken as the one with the highest ID. Its number is not part of the
        // insert, so it is read back from the stored row.
        CurrentSessionID = Scalar(R"(SELECT MAX("SessionID") FROM "sysSessions")").toInt();
        CurrentSessionNum = Scalar(R"(SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = :id)", {{"id", CurrentSessionID}}).toInt();
        Exec(R"(INSERT INTO "sysLocalSessions" ("SessionID", "UserID", "WorkbenchID", "StartDateTime")
                VALUES (:id, 5, 1, CURRENT_TIMESTAMP))",
             {{"id", CurrentSessionID}});
        return CurrentSessionID;
    }

    // An order as the registration writes it; the hose's totalizer moves on.
    void AddOrder(int Hose, double Volume, double Amount, int PaymentMode, const QString& Remark = QString())
    {
        // One parameter fills tank, fuel and hose, which holds only while SetUp numbers them
        // alike. The order names no shift.
        Exec(R"(INSERT INTO "flOrders" ("Volume", "Amount", "Mass", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID", "Remark")
                VALUES (:v, :a, 0, CURRENT_TIMESTAMP, :h, :h, :h, :pm, :r))",
             {{"v", Volume}, {"a", Amount}, {"h", Hose}, {"pm", PaymentMode}, {"r", Remark}});
        // Plain addition without wrapping: hose 3 goes from 999990 by 22 to 1000012.
        Exec(R"(UPDATE "dcHoses" SET "Adder" = "Adder" + :v WHERE "HoseID" = :h)", {{"v", Volume}, {"h", Hose}});
    }

    // Amounts follow the SetUp prices, for example 15 × 50 = 750. In total, mode 1 takes 2100 for
    // 45 of volume and mode 2 takes 1460 for 27; by hose the volumes are 30, 20 and 22.
    void AddShiftOrders()
    {
        AddOrder(1, 10, 450, 1);
        AddOrder(1, 20, 900, 1);
        AddOrder(2, 15, 750, 1);
        AddOrder(2, 5, 250, 2, QStringLiteral("Ромашка"));
        AddOrder(3, 22, 1210, 2);   // the totalizer passes 999 999,99
        // The delivery goes to tank 2 alone, with mass and volume in the same 0.75 ratio as the
        // tanks' initial figures.
        Exec(R"(INSERT INTO "flRecepts" ("ReceptDateTime", "DocVolume", "DocMass", "DocNumber", "FuelID", "TankID")
                VALUES (CURRENT_TIMESTAMP, 3000, 2250, 'Н-17', 2, 2))");
    }

    void SetSessionsKey(const QString& Key, const QString& Value)
    {
        lovir::IniFile(QStringLiteral("ini\\LocalSetting.ini")).writeString(QStringLiteral("Sessions"), Key, Value);
    }

    QVariant ShiftEnd(int SessionID)
    {
        return Scalar(R"(SELECT "EndDateTime" FROM "sysSessions" WHERE "SessionID" = :id)", {{"id", SessionID}});
    }
    QVariant LocalEnd(int SessionID, int Workbench = 1)
    {
        // MAX skips nulls, so with several local shifts on one workplace a closed one gives its
        // end even while another is open. The result is null when none is closed or none exists.
        return Scalar(R"(SELECT MAX("EndDateTime") FROM "sysLocalSessions" WHERE "SessionID" = :id AND "WorkbenchID" = :w)",
                      {{"id", SessionID}, {"w", Workbench}});
    }
    // A null result converts to 0, so an aggregate over no rows reads as zero.
    int Count(const QString& Sql, const QVariantMap& Params = {}) { return Scalar(Sql, Params).toInt(); }
    // The shift window in its own loop: the test's edits, then Ок (or Отмена) reached by Tab and
    // pressed by Space.
    void ShiftWindow(std::function<void(TCloseSessionForm&)> Edit = nullptr, bool Ok = true)
    {
        // Edit and Ok are captured by value, so the handler does not depend on this call's
        // arguments still existing when it runs.
        responder->inLoop([Edit, Ok](QWidget* w) {
            auto* form = qobject_cast<TCloseSessionForm*>(w);
            // A failed ASSERT leaves only this lambda: with a wrong window the test is marked
            // failed and no edit or key press follows.
            ASSERT_TRUE(form) << w->metaObject()->className();
            if (Edit) Edit(*form);
            // Tabbing comes after Edit, which may move the focus, and it fails the test if the
            // button cannot be reached from the keyboard.
            ASSERT_TRUE(lovir::test::TabTo(Ok ? form->ui()->OkBtn : form->ui()->CancelBtn));
            lovir::test::Key(Qt::Key_Space);
        });
    }

    // The same object that Manager wraps, held here so that TearDown can restore it.
    std::shared_ptr<IDeviceManager> Inner;
    std::shared_ptr<TTestDeviceManager> Manager;
    std::shared_ptr<TVirtualFRSetupFrame> Registrar;
    std::shared_ptr<TTestPluginManager> Plugins;
    std::shared_ptr<TTestLaw> Law;
};
