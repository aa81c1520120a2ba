#include "platform/ui/LongOperation.h"

#include "platform/ui/Application.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace lovir {

LongOperation::LongOperation(QWidget* parent, const QString& caption) : m_parent(parent), m_caption(caption)
{
    m_started.start();
    m_served.start();
    m_stepped.start();
}

LongOperation::~LongOperation()
{
    if (!m_window) return;
    delete m_window.data();
    // The keys go back to the window that had them before the progress came up.
    GiveActivationBack(m_before);
}

bool LongOperation::step(const QString& stage, qint64 done, qint64 total)
{
    if (m_cancelled) return false;
    if (m_served.elapsed() < ServeEveryMs) return true;
    m_served.restart();
    if (!m_window && m_started.elapsed() >= ShowAfterMs) {
        m_before = QApplication::activeWindow();
        auto* w = new QProgressDialog(m_parent);
        w->setWindowTitle(m_caption);
        w->setCancelButtonText(QStringLiteral("Отмена"));
        w->setAutoClose(false);
        w->setAutoReset(false);
        w->setMinimumDuration(0);
        w->setMinimumWidth(420);
        w->setWindowModality(Qt::ApplicationModal);
        // Esc and the button both cancel; the dialog stays up until the operation ends.
        QObject::connect(w, &QProgressDialog::canceled, w, [this] { m_cancelled = true; });
        QObject::connect(w, &QDialog::rejected, w, [this] { m_cancelled = true; });
        // A question or the closing message of the operation comes while it makes no progress:
        // the progress steps aside for it rather than staying up behind it.
        auto* idle = new QTimer(w);
        QObject::connect(idle, &QTimer::timeout, w, [this, w] {
            if (m_stepped.elapsed() > HideIdleMs && w->isVisible()) w->hide();
        });
        idle->start(HideIdleMs / 2);
        m_window = w;
    }
    m_stepped.restart();
    if (m_window && !m_window->isVisible()) {
        m_window->show();
        if (auto* cancel = m_window->findChild<QPushButton*>()) cancel->setFocus();
    }
    if (m_window) {
        const int scale = total > 0 ? 1000 : 0;
        m_window->setMaximum(scale);
        m_window->setValue(total > 0 ? int(qBound<qint64>(0, done * scale / total, qint64(scale))) : 0);
        m_window->setLabelText(total > 0 ? QStringLiteral("%1: %2 из %3").arg(stage).arg(done).arg(total) : stage);
    }
    QApplication::processEvents();
    return !m_cancelled;
}

} // namespace lovir
