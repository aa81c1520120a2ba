// Start-up: from the core services to the start form's buttons, on the demo database, beside a
// floor measured in the same run: a bare Qt window and an embedded attach of the same file.
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/StartFrm.h"
#include "core/WallpaperFrm.h"
#include "devices/DriverManagerUnit.h"
#include "payments/PMManagerUnit.h"
#include "platform/db/Database.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double floorRun(const QString& db)
{
    QElapsedTimer t;
    t.start();
    Database d;
    d.open(db, DatabaseUserName(), DatabasePassword());
    QWidget w;
    w.resize(417, 237);
    w.show();
    QCoreApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    d.close();
    return ms;
}

double programRun()
{
    QElapsedTimer t;
    t.start();
    auto lap = [&](const char* what) {
        if (qEnvironmentVariableIsSet("BENCH_STEPS")) std::fprintf(stderr, "%-12s %.1f ms\n", what, t.nsecsElapsed() / 1e6);
    };
    CommonDM = new TCommonDM();
    lap("database");
    EventLog = new TEventLog();
    lap("journal");
    InstallExceptHandler();
    lap("handler");
    CreateDriverManager();
    lap("drivers");
    PluginManager = std::make_shared<TPluginManager>();
    CreatePMManager();
    ConnectBuiltInModules();
    lap("managers");
    double ms = 0;
    {
        TWallpaperForm wallpaper;
        lap("wallpaper");
        TStartForm start(&wallpaper);
        lap("start form");
        wallpaper.show();
        start.show();
        lap("shown");
        start.LoadModules();
        lap("loaded");
        QCoreApplication::processEvents();
        if (!start.findChild<QPushButton*>(QStringLiteral("Control"))->isVisible())
            std::fprintf(stderr, "the start form's buttons are not shown\n");
        ms = t.nsecsElapsed() / 1e6;
    }
    ReleasePMManager();
    ReleaseDriverManager();
    PluginManager.reset();
    UninstallExceptHandler();
    delete EventLog;
    EventLog = nullptr;
    delete CommonDM;
    CommonDM = nullptr;
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    lovir::Application app(argc, argv);
    lovir::FormatSettings::useRussian();
    // Boxes would mean something went wrong: count them instead of waiting for a person.
    int boxes = 0;
    lovir::SetUiResponder({[&](const lovir::MessageRequest& r) {
                               ++boxes;
                               std::fprintf(stderr, "box: %s\n", qPrintable(lovir::DisplayText(r.text)));
                               return lovir::Ok;
                           },
                           {}, {}});
    const QString bin = QStringLiteral(LOVIRAZS_BENCH_BIN_DIR);
    QTemporaryDir dir;
    for (const char* f : {"LovirAZS.fdb", "Instance.xml", "PaymentModes.xml"}) {
        const QString src = bin + QLatin1Char('/') + QLatin1String(f);
        if (QFile::exists(src)) QFile::copy(src, dir.filePath(QLatin1String(f)));
    }
    lovir::SetProgramDir(dir.path());
    RegisterBuiltInModules();
    const QString db = dir.filePath(QStringLiteral("LovirAZS.fdb"));

    floorRun(db);   // warm both paths once
    programRun();
    std::vector<double> floors, runs;
    for (int i = 0; i < 7; ++i) {
        floors.push_back(floorRun(db));
        runs.push_back(programRun());
    }
    const double f = median(floors), p = median(runs);
    std::printf("floor (bare window + embedded attach): %.1f ms\n", f);
    std::printf("start-up to the start form's buttons: %.1f ms\n", p);
    std::printf("boxes: %d\n", boxes);
    std::printf("ratio: %.2f\n", p / f);
    return boxes == 0 ? 0 : 1;
}
