#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <optional>

namespace lovir {

namespace {
struct UiState {
    std::optional<UiResponder> responder;
    QList<MessageRequest> shown;
    std::function<void(const MessageRequest&)> unanswered;
};
UiState& ui()
{
    static UiState s;
    return s;
}

QMessageBox::StandardButton toQt(MsgButton b)
{
    switch (b) {
    case Ok: return QMessageBox::Ok;
    case Cancel: return QMessageBox::Cancel;
    case Abort: return QMessageBox::Abort;
    case Retry: return QMessageBox::Retry;
    case Ignore: return QMessageBox::Ignore;
    case Yes: return QMessageBox::Yes;
    case No: return QMessageBox::No;
    case Close: return QMessageBox::Close;
    case Help: return QMessageBox::Help;
    case TryAgain: return QMessageBox::Retry;
    case Continue: return QMessageBox::Ignore;
    default: return QMessageBox::NoButton;
    }
}

MsgButton fallbackAnswer(MsgButtons buttons)
{
    if (buttons & Cancel) return Cancel;
    if (buttons & No) return No;
    for (unsigned b = 1; b <= Continue; b <<= 1)
        if (buttons & b) return static_cast<MsgButton>(b);
    return Ok;
}
} // namespace

QString DisplayText(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

MsgButton ShowMessage(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons,
                      MsgButton defaultButton)
{
    if (buttons == NoButton) buttons = Ok;
    MessageRequest req{text, caption, icon, buttons, defaultButton};
    UiState& s = ui();
    if (s.responder) {
        s.shown.append(req);
        if (s.responder->message) {
            const MsgButton b = s.responder->message(req);
            if (b != NoButton) return b;
        }
        if (s.unanswered) s.unanswered(req);
        return fallbackAnswer(buttons);
    }
    QMessageBox box;
    box.setWindowTitle(caption);
    box.setText(DisplayText(text));
    switch (icon) {
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::None: break;
    }
    QList<QPair<QAbstractButton*, MsgButton>> map;
    for (unsigned b = 1; b <= Continue; b <<= 1) {
        if (!(buttons & b)) continue;
        QAbstractButton* btn = nullptr;
        if (b == TryAgain) btn = box.addButton(QStringLiteral("Повторить заново"), QMessageBox::AcceptRole);
        else if (b == Continue) btn = box.addButton(QStringLiteral("Продолжить"), QMessageBox::AcceptRole);
        else btn = box.addButton(toQt(static_cast<MsgButton>(b)));
        map.append({btn, static_cast<MsgButton>(b)});
        if (b == defaultButton) box.setDefaultButton(qobject_cast<QPushButton*>(btn));
    }
    // Modal to the task and on top, so it shows over the full-screen windows.
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& p : map)
        if (p.first == clicked) return p.second;
    return fallbackAnswer(buttons);
}

int RunModal(QDialog* dialog)
{
    if (!dialog) return 0;
    UiState& s = ui();
    if (s.responder) {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        QCoreApplication::processEvents();
        int r = 0;
        if (s.responder->modal) {
            QPointer<QDialog> guard(dialog);
            r = s.responder->modal(dialog);
            if (guard && guard->isVisible()) guard->done(r);
        } else {
            dialog->reject();
        }
        return r;
    }
    return dialog->exec();
}

int RunModalWidget(QWidget* window)
{
    if (!window) return 0;
    if (auto* dlg = qobject_cast<QDialog*>(window)) return RunModal(dlg);
    UiState& s = ui();
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    if (s.responder) {
        QCoreApplication::processEvents();
        int r = 0;
        QPointer<QWidget> guard(window);
        if (s.responder->modal) r = s.responder->modal(window);
        if (guard) guard->close();
        return r;
    }
    QEventLoop loop;
    QPointer<QWidget> guard(window);
    struct Watcher : QObject {
        QEventLoop* loop;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Hide || e->type() == QEvent::Close) loop->quit();
            return false;
        }
    } watcher;
    watcher.loop = &loop;
    window->installEventFilter(&watcher);
    loop.exec();
    if (guard) guard->removeEventFilter(&watcher);
    return 0;
}

QString GetOpenFileName(const QString& caption, const QString& dir, const QString& filter, const QString& proposedName)
{
    UiState& s = ui();
    if (s.responder) {
        if (s.responder->openFile) return s.responder->openFile(caption, filter);
        return QString();
    }
    QFileDialog dlg(nullptr, caption, dir, filter);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    if (!proposedName.isEmpty()) dlg.selectFile(proposedName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

void SetUiResponder(UiResponder responder)
{
    ui().responder = std::move(responder);
    ui().shown.clear();
}

void ClearUiResponder()
{
    ui().responder.reset();
}

bool HasUiResponder()
{
    return ui().responder.has_value();
}

const QList<MessageRequest>& ShownMessages()
{
    return ui().shown;
}

void ClearShownMessages()
{
    ui().shown.clear();
}

void SetUnansweredHandler(std::function<void(const MessageRequest&)> handler)
{
    ui().unanswered = std::move(handler);
}

} // namespace lovir

namespace lovir {
void InstallResponderFromEnvironment()
{
    const QString log = qEnvironmentVariable("LOVIRAZS_UI_LOG");
    if (log.isEmpty()) return;
    UiResponder r;
    r.message = [log](const MessageRequest& req) -> MsgButton {
        QFile f(log);
        if (f.open(QIODevice::Append)) {
            QString line = req.caption + QLatin1Char('|') + req.text;
            line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            line.replace(QLatin1Char('\r'), QLatin1String("\\r"));
            f.write(line.toUtf8() + '\n');
        }
        if (req.defaultButton != NoButton) return req.defaultButton;
        if (req.buttons & Ok) return Ok;
        return fallbackAnswer(req.buttons);
    };
    if (qEnvironmentVariableIsSet("LOVIRAZS_UI_HOLD")) {
        r.modal = [log](QWidget* w) {
            {
                QFile f(log);
                if (f.open(QIODevice::Append)) f.write("modal|" + QByteArray(w->metaObject()->className()) + '\n');
            }
            auto* dialog = qobject_cast<QDialog*>(w);
            return dialog ? dialog->exec() : 0;
        };
    } else {
        r.modal = [](QWidget*) { return 0; };
    }
    SetUiResponder(std::move(r));
}
} // namespace lovir
