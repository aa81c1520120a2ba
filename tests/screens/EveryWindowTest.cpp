// Every window the demo opens from the start form, the main window's commands and the settings
// tree, walked by keys on a 1024×768 display. The list comes from the program: the commands are
// the main window's own actions as its menus hold them, the pages the entries of the tree the
// settings window built, the payment kinds those the payment screen lists. Each window has the
// window it was opened from as its parent, lies on the screen, opens with the focus on an input
// or a default button, closes by Esc, shows its main content in view (a grid's rows, a report's
// page) and nothing cut and nothing in Latin letters, and Enter on each of its buttons presses
// it; each settings page and each payment
// kind's panel shows nothing cut either. After each command's windows have closed, the keys are
// back on a window by themselves (the X server's focus, not only Qt's) and F1 opens the desk's
// help at once; so too after chains of windows closed with the real boxes: a box over a dialog,
// a receipt over a payment screen, a window opened while another dispenser pours.
#include "app/LovirMain.h"
#include "core/CommonDMUnit.h"
#include "core/MainFrm.h"
#include "core/MainHelpFrm.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "core/SettingFrm.h"
#include "core/StartFrm.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpsFr.h"
#include "payments/SelectPMFrm.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Currency.h"
#include "tests/support/Drive.h"
#include "tests/support/ScreenCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "tests/support/WindowKeys.h"

#include <QMessageBox>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <iostream>

using namespace lovir;
using namespace lovir::test;

namespace {

const char* kShotsEnv = "LOVIR_EVERY_WINDOW_SHOTS";
const char* kChainsEnv = "LOVIR_EVERY_WINDOW_CHAINS_SHOTS";

// Faults another change mends; each entry is a part of the fault's text. Empty when none.
const QStringList& KnownFaults()
{
    static const QStringList known;
    return known;
}

// The commands that end the shift or the program: the walk ends by "Выход" itself.
bool EndsTheDesk(const QAction* a)
{
    return a->objectName() == QLatin1String("ExitAct") || a->objectName() == QLatin1String("SessionCloseAct");
}

QString Rect(const QRect& r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString Called(const QWidget* w)
{
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return w->windowTitle().isEmpty() ? cls : QStringLiteral("%1 \"%2\"").arg(cls, w->windowTitle());
}

// Where the operator types first, or a button Enter presses.
bool TypesOrPresses(const QWidget* f)
{
    if (qobject_cast<const QLineEdit*>(f) || qobject_cast<const QAbstractSpinBox*>(f) || qobject_cast<const QComboBox*>(f)
        || qobject_cast<const QAbstractItemView*>(f) || qobject_cast<const QTextEdit*>(f) || qobject_cast<const QPlainTextEdit*>(f)
        || qobject_cast<const QAbstractSlider*>(f) || qobject_cast<const QRadioButton*>(f) || qobject_cast<const QCheckBox*>(f))
        return true;
    if (auto* b = qobject_cast<const QPushButton*>(f))
        return b->isDefault() || b->autoDefault();   // Enter presses it
    // The desk's own controls take their keys themselves (a dispenser, a panel of its own).
    return f->focusPolicy() != Qt::NoFocus && !qobject_cast<const QAbstractButton*>(f);
}

// The window is owner's or one of its windows' (a window shown beside a modal one is its).
bool Owns(const QWidget* owner, const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w == owner) return true;
    return false;
}

bool IsWindow(const QWidget* w)
{
    const Qt::WindowType t = w->windowType();
    return w->isVisible() && (t == Qt::Window || t == Qt::Dialog) && !qobject_cast<const QMenu*>(w);
}

struct Walk {
    explicit Walk(Drive::Boxes boxes = Drive::Boxes::Answered) : d(boxes) {}
    Drive d;
    QString shots;
    QStringList faults;
    int pictures = 0;

    TMainForm* main = nullptr;
    QList<QPointer<QAction>> commands;
    int next = 0;
    QList<QPointer<QWidget>> desk;     // the windows shown with the main window (its wallpaper)
    QList<QPointer<QWidget>> before;   // the windows shown when a command was given
    qint64 givenAt = 0;
    int opened = 0;                     // windows one command opened, one after another
    QPointer<QAction> given;            // the command walked now
    int previews = 0;                   // report previews looked at

    // A command of the reports' menu builds a report (the exports write files: left alone).
    bool BuildsReport() const
    {
        return given && given->property("Category").toString() == QStringLiteral("Отчеты")
            && !given->objectName().startsWith(QLatin1String("Expor"));
    }

    // The report's window looked at, then confirmed by Enter: its preview (looked at as it comes,
    // its page in view) is awaited; the window, when still open, is closed by Esc.
    void Report(QWidget* w, const QString& how)
    {
        Look(w, main, how, true, false);
        QPointer<QWidget> guard(w);
        const int seen = previews;
        Key(Qt::Key_Return);
        // A report built in the window is previewed over it; a window closed by Enter (F9)
        // prints and previews once closed.
        static_cast<void>(QTest::qWaitFor([&] { return previews > seen || !guard || !guard->isVisible(); }, 3000 * SlowDown()));
        std::cout << (previews > seen ? "report previewed: " : guard && guard->isVisible() ? "no preview by Enter: " : "closed by Enter: ")
                  << how.toStdString() << std::endl;
        if (!guard || !guard->isVisible()) return;
        Key(Qt::Key_Escape);
        if (!QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 1000 * SlowDown()) && guard && guard->isVisible()) {
            fault(how, QStringLiteral("Esc does not close it after its report"));
            if (auto* dlg = qobject_cast<QDialog*>(guard.data())) dlg->reject();
            else guard->close();
        }
    }

