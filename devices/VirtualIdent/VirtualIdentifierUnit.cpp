/*
 * Emulates an identifier reader. The operator picks a row in the panel, its key is handed to the
 * device, and a timer waits until the device is unlocked before Deliver calls the consumer's
 * callback; GetIdentifier then gives the key. The single panel sits either in its usual parent or,
 * while a hot key pop-up is open, inside that dialog, and PopupMode tells Deliver which. Entries
 * and hot key live in the device: the settings frame edits them, and Options and SetOptions turn
 * them into text and back. The widgets and the key filter hold bare pointers to the device, so it
 * must outlive them.
 */
#include "VirtualIdentifierUnit.h"

#include "core/GUIDInfo.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

const char* const IdentUnit = "VirtualIdentifierFr.TVirtualIdentifierFrame.";

// The panel and the settings frame report through this too, so their faults also carry the
// device's class name, as in VirtualIdentifierFr.TVirtualIdentifierFrame.sbAddClick.
void IdentFault(const char* method, const char* code)
{
    const QByteArray where = QByteArray(IdentUnit) + method;
    ReportDeviceFault(where.constData(), code);
}

// Twenty sample cards, with the number padded to seven digits: i = 1 gives the key 001-0000001 and
// the comment "Клиент 1", i = 20 gives 001-0000020 and "Клиент 20".
TIdentEntries DefaultEntries()
{
    TIdentEntries list;
    for (int i = 1; i <= 20; ++i)
        list << qMakePair(QStringLiteral("001-%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("Клиент %1").arg(i));
    return list;
}

// An entry is quoted when it holds a blank, a control character, a comma or a quote.
QString QuoteEntry(const QString& s)
{
    // Codes up to 32 take in the blank, CR and LF. CR, LF and the comma are the separators
    // SetOptions splits at, so an entry holding one must be quoted to stay in one piece.
    bool quote = false;
    for (QChar c : s)
        if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"')) quote = true;
    if (!quote) return s;
    // Inner quotes are doubled: a"b becomes "a""b". The replacement works in place, hence the copy
    // of s.
    return QLatin1Char('"') + QString(s).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Sees every key of the application before any window does, modal windows included.
class THotKeyFilter : public QObject {
public:
    // The device owns the filter and destroys it first, so the bare pointer stays valid for as
    // long as keys are filtered.
    explicit THotKeyFilter(TVirtualIdentifierFrame* device) : m_device(device) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(event);
        // Window objects hand the key on to their widgets: the widgets are watched. A key from
        // the display reaches its window first, so the key before it is done with.
        if (!watched->isWidgetType()) {
            // Forgetting the receiver makes the next delivery to a widget count as a new press,
            // even when event object, key and time are all the same.
            m_lastReceiver = nullptr;
            return false;
        }
        auto* w = static_cast<QWidget*>(watched);
        // A key travelling up from a child to its parents is one key press. Qt hands the next
        // key in the same event object, so the key and its time tell the two apart.
        if (event == m_last && k->key() == m_lastKey && k->modifiers() == m_lastModifiers && k->timestamp() == m_lastTime &&
            m_lastReceiver && w != m_lastReceiver && w->isAncestorOf(m_lastReceiver))
            return false;
        // Noted before the hot key is tested, so the same press passed up to a parent is skipped
        // whether it matched or not. The event pointer is only compared, never followed, since the
        // event may be gone by then.
        m_last = event;
        m_lastKey = k->key();
        m_lastModifiers = k->modifiers();
        m_lastTime = k->timestamp();
        m_lastReceiver = w;
        try {
            if (!m_device->MatchesHotKey(k->key(), k->modifiers())) return false;
            // The hot key is the emulator's alone, and the pop-up opens once the key is done
            // with: a modal loop run from here would let the same press, handed on to the
            // window's parents after it, open the pop-up again.
            if (!k->isAutoRepeat()) m_device->RequestPopUp();
            // Repeats of a held hot key are swallowed as well, though they ask for no pop-up.
            return true;
        } catch (...) {
            // The hot key never disturbs the window that has the key.
        }
        return false;
    }

private:
    TVirtualIdentifierFrame* m_device;
    QEvent* m_last = nullptr;
    int m_lastKey = 0;
    Qt::KeyboardModifiers m_lastModifiers;
    quint64 m_lastTime = 0;
    // Becomes null when the widget is deleted while its key is handled, so isAncestorOf is never
    // given a dead widget.
    QPointer<QWidget> m_lastReceiver;
};

} // namespace

// ---------------------------------------------------------------- panel

TVirtualIdentifierControlFrame::TVirtualIdentifierControlFrame(TVirtualIdentifierFrame* Device) : m_device(Device)
{
    setObjectName(QStringLiteral("VirtualIdentifierControlFrame"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(QStringLiteral("Эмулятор идентификатора"), this);
    auto* gl = new QVBoxLayout(group);
    ListBox1 = new QListWidget(group);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    SpeedButton1 = new QPushButton(QStringLiteral("Предъявить идентификатор"), group);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    gl->addWidget(ListBox1, 1);
    gl->addWidget(SpeedButton1);
    top->addWidget(group);
    // The timer runs only between Present and the delivery; the interval is both the shortest
    // delay and the polling step.
    tWait.setInterval(500);
    connect(&tWait, &QTimer::timeout, this, [this] { WaitTick(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { Present(); });
    ListBox1->installEventFilter(this);
}

void TVirtualIdentifierControlFrame::Fill(const TIdentEntries& Entries)
{
    // Rows are matched to keys by index. The panel keeps its own copy, so edits in the settings
    // frame cannot shift the keys under the rows on show; they appear with the next Fill.
    m_entries = Entries;
    ListBox1->clear();
    for (const auto& e : Entries) ListBox1->addItem(e.second);
    // With nothing current or selected, Present does nothing until the operator makes a choice.
    ListBox1->setCurrentRow(-1);
    ListBox1->clearSelection();
}

void TVirtualIdentifierControlFrame::Present()
{
    try {
        // A list can have a current item that is not selected, so both are checked before the row
        // counts as chosen.
        const int row = ListBox1->currentItem() && ListBox1->currentItem()->isSelected() ? ListBox1->currentRow() : -1;
        // Nothing chosen, nothing presented.
        if (row < 0 || row >= m_entries.size()) return;
        m_device->Presented(m_entries.at(row).first);
        // Starting a running timer restarts it, so presenting again before the delivery leads to
        // one delivery, not two.
        tWait.start();
    } catch (...) {
        IdentFault("SpeedButton1Click", "D6D80101");
    }
}

void TVirtualIdentifierControlFrame::WaitTick()
{
    // The timer keeps running while the device is locked. If the lock is released 700 ms after
    // Present, the tick at 500 ms passes and the one at 1000 ms delivers.
    if (m_device->Locked()) return;
    // Stopped before Deliver: the callback may run an event loop of its own, where a live timer
    // would deliver the same card again.
    tWait.stop();
    m_device->Deliver();
}

bool TVirtualIdentifierControlFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in the list does the same as the button, and is used up here so that it does
            // not go on to the window around the panel.
            Present();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- pop-up

TPopUpForm::TPopUpForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TPopUpForm"));
    setWindowTitle(QStringLiteral("Эмулятор идентификатора"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // As the size is fixed, ShowPopUp can centre the dialog before it has ever been shown.
    setFixedSize(259, 236);
}

// ---------------------------------------------------------------- settings frame

TVirtualIdentifierSetup::TVirtualIdentifierSetup(TVirtualIdentifierFrame* Device) : m_device(Device)
{
    setObjectName(QStringLiteral("TVirtualIdentifierFrame"));
    auto* top = new QVBoxLayout(this);
    auto* descRow = new QHBoxLayout;
    descRow->addWidget(new QLabel(QStringLiteral("Описание драйвера:"), this));
    auto* desc = new QLabel(lovir::DisplayText(TVirtualIdentifierFrame::Info().Description), this);
    desc->setObjectName(QStringLiteral("DriverDescription_lbl"));
    desc->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    desc->setAlignment(Qt::AlignCenter);
    desc->setStyleSheet(QStringLiteral("color: maroon"));
    descRow->addWidget(desc, 1);
    top->addLayout(descRow);
    auto* group = new QGroupBox(QStringLiteral("Настройки"), this);
    auto* gl = new QHBoxLayout(group);
    vleParam = new QTableWidget(0, 2, group);
    vleParam->setObjectName(QStringLiteral("vleParam"));
    vleParam->setHorizontalHeaderLabels({QStringLiteral("Ключ"), QStringLiteral("Комментарий")});
    vleParam->verticalHeader()->hide();
    vleParam->horizontalHeader()->setStretchLastSection(true);
    vleParam->setColumnWidth(0, 150);
    // Arrows move in the table; Tab goes on to the hot key.
    vleParam->setTabKeyNavigation(false);
    gl->addWidget(vleParam, 1);
    auto* buttons = new QVBoxLayout;
    for (auto [name, text] : {std::pair{"sbAdd", "Добавить"}, std::pair{"sbDelete", "Удалить"}}) {
        auto* b = new QToolButton(group);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromUtf8(text));
        b->setAutoRaise(true);
        buttons->addWidget(b);
        // The object name chooses the action, so the names in the loop and this comparison must be
        // changed together; every name but sbAdd deletes.
        connect(b, &QToolButton::clicked, this, [this, b] {
            if (b->objectName() == QLatin1String("sbAdd")) AddEntry();
            else DeleteEntry();
        });
    }
    buttons->addStretch();
    gl->addLayout(buttons);
    top->addWidget(group, 1);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(new QLabel(QStringLiteral("Вызов по кавишам"), this));
    HotKey1 = new QKeySequenceEdit(this);
    HotKey1->setObjectName(QStringLiteral("HotKey1"));
    keyRow->addWidget(HotKey1, 1);
    top->addLayout(keyRow);
    connect(vleParam, &QTableWidget::cellChanged, this, [this] { StoreEntries(); });
    connect(HotKey1, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& k) {
        // Refresh also sets the key field, and m_loading keeps that from being taken for an edit
        // by the user.
        if (!m_loading) m_device->SetHotKey(k);
    });
    vleParam->installEventFilter(this);
    Refresh();
}

void TVirtualIdentifierSetup::Refresh()
{
    // Two guards are needed: the blocker silences only the table, while m_loading covers the
    // signal of HotKey1. Without the first, each filled cell would call StoreEntries, whose own
    // check of m_loading is what then protects the list being read here by reference.
    m_loading = true;
    const QSignalBlocker block(vleParam);
    const TIdentEntries& list = m_device->Entries();
    vleParam->setRowCount(int(list.size()));
    for (int r = 0; r < list.size(); ++r) {
        vleParam->setItem(r, 0, new QTableWidgetItem(list.at(r).first));
        vleParam->setItem(r, 1, new QTableWidgetItem(list.at(r).second));
    }
    HotKey1->setKeySequence(m_device->HotKey());
    m_loading = false;
}

void TVirtualIdentifierSetup::StoreEntries()
{
    if (m_loading) return;
    TIdentEntries list;
    for (int r = 0; r < vleParam->rowCount(); ++r) {
        // A cell that was never filled has no item and is stored as an empty string.
        const QTableWidgetItem* k = vleParam->item(r, 0);
        const QTableWidgetItem* c = vleParam->item(r, 1);
        list << qMakePair(k ? k->text() : QString(), c ? c->text() : QString());
    }
    // The whole list is replaced. Rows with an empty key are kept for now, so that a new row can
    // be typed in; EditorExit drops them.
    m_device->Entries() = list;
}

void TVirtualIdentifierSetup::AddEntry()
{
    try {
        const int row = vleParam->rowCount();
        {
            // Setting the items would signal a change for each cell. The blocker ends with this
            // scope, and the new row is stored once, after it is complete.
            const QSignalBlocker block(vleParam);
            vleParam->setRowCount(row + 1);
            vleParam->setItem(row, 0, new QTableWidgetItem());
            vleParam->setItem(row, 1, new QTableWidgetItem());
        }
        StoreEntries();
        vleParam->setCurrentCell(row, 0);
    } catch (...) {
        IdentFault("sbAddClick", "D6D80201");
    }
}

void TVirtualIdentifierSetup::DeleteEntry()
{
    try {
        // The last entry stays.
        if (vleParam->rowCount() < 2 || vleParam->currentRow() < 0) return;
        // Removing a row does not signal a changed cell, so the list has to be stored explicitly.
        vleParam->removeRow(vleParam->currentRow());
        StoreEntries();
    } catch (...) {
        IdentFault("sbDeleteClick", "D6D80202");
    }
}

void TVirtualIdentifierSetup::EditorExit()
{
    try {
        // Stored first, so that the last edit is in the list before entries without a key are
        // removed; Refresh then brings the table back in line with the list.
        StoreEntries();
        TIdentEntries& list = m_device->Entries();
        list.removeIf([](const QPair<QString, QString>& e) { return e.first.isEmpty(); });
        Refresh();
    } catch (...) {
        IdentFault("vleParamExit", "D6D80203");
    }
}

bool TVirtualIdentifierSetup::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the table for another control of the frame (not for its own cell editor).
    if (watched == vleParam && event->type() == QEvent::FocusOut) {
        // The cell editor is a descendant of the table, so opening it does not count as leaving.
        // Having no focus widget at all does.
        QWidget* now = QApplication::focusWidget();
        if (!now || !vleParam->isAncestorOf(now)) EditorExit();
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- device

TVirtualIdentifierFrame::TVirtualIdentifierFrame(std::shared_ptr<IPublicDeviceManager> Manager)
    : TStatelessEmulator(std::move(Manager)),
      m_hotKey(QKeySequence(Qt::CTRL | Qt::Key_P))
{
    // Installed on the application object, the filter sees keys meant for any window. Without an
    // application instance the device still works, only without its hot key.
    m_hotKeyFilter = std::make_unique<THotKeyFilter>(this);
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(m_hotKeyFilter.get());
}

TVirtualIdentifierFrame::~TVirtualIdentifierFrame()
{
    try {
        // The filter goes first: its deletion takes it off the application, and a pop-up request
        // still waiting in RequestPopUp is dropped, since its timer has the filter as context.
        m_hotKeyFilter.reset();
        m_popup.reset();
        m_panel.reset();
    } catch (...) {
        lovir::ShowMessage(QStringLiteral("Фатальная ошибка!\rПроблемы при выполнении функции\rTVirtualIdentifierFrame.Destroy\rКод ошибки: D6D80001"),
                           QString(), lovir::MsgIcon::Error, lovir::Ok);
    }
}

TIdentEntries& TVirtualIdentifierFrame::Entries()
{
    // The samples are made only when no list was ever set. A list that was emptied still counts as
    // set, so they do not come back.
    if (!m_entries) m_entries = DefaultEntries();
    return *m_entries;
}

TDeviceInfo TVirtualIdentifierFrame::Info()
{
    return MakeDriverInfo(QStringLiteral("Эмулятор идентификатора"), dtIdentifier, QString::fromLatin1(DriversGUID[2]));
}

int TVirtualIdentifierFrame::Lock()
{
    // A card presented while locked is not lost: WaitTick holds it back and asks again.
    m_locked = true;
    return 0;
}

bool TVirtualIdentifierFrame::Locked()
{
    return m_locked;
}

int TVirtualIdentifierFrame::Unlock()
{
    // Delivers nothing itself; a waiting card follows with the panel's next timer tick.
    m_locked = false;
    return 0;
}

TVirtualIdentifierControlFrame* TVirtualIdentifierFrame::Panel()
{
    if (!m_panel) m_panel.set(new TVirtualIdentifierControlFrame(this));
    return m_panel.get();
}

QString TVirtualIdentifierFrame::GetIdentifier()
{
    // Reading does not use the key up: further calls give the same one until another is presented.
    m_identifier = m_presentedKey;
    return m_identifier;
}

void TVirtualIdentifierFrame::Deliver()
{
    TVirtualIdentifierControlFrame* panel = m_panel.get();
    // Hidden before the callback, because the pop-up stays on top and would cover a window the
    // consumer opens.
    if (panel && panel->PopupMode && m_popup) m_popup.get()->hide();
    if (m_callBack) {
        try {
            // shared_from_this needs a device held by a shared_ptr, as PluginInterface makes it.
            // The pointer passed on also keeps the device alive during the call.
            m_callBack(shared_from_this());
        } catch (...) {
            // The consumer's own fault: the card counts as delivered.
        }
    }
    // Closed only after the consumer is finished; this ends the modal run in ShowPopUp, which then
    // puts the panel back.
    if (panel && panel->PopupMode && m_popup) m_popup.get()->done(QDialog::Accepted);
}

QString TVirtualIdentifierFrame::Options()
{
    QStringList items;
    for (const auto& e : Entries()) items << QuoteEntry(e.first + QLatin1Char('=') + e.second);
    // Always quoted, since a key such as Ctrl+, holds the separator itself. The portable form does
    // not depend on the interface language. With the defaults the text ends in "ShortCut=Ctrl+P".
    items << QLatin1Char('"') + QStringLiteral("ShortCut=") + m_hotKey.toString(QKeySequence::PortableText) + QLatin1Char('"');
    m_options = items.join(QLatin1Char(','));
    return m_options;
}

int TVirtualIdentifierFrame::SetOptions(const QString& Options)
{
    try {
        // An empty text changes nothing: entries and hot key stay as they are.
        if (Options.isEmpty()) return 0;
        // Everything is read into locals first, so a text that fails halfway leaves the device
        // unchanged. Starting from the current hot key keeps it when the text has no ShortCut
        // item.
        TIdentEntries list;
        QKeySequence key = m_hotKey;
        for (const QString& item : SplitOptionItems(Options, QStringLiteral(",\r\n"))) {
            // Split at the first equals sign only: a=b=c gives the key a and the comment b=c. An
            // item without the sign is a key with an empty comment.
            const int eq = item.indexOf(QLatin1Char('='));
            const QString k = eq < 0 ? item : item.left(eq);
            const QString v = eq < 0 ? QString() : item.mid(eq + 1);
            if (k == QLatin1String("ShortCut")) {
                key = QKeySequence::fromString(v, QKeySequence::PortableText);
                // An empty value is allowed and switches the hot key off. Otherwise it must be
                // exactly one known combination, because MatchesHotKey compares only the first.
                if (!v.isEmpty() && (key.isEmpty() || key.count() != 1 || key[0].key() == Qt::Key_unknown))
                    throw std::runtime_error(("неизвестная клавиша вызова: " + v).toStdString());
                continue;
            }
            list << qMakePair(k, v);
        }
        m_entries = list;
        m_hotKey = key;
        m_options = Options;
        if (m_setup) m_setup.get()->Refresh();
        return 0;
    } catch (...) {
        IdentFault("SetOptions", "D6D80002");
    }
    return -1;
}

QWidget* TVirtualIdentifierFrame::Setup()
{
    try {
        if (!m_setup) m_setup.set(new TVirtualIdentifierSetup(this));
        // Refreshed on every request, so a frame built earlier shows the current entries and hot
        // key.
        m_setup.get()->Refresh();
        return m_setup.get();
    } catch (...) {
        IdentFault("Setup", "D6D80003");
    }
    return nullptr;
}

void TVirtualIdentifierFrame::SetParent(QWidget* Parent)
{
    try {
        TVirtualIdentifierControlFrame* p = Panel();
        // A null Parent leaves the panel without one. The list is filled in either case, which
        // also clears the selection.
        PlaceFilling(p, nullptr);
        if (Parent) PlaceFilling(p, Parent);
        p->Fill(Entries());
    } catch (...) {
        IdentFault("SetParent", "D6D80004");
    }
}

bool TVirtualIdentifierFrame::MatchesHotKey(int Key, Qt::KeyboardModifiers Modifiers) const
{
    if (!m_hotKeyActive || m_hotKey.isEmpty()) return false;
    // Only Shift, Ctrl and Alt are compared. With Ctrl+P set, Ctrl+Shift+P does not match, but a
    // keypad flag on the pressed key makes no difference.
    const Qt::KeyboardModifiers mask = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    const QKeyCombination k = m_hotKey[0];
    return k.key() == Key && (k.keyboardModifiers() & mask) == (Modifiers & mask);
}

void TVirtualIdentifierFrame::RequestPopUp()
{
    if (m_popupShown) return;
    m_popupShown = true;
    // A zero timer runs once control is back in the event loop, after the key has been dealt with.
    QTimer::singleShot(0, m_hotKeyFilter.get(), [this] {
        // The flag marks a waiting request as well as an open pop-up. It is cleared here because
        // ShowPopUp would refuse to start while it is set.
        m_popupShown = false;
        ShowPopUp();
    });
}

void TVirtualIdentifierFrame::ShowPopUp()
{
    // One pop-up at a time.
    if (m_popupShown) return;
    m_popupShown = true;
    try {
        if (!m_popup) m_popup.set(new TPopUpForm());
        // There is one panel for both places: its present parent, perhaps none, is remembered so
        // that it can return there afterwards.
        QWidget* back = Panel()->parentWidget();
        m_panel.get()->PopupMode = true;
        SetParent(m_popup.get());
        if (QWidget* main = QApplication::activeWindow()) {
            // Centred on the active window: with its centre at 500, 400 and a pop-up of 259 by 236
            // the corner goes to 371, 282. With no active window the position is not set.
            const QPoint c = main->geometry().center();
            m_popup.get()->move(c.x() - m_popup.get()->width() / 2, c.y() - m_popup.get()->height() / 2);
        }
        lovir::RunModal(m_popup.get());
        if (m_panel) {
            m_panel.get()->PopupMode = false;
            SetParent(back);
        }
    } catch (...) {
    }
    // Reached after an exception too, since the handler above swallows it; otherwise the hot key
    // would stay dead from then on.
    m_popupShown = false;
}

namespace VirtualIdentifierFr {

// Manager may be null. A failure leaves *Device null and is not reported, so the caller has to
// check the pointer.
void PluginInterface(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager)
{
    try {
        *Device = std::make_shared<TVirtualIdentifierFrame>(Manager ? *Manager : nullptr);
    } catch (...) {
        *Device = nullptr;
    }
}

void PluginInfo(TDeviceInfo* Info)
{
    *Info = TVirtualIdentifierFrame::Info();
}

} // namespace VirtualIdentifierFr
