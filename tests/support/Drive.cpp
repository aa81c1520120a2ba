/*
 * Works the program's real windows by key presses while the program's own loops are running. A
 * Drive keeps a queue of steps and a list of standing handlers. After run() starts the timer and
 * calls the body, each tick handles one waiting window or takes the step at the head once it is
 * ready, even inside a modal loop that an earlier step opened. The free functions find the widget
 * that has the keys and press them there. When a step fails or never comes, the queue is dropped
 * and modal windows are shut so that the body can return.
 */
#include "tests/support/Drive.h"

#include "tests/support/TestSupport.h"

#include "core/MainFrm.h"
#include "core/StartFrm.h"
#include "devices/VirtualIdent/VirtualIdentifierUnit.h"
#include "devices/VirtualTRK/VirtualTRKPumpUnit.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpsFr.h"
#include "payments/SelectPMFrm.h"
#include "platform/sys/Clock.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/RtDBGroupGrid.h"

#include <QAbstractItemView>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <gtest/gtest.h>

namespace lovir::test {

namespace {
// Milliseconds between ticks. Timeouts are measured by the clock and not in ticks, so changing
// this does not stretch them.
constexpr int kTick = 25;

// The title must match in full. Class names are compared up the whole chain, so the name of a base
// class also finds a window of a derived one, and a class in a namespace is named with it.
bool Matches(const QWidget* w, const QString& classOrTitle)
{
    if (w->windowTitle() == classOrTitle) return true;
    for (const QMetaObject* m = w->metaObject(); m; m = m->superClass())
        if (QLatin1String(m->className()) == classOrTitle) return true;
    return false;
}

// Tells of every window shown, also one shown anew before a tick saw it hidden.
class ShowWatcher : public QObject {
public:
    ShowWatcher(QObject* parent, std::function<void(QWidget*)> shown) : QObject(parent), m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // The filter sits on the application and sees the events of every widget, so child widgets
        // are passed over. The event itself is let through untouched.
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) m_shown(static_cast<QWidget*>(o));
        return false;
    }

private:
    std::function<void(QWidget*)> m_shown;
};

QString VisibleWindows()
{
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) names << QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), w->windowTitle());
    return names.join(QStringLiteral(", "));
}
} // namespace

// The form may be visible before its Control part is, and another modal window would take the
// keys, so both are checked before a step presses anything.
bool StartFormReady()
{
    auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
    QWidget* modal = QApplication::activeModalWidget();
    auto* control = start ? start->findChild<QWidget*>(QStringLiteral("Control")) : nullptr;
    return control && !control->isHidden() && (!modal || modal == start);
}

// Queues the press and returns; the keys go down when the form is ready. The form is looked up
// again at that moment. A failed ASSERT in the step is seen by tick, which then gives up the whole
// drive.
void PressOnStartForm(Drive& d, const QString& button)
{
    d.when(QStringLiteral("the start form (") + button + QLatin1Char(')'), StartFormReady, [button] {
        auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
        EXPECT_TRUE(Activate(start));
        auto* b = start ? start->findChild<QWidget*>(button) : nullptr;
        ASSERT_TRUE(b) << button.toStdString();
        ASSERT_TRUE(TabTo(b));
        Key(Qt::Key_Return);
    });
}

TPumpsFrame* PumpPanel(TMainForm* main)
{
    if (!main) main = qobject_cast<TMainForm*>(FindWindow(QStringLiteral("TMainForm")));
    if (!main) return nullptr;
    for (const auto& g : main->Groups)
        if (auto* f = dynamic_cast<TPumpsFrame*>(g.get())) return f;
    return nullptr;
}

