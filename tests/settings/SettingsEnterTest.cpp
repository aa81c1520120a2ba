// Enter in the settings window of the demo station means the focused control's action. The
// device pages by keys in the window's own loop: a driver made by Enter in its list, the name
// kept by Enter in its field, the display's layout editor assigning an area by Enter, by its
// question and by its menu, an instance deleted by Enter in its list; the payment kinds' names
// kept by Enter; Enter in a plain field presses "ОК". Then every page of the window's tree and
// every control of it: Enter does what the control's kind means.
#include "core/SettingFrm.h"
#include "devices/DrvSetting/DrvSettingFrame.h"
#include "platform/sys/Win1251.h"
#include "tests/support/Drive.h"
#include "tests/support/WholeProgram.h"
#include "tests/support/WindowKeys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>

using namespace lovir;
using namespace lovir::test;

namespace settingsenter {

const char* kEnterShots = "LOVIR_SETTINGS_ENTER_SHOTS";

QString Instances(WholeProgram& wp)
{
    return FromWin1251(wp.dir().readFile(QStringLiteral("Instance.xml")));
}

QStringList Area(QTableWidget* table, int row)
{
    QStringList out;
    for (int c = 1; c <= 3; ++c) out << (table->item(row, c) ? table->item(row, c)->text() : QString());
    return out;
}

// In a preview row (focused), the cells from..to chosen by the arrows with Shift.
void ChooseCells(int from, int to)
{
    Key(Qt::Key_Home);
    for (int c = 0; c < from; ++c) Key(Qt::Key_Right);
    for (int c = from; c < to; ++c) Key(Qt::Key_Right, Qt::ShiftModifier);
}

// The menu open on top: its entry of that text by the arrows, Enter.
void ChooseInMenu(const QString& text)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu) << "no menu open";
    for (int n = 0; n < 10 && (!menu->activeAction() || menu->activeAction()->text() != text); ++n) QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_TRUE(menu->activeAction());
    ASSERT_EQ(menu->activeAction()->text(), text);
    QTest::keyClick(menu, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// Whether a field is kept by a button beside it (in the layout that holds it): Enter in it is
// that button's, not the window's.
bool KeptByItsButton(QLineEdit* edit)
{
    QWidget* parent = edit->parentWidget();
    QLayout* layout = parent ? parent->layout() : nullptr;
    // The layout (or inner layout) that holds the field: a button in it is the field's own.
    std::function<QLayout*(QLayout*)> holder = [&](QLayout* l) -> QLayout* {
        for (int i = 0; l && i < l->count(); ++i) {
            QLayoutItem* item = l->itemAt(i);
            if (item->widget() == edit) return l;
            if (QLayout* inner = item->layout())
                if (QLayout* found = holder(inner)) return found;
        }
        return nullptr;
    };
    QLayout* row = holder(layout);
    for (int i = 0; row && i < row->count(); ++i) {
        auto* b = qobject_cast<QPushButton*>(row->itemAt(i)->widget());
        if (b && b->isVisible()) return true;
    }
    return false;
}

QString Called(const QWidget* w)
{
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    return QStringLiteral("%1 \"%2\"%3").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                             text.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(text));
}

QString PathOf(const QTreeWidgetItem* item)
{
    QString path = item->text(0);
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) path = p->text(0) + QStringLiteral(" / ") + path;
    return path;
}

QTreeWidgetItem* ByPath(QTreeWidget* tree, const QString& path)
{
    const QStringList parts = path.split(QStringLiteral(" / "));
    QTreeWidgetItem* item = nullptr;
    for (const QString& part : parts) {
        QTreeWidgetItem* next = nullptr;
        const int n = item ? item->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < n && !next; ++i) {
            QTreeWidgetItem* c = item ? item->child(i) : tree->topLevelItem(i);
            if (c->text(0) == part) next = c;
        }
        if (!next) return nullptr;
        item = next;
    }
    return item;
}

// The entry's place among those the tree shows, every branch unfolded.
int Place(QTreeWidget* tree, const QTreeWidgetItem* item)
{
    int n = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++n)
        if (*it == item) return n;
    return -1;
}

// The tree's cursor moved by the arrows to the entry (the tree has the focus).
bool ArrowToItem(QTreeWidget* tree, QTreeWidgetItem* target)
{
    for (int n = 0; n < 400 && tree->currentItem() != target; ++n) {
        tree->expandAll();
        QTreeWidgetItem* before = tree->currentItem();
        Key(!before || Place(tree, before) < Place(tree, target) ? Qt::Key_Down : Qt::Key_Up);
        if (tree->currentItem() == before) break;
    }
    return tree->currentItem() == target;
}