    void fault(const QString& where, const QString& what)
    {
        // A grid's cells are the data it holds, not captions: the operator widens a column or
        // scrolls to read them.
        static const QRegularExpression data(QStringLiteral("^(lovir::DbGrid|QTableWidget|QTableView)\\b[^\"]* entry \""));
        if (data.match(what).hasMatch()) return;
        faults << where + QStringLiteral(": ") + what;
        std::cout << "found: " << faults.last().toStdString() << std::endl;
    }

    void picture(const QString& name)
    {
        ShotScreen(shots, QStringLiteral("%1_%2").arg(++pictures, 3, 10, QLatin1Char('0')).arg(name));
    }

    // The five points of one window; Esc last, when asked.
    void Look(QWidget* w, QWidget* opener, const QString& how, bool parentExpected, bool escCloses)
    {
        QPointer<QWidget> guard(w);
        const QString where = how + QStringLiteral(" → ") + Called(w);
        if (!Activate(w)) fault(where, QStringLiteral("never became the active window"));
        QTest::qWait(100);
        if (parentExpected) {
            QWidget* parent = w->parentWidget();
            if (!parent) fault(where, QStringLiteral("no parent"));
            else if (opener && parent->window() != opener)
                fault(where, QStringLiteral("its parent is %1, not %2").arg(Called(parent->window()), Called(opener)));
        }
        QWidget* f = QApplication::focusWidget();
        if (!f || f->window() != w) fault(where, QStringLiteral("the focus is in no control of it"));
        else if (!TypesOrPresses(f))
            fault(where, QStringLiteral("the focus is on %1 \"%2\", neither an input nor a default button")
                             .arg(QLatin1String(f->metaObject()->className()), f->objectName()));
        for (const QString& s : ScreenFaults(w)) fault(where, s);
        for (const QString& s : ContentFaults(w)) fault(where, s);
        QString name = QString::fromLatin1(w->metaObject()->className());
        if (name.contains(QLatin1String("::"))) name = name.section(QLatin1String("::"), -1);
        picture(name);
        if (!escCloses) return;
        Enters(w, where);
        if (!guard) return;
        Key(Qt::Key_Escape);
        const bool closed = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 1000 * SlowDown());
        if (!closed && guard && guard->isVisible()) {
            fault(where, QStringLiteral("Esc does not close it"));
            if (auto* dlg = qobject_cast<QDialog*>(guard.data())) dlg->reject();
            else guard->close();
        }
    }

    // Every button of a window the walk closes by Esc is given Enter, its own work held back:
    // it is pressed. The focus goes back where it was. (The desk and the payment screen take
    // every key for the sale first: the sale walks meet them.)
    int enters = 0;
    void Enters(QWidget* w, const QString& where)
    {
        QPointer<QWidget> first = QApplication::focusWidget();
        QList<QPointer<QWidget>> controls;
        for (QWidget* c = w->nextInFocusChain(); c && c != w; c = c->nextInFocusChain())
            if (w->isAncestorOf(c) && c->window() == w && (c->focusPolicy() & Qt::TabFocus) && !c->focusProxy() && !controls.contains(c))
                controls << c;
        for (const QPointer<QWidget>& c : controls) {
            if (!c || !c->isVisible() || !c->isEnabled()) continue;
            // The buttons: a list's or a field's Enter is often the window's own work, which
            // cannot be held back (a sale screen adds the item, a payment screen pays); those
            // are met by the settings walk and the sale walks.
            const EnterMeans means = EnterMeaning(c);
            if (means != EnterMeans::Click) continue;
            c->setFocus(Qt::TabFocusReason);
            if (QApplication::focusWidget() != c) continue;
            ++enters;
            if (const QString f = EnterFault(c, means); !f.isEmpty())
                fault(where, QStringLiteral("%1 \"%2\": %3").arg(QLatin1String(c->metaObject()->className()), c->objectName(), f));
            if (!w->isVisible()) return;
        }
        if (first) first->setFocus(Qt::OtherFocusReason);
    }

    void Start(const char* button)
    {
        d.when(QStringLiteral("the start form: ") + QLatin1String(button), StartFormReady, [button] {
            auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
            EXPECT_TRUE(Activate(start));
            auto* target = start->findChild<QAbstractButton*>(QLatin1String(button));
            ASSERT_TRUE(target) << button;
            ASSERT_TRUE(TabTo(target));
            Key(Qt::Key_Space);
        });
    }

    // The settings tree entry by entry, every branch unfolded, by the arrow keys.
    void Pages(TSettingForm* s)
    {
        s->TreeView->setFocus(Qt::TabFocusReason);
        Key(Qt::Key_Home);
        QStringList seen;
        for (int n = 0; n < 400; ++n) {
            s->TreeView->expandAll();
            QCoreApplication::processEvents();
            QTreeWidgetItem* item = s->TreeView->currentItem();
            if (!item) break;
            QString path = item->text(0);
            for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) path = p->text(0) + QStringLiteral(" / ") + path;
            if (seen.contains(path)) break;
            seen << path;
            QTest::qWait(30);
            const QStringList found = ScreenFaults(s);
            for (const QString& f : found) fault(QStringLiteral("the settings page ") + path, f);
            if (!found.isEmpty()) picture(QStringLiteral("page_") + QString::number(seen.size()));
            if (QApplication::activeModalWidget() != s) {
                fault(QStringLiteral("the settings page ") + path, QStringLiteral("left a window open"));
                break;
            }
            s->TreeView->setFocus(Qt::TabFocusReason);
            Key(Qt::Key_Down);
            if (s->TreeView->currentItem() == item) break;
        }
        std::cout << "settings pages walked: " << seen.size() << "\n";
        EXPECT_GT(seen.size(), 10) << "the tree was walked";
    }

    // The keys that give the command: its own shortcut, else its menu opened by Alt and its
    // letter, and the arrows down to it.
    void Give(QAction* a)
    {
        if (!a->shortcut().isEmpty()) {
            const QKeyCombination k = a->shortcut()[0];
            DisplayKey(k.key(), k.keyboardModifiers());
            return;
        }
        for (int i = 0; i < main->ToolButtons.size(); ++i) {
            auto* menu = qobject_cast<QMenu*>(main->ToolButtons[i]->property("Menu").value<QObject*>());
            if (!menu || !menu->actions().contains(a)) continue;
            QAction* open = nullptr;
            for (QAction* o : main->actions())
                if (o->objectName() == QStringLiteral("ToolMenuAct%1").arg(i + 1)) open = o;
            if (!open || open->shortcuts().isEmpty()) {
                fault(a->text(), QStringLiteral("its menu has no key"));
                return;
            }
            const QKeyCombination k = open->shortcuts().last()[0];
            DisplayKey(k.key(), k.keyboardModifiers());
            if (QApplication::activePopupWidget() != menu) {
                fault(a->text(), QStringLiteral("its menu did not open by its key"));
                return;
            }
            for (int n = 0; n < 40 && menu->activeAction() != a; ++n) QTest::keyClick(menu, Qt::Key_Down);
            if (menu->activeAction() != a) {
                fault(a->text(), QStringLiteral("the arrows never reach it in its menu"));
                menu->close();
                return;
            }
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        fault(a->text(), QStringLiteral("neither a key nor a menu gives it"));
    }

    // A dispenser's order by keys opens the payment screen: it is looked at with each payment
    // kind the registry gives it chosen by its F key, and closed by Esc; the order is dropped.
    void Payment()
    {
        d.window(QStringLiteral("TMainForm"), [this](QWidget*) {
            ASSERT_TRUE(OrderByKeys(1, otByVolume, QStringLiteral("10")));
            Key(Qt::Key_Return);
        });
        d.on<TfMain>(QStringLiteral("the fuel payment screen"), [this](TfMain* f) {
            const QString how = QStringLiteral("заказ на колонке 1");
            Look(f, main, how, true, false);
            auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
            ASSERT_TRUE(list);
            std::cout << "payment kinds: " << list->count() << "\n";
            EXPECT_GT(list->count(), 2);
            for (int row = 0; row < list->count() && row < 12; ++row) {
                QTest::keyClick(f->focusWidget() ? f->focusWidget() : f, Qt::Key(Qt::Key_F1 + row));
                QTest::qWait(50);
                const QString kind = list->currentItem() ? list->currentItem()->text() : QString();
                if (list->currentRow() != row) fault(how, QStringLiteral("F%1 does not choose the kind of row %1").arg(row + 1));
                const QStringList found = ScreenFaults(f);
                for (const QString& s : found) fault(how + QStringLiteral(" → ") + kind, s);
                if (!found.isEmpty()) picture(QStringLiteral("kind_%1").arg(row + 1));
            }
            QPointer<QWidget> guard(f);
            Key(Qt::Key_Escape);
            const bool closed = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 1000 * SlowDown());
            if (!closed && guard && guard->isVisible()) {
                fault(how, QStringLiteral("Esc does not close the payment screen"));
                static_cast<QDialog*>(f)->done(QDialog::Rejected);
            }
        });
        // The order left on the dispenser is dropped by Esc.
        d.window(QStringLiteral("TMainForm"), [this](QWidget*) {
            TPumpsFrame* panel = PumpPanel(main);
            for (int n = 0; n < 3 && panel && panel->CurrentPump() && panel->CurrentPump()->State() == TPump::psEntering; ++n)
                Key(Qt::Key_Escape);
        });
    }

    // Once the windows of what was done have closed: the keys come back to a window by
    // themselves, before the walk touches anything, and F1 opens the desk's help at once.
    qint64 helpAsked = 0;
    bool helpShown = false;
    void KeysBack(const QString& after)
    {
        d.when(QStringLiteral("the keys back after ") + after, [] { return !QApplication::activePopupWidget(); }, [this, after] {
            const QString lost = WaitForKeys(20000 * SlowDown());
            if (!lost.isEmpty()) {
                fault(after, QStringLiteral("once closed: ") + lost);
                picture(QStringLiteral("keys_lost"));
                Activate(main);
            }
            helpShown = false;
            helpAsked = QDateTime::currentMSecsSinceEpoch();
            ServerKey(Qt::Key_F1);   // the help's loop takes the next step
            if (!helpShown) {
                QWidget* top = QApplication::activeModalWidget();
                fault(after, QStringLiteral("once closed, F1 opens no help (in front: %1)").arg(top ? Called(top) : QStringLiteral("nothing")));
            }
            std::cout << "keys back after " << after.toStdString() << ": " << (lost.isEmpty() ? "yes" : lost.toStdString())
                      << (helpShown ? ", F1 opened the help" : "") << std::endl;
        });
        d.when(QStringLiteral("the help after ") + after,
               [this] { return Top<THelpMainForm>() || QDateTime::currentMSecsSinceEpoch() - helpAsked > 2000 * SlowDown(); },
               [this] {
                   if (!Top<THelpMainForm>()) return;
                   helpShown = true;
                   ServerKey(Qt::Key_Escape);
               });
    }

    QWidget* NewWindow() const
    {
        QWidget* modal = QApplication::activeModalWidget();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (IsWindow(w) && !before.contains(w) && (!modal || Owns(modal, w))) return w;
        return nullptr;
    }

    // The command's steps: given from the main window, each window it opens looked at and
    // closed; then the next command, or the end.
    void Queue()
    {
        if (next > 0 && commands[next - 1]) KeysBack(commands[next - 1]->text());
        if (next >= commands.size()) {
            Payment();
            KeysBack(QStringLiteral("заказ на колонке 1"));
            d.window(QStringLiteral("TMainForm"), [](QWidget*) { Key(Qt::Key_Q, Qt::ControlModifier); });
            Start("ColorBtn3");
            return;
        }
        QPointer<QAction> a = commands[next++];
        const QString how = a ? a->text() : QString();
        d.when(QStringLiteral("the main window for ") + how,
               [this] {
                   QWidget* modal = QApplication::activeModalWidget();
                   return (!modal || desk.contains(modal)) && !QApplication::activePopupWidget() && main->isActiveWindow();
               },
               [this, a] {
                   before.clear();
                   for (QWidget* w : QApplication::topLevelWidgets())
                       if (w->isVisible()) before << w;
                   givenAt = QDateTime::currentMSecsSinceEpoch();
                   opened = 0;
                   given = a;
                   if (a) Give(a);
               });
        Follow(how);
    }

    void Follow(const QString& how)
    {
        d.when(
            QStringLiteral("the windows of ") + how,
            [this] { return NewWindow() || QDateTime::currentMSecsSinceEpoch() - givenAt > 1500 * SlowDown(); },
            [this, how] {
                QWidget* w = NewWindow();
                if (!w) {
                    if (opened == 0) std::cout << "opens no window: " << how.toStdString() << "\n";
                    Queue();
                    return;
                }
                ++opened;
                if (opened == 1 && BuildsReport()) Report(w, how);
                else Look(w, main, how, true, true);
                givenAt = QDateTime::currentMSecsSinceEpoch();
                if (opened < 4) Follow(how);
                else {
                    fault(how, QStringLiteral("Esc opened window after window"));
                    Queue();
                }
            });
    }
};

} // namespace

