// The dispenser panel under load: on a demo database copy with 16 dispensers on the emulated
// controller, the panel group hosted in the real full-screen main window, the demo operator's
// shift opened by the shifts module as at the operator's login. The user
// interface thread's processor time over wall time is measured with the window idle (the floor)
// and while 16 orders, started by keys as the operator starts them, pour through a fixed 10 s
// window; a 10 ms probe timer finds the longest stall of the event loop.
#include "BenchSetup.h"

#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/MainFrm.h"
#include "core/PluginManagerUnit.h"
#include "devices/DriverManagerUnit.h"
#include "forecourt/PumpPlug.h"
#include "forecourt/PumpsFr.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Application.h"

#include <QAction>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <ctime>

using lovir::Currency;

namespace {

constexpr int Dispensers = 16;
constexpr int WindowMs = 10000;
const QString TrkID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A01}");

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A key pressed and released on the main window or one of its widgets; the window routes it
// to the current panel. The panel's own keys go to the window itself: a key its target leaves
// unused travels up to the parents and would be routed once more.
void Key(QObject* Target, int K, Qt::KeyboardModifiers Mods = Qt::NoModifier)
{
    const QString text = (K >= 0x20 && K < 0x7f) ? QString(QChar(K)) : QString();
    QKeyEvent press(QEvent::KeyPress, K, Mods, text);
    QCoreApplication::sendEvent(Target, &press);
    QKeyEvent release(QEvent::KeyRelease, K, Mods, text);
    QCoreApplication::sendEvent(Target, &release);
}

struct Window {
    double busyPercent = 0;
    double longestStallMs = 0;
};

// Runs the event loop for Ms of wall time and measures the thread's share of it.
Window Measure(int Ms)
{
    QElapsedTimer wall, probe;
    double longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = qMax(longest, probe.nsecsElapsed() / 1e6 - 10.0);
        probe.restart();
    });
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    const double cpu0 = ThreadCpuMs();
    wall.start();
    probe.start();
    tick.start();
    loop.exec();
    tick.stop();
    const double cpu = ThreadCpuMs() - cpu0;
    return {100.0 * cpu / (wall.nsecsElapsed() / 1e6), qMax(0.0, longest)};
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    int boxes = 0;
    QTemporaryDir dir;
    bench::StartDemo(dir, boxes);

    // Twelve more dispensers on the demo controller, one hose each.
    for (int n = 5; n <= Dispensers; ++n) {
        Query::executeOnce(CommonDM->Database,
                           QStringLiteral(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "DeviceGUID", "Address") VALUES (:n, :n, :g, :n))"),
                           {{"n", n}, {"g", TrkID}});
        Query::executeOnce(CommonDM->Database,
                           QStringLiteral(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder")
                                             VALUES (:h, :n, :t, 1, 1, 1000))"),
                           {{"h", n + 20}, {"n", n}, {"t", (n % 3) + 1}});
    }
    Query::executeOnce(CommonDM->Database, QStringLiteral(R"(EXECUTE PROCEDURE "flHoseRecalculation")"));
    // The demo operator logged in: the main window opens their shift.
    CurrentUserID = 1;
    CurrentUserName = QStringLiteral("Иванов И.И.");
    CurrentUserPswHash = 11;
    CreateDriverManager();
    auto trk = DriverManager->CreateNewInstance(QStringLiteral("{04604759-66A2-4CBD-A262-B84C5D0A1275}"),
                                                QStringLiteral("ТРК-эмулятор"), TrkID, QStringLiteral("Speed=3,RoundType=1"));

    double poured = 0;
    Window idle, pouring;
    int registered = 0, started = 0;
    {
        PluginManager = std::make_shared<TPluginManager>();
        ConnectBuiltInModules();
        // The orders go to the driver without the payment screen: what is measured is the
        // panel while the dispensers pour, not the operator at the payment screen.
        UnregisterPlugin(PluginIndexByID(QStringLiteral("{D0DE39E8-01EF-448B-9385-60342F173423}")));
        auto window = std::make_unique<TMainForm>();
        std::shared_ptr<TPumpsFrame> frame;
        for (const auto& g : window->Groups)
            if (auto f = std::dynamic_pointer_cast<TPumpsFrame>(g)) frame = f;
        if (!window->Running() || !frame) {
            std::fprintf(stderr, "the main window or its dispenser panel did not start\n");
            return 1;
        }
        window->setGeometry(QGuiApplication::primaryScreen()->geometry());
        window->show();
        window->activateWindow();
        QCoreApplication::processEvents();

        idle = Measure(WindowMs);

        // Each order by keys: the dispenser's number, Enter, 20 litres, Enter, and the direct
        // start (Ctrl+Space): the emulated dispenser has no nozzle to lift.
        for (int n = 1; n <= Dispensers; ++n) {
            // The operator's pause after the previous volume's digits ends their number.
            lovir::FireTimer(frame->EnterNameTimer());
            for (const QChar c : QString::number(n)) Key(window.get(), c.unicode());
            lovir::FireTimer(frame->EnterNameTimer());
            Key(window.get(), Qt::Key_Return);
            TPump* p = frame->CurrentPump();
            for (const QChar c : QStringLiteral("20")) Key(p->OrderEdit(), c.unicode());
            Key(p->OrderEdit(), Qt::Key_Return);
            Key(window.get(), Qt::Key_Space, Qt::ControlModifier);
            if (p->Num() == n && p->State() == TPump::psActive) ++started;
        }
        Currency before;
        for (TPump* p : frame->Pumps()) before = before + p->ResidueVolume();
        pouring = Measure(WindowMs);
        Currency after;
        for (TPump* p : frame->Pumps()) after = after + p->ResidueVolume();
        poured = (before - after).toDouble();

        // Let every order end and register.
        QElapsedTimer rest;
        rest.start();
        auto anyActive = [&] {
            for (TPump* p : frame->Pumps())
                if (p->State() != TPump::psIdle) return true;
            return false;
        };
        while (anyActive() && rest.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        registered = Query::scalarOnce(CommonDM->Database, QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders")")).toInt();

        // Ctrl+Q: the groups stop, the shift is kept.
        window->Action(QStringLiteral("ExitAct"))->trigger();
        frame.reset();
        window.reset();
        PluginManager.reset();
    }

    std::printf("dispensers: %d, poured %.2f l\n", Dispensers, poured);
    std::printf("idle: ui busy %.2f %%\n", idle.busyPercent);
    std::printf("pouring: ui busy %.2f %%, longest stall %.1f ms\n", pouring.busyPercent, pouring.longestStallMs);
    std::fprintf(stderr, "orders started by keys: %d, registered: %d, boxes: %d\n", started, registered, boxes);
    std::printf("ratio: %.3f\n", (100.0 - idle.busyPercent) / (100.0 - pouring.busyPercent));
    trk.reset();
    ReleaseDriverManager();
    bench::StopProgram();
    return boxes == 0 && started == Dispensers && registered == Dispensers ? 0 : 1;
}
