#include "app/BuiltInModules.h"

#include "backoffice/BackofficePlugins.h"
#include "core/AmountInWordUnit.h"
#include "core/ErrorUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/StartFrm.h"
#include "devices/DeviceSDKUnit.h"
#include "devices/DriverManagerUnit.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/DbError.h"
#include "platform/report/ReportFailure.h"

void RegisterBuiltInModules()
{
    static bool done = false;
    if (done) return;
    done = true;
    // The core's own plug-ins register themselves with the plug-in manager.
    RegisterBackofficePlugins();
    // Functions the report templates may call.
    RegisterAmountInWord();
    // The report preview's handlers report through the common error reporter.
    lovir::report::SetFailureReporter([](const QString& message) { ShowError(message); });
    // A grid that cannot store an edit says why through the same reporter.
    DataSetModel::setDefaultErrorHandler([](const DbError& e) {
        ShowError(ErrorMsg("TDataSetModel.setData", "5C2E7A90") + QStringLiteral("\r\r") + e.text());
    });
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