// Chooses a dispenser with a single digit key, hence the range 1 to 9: for 3 the key is Qt::Key_0
// + 3. The result is a dispenser whose order is open for entry, or null with the failure already
// reported.
TPump* EnterOrderOn(TPumpsFrame* panel, int num)
{
    if (!panel || num < 1 || num > 9) {
        ADD_FAILURE() << "no dispenser panel, or no single key for dispenser " << num;
        return nullptr;
    }
    QTest::qWait(600);   // a number typed before is complete
    Key(Qt::Key_Down);
    Key(Qt::Key(Qt::Key_0 + num));
    TPump* p = panel->CurrentPump();
    if (!p || p->Num() != num) {
        ADD_FAILURE() << "dispenser " << num << " was not chosen by its number";
        return nullptr;
    }
    Key(Qt::Key_Return);
    if (p->State() != TPump::psEntering) {
        ADD_FAILURE() << "Enter did not open dispenser " << num << "'s order";
        return nullptr;
    }
    return p;
}

// The kind of order is switched by tapping Control for an amount or Shift for a full tank; other
// kinds are expected to be the one already set. An empty value presses no keys. The order is left
// open, so confirming it is up to the caller.
TPump* OrderByKeys(int pump, quint8 type, const QString& value)
{
    TPump* p = EnterOrderOn(PumpPanel(), pump);
    if (!p) return nullptr;
    if (type == otByAmount) TapAlone(Qt::Key_Control);
    if (type == otFullTank) TapAlone(Qt::Key_Shift);
    EXPECT_EQ(p->Order().OrderType, type) << "dispenser " << pump;
    TypeText(value);
    return p;
}

// The result says whether the plain space key started the pouring, not whether it ended well;
// failures are reported on their own. With stopAfter above 0 the pouring is stopped by a key after
// that many timer shots, otherwise it runs to the end.
bool PourByKeys(TPump* p, int stopAfter)
{
    if (!p) {
        ADD_FAILURE() << "no dispenser to pour";
        return false;
    }
    EXPECT_EQ(p->State(), TPump::psActive) << "dispenser " << p->Num() << " loaded";
    auto* e = dynamic_cast<TVirtualTRKPump*>(p->Driver().get());
    if (!e) {
        ADD_FAILURE() << "dispenser " << p->Num() << " is no emulated one";
        return false;
    }
    bool bySpace = false;
    if (!StartPouringByKeys(p, &bySpace)) return bySpace;
    if (stopAfter > 0) {
        // The timer is fired by hand, so three shots make three steps of the emulator without
        // waiting for its interval.
        for (int i = 0; i < stopAfter; ++i) FireTimer(e->Timer());
        Key(Qt::Key_Space);
        // With part of the dose left (state 1) Escape is pressed, otherwise Return. The loop after
        // it fires the timer up to 100 times to bring the dispenser to idle.
        Key(e->State() == 1 ? Qt::Key_Escape : Qt::Key_Return);
        for (int n = 0; p->State() != TPump::psIdle && n < 100 && FireTimer(e->Timer()); ++n) QCoreApplication::processEvents();
    } else {
        PourToTheEnd(p);
        return bySpace;
    }
    for (int n = 0; p->State() != TPump::psIdle && n < 100; ++n) QTest::qWait(20);
    EXPECT_EQ(p->State(), TPump::psIdle) << "dispenser " << p->Num() << " done";
    return bySpace;
}

bool Pouring(TPump* p)
{
    auto* e = p ? dynamic_cast<TVirtualTRKPump*>(p->Driver().get()) : nullptr;
    return e && (e->State() == 3 || e->State() == 4);
}

// The emulator stays in its pouring state and just stops advancing, so Pouring still answers true.
// PourToTheEnd starts the timer again.
void PausePouring(TPump* p)
{
    if (auto* e = p ? dynamic_cast<TVirtualTRKPump*>(p->Driver().get()) : nullptr) e->Timer()->stop();
}

// Tries the plain space key first and Control with space when that did not start the pouring.
// bySpace, which may be null, is set between the two and so tells which of them worked.
bool StartPouringByKeys(TPump* p, bool* bySpace)
{
    auto* e = p ? dynamic_cast<TVirtualTRKPump*>(p->Driver().get()) : nullptr;
    if (!e) {
        ADD_FAILURE() << "no emulated dispenser to start";
        return false;
    }
    // The emulator's states: 1 stopped with the dose left, 3 and 4 pouring.
    const auto pouring = [e] { return e->State() == 3 || e->State() == 4; };
    Key(Qt::Key_Space);
    if (bySpace) *bySpace = pouring();
    if (!pouring()) Key(Qt::Key_Space, Qt::ControlModifier);
    if (!pouring()) ADD_FAILURE() << "dispenser " << p->Num() << " is not pouring, state " << int(e->State());
    return pouring();
}