// The control reached by Tab from the window's tree, or by Shift+Tab where a grid on the way
// keeps Tab for its cells; at most steps keys each way.
bool Reach(TSettingForm* s, QWidget* target, int steps)
{
    for (const bool back : {false, true}) {
        s->TreeView->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < steps && QApplication::focusWidget() != target; ++i) {
            const auto* view = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
            if (view && view->tabKeyNavigation()) break;
            Key(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        }
        if (QApplication::focusWidget() == target) return true;
    }
    return false;
}

} // namespace settingsenter

using namespace settingsenter;

TEST(SettingsEnter, DevicePagesAndTheLayoutEditorTakeEnterUnderXvfb)
{
    if (!WholeProgram::inside(kEnterShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("SettingsEnter.DevicePagesAndTheLayoutEditorTakeEnterUnderXvfb"), kEnterShots,
                                   QStringLiteral("settings_enter_shots"), {"new_display", "area_assigned"}, 180000 * SlowDown(), false);
        return;
    }
    WholeProgram wp(kEnterShots);
    ASSERT_TRUE(wp.ready());
    const QString made = QStringLiteral("Эмулятор дисплея покупателя");
    const QString renamed = QStringLiteral("Дисплей у кассы");
    const int before = Instances(wp).count(QStringLiteral("<Instance "));
    ASSERT_GT(before, 3);
    Drive d(Drive::Boxes::Real);
    QPointer<TSettingForm> form;
    d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        form = s;
        ASSERT_TRUE(TabTo(s->TreeView));
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Оборудование")));
        auto* list = s->Host->findChild<TSettingFrameDrv*>();
        ASSERT_TRUE(list);
        // "Добавить", the driver by the arrows, Enter: the name's box, and the instance is made.
        ASSERT_TRUE(TabTo(list->AddDeviceButton));
        Key(Qt::Key_Return);
        ASSERT_TRUE(list->AddPage->isVisible());
        ASSERT_EQ(QApplication::focusWidget(), list->AddPage->DriverTree) << "the drivers' list has the focus";
        ASSERT_TRUE(ArrowTo(list->AddPage->DriverTree, made));
        ShotScreen(wp.shotsDir(), QStringLiteral("new_display"));
        Key(Qt::Key_Return);   // the name's box runs its loop here
        ASSERT_TRUE(s->isVisible()) << "Enter made the instance, the window stays";
        EXPECT_EQ(Instances(wp).count(QStringLiteral("<Instance ")), before + 1);
        EXPECT_TRUE(Instances(wp).contains(QStringLiteral("Name=\"%1\"").arg(made)));
        EXPECT_FALSE(list->AddPage->isVisible());
        // The display hands the keys back to the window a moment after the name's box closed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == list->AddDeviceButton; }, 3000 * SlowDown()));

        // Its page: the name typed and Enter in the field keeps it.
        ASSERT_TRUE(TabTo(s->TreeView, true));
        ASSERT_TRUE(ArrowTo(s->TreeView, made));
        auto* box = s->Host->findChild<TfrFrmContainerDrv*>();
        ASSERT_TRUE(box);
        ASSERT_TRUE(TabTo(box->Edit1));
        Key(Qt::Key_A, Qt::ControlModifier);
        TypeText(renamed);
        Key(Qt::Key_Return);
        ASSERT_TRUE(s->isVisible()) << "Enter in the name kept it, the window stays";
        EXPECT_TRUE(Instances(wp).contains(QStringLiteral("Name=\"%1\"").arg(renamed)));
        ASSERT_TRUE(s->TreeView->currentItem());
        EXPECT_EQ(s->TreeView->currentItem()->text(0), renamed);

        // The layout editor: "Цена" chosen in the table, cells 3..7 of row 2, Enter.
        auto* param = box->findChild<QTableWidget*>(QStringLiteral("sgParam"));
        auto* row1 = box->findChild<QTableWidget*>(QStringLiteral("sgRow1"));
        auto* row2 = box->findChild<QTableWidget*>(QStringLiteral("sgRow2"));
        ASSERT_TRUE(param && row1 && row2);
        ASSERT_TRUE(TabTo(param));
        Key(Qt::Key_Home, Qt::ControlModifier);
        Key(Qt::Key_Down);
        ASSERT_EQ(param->item(param->currentRow(), 0)->text(), QStringLiteral("Цена"));
        ASSERT_TRUE(TabTo(row2, true));
        ASSERT_TRUE(row2->currentIndex().isValid());
        {
            // The cell the keys are on is framed before an arrow has chosen any.
            const QImage cell = row2->viewport()->grab(row2->visualRect(row2->currentIndex())).toImage();
            const QRgb highlight = row2->palette().color(QPalette::Highlight).rgb();
            int framed = 0;
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x) framed += cell.pixel(x, y) == highlight;
            EXPECT_GT(framed, cell.width()) << "the row shows its current cell before an arrow";
        }
        ChooseCells(2, 6);
        Key(Qt::Key_Return);
        ASSERT_TRUE(s->isVisible()) << "Enter on the preview assigned the area, the window stays";
        EXPECT_EQ(Area(param, 1), (QStringList{"2", "3", "5"}));
        ShotScreen(wp.shotsDir(), QStringLiteral("area_assigned"));

        // The first field: a cell clicked on row 1, the question answered "ОК" by keys.
        ASSERT_TRUE(TabTo(param));
        Key(Qt::Key_Home, Qt::ControlModifier);
        const QPoint cell = row1->visualRect(row1->model()->index(0, 3)).center();
        QTest::mouseClick(row1->viewport(), Qt::LeftButton, {}, cell);   // the question runs its loop here
        EXPECT_EQ(Area(param, 0), (QStringList{"1", "4", "1"})) << "assigned after the question";

        // Cells 11..13 by keys, the menu by the right button over them, its entry by keys.
        ASSERT_TRUE(TabTo(row1));
        ChooseCells(10, 12);
        const QPoint inside = row1->visualRect(row1->model()->index(0, 11)).center();
        QTest::mouseClick(row1->viewport(), Qt::RightButton, {}, inside);
        ChooseInMenu(QStringLiteral("Назначить область вывода"));
        EXPECT_EQ(Area(param, 0), (QStringList{"1", "11", "3"})) << "assigned by the menu";
        // And the menu by its key.
        ASSERT_TRUE(TabTo(row1));
        ChooseCells(14, 15);
        Key(Qt::Key_Menu);
        ChooseInMenu(QStringLiteral("Назначить область вывода"));
        EXPECT_EQ(Area(param, 0), (QStringList{"1", "15", "2"})) << "assigned by the menu key";
        ASSERT_TRUE(s->isVisible());

        // "Удалить": Esc leaves its page, not the window; then the instance by the arrows, Enter.
        ASSERT_TRUE(TabTo(s->TreeView, true));
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Оборудование")));
        ASSERT_TRUE(TabTo(list->DeleteButton));
        Key(Qt::Key_Return);
        ASSERT_TRUE(list->DeletePage->isVisible());
        Key(Qt::Key_Escape);
        ASSERT_TRUE(s->isVisible()) << "Esc left the page only";
        EXPECT_FALSE(list->DeletePage->isVisible());
        ASSERT_TRUE(TabTo(list->DeleteButton));
        Key(Qt::Key_Return);
        ASSERT_TRUE(list->DeletePage->isVisible());
        QListWidget* lines = list->DeletePage->InstanceList;
        ASSERT_EQ(QApplication::focusWidget(), lines) << "the instances' list has the focus";
        int row = -1;
        for (int i = 0; i < lines->count(); ++i)
            if (lines->item(i)->text() == renamed) row = i;
        ASSERT_GE(row, 0);
        ASSERT_TRUE(ArrowTo(lines, row));
        Key(Qt::Key_Return);
        ASSERT_TRUE(s->isVisible()) << "Enter deleted the instance, the window stays";
        EXPECT_FALSE(Instances(wp).contains(renamed));
        EXPECT_EQ(Instances(wp).count(QStringLiteral("<Instance ")), before);

        // The payment kinds alike: the name of the counters' mismatch kind and a kind's own name
        // are kept by Enter in their fields.
        ASSERT_TRUE(TabTo(s->TreeView, true));
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Виды оплаты")));
        auto* mismatch = s->Host->findChild<QLineEdit*>(QStringLiteral("DBEdit1"));
        ASSERT_TRUE(mismatch);
        ASSERT_TRUE(TabTo(mismatch));
        Key(Qt::Key_A, Qt::ControlModifier);
        TypeText(QStringLiteral("Рассогласование"));
        Key(Qt::Key_Return);
        ASSERT_TRUE(s->isVisible()) << "Enter in the name kept it, the window stays";
        EXPECT_EQ(wp.scalar(QStringLiteral(R"(SELECT "Name" FROM "dcPaymentModes" WHERE "PaymentModeID" = 0)")).toString(),
                  QStringLiteral("Рассогласование"));
        ASSERT_TRUE(TabTo(s->TreeView, true));
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Скидка")));
        auto* kindName = s->Host->findChild<QLineEdit*>(QStringLiteral("Edit1"));
        ASSERT_TRUE(kindName);
        ASSERT_TRUE(TabTo(kindName));
        Key(Qt::Key_A, Qt::ControlModifier);
        TypeText(QStringLiteral("Скидка постоянным"));
        Key(Qt::Key_Return);
        ASSERT_TRUE(s->isVisible()) << "Enter in the kind's name kept it, the window stays";
        ASSERT_TRUE(s->TreeView->currentItem());
        EXPECT_EQ(s->TreeView->currentItem()->text(0), QStringLiteral("Скидка постоянным"));

        // A plain field has no action of its own: Enter there is "ОК".
        ASSERT_TRUE(TabTo(s->TreeView, true));
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Дисплей покупателя")));
        auto* delay = s->Host->findChild<QSpinBox*>(QStringLiteral("SpinEdit1"));
        ASSERT_TRUE(delay);
        ASSERT_TRUE(TabTo(delay));
        Key(Qt::Key_A, Qt::ControlModifier);
        TypeText(QStringLiteral("37"));
        Key(Qt::Key_Return);
    });
    d.window(QStringLiteral("lovir::TInputBox"), [](QWidget*) { Key(Qt::Key_Return); });
    d.on<QMessageBox>(QStringLiteral("Назначить текущему полю указанную область ?"), [](QMessageBox* b) {
        EXPECT_EQ(b->text(), QStringLiteral("Назначить текущему полю указанную область ?"));
        AnswerBox(lovir::Ok);
    });
    d.run([] { OpenSetting(true, QStringLiteral("TreeView_demo.xml")); });
    EXPECT_TRUE(!form || !form->isVisible()) << "Enter in the delay pressed ОК";
    EXPECT_TRUE(Instances(wp).contains(QRegularExpression(QStringLiteral("\\bSuspend=37\\b"))));
}

