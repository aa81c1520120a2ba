#pragma once
// Driving real windows as the operator does. Every modal window runs its own loop, as in the
// program; the test acts from inside the loop that runs at the moment, step by step: a step
// waits until its window is shown (or its condition holds), then types its keys to the focused
// widget. Message boxes and file dialogs are answered by the test, or (Drive::Boxes::Real) are
// the real ones, run in their own loops and answered by keys like any other window.
//
//     Drive d(Drive::Boxes::Real);
//     d.window("TPasswordForm", [](QWidget*) { TypeText("11"); Key(Qt::Key_Return); });
//     d.on<QMessageBox>("the question", [](QMessageBox*) { AnswerBox(Yes); });
//     d.run([] { RunLovir(); });
//
// A step's keys may open another window, whose loop runs inside the step; the next steps are
// taken from inside that loop. A step that does not come within the time allowed, or a step
// that failed fatally, fails the test, drops the steps left and closes the modal windows so
// that their loops end. When the body's loops still do not end (a main window is no modal
// one), the process ends: such tests run in a process of their own (WholeProgram::RunUnderXvfb).
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <deque>
#include <vector>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

class QAbstractItemView;
class QObject;
class QTreeWidget;
class TMainForm;
class TPump;
class TPumpsFrame;

namespace lovir::test {

class ScopedEnv;
class TempProgramDir;

// A program folder as the installation leaves it: the demo database built afresh and the demo
// station's runtime files. False (with the failure recorded) when it could not be made.
bool MakeDemoProgram(const TempProgramDir& dir);

// A demo station for a walk through the real program (RunLovir): its program folder made
// afresh, a lock folder of its own and the fonts the forms name. ready() is false (with the
// failure recorded) when the folder could not be made.
class WalkStation {
public:
    WalkStation();
    ~WalkStation();
    WalkStation(const WalkStation&) = delete;
    WalkStation& operator=(const WalkStation&) = delete;
    bool ready() const { return m_ready; }
    const TempProgramDir& dir() const { return *m_dir; }

private:
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_locks;
    std::unique_ptr<ScopedEnv> m_lockEnv;
    bool m_ready = false;
};

// The start form with its buttons (the modules are loaded) and nothing above it.
bool StartFormReady();

// A step at the start form: its button of that name ("Control", "Setting", "ColorBtn3" for the
// exit) reached by Tab and pressed by Enter.
class Drive;
void PressOnStartForm(Drive& d, const QString& button);

// The dispenser panel of the main window (the one shown when none is given); null when none.
TPumpsFrame* PumpPanel(TMainForm* main = nullptr);

// On the dispenser panel, by keys: the dispenser of that number (1..9) chosen by its number key,
// Enter: its order is being typed. Null (with the failure recorded) when it did not come so far.
TPump* EnterOrderOn(TPumpsFrame* panel, int num);

// At the main window, by keys: the dispenser by its digit, Enter, the kind of order (Ctrl tapped
// alone: by amount, Shift: a full tank; otByVolume: neither), the value typed. The Enter that
// brings the payment screen is the caller's. Null (with the failure recorded) when it did not
// come so far.
TPump* OrderByKeys(int pump, quint8 type, const QString& value);

// At the main window, by keys: the loaded dispenser started by Space (Ctrl+Space, the direct
// start, where the emulated nozzle is not lifted) and poured to the end; or, with stopAfter
// ticks, stopped by Space then and ended (Enter, or Esc and its confirmation for a full tank on
// a deposit). The dispenser must end idle. True when Space alone started it.
bool PourByKeys(TPump* p, int stopAfter = 0);
// At the main window, the loaded dispenser (the panel's current one) started by Space (Ctrl+Space
// where the emulated nozzle is not lifted); true when it pours. bySpace: whether Space alone did.
bool StartPouringByKeys(TPump* p, bool* bySpace = nullptr);
// Whether the emulated dispenser pours.
bool Pouring(TPump* p);
// The emulated dispenser's pouring held where it is (PourToTheEnd goes on).
void PausePouring(TPump* p);
// A dispenser already pouring, poured to the end: it must end idle.
void PourToTheEnd(TPump* p);
// The emulated identifier's pop-up: the named entry reached by Tab and the arrows from the top,
// presented by Enter.
void PresentIdentifierByKeys(QWidget* popup, const QString& entry);

// Ctrl or Shift tapped alone, as a keyboard sends them: the press carries its own modifier.
void TapAlone(Qt::Key key);

// Activates the window and waits until the window system says it is active.
bool Activate(QWidget* w);

// The modal window on top when it is of class T (an active popup does not count).
template <class T> T* Top()
{
    QWidget* w = QApplication::activeModalWidget();
    return w && w->isVisible() ? qobject_cast<T*>(w) : nullptr;
}

class Drive {
public:
    // Answered: a responder answers the boxes and dialogs (onMessage...) and records them.
    // Real: no responder; every box is a real window, a step answers it by keys.
    enum class Boxes { Answered, Real };
    explicit Drive(Boxes answer = Boxes::Answered);
    ~Drive();
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    // A step taken once ready() holds.
    Drive& when(const QString& what, std::function<bool()> ready, std::function<void()> act);
    // A step on the window of that class or title, once it is shown and no other modal window
    // is above it; the window is activated first.
    Drive& window(const QString& classOrTitle, std::function<void(QWidget*)> act);
    // A step on the modal window of class T once it is the one on top; it is activated first.
    template <class T> Drive& on(const QString& what, std::function<void(T*)> act)
    {
        return when(
            what, [] { return Top<T>() != nullptr; },
            [what, act] {
                T* t = Top<T>();
                if (!Activate(t)) ADD_FAILURE() << "not active: " << what.toStdString();
                act(t);
            });
    }