void PourToTheEnd(TPump* p)
{
    auto* e = p ? dynamic_cast<TVirtualTRKPump*>(p->Driver().get()) : nullptr;
    if (!e) {
        ADD_FAILURE() << "no emulated dispenser pouring";
        return;
    }
    const auto pouring = [e] { return e->State() == 3 || e->State() == 4; };
    if (pouring() && !e->Timer()->isActive()) e->Timer()->start();   // held by PausePouring
    // Fires the shots one after another without waiting. The bound of 10000 keeps a dispenser that
    // never leaves its pouring state from hanging the test; the loop below then gives the station
    // about two seconds to become idle.
    for (int n = 0; pouring() && n < 10000 && FireTimer(e->Timer()); ++n) {}
    for (int n = 0; p->State() != TPump::psIdle && n < 100; ++n) QTest::qWait(20);
    EXPECT_EQ(p->State(), TPump::psIdle) << "dispenser " << p->Num() << " done";
}

void PresentIdentifierByKeys(QWidget* popup, const QString& entry)
{
    auto* panel = popup ? popup->findChild<TVirtualIdentifierControlFrame*>() : nullptr;
    ASSERT_TRUE(panel);
    ASSERT_TRUE(TabTo(panel->ListBox1));
    // An entry that is not in the list gives a null item and row -1, which the next check reports.
    const int row = int(panel->ListBox1->row(panel->ListBox1->findItems(entry, Qt::MatchExactly).value(0)));
    ASSERT_GE(row, 0) << entry.toStdString();
    // Home first, so the count of Down keys does not depend on where the list stood: row 2 is
    // Home, Down, Down, Return.
    Key(Qt::Key_Home);
    for (int n = 0; n < row; ++n) Key(Qt::Key_Down);
    Key(Qt::Key_Return);
}

// Presses and releases a modifier with no other key in between. It is meant for Control and Shift:
// whatever is not Control is sent with the Shift modifier.
void TapAlone(Qt::Key key)
{
    QWidget* w = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QTest::keyPress(w, key, key == Qt::Key_Control ? Qt::ControlModifier : Qt::ShiftModifier);
    QTest::keyRelease(w, key, Qt::NoModifier);
    QCoreApplication::processEvents();
}

WalkStation::WalkStation()
    : m_dir(std::make_unique<TempProgramDir>(false)), m_locks(std::make_unique<QTemporaryDir>())
{
    // The locks go to a folder of this station's own, which has to exist before its path is put
    // into the environment.
    m_lockEnv = std::make_unique<ScopedEnv>("LOVIRAZS_LOCK_DIR", m_locks->path().toUtf8());
    // On failure m_ready is not set, and the reason has already been reported by MakeDemoProgram.
    if (!MakeDemoProgram(*m_dir)) return;
    LoadFontMap(SourceDir() + QStringLiteral("/data/fonts.conf"));
    m_ready = true;
}

WalkStation::~WalkStation() = default;

// The habits of an ordinary walk: a box that offers Yes gets Yes and others get Ok, and the two
// windows named here are closed with Escape whenever they appear. The message rule has an effect
// in a drive that answers boxes itself.
Drive& Drive::routine()
{
    onMessage = [](const MessageRequest& m) { return (m.buttons & Yes) ? Yes : Ok; };
    whenever(QStringLiteral("lovir::report::ReportPreview"), [](QWidget*) { Key(Qt::Key_Escape); });
    whenever(QStringLiteral("TCurentCheckFrm"), [](QWidget*) { Key(Qt::Key_Escape); });
    return *this;
}

