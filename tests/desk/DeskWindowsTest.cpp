// The windows the desk opens, each met in its own loop on a display with no window manager: the
// tanks' window of the first F5 after a login stands above the desk and Esc closes it; the
// hose-lock window has the desk as its parent, a "Закрыть", every column's title in view, and
// closes by Esc; F2 opens with the amount to type; F3 opens on the registrar's list, marked, and
// Enter presses the focused "Продажа"; the start form marks the button the keys go to.
#include "app/LovirMain.h"
#include "core/ColorBtn.h"
#include "core/MainFrm.h"
#include "core/StartFrm.h"
#include "forecourt/PumpsFr.h"
#include "payments/CashOps/FreeCheckUnit.h"
#include "payments/CashOps/RegistrCashsUnit.h"
#include "tests/support/Drive.h"
#include "tests/support/ScreenCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "ui_StartFrm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

// Named apart: the sources of a test binary are compiled together.
namespace deskwindows {

const char* kWindowsShots = "LOVIR_DESK_WINDOWS_SHOTS";

// The pixels of the button's picture in the selection colour: its focus frame.
int HighlightPixels(TColorBtn* b)
{
    const QImage img = b->grab().toImage();
    const QColor mark = b->palette().color(QPalette::Highlight);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == mark;
    return n;
}

// The pixels of the control's picture in the hue of the selection colour: its focus mark, on a
// control that has no colour of its own.
int FocusMarkPixels(QWidget* w)
{
    const QImage img = w->grab().toImage();
    const QColor mark = w->palette().color(QPalette::Highlight);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.saturation() > 80 && std::abs(c.hue() - mark.hue()) < 10;
        }
    return n;
}

// The window is what the screen shows where it stands (not a window in front of it).
bool SeenOnScreen(QWidget* win)
{
    const auto seen = [win] {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QImage own = win->grab().toImage();
        int same = 0, looked = 0;
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= 4; ++j) {
                const QPoint p(win->width() * i / 5, win->height() * j / 5);
                const QPoint at = win->mapToGlobal(p);
                if (!screen.rect().contains(at)) continue;
                ++looked;
                same += screen.pixelColor(at) == own.pixelColor(p);
            }
        return looked > 0 && same * 10 >= looked * 9;
    };
    // Painted within the moment a display needs; behind the desk it never is.
    return QTest::qWaitFor(seen, 2000 * SlowDown());
}

// The window of that class is on top, stands above the desk (its parent), centred on it unless
// it fills the screen, and has the keys.
void OnTopOfTheDesk(QWidget* win, TMainForm* desk)
{
    EXPECT_EQ(win->parentWidget(), desk) << win->metaObject()->className();
    EXPECT_EQ(QApplication::activeModalWidget(), win);
    EXPECT_TRUE(QTest::qWaitFor([win] { return win->isActiveWindow(); }, 2000 * SlowDown())) << "it has the keys";
    if (!win->isMaximized()) {
        EXPECT_LE((win->frameGeometry().center() - desk->frameGeometry().center()).manhattanLength(), 4) << "centred on the desk";
    }
}

} // namespace deskwindows

using namespace deskwindows;