    // Windows that may come at any point (a report preview, a printed document): handled
    // whenever one is shown on top, once each time it is shown.
    Drive& whenever(const QString& classOrTitle, std::function<void(QWidget*)> act);

    // Runs body (which enters the program's loops) while the steps are taken from inside them;
    // afterwards every step must have been taken.
    void run(const std::function<void()>& body, int stepTimeoutMs = 30000);
    QStringList pending() const;

    // A day's routine: questions answered Yes (else Ok); the report previews and the
    // registrar's documents closed by Esc as they come.
    Drive& routine();

    // Answered only: every box's text; answered by onMessage (Ok when unset).
    std::function<MsgButton(const MessageRequest&)> onMessage;
    QStringList boxes;
    // The colour dialog's answer (cancelled when unset); the file dialogs' answers.
    std::function<QColor(const QColor&)> onColor;
    std::function<QString(const QString& caption, const QString& filter)> onOpenFile;
    std::function<QString(const QString& caption, const QString& filter)> onSaveFile;
    // The title of every modal window that ran its loop, in order.
    QStringList windows;

private:
    struct Step {
        QString what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void tick();
    QString Account(const QString& step) const;
    void GiveUp(const QString& step);
    void Acting(const std::function<void(QWidget*)>& act, QWidget* w);
    [[noreturn]] void Abandon() const;
    std::deque<Step> m_steps;
    std::vector<std::pair<QString, std::function<void(QWidget*)>>> m_always;
    std::vector<QPointer<QWidget>> m_handled;
    std::unique_ptr<QObject> m_timers;   // the ticks go with the drive
    qint64 m_waitingSince = 0;
    int m_timeoutMs = 30000;
    bool m_running = false;
    bool m_answering = true;
    bool m_givenUp = false;
    std::vector<int> m_acting;   // the loop level of each step being taken
    QString m_gaveUpAt;
};

// The visible top-level window of that class (or a class it inherits) or title.
QWidget* FindWindow(const QString& classOrTitle);
// A key typed where the operator's focus is: the focused widget of the modal window on top
// (fallback when nothing has the focus).
void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget* fallback = nullptr);
// A key as the display delivers it: to the active window, where the shortcut question and the
// press each find the focused widget of their own moment (a key that moves the focus is seen
// by the new focus as at a real keyboard). Text is what the key types.
void DisplayKey(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString());
// Text typed key by key where the operator's focus is.
void TypeText(const QString& text, QWidget* fallback = nullptr);
// Moves the focus by Tab (Shift+Tab when back) until target has it, the other way round when
// that way never brings it (a grid whose Ctrl+Tab leads back); false when neither does.
bool TabTo(QWidget* target, bool back = false);
// Moves a tree's cursor by the arrow keys to the entry of that text (the tree has the focus).
bool ArrowTo(QTreeWidget* tree, const QString& text);
// Moves a grid's cursor by Up and Down to the row, or by Left and Right to the column (the grid
// has the focus).
bool ArrowTo(QAbstractItemView* grid, int row);
bool ArrowToColumn(QAbstractItemView* grid, int column);
// Answers the message box on top by the keyboard: the button takes the focus, Space presses it.
void AnswerBox(MsgButton button);
// On the fuel payment screen (the window given), by keys: the kind by its F key as the list
// names it, the litres on the screen's keypad, Enter; a kind with a frame then waits for what
// present() hands over (a card on the reader), and Enter confirms.
void PayByKeys(QWidget* screen, const QString& kind, int litres, const std::function<void()>& present = {});
// A responder for a test that expects no message box (each one fails it); the windows ownLoop
// accepts run their own loops.
void NoBoxesExpected(std::function<bool(QWidget*)> ownLoop);
// The row the grid highlights (-1 none).
int HighlightedRow(const QAbstractItemView* grid);

} // namespace lovir::test