bool MakeDemoProgram(const TempProgramDir& dir)
{
    QProcess build;
    build.start(SourceDir() + QStringLiteral("/database/build-db.sh"), {dir.databasePath(), QStringLiteral("--demo"), QStringLiteral("--async")});
    // A script that could not be started ends here too, since the wait then returns false.
    if (!build.waitForFinished(120000 * SlowDown()) || build.exitCode() != 0) {
        ADD_FAILURE() << "the demo database was not built: " << build.readAllStandardError().toStdString();
        return false;
    }
    const QString data = SourceDir() + QStringLiteral("/data/");
    for (const char* f : {"Instance.xml", "PaymentModes.xml", "TreeView_demo.xml", "Alias.ini"}) {
        QFile src(data + QLatin1String(f));
        if (!src.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "no demo file " << f;
            return false;
        }
        dir.writeFile(QString::fromLatin1(f), src.readAll());
    }
    QDirIterator it(data + QStringLiteral("ReportPatterns"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // The path is taken relative to the data folder, so ReportPatterns and its subfolders are
        // rebuilt under the program folder.
        const QString to = QDir(dir.path()).filePath(QDir(data).relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QFile::copy(from, to)) {
            ADD_FAILURE() << "cannot copy " << from.toStdString();
            return false;
        }
    }
    return true;
}

// When boxes are answered, message, colour and file requests go to the responder set here and
// their texts are noted for the failure report. Otherwise the responder is cleared and a step has
// to answer the box on screen, as AnswerBox does. The watcher and the pending ticks hang on
// m_timers and end with it.
Drive::Drive(Boxes answer) : m_timers(std::make_unique<QObject>()), m_answering(answer == Boxes::Answered)
{
    // A window handled and shown again is handled again.
    new ShowWatcher(m_timers.get(), [this](QWidget* w) { std::erase(m_handled, QPointer<QWidget>(w)); });
    if (!m_answering) {
        ClearUiResponder();
        return;
    }
    UiResponder r;
    r.message = [this](const MessageRequest& m) {
        boxes << m.text;
        return onMessage ? onMessage(m) : MsgButton::Ok;
    };
    // With no handler set, the invalid colour and the empty file names below stand for a choice
    // that was cancelled.
    r.color = [this](const QColor& initial) { return onColor ? onColor(initial) : QColor(); };
    r.openFile = [this](const QString& caption, const QString& filter) { return onOpenFile ? onOpenFile(caption, filter) : QString(); };
    r.saveFile = [this](const QString& caption, const QString& filter) { return onSaveFile ? onSaveFile(caption, filter) : QString(); };
    r.ownLoop = [this](QWidget* w) {
        windows << (w->windowTitle().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->windowTitle());
        return true;
    };
    SetUiResponder(r);
}

Drive::~Drive()
{
    // The responder's functions hold a pointer to this drive, so they must not outlive it.
    if (m_answering) ClearUiResponder();
}

// Steps run in the order they were added. One added from inside a running step goes to the end of
// the queue.
Drive& Drive::when(const QString& what, std::function<bool()> ready, std::function<void()> act)
{
    m_steps.push_back({what, std::move(ready), std::move(act)});
    return *this;
}

// The window is looked for twice, once to see that it is there and free of another modal window,
// and again when the step runs, so that no pointer is kept between ticks.
Drive& Drive::window(const QString& classOrTitle, std::function<void(QWidget*)> act)
{
    return when(
        classOrTitle,
        [classOrTitle] {
            QWidget* w = FindWindow(classOrTitle);
            QWidget* modal = QApplication::activeModalWidget();
            return w && (!modal || modal == w);
        },
        [classOrTitle, act] {
            QWidget* w = FindWindow(classOrTitle);
            if (!Activate(w)) ADD_FAILURE() << "not active: " << classOrTitle.toStdString();
            act(w);
        });
}

// For windows that may come at any moment or several times. These handlers are tried before the
// queue and are not used up.
Drive& Drive::whenever(const QString& classOrTitle, std::function<void(QWidget*)> act)
{
    m_always.emplace_back(classOrTitle, std::move(act));
    return *this;
}

QString Drive::Account(const QString& step) const
{
    return QStringLiteral("at the step: %1\nwindows shown: %2\nwindows run: %3\nboxes: %4")
        .arg(step, VisibleWindows(), windows.join(QStringLiteral(" → ")), boxes.join(QStringLiteral(" | ")));
}

// The first failing step is kept for the report. The clock starts anew, so the windows get a full
// timeout to close before Abandon ends the process.
void Drive::GiveUp(const QString& step)
{
    if (m_givenUp) return;   // a step given up inside an outer step's loop
    m_gaveUpAt = step;
    ADD_FAILURE() << "gave up " << Account(step).toStdString();
    m_steps.clear();
    m_givenUp = true;
    m_waitingSince = QDateTime::currentMSecsSinceEpoch();
}

// The test is still inside loops that will not end, so it cannot return by itself. _Exit runs no
// destructors and flushes nothing, hence the flushing by hand.
void Drive::Abandon() const
{
    std::cout << "the loops did not end after giving up " << Account(m_gaveUpAt).toStdString() << std::endl;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(3);
}

// Notes the loop level at which a step runs. If a step at level 1 opens a dialog, ticks inside
// that dialog come at level 2 and may go on, while a tick let through by processEvents at level 1
// is held back. It is a stack because steps can nest.
void Drive::Acting(const std::function<void(QWidget*)>& act, QWidget* w)
{
    m_acting.push_back(QThread::currentThread()->loopLevel());
    act(w);
    m_acting.pop_back();
}

void Drive::tick()
{
    // Once run() is over, a tick that was still pending stops here and orders no other.
    if (!m_running) return;
    // The next tick first: this one's step may enter a loop that the next steps run in.
    QTimer::singleShot(kTick, m_timers.get(), [this] { tick(); });
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_givenUp) {
        // Every modal window is shut, also one that a shut window opens on its way out.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->done(0);
            else if (w->isVisible() && w->isModal()) w->close();
        if (now - m_waitingSince > qint64(m_timeoutMs) * SlowDown()) Abandon();
        return;
    }
    // A step goes on inside the loop that a step's keys entered, never inside the events a step
    // lets through at its own level (a key's processing): its window may be on its way out.
    if (!m_acting.empty() && QThread::currentThread()->loopLevel() <= m_acting.back()) return;
    // A window handled and closed may come again (a receipt window is kept and shown anew).
    std::erase_if(m_handled, [](const QPointer<QWidget>& w) { return !w || !w->isVisible(); });
    QWidget* modal = QApplication::activeModalWidget();
    for (const auto& [name, act] : m_always) {
        QWidget* w = FindWindow(name);
        if (!w || (modal && modal != w) || std::find(m_handled.begin(), m_handled.end(), w) != m_handled.end()) continue;
        // Noted before the handler runs, because ticks inside a loop it opens would otherwise
        // handle the same window again.
        m_handled.emplace_back(w);
        if (!Activate(w)) ADD_FAILURE() << "not active: " << name.toStdString();
        Acting(act, w);
        // HasFatalFailure looks at the whole test, so an ASSERT that failed before this handler
        // also ends the drive here.
        if (::testing::Test::HasFatalFailure()) return GiveUp(name);
        m_waitingSince = QDateTime::currentMSecsSinceEpoch();
        // One window a tick: the handler may have changed what is on the screen, so the rest is
        // judged afresh next time.
        return;
    }
    if (m_steps.empty()) return;
    Step& head = m_steps.front();
    if (!head.ready()) {
        if (now - m_waitingSince > qint64(m_timeoutMs) * SlowDown()) GiveUp(head.what + QStringLiteral(" (it did not come)"));
        return;
    }
    // The step is taken off the queue before it runs. It may enter a loop whose ticks look at the
    // front again, and they must find the next step there, not this one.
    const Step step = std::move(head);
    m_steps.pop_front();
    m_waitingSince = now;
    Acting([&step](QWidget*) { step.act(); }, nullptr);
    if (::testing::Test::HasFatalFailure()) return GiveUp(step.what);
    // The clock is set again after the step, so that a long step does not use up the waiting time
    // of the next one.
    m_waitingSince = QDateTime::currentMSecsSinceEpoch();
}