TEST(EveryWindow, OpensInFrontFocusedWholeAndClosesByEscUnderXvfb)
{
    if (!WholeProgram::inside(kShotsEnv)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("EveryWindow.OpensInFrontFocusedWholeAndClosesByEscUnderXvfb"), kShotsEnv,
                                   QStringLiteral("every_window_shots"), {}, 400000 * SlowDown(), true);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());

    Walk w;
    w.shots = qEnvironmentVariable(kShotsEnv);
    // A question is answered No (or Cancel): the walk opens windows, it changes nothing.
    w.d.onMessage = [](const MessageRequest& m) { return (m.buttons & No) ? No : (m.buttons & Cancel) ? Cancel : Ok; };

    // The registrar's document and the report previews come by themselves (at the login, after
    // a report): looked at as they come.
    for (const char* own : {"TCurentCheckFrm", "lovir::report::ReportPreview"})
        w.d.whenever(QLatin1String(own), [&w, own](QWidget* win) {
            // The registrar's document stands in front of the window it was printed from, centred on it.
            const QWidget* over = win->parentWidget() ? win->parentWidget()->window() : nullptr;
            if (over && qstrcmp(own, "TCurentCheckFrm") == 0 && over->isVisible()
                && (win->frameGeometry().center() - over->frameGeometry().center()).manhattanLength() > 4)
                w.fault(QLatin1String(own), QStringLiteral("not centred on %1 (%2 in %3)").arg(Called(over), Rect(win->frameGeometry()), Rect(over->frameGeometry())));
            if (qstrcmp(own, "lovir::report::ReportPreview") == 0) ++w.previews;
            w.Look(win, nullptr, QLatin1String(own), true, true);
        });
    w.d.when(QStringLiteral("the start form"), StartFormReady, [&] {
        QWidget* start = FindWindow(QStringLiteral("TStartForm"));
        w.Look(start, nullptr, QStringLiteral("the start"), false, false);
    });
    // The login closed by Esc opens nothing; then the settings by the administrator's password.
    w.Start("Setting");
    w.d.window(QStringLiteral("TPasswordForm"), [&](QWidget* p) {
        w.Look(p, FindWindow(QStringLiteral("TStartForm")), QStringLiteral("Настройки"), true, true);
    });
    w.Start("Setting");
    w.d.window(QStringLiteral("TPasswordForm"), [](QWidget*) {
        TypeText(QStringLiteral("1"));
        Key(Qt::Key_Return);
    });
    w.d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        w.Look(s, nullptr, QStringLiteral("Настройки"), true, false);
        w.Pages(s);
        QPointer<QWidget> guard(s);
        s->TreeView->setFocus(Qt::TabFocusReason);
        Key(Qt::Key_Escape);
        const bool closed = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 1000 * SlowDown());
        if (!closed && guard && guard->isVisible()) {
            w.fault(QStringLiteral("Настройки"), QStringLiteral("Esc does not close it"));
            s->reject();
        }
    });
    w.Start("Control");
    w.d.window(QStringLiteral("TPasswordForm"), [](QWidget*) {
        TypeText(QStringLiteral("11"));
        Key(Qt::Key_Return);
    });
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget* m) {
        w.main = qobject_cast<TMainForm*>(m);
        ASSERT_TRUE(w.main);
        w.Look(m, nullptr, QStringLiteral("Управление"), false, false);
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible()) w.desk << t;
        for (QAction* a : w.main->ActionList)
            if (!a->isSeparator() && a->isEnabled() && !a->property("Category").toString().isEmpty() && !EndsTheDesk(a))
                w.commands << a;
        std::cout << "commands of the main window: " << w.commands.size() << "\n";
        EXPECT_GT(w.commands.size(), 10);
        w.Queue();
    });

    int code = -1;
    w.d.run([&] { code = RunLovir(); });
    EXPECT_EQ(code, 0);

    int known = 0;
    for (const QString& f : w.faults) {
        const bool isKnown = std::any_of(KnownFaults().begin(), KnownFaults().end(), [&](const QString& k) { return f.contains(k); });
        if (isKnown) {
            ++known;
            std::cout << "known, mended elsewhere: " << f.toStdString() << "\n";
        } else {
            ADD_FAILURE() << f.toStdString();
        }
    }
    std::cout << "windows and pages looked at; faults: " << w.faults.size() << " (known " << known << "); report previews: " << w.previews
              << "; controls given Enter: " << w.enters << "\n";
    EXPECT_GT(w.previews, 0) << "the reports' commands showed their previews";
}

