/*
 * Joins modules that do not know each other by filling tables and callable slots.
 * RegisterBuiltInModules runs first and lets each plug-in and payment kind add itself.
 * ConnectBuiltInModules then stores functions in StartActions, DeskServices and DriverLoading,
 * through which the start form and the desk reach the managers. These functions look at
 * DriverManager and PluginManager when they are called, not when they are stored.
 * ReleaseBuiltInModules lets the long-lived plug-in objects go while the driver manager still
 * exists.
 */
#include "app/BuiltInModules.h"

#include "backoffice/BackofficePlugins.h"
#include "backoffice/LoadSysConstsUnit.h"
#include "core/AZSInfoFr.h"
#include "core/AgentSDKUnit.h"
#include "core/AmountInWordUnit.h"
#include "core/ColorSetupFrm.h"
#include "core/DescriptionUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventsFrm.h"
#include "core/FastTradeSDK.h"
#include "core/MainFrm.h"
#include "core/PasswordFrm.h"
#include "core/PluginManagerUnit.h"
#include "core/SettingFrm.h"
#include "core/StartFrm.h"
#include "core/UsersSettingFr.h"
#include "core/ViewSettingFr.h"
#include "devices/DeviceSDKUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/DrvSetting/DrvAliasSetupFrm.h"
#include "devices/DrvSetting/DrvEmulsFr.h"
#include "devices/DrvSetting/DrvSettingFrame.h"
#include "forecourt/CalibTablesSettingFr.h"
#include "forecourt/FuelsSettingFr.h"
#include "forecourt/GetFuelFrm.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpPlug.h"
#include "forecourt/TanksFrm.h"
#include "forecourt/TanksSettingFr.h"
#include "payments/Agents/AgentRegistry.h"
#include "payments/Agents/PaysheetSetup.h"
#include "payments/CashOps/CashOpsUnit.h"
#include "payments/CashOps/FreeCheckUnit.h"
#include "payments/CashOps/RegistrCashsUnit.h"
#include "payments/Coupon/frCouponPaymentMain.h"
#include "payments/Discount/frDiscountMain.h"
#include "payments/FastTrade/FastTradeEditUnit.h"
#include "payments/PMSetting/PMSettingUnit.h"
#include "payments/SelectPMFrm.h"
#include "payments/WODiscount/frWODiscountMain.h"
#include "core/EventLogUnit.h"
#include "platform/sys/DamagedFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/FailureReporter.h"
#include "shifts/ExportPlugins.h"
#include "shifts/OfficeSendHook.h"
#include "shifts/SessionReportSend.h"
#include "shifts/SessionsUnit.h"

#include <QDialog>
#include <cstdio>
#include <QFrame>

namespace {

// The tank strip of the forecourt as the main window drives it.
class TTankStripAdapter : public ITankStrip {
public:
    TTankStripAdapter() : m_form(std::make_unique<TTanksForm>()) {}
    // The destructor body runs before m_form is destroyed, so the panel is back under its own form
    // by the time that form goes.
    ~TTankStripAdapter() override { ReturnStripPanel(); }
    QWidget* StripPanel() override { return m_form->StripPanel(); }
    void ReturnStripPanel() override
    {
        // The main window may have taken the panel under a parent of its own. When the panel is
        // already home, nothing is done, so the destructor may repeat an earlier return.
        if (m_form->StripPanel()->parentWidget() != m_form.get()) m_form->StripPanel()->setParent(m_form.get());
    }
    QDialog* Window() override { return m_form.get(); }
    void UpdateParam() override { m_form->UpdateParam(); }
    void TerminateLevelGageDRV() override { m_form->TerminateLevelGageDRV(); }
    bool ScanLockedTank() override { return m_form->ScanLockedTank(); }
    void ScrollNext() override { m_form->ScrollTanksNextClick(); }
    void ScrollPrior() override { m_form->ScrollTanksPriorClick(); }
    int MonitorWidth() override { return m_form->MonitorWidth(); }
    void SetMonitorWidth(int Width) override { m_form->SetMonitorWidth(Width); }
    // Gives the concrete form to CreateFuelReceipt, which needs more than the ITankStrip interface
    // offers.
    TTanksForm* Form() const { return m_form.get(); }

private:
    // Sole owner of the form. The raw pointers from StripPanel, Window and Form are valid only
    // while this adapter lives.
    std::unique_ptr<TTanksForm> m_form;
};

} // namespace