// Returns when the body does. Steps still queued then are a failure, since the windows they waited
// for never came; after giving up the queue is empty and nothing is reported twice.
void Drive::run(const std::function<void()>& body, int stepTimeoutMs)
{
    m_timeoutMs = stepTimeoutMs;
    m_running = true;
    m_givenUp = false;
    m_waitingSince = QDateTime::currentMSecsSinceEpoch();
    QTimer::singleShot(kTick, m_timers.get(), [this] { tick(); });
    body();
    m_running = false;
    EXPECT_TRUE(m_steps.empty()) << "the program's loops ended before the steps: " << pending().join(QStringLiteral(" → ")).toStdString();
}

QStringList Drive::pending() const
{
    QStringList names;
    for (const Step& s : m_steps) names << s.what;
    return names;
}

// Hidden windows are passed over. When several visible ones match, the first in Qt's list is
// returned, so a name should fit just one of them.
QWidget* FindWindow(const QString& classOrTitle)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && Matches(w, classOrTitle)) return w;
    return nullptr;
}

bool Activate(QWidget* w)
{
    if (!w) return false;
    if (!QTest::qWaitForWindowExposed(w)) return false;
    w->raise();
    w->activateWindow();
    // The window itself has the keys: Qt counts a window active while the window it stands on
    // has them, as it does the moment a window opened over another is shown.
    QWidget* window = w->window();
    return QTest::qWaitFor([window] {
        return window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle() && QApplication::activeWindow() == window;
    }, 5000 * SlowDown());
}

