#include "platform/ui/MessageBox.h"
#include "platform/ui/Application.h"
#include "platform/sys/FormatSettings.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QAbstractItemView>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QStyledItemDelegate>
#include <algorithm>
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
    // No window may count as active yet (the one under it is not active again): the modal
    // window in front is the opener then.
    GiveBackActivation() : FWindow(QApplication::activeWindow())
    {
        if (!FWindow || !FWindow->isVisible()) FWindow = QApplication::activeModalWidget();
    }
    ~GiveBackActivation() { GiveActivationBack(FWindow); }

private:
    QPointer<QWidget> FWindow;
};
} // namespace

namespace {
QList<QPointer<QWidget>>& StandIns()
{
    static QList<QPointer<QWidget>> owners;
    return owners;
}

// The window a window opened without a parent belongs to: the modal window in front, else the
// active one, else the one that stepped aside for it (OwnerWhileAway).
QWidget* OwnerNow(const QWidget* window)
{
    const auto usable = [window](QWidget* w) { return w && w != window && !window->isAncestorOf(w) ? w->window() : nullptr; };
    if (QWidget* m = QApplication::activeModalWidget(); m && m->isVisible() && usable(m)) return usable(m);
    if (QWidget* a = QApplication::activeWindow(); a && a->isVisible() && usable(a)) return usable(a);
    for (qsizetype i = StandIns().size() - 1; i >= 0; --i)
        if (QWidget* w = usable(StandIns().at(i))) return w;
    return nullptr;
}

// A window opened without a parent is given the window it was opened from for as long as it is
// shown: so it is stacked above that window and centred on it with or without a window manager,
// and it lies on the screen. Then it is let go again, so that whoever keeps it keeps it alone.
class BorrowedParent {
public:
    explicit BorrowedParent(QWidget* window) : m_window(window)
    {
        // A window modal to its parent window and given none is modal to no window: that is what
        // such a window asks for (the change window, whose filter sees the clicks on the others).
        if (!window || window->parentWidget() || window->property(StandsAlone).toBool() || window->windowModality() == Qt::WindowModal)
            return;
        QWidget* owner = OwnerNow(window);
        if (!owner) return;
        const QRect place = window->geometry();
        m_placed = window->testAttribute(Qt::WA_Moved);
        m_sized = window->testAttribute(Qt::WA_Resized);
        window->setParent(owner, window->windowFlags() | Qt::Window);
        if (m_placed) window->move(place.topLeft());
        if (m_sized) window->resize(place.size());
        m_borrowed = true;
        // Centred here, a dialog too: left to itself, with no window manager it takes the
        // frames it cannot see for 10×40 pixels and lies that far off the centre.
        if (!m_placed) {
            // A size the window asked for is kept: its size hint may be far smaller (a
            // report preview's is a strip of its first lines).
            if (!m_sized) window->adjustSize();
            const QRect on = owner->isVisible() ? owner->frameGeometry() : (owner->screen() ? owner->screen()->availableGeometry() : QRect());
            if (on.isValid()) {
                QRect r(QPoint(0, 0), window->frameGeometry().size().expandedTo(window->size()));
                r.moveCenter(on.center());
                window->move(r.topLeft());
            }
        }
    }
    ~BorrowedParent()
    {
        if (!m_borrowed || !m_window) return;
        const QRect place = m_window->geometry();
        m_window->hide();
        m_window->setParent(nullptr, m_window->windowFlags() | Qt::Window);
        m_window->setGeometry(place);
        // A place given for this owner is not the window's own: shown again from another
        // window, a kept window is centred on that one.
        m_window->setAttribute(Qt::WA_Moved, m_placed);
        m_window->setAttribute(Qt::WA_Resized, m_sized);
    }
    BorrowedParent(const BorrowedParent&) = delete;
    BorrowedParent& operator=(const BorrowedParent&) = delete;

private:
    QPointer<QWidget> m_window;
    bool m_borrowed = false;
    bool m_placed = false;
    bool m_sized = false;
};

// Keeps a window's frame within the screen it is on once it is shown (a place stored or
// chosen by the mouse may lie beyond it).
void KeepOnScreen(QWidget* window)
{
    QScreen* screen = window->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (room.contains(frame) || frame.width() > room.width() || frame.height() > room.height()) return;
    QPoint to = window->pos();
    to.setX(std::clamp(frame.left(), room.left(), room.right() + 1 - frame.width()) + (window->x() - frame.left()));
    to.setY(std::clamp(frame.top(), room.top(), room.bottom() + 1 - frame.height()) + (window->y() - frame.top()));
    window->move(to);
}

// Once a modal window is shown: it is kept on the screen, and the control that has the focus is
// marked from the start, not only after the first Tab (the style marks some controls, a list
// that drops down among them, only once the keyboard has moved the focus in the window; showing
// the window forgets that).
class AsShown : public QObject {
public:
    explicit AsShown(QWidget* window) : m_window(window) { window->installEventFilter(this); }
    ~AsShown() override
    {
        if (m_window) m_window->removeEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == m_window && e->type() == QEvent::Show) QTimer::singleShot(0, this, [this] {
            if (!m_window) return;
            KeepOnScreen(m_window);
            m_window->setAttribute(Qt::WA_KeyboardFocusChange);
            m_window->update();
        });
        return false;
    }

private:
    QPointer<QWidget> m_window;
};
} // namespace

OwnerWhileAway::OwnerWhileAway(QWidget* window)
{
    StandIns().append(window);
}

OwnerWhileAway::~OwnerWhileAway()
{
    StandIns().removeLast();
}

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
    BorrowedParent owner(box.get());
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
    // Declared first so that it acts last, after the borrowed parent is let go; and whoever runs
    // the window's loop, the window that had the keys gets them back when it closes.
    GiveBackActivation back;
    BorrowedParent owner(dialog);
    AsShown shown(dialog);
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
    return dialog->exec();
}

int RunModalWidget(QWidget* window)
{
    if (!window) return 0;
    if (auto* dlg = qobject_cast<QDialog*>(window)) return RunModal(dlg);
    UiState& s = ui();
    GiveBackActivation back;   // acts last, as in RunModal
    BorrowedParent owner(window);
    AsShown shown(window);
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

QString FileSizeDelegate::text(const QModelIndex& index) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(index.model());
    if (!files || files->isDir(index)) return index.data().toString();
    return FormatSettings::current().formatDataSize(files->size(index));
}

void FileSizeDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = text(index);
}

void FitFileDialog(QFileDialog& dlg)
{
    for (auto* details : dlg.findChildren<QTreeView*>())
        if (qobject_cast<QFileSystemModel*>(details->model())) details->setItemDelegateForColumn(1, new FileSizeDelegate(details));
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