TEST(DeskWindows, TanksHoseLockCashAndFreeReceiptWindowsByKeysUnderXvfb)
{
    if (!WholeProgram::inside(kWindowsShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("DeskWindows.TanksHoseLockCashAndFreeReceiptWindowsByKeysUnderXvfb"), kWindowsShots,
                                   QStringLiteral("desk_windows_shots"), {"tanks", "hose_lock", "start_focus"}, 220000 * SlowDown(), false);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());
    const QString shots = qEnvironmentVariable(kWindowsShots);
    Drive d;
    d.routine();

    TMainForm* desk = nullptr;
    int tanks = 0, locks = 0, cash = 0, free = 0;
    d.when(QStringLiteral("the start form"), StartFormReady, [&] {
        auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
        ASSERT_TRUE(start);
        EXPECT_TRUE(Activate(start));
        // The focus frame moves with Tab: the button the keys go to is the one marked.
        TColorBtn* buttons[] = {start->ui()->Control, start->ui()->Setting, start->ui()->ColorBtn3};
        ASSERT_TRUE(TabTo(start->ui()->Setting));
        ShotScreen(shots, QStringLiteral("start_focus"));
        for (TColorBtn* b : buttons) {
            SCOPED_TRACE(b->text().toStdString());
            if (b->hasFocus()) EXPECT_GT(HighlightPixels(b), 2 * (b->width() + b->height())) << "the focused button is marked";
            else EXPECT_EQ(HighlightPixels(b), 0);
        }
        ASSERT_TRUE(TabTo(start->ui()->Control, true));
        Key(Qt::Key_Return);
    });
    d.window(QStringLiteral("TPasswordForm"), [](QWidget*) {
        TypeText(QStringLiteral("11"));
        Key(Qt::Key_Return);
    });
    d.window(QStringLiteral("TMainForm"), [&](QWidget* win) {
        desk = static_cast<TMainForm*>(win);
        // The first F5 after the login: the tanks' window runs its loop here.
        DisplayKey(Qt::Key_F5);
        EXPECT_EQ(tanks, 1);
        ASSERT_TRUE(Activate(desk));
        TPumpsFrame* panel = PumpPanel(desk);
        ASSERT_TRUE(panel);
        auto* lock = panel->findChild<QAction*>(QStringLiteral("LockHosesAct"));
        ASSERT_TRUE(lock);
        lock->trigger();   // the hose-lock window's loop runs here
        EXPECT_EQ(locks, 1);
        ASSERT_TRUE(Activate(desk));
        DisplayKey(Qt::Key_F2);
        EXPECT_EQ(cash, 1);
        ASSERT_TRUE(Activate(desk));
        DisplayKey(Qt::Key_F3);
        EXPECT_EQ(free, 1);
        ASSERT_TRUE(Activate(desk));
        DisplayKey(Qt::Key_Q, Qt::ControlModifier);
    });
    // Taken as it comes up, before anything activates it: it must be in front by itself.
    d.when(QStringLiteral("the tanks' window"), [] { return FindWindow(QStringLiteral("TTanksForm")) != nullptr; }, [&] {
        QWidget* win = FindWindow(QStringLiteral("TTanksForm"));
        EXPECT_TRUE(SeenOnScreen(win)) << "the tanks' window is in front of the desk";
        OnTopOfTheDesk(win, desk);
        ShotScreen(shots, QStringLiteral("tanks"));
        Key(Qt::Key_Escape);
        EXPECT_FALSE(win->isVisible());
        ++tanks;
    });
    d.window(QStringLiteral("THoseLockingForm"), [&](QWidget* win) {
        OnTopOfTheDesk(win, desk);
        auto* close = win->findChild<QPushButton*>(QStringLiteral("CloseButton"));
        ASSERT_TRUE(close);
        EXPECT_EQ(close->text(), QStringLiteral("Закрыть"));
        EXPECT_TRUE(close->isVisible());
        // Every column's title in view on this screen, the last one too.
        auto* grid = win->findChild<QTableView*>(QStringLiteral("LockGrid"));
        ASSERT_TRUE(grid);
        const QHeaderView* header = grid->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) {
            const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_GE(header->sectionViewportPosition(c), 0) << title.toStdString();
            EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), header->viewport()->width()) << title.toStdString();
        }
        EXPECT_EQ(ScreenFaults(win), QStringList());
        ShotScreen(shots, QStringLiteral("hose_lock"));
        Key(Qt::Key_Escape);
        EXPECT_FALSE(win->isVisible()) << "Esc closes the window";
        if (win->isVisible()) win->close();
        ++locks;
    });
    d.window(QStringLiteral("TRegistrCashsForm"), [&](QWidget* win) {
        auto* amount = win->findChild<QLineEdit*>(QStringLiteral("AmountEdit"));
        ASSERT_TRUE(amount);
        EXPECT_EQ(QApplication::focusWidget(), amount) << "the amount is typed first";
        Key(Qt::Key_Escape);
        ++cash;
    });
    d.window(QStringLiteral("TFreeCheckForm"), [&](QWidget* win) {
        // The registrar's list has the focus as the window opens, and shows it.
        auto* registrars = win->findChild<QComboBox*>(QStringLiteral("RegCombo"));
        ASSERT_TRUE(registrars);
        EXPECT_EQ(QApplication::focusWidget(), registrars);
        EXPECT_GT(FocusMarkPixels(registrars), registrars->width()) << "the focused list is marked";
        auto* sale = win->findChild<QPushButton*>(QStringLiteral("PrintCheck_btn"));
        ASSERT_TRUE(sale);
        ASSERT_TRUE(TabTo(sale));
        // Nothing typed yet: the sale is pressed, finds nothing to sell and keeps the window.
        int pressed = 0;
        QObject::connect(sale, &QPushButton::clicked, win, [&pressed] { ++pressed; });
        Key(Qt::Key_Return);
        EXPECT_TRUE(win->isVisible());
        EXPECT_EQ(pressed, 1) << "Enter pressed \"Продажа\"";
        Key(Qt::Key_Escape);
        ++free;
    });
    d.when(QStringLiteral("the start form (exit)"), StartFormReady, [] {
        auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
        EXPECT_TRUE(Activate(start));
        ASSERT_TRUE(TabTo(start->ui()->ColorBtn3));
        Key(Qt::Key_Return);
    });
    int code = -1;
    d.run([&] { code = RunLovir(); });
    EXPECT_EQ(code, 0);
}
