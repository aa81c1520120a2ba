#pragma once
// Driving real windows from inside their own loops: each step waits until its condition holds
// in whatever loop runs at the moment, then acts (keys to the focused widget). A step whose keys
// open a modal window runs that window's loop; the next steps are taken from inside it. A step
// that never comes fails the test and closes the modal windows, so that every loop ends.
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace cursor::test {

class Steps {
public:
    Steps() = default;
    Steps& when(const char* what, std::function<bool()> ready, std::function<void()> act)
    {
        m_steps.push_back({what, std::move(ready), std::move(act)});
        return *this;
    }
    // A step on the modal window of class T once it is the one the operator faces.
    template <class T> Steps& on(const char* what, std::function<void(T*)> act)
    {
        return when(
            what,
            [] {
                T* t = Top<T>();
                if (t && !t->isActiveWindow()) t->activateWindow();   // keys go to the active window only
                return t && t->isActiveWindow();
            },
            [act] { act(Top<T>()); });
    }
    // Runs body (which enters the windows' loops); afterwards every step must have been taken.
    void run(const std::function<void()>& body, int stepTimeoutMs = 20000)
    {
        m_timeoutMs = stepTimeoutMs;
        m_since.start();
        m_running = true;
        schedule();
        body();
        m_running = false;
        for (const Step& s : m_steps) ADD_FAILURE() << "step not taken: " << s.what;
        m_steps.clear();
    }

    // The modal window on top when it is of class T (an active popup does not count).
    template <class T> static T* Top()
    {
        QWidget* w = QApplication::activeModalWidget();
        return w && w->isVisible() ? qobject_cast<T*>(w) : nullptr;
    }

private:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    // A timer does not fire again while its own handler runs, and a step's handler may run a
    // window's whole loop: each tick takes a fresh single shot, made before the step acts.
    void schedule() { QTimer::singleShot(5, &m_context, [this] { tick(); }); }
    void tick()
    {
        if (!m_running) return;
        schedule();
        if (m_steps.empty()) return;
        if (!m_steps.front().ready()) {
            if (m_since.elapsed() > m_timeoutMs) giveUp();
            return;
        }
        Step s = std::move(m_steps.front());
        m_steps.pop_front();
        m_since.start();
        s.act();
        m_since.start();
    }
    void giveUp()
    {
        ADD_FAILURE() << "step did not come: " << m_steps.front().what;
        m_steps.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->done(0);
            else if (w->isVisible() && w->isModal()) w->close();
    }
    QObject m_context;   // the pending shots go with the steps
    bool m_running = false;
    std::deque<Step> m_steps;
    QElapsedTimer m_since;
    int m_timeoutMs = 20000;
};

// A key typed where the operator's focus is: the focused widget of the window on top.
inline void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* top = QApplication::activeModalWidget();
    QWidget* target = QApplication::focusWidget();
    if (top && (!target || target->window() != top)) target = top->focusWidget() ? top->focusWidget() : top;
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, mods);
}

inline void TypeText(const QString& text)
{
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClicks(target, QString(c));
    }
}

inline int HighlightedRow(const QAbstractItemView* grid)
{
    return grid->currentIndex().isValid() ? grid->currentIndex().row() : -1;
}

// Moves a grid's cursor by Up and Down keys to Row (the grid has the focus).
inline void ArrowTo(QAbstractItemView* grid, int row)
{
    for (int guard = 0; HighlightedRow(grid) != row && guard < 100; ++guard)
        QTest::keyClick(grid, HighlightedRow(grid) < row ? Qt::Key_Down : Qt::Key_Up);
}
inline void ArrowToColumn(QAbstractItemView* grid, int column)
{
    for (int guard = 0; grid->currentIndex().column() != column && guard < 100; ++guard)
        QTest::keyClick(grid, grid->currentIndex().column() < column ? Qt::Key_Right : Qt::Key_Left);
}

// Answers the box on top with the button by the keyboard: the button takes the focus, Space presses it.
inline void AnswerBox(int lovirButton)
{
    QMessageBox* box = Steps::Top<QMessageBox>();
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons())
        if (b->property("lovirButton").toUInt() == unsigned(lovirButton)) {
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Space);
            return;
        }
    ADD_FAILURE() << "no such button on " << box->text().toStdString();
}

} // namespace cursor::test