// Chains of windows the operator opens one over another and closes, with the real boxes: after
// each chain the keys are back on a window by themselves and F1 opens the desk's help at once.
// No window is activated by the test and every key goes where the X server sends it, as at a
// keyboard with no window manager.
TEST(EveryWindow, KeysComeBackAfterChainsOfWindowsUnderXvfb)
{
    if (!WholeProgram::inside(kChainsEnv)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("EveryWindow.KeysComeBackAfterChainsOfWindowsUnderXvfb"), kChainsEnv,
                                   QStringLiteral("every_window_chains"), {}, 240000 * SlowDown(), true);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());
    // A counter mismatch asks how to register it; the import reads a file of the exchange's tests.
    {
        QFile bills(SourceDir() + QStringLiteral("/tests/exchange/data/bills.xml"));
        ASSERT_TRUE(bills.open(QIODevice::ReadOnly));
        station.dir().writeFile(QStringLiteral("import/bills.xml"), bills.readAll());
        station.dir().writeFile(QStringLiteral("ini/LocalSetting.ini"),
                                "[Pumps]\nIsOverflowDistribution=1\n\n[ImportDoc]\nFolderName="
                                    + station.dir().filePath(QStringLiteral("import")).toUtf8() + "/\n");
    }
    Walk w(Drive::Boxes::Real);
    w.shots = qEnvironmentVariable(kChainsEnv);
    const auto type = [](const QString& text) {
        for (QChar c : text) ServerKey(c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown, Qt::NoModifier, QString(c));
    };
    // A step on the modal window on top of that class (a box: holding that text), taken as it
    // comes: not activated by the test. The operator answers it once it has the keys, which a
    // loaded X server hands over a while after it shows.
    const auto on = [&w](const char* cls, const QString& text, std::function<void(QWidget*)> act) {
        w.d.when(QLatin1String(cls) + QLatin1Char(' ') + text,
                 [cls, text] {
                     QWidget* m = QApplication::activeModalWidget();
                     if (!m || !m->isVisible() || !m->inherits(cls) || QApplication::activePopupWidget()) return false;
                     if (!m->isActiveWindow()) return false;
                     auto* box = qobject_cast<QMessageBox*>(m);
                     return !box || box->text().contains(text);
                 },
                 [act] { act(QApplication::activeModalWidget()); });
    };
    // The box's button chosen by Tab and pressed by Space.
    const auto answer = [](MsgButton button) {
        auto* box = Top<QMessageBox>();
        ASSERT_TRUE(box);
        for (int n = 0; n < 6 && QApplication::focusWidget() && QApplication::focusWidget()->property("lovirButton").toUInt() != unsigned(button); ++n)
            ServerKey(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->property("lovirButton").toUInt() : 0u, unsigned(button));
        ServerKey(Qt::Key_Space);
    };
    const auto esc = [](QWidget*) { ServerKey(Qt::Key_Escape); };
    // The registrar's documents read and closed by Esc as they come: the first awaited, the
    // others while they keep coming.
    qint64 closedAt = 0;
    const auto documents = [&w, &closedAt](const QString& of, bool first = true) {
        if (!first) closedAt = QDateTime::currentMSecsSinceEpoch();
        for (int n = 0; n < 3; ++n)
            w.d.when(QStringLiteral("the registrar's documents of ") + of,
                     [&closedAt, n, first] {
                         return Top<TCurentCheckFrm>()
                             || ((n > 0 || !first) && QDateTime::currentMSecsSinceEpoch() - closedAt > 1500 * SlowDown());
                     },
                     [&closedAt] {
                         if (!Top<TCurentCheckFrm>()) return;
                         ServerKey(Qt::Key_Escape);
                         closedAt = QDateTime::currentMSecsSinceEpoch();
                     });
    };
    // The dispenser chosen by its number (a number typed before is complete first).
    const auto choose = [](int num) {
        QTest::qWait(600);
        ServerKey(Qt::Key_Down);
        ServerKey(Qt::Key_0 + num);
        TPumpsFrame* panel = PumpPanel();
        EXPECT_TRUE(panel && panel->CurrentPump() && panel->CurrentPump()->Num() == num) << "dispenser " << num << " chosen";
        return panel ? panel->CurrentPump() : nullptr;
    };

    // The payment kind of that name chosen by its F key (its place in the list), then Enter.
    const auto kind = [](QWidget* f, const QString& name) {
        auto* list = qobject_cast<QListWidget*>(static_cast<TfMain*>(f)->Widget("LB"));
        ASSERT_TRUE(list);
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString();
        ServerKey(Qt::Key_F1 + list->row(found.first()));
        ServerKey(Qt::Key_Return);
    };
    // The terminal's "Карта 2" (enough for any order) chosen by the arrows and Enter.
    const auto card2 = [](QWidget*) {
        ServerKey(Qt::Key_Down);
        ServerKey(Qt::Key_Return);
    };
    // The dispenser loaded, started by Space (Ctrl+Space where the nozzle is not lifted) and
    // poured to the end.
    const auto pour = [](TPump* p) {
        ASSERT_TRUE(p && p->State() == TPump::psActive);
        ServerKey(Qt::Key_Space);
        if (!Pouring(p)) ServerKey(Qt::Key_Space, Qt::ControlModifier);
        ASSERT_TRUE(Pouring(p));
        PourToTheEnd(p);
    };
    // Tab until the focus is on the named control (or in it).
    const auto tabTo = [](const char* name) {
        for (int n = 0; n < 16; ++n) {
            for (QWidget* f = QApplication::focusWidget(); f && !f->isWindow(); f = f->parentWidget())
                if (f->objectName() == QLatin1String(name)) return true;
            ServerKey(Qt::Key_Tab);
        }
        ADD_FAILURE() << "Tab never reaches " << name;
        return false;
    };

    w.Start("Control");
    on("TPasswordForm", {}, [&type](QWidget*) {
        type(QStringLiteral("11"));
        ServerKey(Qt::Key_Return);
    });
    on("TCurentCheckFrm", QStringLiteral("the shift's opening"), esc);
    on("TMainForm", {}, [&w](QWidget* m) { w.main = qobject_cast<TMainForm*>(m); });
    w.KeysBack(QStringLiteral("вход и чек открытия смены"));

    // A box over a dialog, a document and a box after it: the cash deposit (F2).
    on("TMainForm", QStringLiteral("F2"), [](QWidget*) { ServerKey(Qt::Key_F2); });
    on("TRegistrCashsForm", {}, [&type](QWidget*) {
        type(QStringLiteral("100"));
        ServerKey(Qt::Key_Tab);     // "Внесение"
        ServerKey(Qt::Key_Space);
        ServerKey(Qt::Key_Return);
    });
    on("QMessageBox", QStringLiteral("Выполнить операцию?"), [&answer](QWidget*) { answer(Ok); });
    on("TCurentCheckFrm", QStringLiteral("the deposit's"), esc);
    on("QMessageBox", QStringLiteral("успешно выполнена"), [&answer](QWidget*) { answer(Ok); });
    on("TRegistrCashsForm", QStringLiteral("once done"), esc);
    w.KeysBack(QStringLiteral("F2, внесение: вопрос, чек и сообщение"));

    // A receipt over the payment screen: an order on dispenser 1 paid in full by the first kind.
    on("TMainForm", QStringLiteral("the order on dispenser 1"), [&type, &choose](QWidget*) {
        choose(1);
        ServerKey(Qt::Key_Return);
        type(QStringLiteral("10"));
        ServerKey(Qt::Key_Return);
    });
    on("TfMain", {}, [](QWidget*) {
        ServerKey(Qt::Key_F1);
        ServerKey(Qt::Key_Return);
    });
    documents(QStringLiteral("the order"));
    w.KeysBack(QStringLiteral("заказ на колонке 1: экран оплаты и чек"));

    // A window opened and closed while another dispenser pours.
    TPump* pouring = nullptr;
    on("TMainForm", QStringLiteral("dispenser 1 started"), [&pouring, &type, &choose](QWidget*) {
        pouring = choose(1);
        ASSERT_TRUE(pouring && pouring->State() == TPump::psActive);
        ServerKey(Qt::Key_Space);
        if (!Pouring(pouring)) ServerKey(Qt::Key_Space, Qt::ControlModifier);
        ASSERT_TRUE(Pouring(pouring));
        PausePouring(pouring);   // it pours on while dispenser 2's order is typed and dropped
        choose(2);
        ServerKey(Qt::Key_Return);
        type(QStringLiteral("5"));
        ServerKey(Qt::Key_Return);
    });
    on("TfMain", QStringLiteral("of dispenser 2"), esc);
    on("TMainForm", QStringLiteral("the order on dispenser 2 dropped"), [&type](QWidget*) {
        TPumpsFrame* panel = PumpPanel();
        // The payment screen cancelled, the order is corrected by keys where it was typed.
        TPump* p = panel->CurrentPump();
        ASSERT_TRUE(p && p->Num() == 2 && p->State() == TPump::psEntering);
        EXPECT_TRUE(QTest::qWaitFor([p] { return QApplication::focusWidget() == p->OrderEdit(); }, 2000 * SlowDown()))
            << "the order edit has the focus back";
        ServerKey(Qt::Key_Backspace);
        type(QStringLiteral("7"));
        EXPECT_EQ(p->OrderEdit()->text(), QStringLiteral("7"));
        for (int n = 0; n < 3 && panel->CurrentPump() && panel->CurrentPump()->State() == TPump::psEntering; ++n)
            ServerKey(Qt::Key_Escape);
    });
    w.KeysBack(QStringLiteral("экран оплаты колонки 2, пока колонка 1 отпускает"));
    on("TMainForm", QStringLiteral("dispenser 1 poured"), [&pouring](QWidget*) { PourToTheEnd(pouring); });
    documents(QStringLiteral("the poured order"));
    w.KeysBack(QStringLiteral("чек налитого заказа"));

    // The shift's report without closing it (F9): its data confirmed by Enter, the registrar's
    // report, then the preview, which shows its page and is closed by Esc.
    on("TMainForm", QStringLiteral("F9"), [](QWidget*) { ServerKey(Qt::Key_F9); });
    on("TCloseSessionForm", {}, [](QWidget*) { ServerKey(Qt::Key_Return); });
    documents(QStringLiteral("the shift's report"));
    on("lovir::report::ReportPreview", {}, [&w](QWidget* p) {
        QTest::qWait(200);
        for (const QString& f : ContentFaults(p)) w.fault(QStringLiteral("F9 → ") + p->windowTitle(), f);
        w.picture(QStringLiteral("preview"));
        ServerKey(Qt::Key_Escape);
    });
    w.KeysBack(QStringLiteral("F9: отчет регистратора и просмотр отчета смены (Esc, Esc)"));

    // A box over the desk: the shift's close asked and refused (F10).
    on("TMainForm", QStringLiteral("F10"), [](QWidget*) { ServerKey(Qt::Key_F10); });
    on("QMessageBox", QStringLiteral("Вы хотите закрыть смену?"), [&answer](QWidget*) { answer(Cancel); });
    w.KeysBack(QStringLiteral("F10, вопрос о закрытии смены: Отмена"));

    // A card order: the terminal's box, its card list and the receipt; poured, the card is
    // charged through the same box and list.
    on("TMainForm", QStringLiteral("the card order on dispenser 1"), [&type, &choose](QWidget*) {
        choose(1);
        ServerKey(Qt::Key_Return);
        type(QStringLiteral("10"));
        ServerKey(Qt::Key_Return);
    });
    on("TfMain", QStringLiteral("the card"), [&kind](QWidget* f) { kind(f, QStringLiteral("Пластиковая карта")); });
    on("QMessageBox", QStringLiteral("проверки возможности"), [&answer](QWidget*) { answer(Ok); });
    on("TSelectVirtualTerminalCardFrm", QStringLiteral("for the check"), card2);
    documents(QStringLiteral("the card order"));
    w.KeysBack(QStringLiteral("заказ по пластиковой карте: терминал, карта и чек"));
    on("TMainForm", QStringLiteral("the card order poured"), [&pour, &choose](QWidget*) { pour(choose(1)); });
    on("QMessageBox", QStringLiteral("списания средств"), [&answer](QWidget*) { answer(Ok); });
    on("TSelectVirtualTerminalCardFrm", QStringLiteral("for the charge"), card2);
    documents(QStringLiteral("the card's charge"), false);
    w.KeysBack(QStringLiteral("заказ по карте налит: списание с карты"));

    // A discount order pouring on dispenser 2 while dispenser 3's technical pumping is confirmed.
    TPump* discount = nullptr;
    on("TMainForm", QStringLiteral("the discount order on dispenser 2"), [&type, &choose](QWidget*) {
        choose(2);
        ServerKey(Qt::Key_Return);
        type(QStringLiteral("20"));
        ServerKey(Qt::Key_Return);
    });
    on("TfMain", QStringLiteral("the discount"), [&kind](QWidget* f) { kind(f, QStringLiteral("Скидка")); });
    documents(QStringLiteral("the discount order"));
    on("TMainForm", QStringLiteral("dispenser 2 started, the pumping on dispenser 3"), [&discount, &type, &choose](QWidget*) {
        discount = choose(2);
        ASSERT_TRUE(discount && discount->State() == TPump::psActive);
        ServerKey(Qt::Key_Space);
        if (!Pouring(discount)) ServerKey(Qt::Key_Space, Qt::ControlModifier);
        ASSERT_TRUE(Pouring(discount));
        PausePouring(discount);
        choose(3);
        ServerKey(Qt::Key_Return);
        type(QStringLiteral("5"));
        ServerKey(Qt::Key_Return);
    });
    on("TfMain", QStringLiteral("the technical pumping"), [&kind](QWidget* f) { kind(f, QStringLiteral("Прокачка в емкость")); });
    w.KeysBack(QStringLiteral("прокачка в емкость на колонке 3, пока колонка 2 отпускает заказ со скидкой"));
    on("TMainForm", QStringLiteral("dispensers 2 and 3 poured"), [&discount, &pour, &choose](QWidget*) {
        PourToTheEnd(discount);
        pour(choose(3));
    });
    documents(QStringLiteral("the poured discount and pumping"), false);
    w.KeysBack(QStringLiteral("колонки 2 и 3 налиты"));

    // A counter mismatch found as an order begins: its question, its payment and receipts, its
    // message; then the order itself.
    on("TMainForm", QStringLiteral("a counter mismatch on dispenser 1"), [&type, &choose](QWidget*) {
        // The emulated counter runs 3 litres ahead of the stored one.
        IniFile counters(QStringLiteral("ini\\VirtualTRK.ini"));
        bool ahead = false;
        for (const QString& s : counters.sections())
            if (counters.valueExists(s, QStringLiteral("Pump1Hose1"))) {
                const Currency now = Currency::fromString(counters.readString(s, QStringLiteral("Pump1Hose1")));
                counters.writeString(s, QStringLiteral("Pump1Hose1"), (now + Currency::fromInt(3)).toPlainString(2));
                ahead = true;
            }
        ASSERT_TRUE(ahead) << "dispenser 1's counter in the emulator's file";
        choose(1);
        ServerKey(Qt::Key_Return);
        type(QStringLiteral("10"));
        ServerKey(Qt::Key_Return);
    });
    on("QMessageBox", QStringLiteral("Устранить рассогласование"), [&answer](QWidget*) { answer(Ok); });
    on("TfMain", QStringLiteral("the mismatch's"), [&kind](QWidget* f) { kind(f, QStringLiteral("Наличные")); });
    documents(QStringLiteral("the mismatch"));
    on("QMessageBox", QStringLiteral("Рассогласование зарегистрированно."), [&answer](QWidget*) { answer(Ok); });
    on("TfMain", QStringLiteral("the order after the mismatch"), [&kind](QWidget* f) { kind(f, QStringLiteral("Наличные")); });
    documents(QStringLiteral("the order after the mismatch"));
    w.KeysBack(QStringLiteral("рассогласование: вопрос, Наличные, чеки, сообщение; затем заказ"));
    on("TMainForm", QStringLiteral("the order after the mismatch poured"), [&pour, &choose](QWidget*) { pour(choose(1)); });
    documents(QStringLiteral("the poured order after the mismatch"), false);
    w.KeysBack(QStringLiteral("заказ после рассогласования налит"));

    // A free receipt (F3): its question and tape, then the window closed.
    on("TMainForm", QStringLiteral("F3"), [](QWidget*) { ServerKey(Qt::Key_F3); });
    on("TFreeCheckForm", {}, [&type, &tabTo](QWidget*) {
        for (const auto& [field, text] : {std::pair{"ArticleNameCmb", "Товар"}, {"Quantity_crnEdt", "1"}, {"ArticlePriceEdt", "100"},
                                         {"SectionEdt", "1"}, {"PaymentTypeEdt", "0"}}) {
            ASSERT_TRUE(tabTo(field));
            type(QString::fromUtf8(text));
        }
        ASSERT_TRUE(tabTo("PrintCheck_btn"));
        ServerKey(Qt::Key_Return);
    });
    on("QMessageBox", QStringLiteral("Будет напечатан фискальный чек"), [&answer](QWidget*) { answer(Ok); });
    documents(QStringLiteral("the free receipt"));
    on("TFreeCheckForm", QStringLiteral("once printed"), esc);
    w.KeysBack(QStringLiteral("F3: произвольный чек и его лента"));

    // The quick sale (F4): an item, the payment kind, the order paid, its receipt.
    on("TMainForm", QStringLiteral("F4"), [](QWidget*) { ServerKey(Qt::Key_F4); });
    on("FastTrade::TFastTradeEditForm", {}, [](QWidget*) {
        ServerKey(Qt::Key_Return);   // the first item
        ServerKey(Qt::Key_F3);       // the payment kind
    });
    on("FastTrade::TfTrMain", QStringLiteral("the kind"), [](QWidget*) { ServerKey(Qt::Key_Return); });
    on("FastTrade::TFastTradeEditForm", QStringLiteral("the order"), [](QWidget*) {
        ServerKey(Qt::Key_Tab);
        ServerKey(Qt::Key_Return);
    });
    on("FastTrade::TfTrMain", QStringLiteral("the payment"), [](QWidget*) { ServerKey(Qt::Key_Return); });
    documents(QStringLiteral("the quick sale"));
    on("FastTrade::TFastTradeEditForm", QStringLiteral("once sold"), esc);
    w.KeysBack(QStringLiteral("F4: продажа товара, чек"));

    // The document import from its menu: the goods and a bill loaded, each with its message.
    on("TMainForm", QStringLiteral("the import's menu"), [&w](QWidget*) {
        // The station's side of the codes the file names.
        for (const char* sql : {R"(UPDATE "dcStorages" SET "ExtCode" = 'ST1' WHERE "StorageID" = 1)",
                                R"(UPDATE "dcPartners" SET "ExtCode" = 'SUP' WHERE "PartnerID" = 2)",
                                R"(UPDATE "dcPartners" SET "ExtCode" = 'BUY' WHERE "PartnerID" = 1)",
                                R"(UPDATE "dcPrices" SET "ExtCode" = 'P' || "PriceID" WHERE "PriceID" > 0)",
                                R"(UPDATE "dcNds" SET "ExtCode" = 'N20' WHERE "NdsID" = 1)",
                                R"(UPDATE "dcUnits" SET "ExtCode" = 'U1' WHERE "UnitID" = 1)"})
            Query::executeOnce(CommonDM->Database, QString::fromUtf8(sql));
        for (QToolButton* b : w.main->ToolButtons) {
            auto* menu = qobject_cast<QMenu*>(b->property("Menu").value<QObject*>());
            const QList<QAction*> items = menu ? menu->actions() : QList<QAction*>();
            if (!std::any_of(items.begin(), items.end(), [](QAction* a) { return a->objectName() == QLatin1String("ImportDocAct"); }))
                continue;
            for (QAction* open : b->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
                if (open->objectName().startsWith(QLatin1String("ToolMenuAct")) && !open->shortcuts().isEmpty()) {
                    const QKeyCombination k = open->shortcuts().first()[0];
                    ServerKey(k.key(), k.keyboardModifiers());
                    return;
                }
        }
        ADD_FAILURE() << "no menu key gives the import";
    });
    w.d.when(QStringLiteral("the import in its menu"), [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (int n = 0; n < 20 && !(menu->activeAction() && menu->activeAction()->objectName() == QLatin1String("ImportDocAct")); ++n)
            ServerKey(Qt::Key_Down);
        ServerKey(Qt::Key_Return);
    });
    on("TImportDocForm", {}, [&tabTo](QWidget*) {
        ASSERT_TRUE(tabTo("FileListBox"));
        ServerKey(Qt::Key_Space);    // the file
        ASSERT_TRUE(tabTo("DocTypeListBox"));
        ServerKey(Qt::Key_Down);
        ServerKey(Qt::Key_Up);       // its first kind, the bills of goods received
        ASSERT_TRUE(tabTo("ItemsChc"));
        ServerKey(Qt::Key_Space);    // the goods too
        ASSERT_TRUE(tabTo("LoadBtn"));
        ServerKey(Qt::Key_Return);
    });
    on("QMessageBox", QStringLiteral("Номенклатура внесена."), [&answer](QWidget*) { answer(Ok); });
    on("QMessageBox", QStringLiteral("Загрузка документов произведена успешно."), [&answer](QWidget*) { answer(Ok); });
    on("TImportDocForm", QStringLiteral("once loaded"), esc);
    w.KeysBack(QStringLiteral("импорт документов: номенклатура и документы загружены"));

    on("TMainForm", QStringLiteral("Ctrl+Q"), [](QWidget*) { ServerKey(Qt::Key_Q, Qt::ControlModifier); });
    w.Start("ColorBtn3");

    int code = -1;
    w.d.run([&] { code = RunLovir(); });
    EXPECT_EQ(code, 0);
    for (const QString& f : w.faults) ADD_FAILURE() << f.toStdString();
}
