#include "platform/ui/MessageBox.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QAbstractItemView>
#include <QTranslator>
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

struct ButtonKind {
    MsgButton button;
    QMessageBox::ButtonRole role;
    const char* caption;   // UTF-8
};

// The captions a Russian desktop gives these buttons.
const ButtonKind ButtonKinds[] = {
    {Ok, QMessageBox::AcceptRole, "ОК"},
    {Cancel, QMessageBox::RejectRole, "Отмена"},
    {Abort, QMessageBox::RejectRole, "Прервать"},
    {Retry, QMessageBox::AcceptRole, "Повторить"},
    {Ignore, QMessageBox::AcceptRole, "Пропустить"},
    {Yes, QMessageBox::YesRole, "Да"},
    {No, QMessageBox::NoRole, "Нет"},
    {Close, QMessageBox::RejectRole, "Закрыть"},
    {Help, QMessageBox::HelpRole, "Справка"},
    {TryAgain, QMessageBox::AcceptRole, "Повторить заново"},
    {Continue, QMessageBox::AcceptRole, "Продолжить"},
};

const char* const ButtonProperty = "lovirButton";

MsgButton fallbackAnswer(MsgButtons buttons)
{
    if (buttons & Cancel) return Cancel;
    if (buttons & No) return No;
    for (unsigned b = 1; b <= Continue; b <<= 1)
        if (buttons & b) return static_cast<MsgButton>(b);
    return Ok;
}
} // namespace

namespace {
// The window that had the keys before a modal one opened gets them back when it closes.
class GiveBackActivation {
public:
    GiveBackActivation() : FWindow(QApplication::activeWindow()) {}
    ~GiveBackActivation() { GiveActivationBack(FWindow); }

private:
    QPointer<QWidget> FWindow;
};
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
    std::unique_ptr<QMessageBox> box = CreateMessageBox(req);
    GiveBackActivation back;
    box->exec();
    if (QAbstractButton* clicked = box->clickedButton()) {
        const QVariant b = clicked->property(ButtonProperty);
        if (b.isValid()) return static_cast<MsgButton>(b.toUInt());
    }
    return fallbackAnswer(buttons);
}

std::unique_ptr<QMessageBox> CreateMessageBox(const MessageRequest& req)
{
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(req.caption);
    box->setText(DisplayText(req.text));
    switch (req.icon) {
    case MsgIcon::Information: box->setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box->setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box->setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box->setIcon(QMessageBox::Question); break;
    case MsgIcon::None: break;
    }
    const MsgButtons buttons = req.buttons == NoButton ? MsgButtons(Ok) : req.buttons;
    for (const ButtonKind& k : ButtonKinds) {
        if (!(buttons & k.button)) continue;
        QPushButton* btn = box->addButton(QString::fromUtf8(k.caption), k.role);
        btn->setProperty(ButtonProperty, unsigned(k.button));
        if (k.button == req.defaultButton) box->setDefaultButton(btn);
        // Esc answers as closing the box would.
        if (k.button == fallbackAnswer(buttons)) box->setEscapeButton(btn);
    }
    // Modal to the task and on top, so it shows over the full-screen windows.
    box->setWindowFlags(box->windowFlags() | Qt::WindowStaysOnTopHint);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

namespace {
// The texts Qt shows by itself that Debian's Russian file lacks (the file dialog's type column).
class MissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        static const struct {
            const char* context;
            const char* source;
            const char* text;
        } texts[] = {
            {"QAbstractFileIconProvider", "Drive", "Диск"},
            {"QAbstractFileIconProvider", "Folder", "Папка"},
            {"QAbstractFileIconProvider", "Shortcut", "Ярлык"},
            {"QAbstractFileIconProvider", "Alias", "Псевдоним"},
            {"QAbstractFileIconProvider", "Unknown", "Неизвестный"},
        };
        for (const auto& t : texts)
            if (qstrcmp(context, t.context) == 0 && qstrcmp(source, t.source) == 0) return QString::fromUtf8(t.text);
        return QString();
    }
};
} // namespace

bool InstallQtTranslation()
{
    static std::optional<bool> loaded;
    if (loaded) return *loaded;
    QCoreApplication::installTranslator(new MissingQtTexts(QCoreApplication::instance()));
    auto* translator = new QTranslator(QCoreApplication::instance());
    loaded = translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (*loaded)
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    return *loaded;
}

int RunModal(QDialog* dialog)
{
    if (!dialog) return 0;
    UiState& s = ui();
    if (s.responder && !(s.responder->ownLoop && s.responder->ownLoop(dialog))) {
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
    GiveBackActivation back;
    return dialog->exec();
}

int RunModalWidget(QWidget* window)
{
    if (!window) return 0;
    if (auto* dlg = qobject_cast<QDialog*>(window)) return RunModal(dlg);
    UiState& s = ui();
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    if (s.responder && !(s.responder->ownLoop && s.responder->ownLoop(window))) {
        QCoreApplication::processEvents();
        int r = 0;
        QPointer<QWidget> guard(window);
        if (s.responder->modal) r = s.responder->modal(window);
        if (guard) guard->close();
        return r;
    }
    GiveBackActivation back;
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

void FitFileDialog(QFileDialog& dlg)
{
    auto* places = dlg.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
    if (!places || !places->model()) return;
    int widest = 0;
    for (int r = 0; r < places->model()->rowCount(); ++r)
        widest = std::max(widest, places->fontMetrics().horizontalAdvance(places->model()->index(r, 0).data().toString()));
    places->setMinimumWidth(widest + places->iconSize().width() + 40);
}

QString GetOpenFileName(const QString& caption, const QString& dir, const QString& filter, const QString& proposedName)
{
    UiState& s = ui();
    if (s.responder) {
        if (s.responder->openFile) return s.responder->openFile(caption, filter);
        return QString();
    }
    QFileDialog dlg(nullptr, caption, dir, filter);
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("Открыть"));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    if (!proposedName.isEmpty()) dlg.selectFile(proposedName);
    FitFileDialog(dlg);
    GiveBackActivation back;
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

QString GetExistingDirectory(const QString& caption, const QString& dir)
{
    UiState& s = ui();
    if (s.responder) {
        if (s.responder->directory) return s.responder->directory(caption, dir);
        return QString();
    }
    QFileDialog dlg(nullptr, caption, dir);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("Выбрать"));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    FitFileDialog(dlg);
    GiveBackActivation back;
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

QString GetSaveFileName(const QString& caption, const QString& dir, const QString& filter, const QString& proposedName)
{
    UiState& s = ui();
    if (s.responder) {
        if (s.responder->saveFile) return s.responder->saveFile(caption, filter);
        return QString();
    }
    QFileDialog dlg(nullptr, caption, dir, filter);
    dlg.setLabelText(QFileDialog::Accept, QStringLiteral("Сохранить"));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    if (!proposedName.isEmpty()) dlg.selectFile(proposedName);
    FitFileDialog(dlg);
    GiveBackActivation back;
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

QColor ChooseColor(const QColor& initial, const QString& caption)
{
    UiState& s = ui();
    if (s.responder) {
        if (s.responder->color) return s.responder->color(initial);
        return QColor();
    }
    QColorDialog dlg(initial);
    if (!caption.isEmpty()) dlg.setWindowTitle(caption);
    if (dlg.exec() != QDialog::Accepted) return QColor();
    return dlg.selectedColor();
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