// Every entry of the tree the window builds from the program's list, and on its page every
// control reached by Tab, also those of the pages a button of the page shows in its place:
// Enter does what the control's kind means (a button is pressed, a list takes it for its row,
// a field kept by its button takes it, a plain value leaves it to "ОК"), and never closes the
// window in silence.
TEST(SettingsEnter, EnterDoesWhatTheFocusedControlMeansUnderXvfb)
{
    if (!WholeProgram::inside(kEnterShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("SettingsEnter.EnterDoesWhatTheFocusedControlMeansUnderXvfb"),
                                   kEnterShots, QStringLiteral("settings_enter_walk_shots"), {}, 280000 * SlowDown(), false);
        return;
    }
    WholeProgram wp(kEnterShots);
    ASSERT_TRUE(wp.ready());
    // Where the walk goes on after the window was closed: the entry's path and the control's
    // number on its page.
    QStringList paths;
    int entry = 0;
    int control = 0;
    QStringList faults;
    QStringList unreached;
    int pressed = 0;
    std::map<std::string, int> kinds;
    int pages = 0;
    bool done = false;
    for (int round = 0; round < 100 && !done; ++round) {
        Drive d;
        // Questions declined, so that the walk changes as little as it can.
        d.onMessage = [](const MessageRequest& r) {
            for (MsgButton b : {lovir::No, lovir::Cancel, lovir::Ok})
                if (r.buttons & b) return b;
            return lovir::Ok;
        };
        d.onColor = [](const QColor&) { return QColor(); };
        d.onOpenFile = [](const QString&, const QString&) { return QString(); };
        d.onSaveFile = [](const QString&, const QString&) { return QString(); };
        QPointer<TSettingForm> form;
        // A window or a menu the Enter of a button opened is closed as it comes.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
                return;
            }
            QWidget* modal = QApplication::activeModalWidget();
            if (form && modal && modal != form && modal->isVisible()) {
                if (auto* dlg = qobject_cast<QDialog*>(modal)) dlg->reject();
                else modal->close();
            }
        });
        closer.start(100);
        d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
            auto* s = static_cast<TSettingForm*>(win);
            form = s;
            s->TreeView->setFocus(Qt::TabFocusReason);
            if (paths.isEmpty()) {
                s->TreeView->expandAll();
                for (QTreeWidgetItemIterator it(s->TreeView); *it; ++it) paths << PathOf(*it);
                std::cout << "settings entries: " << paths.size() << "\n";
            }
            // The entry's page shown afresh: the cursor moved off it and back by the arrows.
            const auto show = [&](QTreeWidgetItem* item) {
                s->TreeView->setFocus(Qt::TabFocusReason);
                if (s->TreeView->currentItem() == item) Key(item == s->TreeView->topLevelItem(0) ? Qt::Key_Down : Qt::Key_Up);
                return ArrowToItem(s->TreeView, item);
            };
            while (entry < paths.size()) {
                QTreeWidgetItem* item = ByPath(s->TreeView, paths.at(entry));
                QWidget* page = nullptr;
                if (item && !show(item)) faults << paths.at(entry) + QStringLiteral(": not reached by the arrows");
                else if (item) page = s->Host->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
                if (!page) {   // gone with an instance deleted on the way, or a page of none
                    ++entry;
                    control = 0;
                    continue;
                }
                if (control == 0) ++pages;
                // The page's controls in Tab order, those of the pages a button shows in its place too.
                QList<QPointer<QWidget>> controls;
                for (QWidget* w = s->TreeView->nextInFocusChain(); w && w != s->TreeView; w = w->nextInFocusChain())
                    if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !controls.contains(w)) controls << w;
                const auto shown = [&] {
                    QList<bool> v;
                    for (const QPointer<QWidget>& c : controls) v << (c && c->isVisible());
                    return v;
                };
                const QList<bool> fresh = shown();
                bool changed = false;
                while (control < controls.size() && !changed) {
                    QPointer<QWidget> w = controls.at(control++);
                    // A key's editor takes Enter as the key it is given.
                    if (!w || !w->isEnabled() || qobject_cast<QKeySequenceEdit*>(w.data())) continue;
                    if (!w->isVisible()) {
                        // On a tab not chosen: the tab chosen by the arrows on its bar.
                        for (QWidget* a = w->parentWidget(); a && a != page; a = a->parentWidget()) {
                            auto* tabs = qobject_cast<QTabWidget*>(a);
                            if (!tabs || !tabs->isVisible() || !Reach(s, tabs->tabBar(), int(controls.size()) + 4)) continue;
                            for (int n = 0; n < tabs->count() && !tabs->currentWidget()->isAncestorOf(w); ++n) Key(Qt::Key_Right);
                            break;
                        }
                    }
                    if (!w->isVisible()) {
                        // On a page a button shows in place of the first: the page's buttons tried.
                        for (const QPointer<QWidget>& b : controls) {
                            auto* button = qobject_cast<QPushButton*>(b.data());
                            if (!button || !fresh.at(controls.indexOf(b)) || !button->isEnabled()) continue;
                            if (shown() != fresh && !show(item)) break;
                            if (!Reach(s, button, int(controls.size()) + 4)) continue;
                            Key(Qt::Key_Space);
                            if (!s->isVisible()) return;
                            if (w && w->isVisible()) break;
                        }
                        if (!s->isVisible()) return;
                        if (!w || !w->isVisible() || !w->isEnabled()) {
                            changed = shown() != fresh;
                            continue;
                        }
                    }
                    if (!Reach(s, w, int(controls.size()) + 4)) {
                        unreached << paths.at(entry) + QStringLiteral(": ") + Called(w);
                        continue;
                    }
                    const QString what = paths.at(entry) + QStringLiteral(": ") + Called(w);
                    ++pressed;
                    auto* edit = qobject_cast<QLineEdit*>(w.data());
                    const EnterMeans means = edit && KeptByItsButton(edit) ? EnterMeans::Taken : EnterMeaning(w);
                    ++kinds[EnterMeansText(means)];
                    if (const QString fault = EnterFault(w, means); !fault.isEmpty()) faults << what + QStringLiteral(": ") + fault;
                    QTest::qWait(20);
                    if (!s->isVisible()) return;   // opened again for the rest
                    changed = !page || !s->Host->isAncestorOf(page) || shown() != fresh;
                }
                if (control >= controls.size()) {
                    ++entry;
                    control = 0;
                }
            }
            done = true;
            ASSERT_TRUE(TabTo(s->BitBtn1));
            Key(Qt::Key_Return);
        });
        d.run([] { OpenSetting(true, QStringLiteral("TreeView_demo.xml")); });
        closer.stop();
    }
    std::cout << "settings pages walked: " << pages << ", controls given Enter: " << pressed << "\n";
    for (const auto& [kind, n] : kinds) std::cout << "  meaning " << kind << ": " << n << "\n";
    std::cout << "not reached by Tab:\n  " << unreached.join(QStringLiteral("\n  ")).toStdString() << "\n";
    EXPECT_TRUE(done);
    EXPECT_GT(pages, 20);
    EXPECT_GT(pressed, 40);
    EXPECT_EQ(faults, QStringList()) << faults.join(QLatin1Char('\n')).toStdString();
}