namespace {
// The modal window blocks the window's keys: it is neither that window nor one of its own.
bool BlockedBy(QWidget* modal, QWidget* window)
{
    if (window == modal) return false;
    const QWindow* m = modal->windowHandle();
    const QWindow* w = window->windowHandle();
    // The ancestor test also follows transient parents, so a dialog opened from the modal window
    // is not blocked. Without native handles there is nothing to compare, and the window counts as
    // blocked.
    return !m || !w || !m->isAncestorOf(w);
}

// Where the operator's keys go: the focused widget; the modal window on top takes them while
// the focus is not yet in it (it has just opened, and the window it stands on may still have
// the keys, which it blocks) and no popup holds them.
QWidget* KeyTarget(QWidget* fallback)
{
    QWidget* w = QApplication::focusWidget();
    if (!w) w = fallback;
    QWidget* top = QApplication::activeModalWidget();
    if (top && !QApplication::activePopupWidget()
        && (!w || (w->window() != top && (!w->window()->isActiveWindow() || BlockedBy(top, w->window())))))
        w = top->focusWidget() ? top->focusWidget() : top;
    if (!w) w = QApplication::activeWindow();
    if (!w) ADD_FAILURE() << "no widget to type to";
    return w;
}
} // namespace

// Sends the key straight to a widget picked by KeyTarget. DisplayKey below sends it to the focused
// window instead and lets Qt find the widget.
void Key(Qt::Key key, Qt::KeyboardModifiers mods, QWidget* fallback)
{
    QWidget* w = KeyTarget(fallback);
    if (w) QTest::keyClick(w, key, mods);
    // What a key posts (an editor's commit) is done before the next key, as at a real keyboard.
    QCoreApplication::processEvents();
}

void DisplayKey(Qt::Key key, Qt::KeyboardModifiers mods, const QString& text)
{
    // When a modal window has just closed, the display hands the focus back a moment later (on
    // a busy machine a long moment): the key waits for it, as the operator's finger would.
    if (!QGuiApplication::focusWindow())
        (void)QTest::qWaitFor([] { return QGuiApplication::focusWindow() != nullptr; }, 5000 * SlowDown());
    QWindow* w = QGuiApplication::focusWindow();
    if (!w) {
        ADD_FAILURE() << "no active window to type to";
        return;
    }
    QTest::sendKeyEvent(QTest::Click, w, key, text, mods);
    QCoreApplication::processEvents();
}

