#include "app/BuiltInModules.h"

#include "backoffice/BackofficePlugins.h"
#include "core/AmountInWordUnit.h"
#include "core/ErrorUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/StartFrm.h"
#include "core/UsersSettingFr.h"
#include "devices/DeviceSDKUnit.h"
#include "devices/DriverManagerUnit.h"
#include "payments/SelectPMFrm.h"
#include "payments/WODiscount/frWODiscountMain.h"
#include "platform/ui/FailureReporter.h"
#include "shifts/ExportPlugins.h"

void RegisterBuiltInModules()
{
    static bool done = false;
    if (done) return;
    done = true;
    // Each built-in plug-in fills its row of the plug-in table.
    RegisterUsersSettingPlugin();
    RegisterBackofficePlugins();
    RegisterExportPlugins();
    RegisterSelectPMPlugin();
    WODiscount::RegisterWODiscountKind();
    // Functions the report templates may call.
    RegisterAmountInWord();
    ConnectErrorReporter();
}

void ConnectErrorReporter()
{
    lovir::SetFailureReporter(HandleFailure);
}

void ConnectBuiltInModules()
{
    DriverLoading.Splash = [] { return std::dynamic_pointer_cast<ISplashProvider>(DriverManager); };
    DriverLoading.LoadPackets = [](const QString& folder) {
        if (DriverManager) DriverManager->LoadPackets(folder);
    };
    DriverLoading.RestoreInstance = [](const QString& file) {
        if (DriverManager) DriverManager->RestoreInstance(file);
    };
    DriverLoading.PortNames = [] {
        QStringList names;
        if (DriverManager)
            for (int i = 0; i < DriverManager->PortCount(); ++i) names << DriverManager->PortName(i);
        return names;
    };
}
