// Start-up: from the core services to the start form's buttons, on the demo database, beside a
// floor measured in the same run: a bare Qt window, an embedded attach of the same file on a
// thread of its own that the window thread waits for (the program must keep its window thread
// free while the engine may wait for a lock or a server), and the statements the program runs at
// start (the settings read, the database's check with the page size, the payment modes' rows, the
// journal's two events with a commit each), run bare.
#include "BenchSetup.h"
#include "BenchStat.h"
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
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Machine.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <thread>

namespace {
void lap(const QElapsedTimer& t, const char* what)
{
    if (qEnvironmentVariableIsSet("BENCH_STEPS")) std::fprintf(stderr, "%-12s %.1f ms\n", what, t.nsecsElapsed() / 1e6);
}

double floorRun(const QString& db)
{
    bench::Uncounted outside;   // the detach after the figure
    std::optional<bench::Timed> timed(std::in_place);
    QElapsedTimer t;
    t.start();
    Database d;
    std::thread([&] { d.open(db, DatabaseUserName(), DatabasePassword()); }).join();
    lap(t, "floor attach");
    QWidget w;
    w.resize(417, 237);
    w.show();
    QCoreApplication::processEvents();
    lap(t, "floor window");
    {
        Transaction read(&d, TransactionParams::readCommittedRead());
        Query config(&read, QStringLiteral(
            "SELECT \"Name\", \"BoolValue\", \"IntegerValue\", \"StringValue\", \"Description\" FROM \"ProgConfig\""));
        config.execute();
        int values = 0;
        while (config.next())
            for (int i = 0; i < 4; ++i) values += config.value(i).isValid();
        config.close();
        read.commit();
        const TDatabaseCheck check = DatabaseCheckStatement();
        Query version(&read, check.sql);
        for (auto it = check.params.cbegin(); it != check.params.cend(); ++it) version.setParam(it.key(), it.value());
        version.execute();
        if (!version.next() || version.value(0).toString().isEmpty() || values == 0 || d.pageSize() <= 0)
            std::fprintf(stderr, "floor: no settings or version\n");
        version.close();
        read.commit();
        // The payment modes' rows, which the start form restores before it shows its buttons.
        Query modes(&read, QStringLiteral(
            "SELECT \"PaymentModeID\", \"Name\", \"InstID\", \"PMID\", \"Config\" FROM \"dcPaymentModes\" "
            "WHERE \"InstID\" LIKE :InstID ORDER BY \"PaymentModeID\""));
        modes.setParam(QStringLiteral("InstID"), QStringLiteral("%"));
        modes.execute();
        int rows = 0;
        while (modes.next()) rows += modes.value(4).isValid();
        if (rows == 0) std::fprintf(stderr, "floor: no payment modes\n");
        modes.close();
        read.commit();
        lap(t, "floor reads");
        // The journal's two events of the start, each committed as it is stored: the journal
        // opened, and the system information the start form writes.
        Transaction write(&d, TransactionParams::readCommittedWrite());
        Query journal(&write, QStringLiteral(
            "INSERT INTO \"sysEvents\"( \"DateTime\", \"EventCategoryID\",\"EventString\", \"ComputerName\") "
            "VALUES( ?\"DateTime\", ?\"EventCategoryID\", ?\"EventString\", ?\"ComputerName\")"));
        for (const int category : {10, 12}) {
            journal.setParam(QStringLiteral("DateTime"), lovir::Clock::now());
            journal.setParam(QStringLiteral("EventCategoryID"), category);
            journal.setParam(QStringLiteral("EventString"), category == 12 ? QStringLiteral("Версия программы") : QString());
            journal.setParam(QStringLiteral("ComputerName"), lovir::ComputerName());
            journal.execute();
            write.commit();
        }
        lap(t, "floor journal");
    }
    const double ms = t.nsecsElapsed() / 1e6;
    timed.reset();
    d.close();
    return ms;
}

double programRun()
{
    bench::Uncounted outside;   // the windows closed and the services released after the figure
    std::optional<bench::Timed> timed(std::in_place);
    QElapsedTimer t;
    t.start();
    auto lap = [&](const char* what) { ::lap(t, what); };
    lovir::PrefetchSerialPortNames();
    PrefetchInstanceFiles();
    // The windows' controls built while the database attaches, as the program builds them.
    std::optional<TWallpaperForm> wallpaper;
    std::optional<TStartForm> start;
    CommonDM = new TCommonDM(nullptr, [&] {
        wallpaper.emplace();
        start.emplace(&*wallpaper, TStartForm::Creation::ControlsOnly);
    });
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
        if (!wallpaper) wallpaper.emplace();
        if (!start) start.emplace(&*wallpaper, TStartForm::Creation::ControlsOnly);
        lap("windows");
        start->Create();
        if (qEnvironmentVariableIsSet("BENCH_STEPS"))
            QObject::connect(&*start, &TStartForm::progress, [&](const QString& text) { ::lap(t, qPrintable(text.left(16))); });
        lap("start form");
        wallpaper->show();
        start->show();
        lap("shown");
        start->LoadModules();
        lap("loaded");
        QCoreApplication::processEvents();
        if (!start->findChild<QPushButton*>(QStringLiteral("Control"))->isVisible())
            std::fprintf(stderr, "the start form's buttons are not shown\n");
        ms = t.nsecsElapsed() / 1e6;
        timed.reset();
    }
    start.reset();
    wallpaper.reset();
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
    bench::UseOffscreen();
    bench::SteadyHeap();
    lovir::Application app(argc, argv);
    int boxes = 0;
    bench::CountBoxes(boxes);
    const QString bin = QStringLiteral(LOVIRAZS_BENCH_BIN_DIR);
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(LOVIRAZS_BENCH_DEMO_DB), dir.filePath(QStringLiteral("LovirAZS.fdb")));
    for (const char* f : {"Instance.xml", "PaymentModes.xml"}) {
        const QString src = bin + QLatin1Char('/') + QLatin1String(f);
        if (QFile::exists(src)) QFile::copy(src, dir.filePath(QLatin1String(f)));
    }
    lovir::SetProgramDir(dir.path());
    RegisterBuiltInModules();
    const QString db = dir.filePath(QStringLiteral("LovirAZS.fdb"));

    const bench::Comparison c = bench::Compare(7, [&] { return floorRun(db); }, [] { return programRun(); });
    std::printf("floor (bare window, embedded attach, the start's statements): %.1f ms\n", c.floorMs);
    std::printf("start-up to the start form's buttons: %.1f ms\n", c.programMs);
    std::printf("boxes: %d\n", boxes);
    std::printf("ratio: %.2f\n", c.ratio());
    return boxes == 0 ? 0 : 1;
}