void RegisterBuiltInModules()
{
    // Later calls return at once, so a test that calls this again does not register the same rows
    // twice.
    static bool done = false;
    if (done) return;
    done = true;
    // Each built-in plug-in fills its row of the plug-in table.
    RegisterUsersSettingPlugin();
    RegisterAZSInfoPlugin();
    RegisterColorSetupPlugin();
    RegisterViewSettingPlugin();
    RegisterDescriptionPlugin();
    RegisterEventsPlugin();
    RegisterFuelsSettingPlugin();
    RegisterTanksSettingPlugin();
    RegisterCalibTablesSettingPlugin();
    RegisterBackofficePlugins();
    RegisterExportPlugins();
    RegisterSelectPMPlugin();
    RegisterPumpPlugin();
    RegisterSessionsPlugin();
    RegisterDrvSettingPlugin();
    RegisterDrvAliasPlugin();
    RegisterDrvEmulsPlugin();
    WODiscount::RegisterWODiscountKind();
    Discount::RegisterDiscountKinds();
    Coupon::RegisterCouponKind();
    Agents::RegisterAgentPlugin();
    Agents::RegisterPaysheetKind();
    CashOps::RegisterCashOpsPlugins();
    PMSetting::RegisterPMSetupModules();
    FastTrade::RegisterFastTradePlugins();
    // Stores a function, not values: each call runs LoadSysConsts first and then builds the
    // structure from the FastTrade variables, so the caller gets what was loaded just now.
    FastTradeConsts() = [] {
        LoadSysConsts();
        return TFastTradeConsts{FastTradePriceID, FastTradeStorageID, FastTradePartnerID, FastTradeCashID, FastTradeUseNds,
                                FastTradeCheckRests};
    };
    // Functions the report templates may call.
    RegisterAmountInWord();
    ConnectErrorReporter();
}

namespace {
// What the program could not read or write of its own files (platform/sys/DamagedFile.h): 91 is
// journalled and shown as a warning, 12 only journalled. Before the journal exists, stderr.
void ReportFileProblemToOperator(const QString& Text, bool JournalOnly)
{
    // Reporting must not raise a second failure in the code that is already reporting one, so
    // whatever is thrown here ends here.
    try {
        // The journal is tested at each report, so the reporter may be connected before EventLog
        // is created and still works after it is deleted and set to null.
        if (EventLog) {
            EventLog->ToLog(JournalOnly ? 12 : 91, Text);
            return;
        }
        std::fprintf(stderr, "%s\n", qPrintable(Text));
        // Without a journal the text has already gone to stderr; the box is added only for
        // problems the operator has to see.
        if (!JournalOnly) lovir::ShowMessage(Text, QStringLiteral("Предупреждение"), lovir::MsgIcon::Warning, lovir::Ok);
    } catch (...) {
    }
}
} // namespace

// Stands apart from the registration so that the reporters can be connected without filling the
// plug-in tables.
void ConnectErrorReporter()
{
    lovir::SetFailureReporter(HandleFailure);
    lovir::SetFileProblemReporter(ReportFileProblemToOperator);
}

