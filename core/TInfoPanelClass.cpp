/*
 * Runs a bar with five info boxes, a row of panel buttons and a clock, and puts one of several
 * control panels into a host widget. Attach builds the bar, Add enters a panel and returns its
 * index, Select swaps the panel in the host, and ShowInfo fills the boxes for the current panel.
 * An index stays fixed until Detach: Remove empties the entry instead of erasing it. Attach has to
 * come before Add, as a panel added without a bar gets no button. The clock tick also notices a
 * new day and calls OnRefresh.
 */
#include "core/TInfoPanelClass.h"

#include "core/ErrorUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/ui/ColorRef.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

using namespace lovir;

namespace {

constexpr int kBorderWidth = 0;
constexpr int kBevelWidth = 1;

// Calls the function on a resize and lets the event go on. Qt sends the event after setting the
// new geometry, so the function can already read the new width.
class TResizeWatcher : public QObject {
public:
    TResizeWatcher(QObject* parent, std::function<void()> f) : QObject(parent), m_f(std::move(f)) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Resize) m_f();
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> m_f;
};

QLabel* MakeBox(QWidget* parent, int width, int pointSize)
{
    auto* box = new QLabel(parent);
    box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    box->setLineWidth(1);
    box->setMargin(3);
    box->setFixedWidth(width);
    box->setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("Arial"), pointSize);
    f.setBold(true);
    box->setFont(f);
    return box;
}

} // namespace

TInfoPanel::TInfoPanel() = default;

TInfoPanel::~TInfoPanel()
{
    Detach();
}

void TInfoPanel::Attach(QWidget* Window, QWidget* Host)
{
    FHost = Host;
    IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    const quint32 fontColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("FontColor"), 0));
    const quint32 panelColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("PanelColor"), 12632256));
    FBar = new QFrame(Window);
    FBar->setObjectName(QStringLiteral("InfoPanel"));
    FBar->setFixedHeight(34);
    QPalette pal = FBar->palette();
    pal.setColor(QPalette::Window, ColorFromRef(panelColor));
    pal.setColor(QPalette::WindowText, ColorFromRef(fontColor));
    pal.setColor(QPalette::ButtonText, ColorFromRef(fontColor));
    FBar->setPalette(pal);
    FBar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(FBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const int widths[5] = {36, 228, 121, 57, 122};
    const int sizes[5] = {14, 12, 14, 14, 14};
    for (int i = 0; i < 5; ++i) {
        FBoxes[i] = MakeBox(FBar, widths[i], sizes[i]);
        row->addWidget(FBoxes[i]);
    }
    FArea = new QWidget(FBar);
    FArea->setObjectName(QStringLiteral("ButtonArea"));
    FArea->setFont(QFont(QStringLiteral("Arial")));
    // The one stretching item: the boxes take 564 and the clock 84, so a bar 1024 wide leaves 376
    // for the buttons.
    row->addWidget(FArea, 1);
    FClock = new QLabel(FBar);
    FClock->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FClock->setFixedWidth(84);
    FClock->setAlignment(Qt::AlignCenter);
    FClock->setFont(QFont(QStringLiteral("Arial"), 11));
    row->addWidget(FClock);
    FGroup = new QButtonGroup(FBar);
    FGroup->setExclusive(true);
    // The buttons are in no layout, so each change of the area's size has to place them anew.
    FResizeWatcher = new TResizeWatcher(FArea, [this] { ArrangeButtons(); });
    FArea->installEventFilter(FResizeWatcher);
    FTimer = new QTimer(FBar);
    FTimer->setInterval(1000);
    // With the bar as context the connection ends when Detach deletes the bar, so a tick cannot
    // reach a destroyed object.
    QObject::connect(FTimer, &QTimer::timeout, FBar, [this] { ClockTick(); });
    // Set before the first tick, which could otherwise take today for a new day.
    FAlarmDay = Clock::today();
    ClockTick();
    FTimer->start();
}

// Takes the panels out of the host and cuts their callbacks before the bar goes. An exception from
// one panel is swallowed so that the others are still released, also when the destructor calls
// this. Deleting the bar takes its child widgets, timer and button group along.
void TInfoPanel::Detach()
{
    for (TEntry& e : FEntries) {
        if (e.Panel) {
            try {
                e.Panel->SetInfoEvent({});
                e.Panel->SetParent(nullptr);
            } catch (...) {
            }
        }
        delete e.Button.data();
    }
    FEntries.clear();
    OnRefresh = nullptr;
    delete FBar.data();
    FBar.clear();
}

// An entry in range is not enough: a removed panel, or one added as null, leaves an entry without
// a panel.
bool TInfoPanel::Valid(int Index) const
{
    return Index >= 0 && Index < int(FEntries.size()) && FEntries[size_t(Index)].Panel != nullptr;
}

std::shared_ptr<IControlPanel> TInfoPanel::Panel(int Index) const
{
    return Valid(Index) ? FEntries[size_t(Index)].Panel : nullptr;
}

QToolButton* TInfoPanel::Button(int Index) const
{
    return Index >= 0 && Index < int(FEntries.size()) ? FEntries[size_t(Index)].Button.data() : nullptr;
}

