#pragma once
// A long operation run on the window thread (an import of thousands of rows): a small window
// over the caller's shows what is being done and how far, the program's events stay served
// (the forecourt, the clock) while the operation goes on, and "Отмена" or Esc stops it at its
// next step. The window shows only once the operation has taken a moment, so a short one
// passes without it; other windows take no keys while it is up, and it steps aside while the
// operation waits on a question or says how it ended.
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

class QWidget;

namespace lovir {

class LongOperation {
public:
    LongOperation(QWidget* parent, const QString& caption);
    ~LongOperation();
    LongOperation(const LongOperation&) = delete;
    LongOperation& operator=(const LongOperation&) = delete;

    // One step done: Stage with Done of Total. Serves the events now and then (not at every
    // step, which would cost more than a row); false once the operator has cancelled.
    bool step(const QString& stage, qint64 done, qint64 total);
    bool cancelled() const { return m_cancelled; }
    // The window, once shown (tests); null before.
    QProgressDialog* window() const { return m_window; }

    // How long an operation runs before its window shows, and how often events are served.
    static constexpr int ShowAfterMs = 400;
    static constexpr int ServeEveryMs = 40;
    // Without a step for this long (a question or the closing message is up) it steps aside.
    static constexpr int HideIdleMs = 300;

private:
    QPointer<QWidget> m_parent;
    QString m_caption;
    QPointer<QProgressDialog> m_window;
    QPointer<QWidget> m_before;   // the active window when the progress came up
    QElapsedTimer m_started, m_served, m_stepped;
    bool m_cancelled = false;
};

} // namespace lovir