// Only stores callables, so nothing here opens a window or touches a device until the start form
// or the desk calls one.
void ConnectBuiltInModules()
{
    StartActions.UserQuery = UserQuery;
    // A quick sale or a fuel order this workplace left unfinished is settled or shown before the
    // shift goes on.
    StartActions.ShowMainForm = [] {
        FastTrade::FinishPendingSales();
        CashOps::SettlePendingCashOps();
        ReportUnfinishedOrders();
        // This is the free function of the same name, not the slot being filled, so the call does
        // not recurse.
        ShowMainForm();
    };
    // Each call builds a new tank form, and the unique_ptr makes the caller its owner.
    DeskServices.CreateTankStrip = []() -> std::unique_ptr<ITankStrip> { return std::make_unique<TTankStripAdapter>(); };
    DeskServices.LoadSysConsts = LoadSysConsts;
    // Builds a fresh list on each call, so devices added or removed since the last call are taken
    // into account. Without a driver manager the list is empty.
    DeskServices.DeviceShifts = [] {
        QList<TDeviceShift> list;
        if (!DriverManager) return list;
        for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
            std::shared_ptr<IDevice> device = DriverManager->Instance(i);
            auto session = std::dynamic_pointer_cast<IDeviceSession>(device);
            // A device that does not offer IDeviceSession has no shift to open or close and is
            // left out of the list.
            if (!session) continue;
            TDeviceShift d;
            d.DeviceName = device->DeviceName();
            // The three functions hold the shared pointer by value, so the device object stays
            // alive as long as the list entry does, even if the manager drops it meanwhile.
            d.OpenSession = [session](int n, const QString& u, const QString& p) { return session->OpenSession(n, u, p); };
            d.CloseSession = [session] { return session->CloseSession(); };
            d.RestoreSession = [session](int n, const QString& u, const QString& p) { return session->RestoreSession(n, u, p); };
            list << d;
        }
        return list;
    };
    SendSessionReportHook() = SendSessionReport;
    DeskServices.CreateFuelReceipt = [](ITankStrip* Tanks, QWidget* Parent) -> QDialog* {
        // A null strip, or an ITankStrip of another class, fails the cast and gives a null dialog,
        // so callers must test the result.
        auto* strip = dynamic_cast<TTankStripAdapter*>(Tanks);
        return strip ? new TGetFuelForm(strip->Form(), Parent) : nullptr;
    };
    // The slot returns a bool, here and in PrintFreeCheck: true says that the call was made, not
    // how it ended.
    DeskServices.RegistrCashs = [] { RegistrCashs(); return true; };
    DeskServices.PrintFreeCheck = [] { PrintFreeCheck(); return true; };
    DeskServices.ShowEvents = [] {
        // A missing manager, a missing plug-in and one without IEventsForm all end as a null
        // pointer, which the caller sees as false.
        auto events = PluginManager ? std::dynamic_pointer_cast<IEventsForm>(PluginManager->PluginByID(QString::fromLatin1(EventsPluginGUID), true))
                                    : nullptr;
        if (!events) return false;
        events->ShowEvents();
        return true;
    };
    DeskServices.ShowAgentReport = [](int Kind) {
        auto agents = PluginManager ? std::dynamic_pointer_cast<IAgentRegistry>(PluginManager->PluginByID(AgentPluginID, true)) : nullptr;
        if (!agents) return false;
        // Kind is narrowed to eight bits, so it has to lie in 0 to 255; 256 would arrive as 0.
        agents->ShowCustomReport(quint8(Kind));
        return true;
    };
    StartActions.ShowSettings = [](bool NoShift, const QString& TreeFile) { OpenSetting(NoShift, TreeFile); };
    // Casting an empty DriverManager gives an empty pointer, so no separate test is needed.
    DriverLoading.Splash = [] { return std::dynamic_pointer_cast<ISplashProvider>(DriverManager); };
    DriverLoading.LoadPackets = [](const QString& folder) {
        if (DriverManager) DriverManager->LoadPackets(folder);
    };
    DriverLoading.RestoreInstance = [](const QString& file) {
        if (DriverManager) DriverManager->RestoreInstance(file);
    };
    DriverLoading.PortNames = [] {
        // With no driver manager the answer is an empty list, not a failure.
        QStringList names;
        if (DriverManager)
            for (int i = 0; i < DriverManager->PortCount(); ++i) names << DriverManager->PortName(i);
        return names;
    };
}

// LovirMain calls this after releasing the payment manager and before writing Instance.xml, so
// whatever these plug-ins still change in the driver manager comes in time for that file.
void ReleaseBuiltInModules()
{
    // Their last save still finds the driver manager.
    ReleaseDrvSettingPlugin();
    ReleaseDrvAliasPlugin();
    PMSetting::ReleasePMSettingPlugin();
}