void TypeText(const QString& text, QWidget* fallback)
{
    for (QChar c : text) {
        // Looked up for each character, because the first one may open an editor that has to
        // receive the rest.
        QWidget* w = KeyTarget(fallback);
        if (!w) return;
        // Keys of the Latin layout carry their own code; others only their text.
        const Qt::Key key = c.isDigit() ? Qt::Key(Qt::Key_0 + c.digitValue())
                            : c.unicode() < 128 ? Qt::Key(c.toUpper().unicode())
                                                : Qt::Key_unknown;
        // For "a" the code is Key_A and for "5" it is Key_5, each with its text; a Cyrillic letter
        // goes as Key_unknown and is carried by the text alone.
        QTest::sendKeyEvent(QTest::Click, w, key, QString(c), Qt::NoModifier);
        QCoreApplication::processEvents();
    }
}

// Walks with Tab for 40 turns and then 40 the other way; back swaps the two. Bringing the window
// to the front uses up a turn and is tried at most three times. A miss returns false with a note
// on the error stream, and the caller decides whether it is a failure.
bool TabTo(QWidget* target, bool back)
{
    int activations = 0;
    // The other way round when this way ends in a loop (a grid whose Ctrl+Tab leads back).
    for (int i = 0; i < 80 && QApplication::focusWidget() != target; ++i) {
        const Qt::KeyboardModifiers way = back != (i >= 40) ? Qt::ShiftModifier : Qt::NoModifier;
        // Right after start-up the window system may still hand the activation to a window
        // shown a moment later (the wallpaper behind the start form): the operator's keys go to
        // the window in front, so it is brought back first.
        if (target && activations < 3 && QApplication::activeWindow() != target->window()) {
            QWidget* modal = QApplication::activeModalWidget();
            // A window under another modal one is not brought forward, as the keys would not reach
            // it.
            if (!modal || modal == target->window()) {
                ++activations;
                Activate(target->window());
                continue;
            }
        }
        // A grid keeps Tab for its cells; Ctrl+Tab leaves it.
        const auto* view = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
        bool grid = view && view->tabKeyNavigation();
        // A group grid's panels keep Tab too, unless the target is one of their controls.
        for (QWidget* w = QApplication::focusWidget(); w && !grid; w = w->parentWidget())
            if (auto* panels = qobject_cast<TRtDBGroupGrid*>(w)) grid = !panels->isAncestorOf(target);
        Key(Qt::Key_Tab, grid ? way | Qt::ControlModifier : way);
    }
    if (QApplication::focusWidget() == target) return true;
    // Where the Tab walk ended, for a failure that shows only on a loaded machine.
    const auto name = [](const QObject* o) {
        return o ? QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(o->metaObject()->className()), o->objectName()).toStdString()
                 : std::string("none");
    };
    std::cerr << "Tab walk missed " << name(target) << (target && target->isVisible() ? "" : " (hidden)")
              << (target && target->isEnabled() ? "" : " (disabled)") << ": focus on " << name(QApplication::focusWidget())
              << ", active window " << name(QApplication::activeWindow()) << ", modal " << name(QApplication::activeModalWidget())
              << ", after " << activations << " activations\n";
    return false;
}

// Presses keys wherever the focus is, so the tree must already have it. The first entry with
// exactly this text is taken.
bool ArrowTo(QTreeWidget* tree, const QString& text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) return false;
    QTreeWidgetItem* target = found.first();
    // A closed branch is opened on the way, by the right arrow on its entry.
    if (QTreeWidgetItem* parent = target->parent(); parent && !parent->isExpanded()) {
        // The closed parent is reached by the same walk, which opens its own closed parent first,
        // so branches open from the outside in.
        if (!ArrowTo(tree, parent->text(0))) return false;
        Key(Qt::Key_Right);
    }
    // Compares places on the screen, since entries of different branches have no common row
    // number.
    const auto below = [tree](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return tree->visualItemRect(a).top() > tree->visualItemRect(b).top();
    };
    for (int i = 0; i < 80 && tree->currentItem() != target; ++i)
        Key(!tree->currentItem() || below(target, tree->currentItem()) ? Qt::Key_Down : Qt::Key_Up);
    return tree->currentItem() == target;
}