int TInfoPanel::Add(std::shared_ptr<IControlPanel> Panel)
{
    const int index = int(FEntries.size());
    TEntry entry;
    entry.Panel = Panel;
    if (Panel) {
        // Weak, so a panel holding the callback does not keep this object alive, and an event
        // after its end does nothing. The object must be owned by a shared_ptr, or lock() gives
        // null and the info is lost.
        std::weak_ptr<TInfoPanel> self = weak_from_this();
        Panel->SetInfoEvent([self](int i, const TInfo& info) {
            if (auto p = self.lock()) p->ShowInfo(i, info);
        });
        if (FArea) {
            auto* b = new QToolButton(FArea);
            b->setCheckable(true);
            b->setAutoRaise(true);
            // Picked by click or PageUp/PageDown: holding the focus, its arrows would swap
            // the panels under the dispenser keys.
            b->setFocusPolicy(Qt::NoFocus);
            b->setProperty("Tag", index);
            b->setText(Panel->GetCaption());
            b->setFont(FArea->font());
            if (QMenu* menu = Panel->GetPopupMenu()) {
                b->setContextMenuPolicy(Qt::CustomContextMenu);
                QObject::connect(b, &QWidget::customContextMenuRequested, b,
                                 [b, menu](const QPoint& p) { menu->popup(b->mapToGlobal(p)); });
            }
            FGroup->addButton(b);
            QObject::connect(b, &QToolButton::clicked, b, [this, index] { Select(index); });
            entry.Button = b;
        }
    }
    FEntries.push_back(entry);
    ArrangeButtons();
    return index;
}

// Empties the first entry with this panel, even if SetParent throws; null matches nothing. Of
// panels 0, 1 and 2, removing 1 leaves 2 under its number, and the page keys step over the gap.
void TInfoPanel::Remove(std::shared_ptr<IControlPanel> Panel)
{
    for (TEntry& e : FEntries) {
        if (e.Panel != Panel || !Panel) continue;
        delete e.Button.data();
        e.Button.clear();
        try {
            Panel->SetParent(nullptr);
        } catch (...) {
            ShowError(ErrorMsg("TInfoPanel.Remove", "4C21E801"));
        }
        e.Panel.reset();
        break;
    }
    ArrangeButtons();
}

void TInfoPanel::Select(int Index)
{
    if (!Valid(Index)) return;
    if (QToolButton* b = Button(Index)) b->setChecked(true);
    // The old panel leaves the host before the new one enters. A current panel removed meanwhile
    // is no longer valid and is passed over.
    if (Index != FCurrent && Valid(FCurrent)) FEntries[size_t(FCurrent)].Panel->SetParent(nullptr);
    FCurrent = Index;
    FEntries[size_t(Index)].Panel->SetParent(FHost.data());
}

void TInfoPanel::KeyDown(int& Key, Qt::KeyboardModifiers Shift)
{
    const int n = int(FEntries.size());
    auto step = [&](int dir) {
        for (int k = 1; k <= n; ++k) {
            // The added n keeps the remainder from going negative: from 0 back by one among three,
            // -1 becomes 2. At k = n the search is back at the current panel, so it ends even if
            // no other is valid.
            const int i = ((FCurrent + dir * k) % n + n) % n;
            if (Valid(i)) {
                Select(i);
                return;
            }
        }
    };
    if (Key == Qt::Key_PageUp && n > 0) {
        step(-1);
        // Key is a reference: zeroed, the page key reaches neither the caller nor the panel called
        // below as a key still to handle.
        Key = 0;
    } else if (Key == Qt::Key_PageDown && n > 0) {
        step(1);
        Key = 0;
    }
    if (Valid(FCurrent)) FEntries[size_t(FCurrent)].Panel->KeyDown(Key, Shift);
}

void TInfoPanel::ShowInfo(int Index, const TInfo& Info)
{
    // Info from a panel not in the host is dropped, not kept for its later selection.
    if (Index != FCurrent || !FBar) return;
    FBoxes[0]->setText(Info.PumpNum);
    FBoxes[1]->setText(Info.Kind);
    // A text of 26 characters or more is aligned left, to keep its beginning in view; 25 are still
    // centred.
    FBoxes[1]->setAlignment(Info.Kind.size() > 25 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
    FBoxes[2]->setText(Info.Value);
    FBoxes[3]->setText(Info.Unit);
    FBoxes[4]->setText(Info.Dose);
}

void TInfoPanel::ArrangeButtons()
{
    if (!FArea) return;
    QList<QToolButton*> buttons;
    for (const TEntry& e : FEntries)
        if (e.Button) buttons << e.Button.data();
    const int j = int(buttons.size());
    if (j == 0) return;
    const int inner = FArea->width() - 2 * kBorderWidth - 4 * kBevelWidth;
    const int w = inner / j;
    int x = kBorderWidth + 2 * kBevelWidth;
    for (int i = 0; i < j; ++i) {
        // The last button takes the rest of the division. An area 404 wide has 400 inside: three
        // buttons get 133, 133 and 134, at x = 2, 135 and 268.
        const int width = i + 1 < j ? w : inner - w * (j - 1);
        buttons[i]->setGeometry(x, 0, width, FArea->height());
        // A single button offers no choice and stays hidden.
        buttons[i]->setVisible(j > 1);
        x += width;
    }
}

void TInfoPanel::ClockTick()
{
    if (!FClock) return;
    const QDateTime now = Clock::now();
    FClock->setText(now.time().toString(QStringLiteral("hh:mm:ss")));
    if (now.date() != FAlarmDay) {
        // Stored before the call, so OnRefresh runs once per change of date even if it throws or
        // lets another tick in.
        FAlarmDay = now.date();
        if (OnRefresh) OnRefresh();
    }
}
