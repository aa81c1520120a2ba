#pragma once
// Driving real windows as the operator does. Every modal window runs its own loop, as in the
// program; the test acts from inside the loop that runs at the moment, step by step: a step
// waits until its window is shown (or its condition holds), then types its keys to the focused
// widget. Only message boxes and file dialogs are answered by the test.
//
//     Drive d;
//     d.window("TPasswordForm", [](QWidget*) { TypeText("11"); Key(Qt::Key_Return); });
//     d.run([] { RunLovir(); });
//
// A step's keys may open another window, whose loop runs inside the step; the next steps are
// taken from inside that loop. A step that does not come within the time allowed, or a step
// that failed fatally, fails the test and ends the process (the loops it is caught in have no
// other way out): run such tests in a process of their own (WholeProgram::RunUnderXvfb).
#include "platform/ui/MessageBox.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>
#include <functional>
#include <memory>

class QAbstractItemView;
class QObject;
class QTreeWidget;
class QWidget;

namespace lovir::test {

class TempProgramDir;

// A program folder as the installation leaves it: the demo database built afresh and the demo
// station's runtime files. False (with the failure recorded) when it could not be made.
bool MakeDemoProgram(const TempProgramDir& dir);

class Drive {
public:
    Drive();
    ~Drive();
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    // A step taken once ready() holds.
    Drive& when(const QString& what, std::function<bool()> ready, std::function<void()> act);
    // A step on the window of that class or title, once it is shown and no other modal window
    // is above it; the window is activated first.
    Drive& window(const QString& classOrTitle, std::function<void(QWidget*)> act);

    // Windows that may come at any point (a report preview, a printed document): handled
    // whenever one is shown on top, once each time it is shown.
    Drive& whenever(const QString& classOrTitle, std::function<void(QWidget*)> act);

    // Runs body (which enters the program's loops) while the steps are taken from inside them;
    // afterwards every step must have been taken.
    void run(const std::function<void()>& body, int stepTimeoutMs = 30000);
    QStringList pending() const;

    // Every box's text; answered by onMessage (Ok when unset).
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
    [[noreturn]] void Abandon(const QString& step) const;
    std::deque<Step> m_steps;
    std::vector<std::pair<QString, std::function<void(QWidget*)>>> m_always;
    std::vector<QPointer<QWidget>> m_handled;
    std::unique_ptr<QObject> m_timers;   // the ticks go with the drive
    qint64 m_waitingSince = 0;
    int m_timeoutMs = 30000;
    bool m_running = false;
};

// The visible top-level window of that class (or a class it inherits) or title.
QWidget* FindWindow(const QString& classOrTitle);
// Activates the window and waits until the window system says it is active.
bool Activate(QWidget* w);
// A key typed where the operator's focus is (fallback when nothing has the focus).
void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget* fallback = nullptr);
// Text typed key by key where the operator's focus is.
void TypeText(const QString& text, QWidget* fallback = nullptr);
// Moves the focus by Tab (Shift+Tab when back) until target has it; false when it never comes.
bool TabTo(QWidget* target, bool back = false);
// Moves a tree's cursor by the arrow keys to the entry of that text (the tree has the focus).
bool ArrowTo(QTreeWidget* tree, const QString& text);
// The row the grid highlights (-1 none).
int HighlightedRow(const QAbstractItemView* grid);

} // namespace lovir::test