namespace {
// The arrows go where the operator's focus is: the grid, or the editor of its current cell.
QWidget* GridKeyTarget(QAbstractItemView* grid)
{
    QWidget* focus = QApplication::focusWidget();
    return focus && grid->isAncestorOf(focus) ? focus : grid;
}
} // namespace

// With no current row HighlightedRow gives -1, so the walk starts with Down. The receiver is
// looked up for every press because moving may open or close a cell's editor.
bool ArrowTo(QAbstractItemView* grid, int row)
{
    for (int i = 0; i < 100 && HighlightedRow(grid) != row; ++i) {
        QTest::keyClick(GridKeyTarget(grid), HighlightedRow(grid) < row ? Qt::Key_Down : Qt::Key_Up);
        QCoreApplication::processEvents();
    }
    return HighlightedRow(grid) == row;
}

bool ArrowToColumn(QAbstractItemView* grid, int column)
{
    for (int i = 0; i < 100 && grid->currentIndex().column() != column; ++i) {
        QTest::keyClick(GridKeyTarget(grid), grid->currentIndex().column() < column ? Qt::Key_Right : Qt::Key_Left);
        QCoreApplication::processEvents();
    }
    return grid->currentIndex().column() == column;
}

// Pays on the payment screen: the kind by its function key, the litres by the screen's buttons,
// then Return. The optional present step, such as showing an identifier, runs between the two
// Returns.
void PayByKeys(QWidget* screen, const QString& kind, int litres, const std::function<void()>& present)
{
    auto* f = qobject_cast<TfMain*>(screen);
    ASSERT_TRUE(f) << "the payment screen";
    // The keys go where the operator's focus is on the screen.
    const auto type = [f](Qt::Key key) {
        QTest::keyClick(f->focusWidget() ? f->focusWidget() : f, key);
        QCoreApplication::processEvents();
    };
    auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
    ASSERT_TRUE(list);
    const auto found = list->findItems(kind, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << kind.toStdString();
    // The function keys follow the rows of the list: row 0 is F1 and row 3 is F4.
    type(Qt::Key(Qt::Key_F1 + list->row(found.first())));
    ASSERT_EQ(list->currentItem() ? list->currentItem()->text() : QString(), kind);
    // Cleared first, or the digits would be added to a figure already there; 25 litres are then
    // the buttons sb2 and sb5.
    f->PressButton("sbClear");
    for (const QChar c : QString::number(litres)) f->PressButton(QStringLiteral("sb%1").arg(c).toLatin1().constData());
    type(Qt::Key_Return);
    if (present) present();
    type(Qt::Key_Return);
}

// Any message box fails the test, yet is answered with Ok so that the program goes on. It replaces
// the responder set before, including that of a Drive.
void NoBoxesExpected(std::function<bool(QWidget*)> ownLoop)
{
    UiResponder r;
    r.message = [](const MessageRequest& m) {
        ADD_FAILURE() << "unexpected box: " << m.text.toStdString();
        return MsgButton::Ok;
    };
    r.ownLoop = std::move(ownLoop);
    SetUiResponder(r);
}

int HighlightedRow(const QAbstractItemView* grid)
{
    return grid && grid->currentIndex().isValid() ? grid->currentIndex().row() : -1;
}

// For boxes really shown on screen. The button is found by the value in its lovirButton property
// and not by its caption, then focused and pressed with space.
void AnswerBox(MsgButton button)
{
    QMessageBox* box = Top<QMessageBox>();
    if (!box) {
        ADD_FAILURE() << "no message box on top";
        return;
    }
    for (QAbstractButton* b : box->buttons())
        if (b->property("lovirButton").toUInt() == unsigned(button)) {
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Space);
            return;
        }
    ADD_FAILURE() << "no such button on " << box->text().toStdString();
}

} // namespace lovir::test
