// The settings window of the demo station driven by keys in its own loop: each page opened from
// the tree, one value changed, the page left and chosen again, OK; the value must be where the
// page keeps it. A value the page refuses keeps the page and its entry, also right after the
// device branch of the tree was rebuilt by a rename.
#include "core/AZSInfoFr.h"
#include "core/ColorSetupFrm.h"
#include "core/CommonDMUnit.h"
#include "core/GlobalUnit.h"
#include "core/SettingFrm.h"
#include "core/UsersLawFrm.h"
#include "core/UsersSettingFr.h"
#include "core/SettingPage.h"
#include "core/ViewSettingFr.h"
#include "devices/DrvSetting/DrvAliasSetupFrm.h"
#include "shifts/SessionSetupFr.h"
#include "ui_SessionSetupFr.h"
#include "forecourt/CalibTablesSettingFr.h"
#include "forecourt/FuelsSettingFr.h"
#include "forecourt/HoseLockState.h"
#include "forecourt/HoseLockingCreatingFrm.h"
#include "forecourt/HoseLockingFr.h"
#include "forecourt/PumpsSettingFr.h"
#include "forecourt/TanksSettingFr.h"
#include "platform/ui/RtDBGroupGrid.h"
#include "backoffice/Books/BookFrame.h"
#include "backoffice/Books/ConstsSetupUnit.h"
#include "payments/Agents/AgentConfigPage.h"
#include "payments/PMSetting/PMSettingUnit.h"
#include "platform/ui/DbGrid.h"
#include "shifts/ReportSetupFr.h"
#include "shifts/SessionsUnit.h"
#include "ui_ReportSetupFr.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "devices/DrvSetting/DrvSettingFrame.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Win1251.h"
#include "tests/support/Drive.h"
#include "tests/support/WholeProgram.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <iostream>

using namespace lovir;
using namespace lovir::test;

namespace {

// WholeProgram uses this variable's name to tell the child run under Xvfb from the parent that
// starts it, and both tests of the file share it.
const char* kShots = "LOVIR_SETTINGS_SHOTS";

// Types a value into the grid's cell (row, column) from the grid's focus: the cursor moved by
// keys, F2, the old text replaced, Enter.
void TypeIntoCell(QAbstractItemView* grid, int row, int column, const QString& text)
{
    // Ctrl+Home makes the arrow count independent of where the cursor stood: cell (1, 1) is then
    // one Down and one Right away. The two checks below show whether the arrows really landed
    // there, for instance when a column is skipped.
    Key(Qt::Key_Home, Qt::ControlModifier);
    for (int r = 0; r < row; ++r) Key(Qt::Key_Down);
    for (int c = 0; c < column; ++c) Key(Qt::Key_Right);
    EXPECT_EQ(grid->currentIndex().row(), row);
    EXPECT_EQ(grid->currentIndex().column(), column);
    Key(Qt::Key_F2);
    // The editor may open with the old text unselected, so it is selected first; otherwise the new
    // text could be added to the old one.
    Key(Qt::Key_A, Qt::ControlModifier);
    TypeText(text);
    Key(Qt::Key_Return);
}

QString Ini(const QString& section, const QString& key)
{
    // The file object is made anew for each read, so the value does not come from an object that
    // was opened before the window saved.
    return IniFile(LocalSettingIni()).readString(section, key);
}

// One page's scenario. The loop in the first test calls dialogs first, to register handlers before
// the window opens, then change and shownAgain inside the window's loop, and stored after it has
// closed. The functions pass values to each other only through what they capture, so a value noted
// by change must be captured by reference or through a shared pointer.
struct PageRow {
    QString entry;
    // Changes one value by keys (or the click the page is made for); the page has the focus.
    std::function<void(QWidget* page)> change;
    // What the page shows when it is chosen again.
    std::function<void(QWidget* page)> shownAgain;
    // Where the value is kept, read after the window closed.
    std::function<void(WholeProgram&)> stored;
    // Steps taken in the windows the change opens, each in its own loop.
    std::function<void(Drive&)> dialogs = {};
};

// A field reached by Tab, its text typed over, Tab on.
void Retype(QWidget* field, const QString& text)
{
    // An ASSERT here leaves only this helper, not its caller, so the caller's following steps
    // still run after a failure. The closing Tab takes the focus away, which ends the editing of
    // the field.
    ASSERT_TRUE(field);
    ASSERT_TRUE(TabTo(field));
    Key(Qt::Key_A, Qt::ControlModifier);
    TypeText(text);
    Key(Qt::Key_Tab);
}

// Renames the device of the page by keys: the name typed, "Изменить".
void Rename(TfrFrmContainerDrv* box, const QString& renamed)
{
    // The typed name is applied by the button and not by leaving the field, so the button is
    // pressed here and the tree's entry changes while the page is still open.
    ASSERT_TRUE(TabTo(box->Edit1));
    Key(Qt::Key_A, Qt::ControlModifier);
    TypeText(renamed);
    ASSERT_TRUE(TabTo(box->ChangeButton));
    Key(Qt::Key_Space);
}

// A device page whose driver keeps no setting of its own: the device's name is its value.
PageRow RenameRow(const QString& entry, const QString& renamed)
{
    // The functions outlive this call, so they hold their own copies of the name instead of
    // references to the parameters.
    return {entry,
            [renamed](QWidget* page) {
                auto* box = dynamic_cast<TfrFrmContainerDrv*>(page);
                ASSERT_TRUE(box);
                Rename(box, renamed);
            },
            [renamed](QWidget* page) { EXPECT_EQ(dynamic_cast<TfrFrmContainerDrv*>(page)->Edit1->text(), renamed); },
            [renamed](WholeProgram& w) {
                // Instance.xml is kept in Windows-1251, so its bytes are decoded before the
                // search. Looking for the whole attribute Name="..." keeps the same words in a
                // device's options from passing as its name.
                EXPECT_TRUE(FromWin1251(w.dir().readFile(QStringLiteral("Instance.xml"))).contains(QStringLiteral("Name=\"%1\"").arg(renamed)));
            }};
}

// A device page whose value is a cell of its table, kept in the device's options.
PageRow CellRow(const QString& entry, const char* table, int row, int column, const QString& typed, const QString& kept)
{
    // The text typed and the text kept are separate parameters because the file holds more than
    // the cell. For the identifier, "Карта водителя" typed into cell (0, 1) is kept as
    // "000111=Карта водителя". The cell shown again only has to begin with the typed text.
    const QString name = QString::fromLatin1(table);
    return {entry,
            [=](QWidget* page) {
                auto* t = page->findChild<QTableWidget*>(name);
                ASSERT_TRUE(t);
                ASSERT_TRUE(TabTo(t));
                TypeIntoCell(t, row, column, typed);
            },
            [=](QWidget* page) { EXPECT_TRUE(page->findChild<QTableWidget*>(name)->item(row, column)->text().startsWith(typed)); },
            [=](WholeProgram& w) { EXPECT_TRUE(FromWin1251(w.dir().readFile(QStringLiteral("Instance.xml"))).contains(kept)) << kept.toStdString(); }};
}

// A payment kind's tick on its own frame, hosted in the kind's page. The station's part of the
// options goes to the kind's row, the workplace's part to "PaymentModes.xml".
PageRow PayKindTickRow(const QString& entry, const char* box, const char* key, bool station)
{
    const QString name = QString::fromLatin1(box);
    const QString tag = QString::fromLatin1(key);
    // The lambdas copy what they capture, so a plain bool would give each of them its own value.
    // The shared pointer lets the first one note the new state and the other two compare with it.
    auto ticked = std::make_shared<bool>(false);
    return {entry,
            [=](QWidget* page) {
                auto* b = page->findChild<QCheckBox*>(name);
                ASSERT_TRUE(b);
                ASSERT_TRUE(TabTo(b));
                // The tick's first state is not assumed: Space turns it over, and the new state,
                // whichever it is, becomes the expected one.
                const bool before = b->isChecked();
                Key(Qt::Key_Space);
                *ticked = b->isChecked();
                EXPECT_NE(*ticked, before);
            },
            [=](QWidget* page) { EXPECT_EQ(page->findChild<QCheckBox*>(name)->isChecked(), *ticked); },
            [=](WholeProgram& w) {
                // The tag is used twice, and a set tick is written as -1. PrintDiscount ticked
                // gives "<PrintDiscount>-1</PrintDiscount>", unticked the same with 0.
                const QString kept = QStringLiteral("<%1>%2</%1>").arg(tag, *ticked ? QStringLiteral("-1") : QStringLiteral("0"));
                // A station-wide tick is looked up in the database by the kind's name, which is
                // also the tree's entry; renaming the kind in an earlier row would make this query
                // find nothing.
                const QString where = station ? w.scalar(QStringLiteral(R"(SELECT "Config" FROM "dcPaymentModes" WHERE "Name" = :n)"), {{"n", entry}}).toString()
                                              : FromWin1251(w.dir().readFile(QStringLiteral("PaymentModes.xml")));
                EXPECT_TRUE(where.contains(kept)) << kept.toStdString() << " in " << where.toStdString();
            }};
}

// A reference book's cell on its first row, kept in the book's table.
PageRow BookRow(const QString& entry, int column, const QString& typed, const char* table, const char* key, const char* field)
{
    // Shared between the lambdas for the same reason as the tick above: the key is known only once
    // the page is open, and both later checks need it.
    auto id = std::make_shared<QVariant>();
    const QString keyField = QString::fromLatin1(key);
    // The names are put into the text and only the key is bound. For the VAT rates this gives
    // SELECT "Name" FROM "dcNds" WHERE "NdsID" = :k.
    const QString sql = QStringLiteral(R"(SELECT "%1" FROM "%2" WHERE "%3" = :k)").arg(QLatin1String(field), QLatin1String(table), keyField);
    return {entry,
            [=](QWidget* page) {
                auto* p = dynamic_cast<TBookFrame*>(page);
                ASSERT_TRUE(p);
                ASSERT_TRUE(TabTo(p->Grid()));
                TypeIntoCell(p->Grid(), 0, column, typed);
                *id = p->Data()->value(0, p->Data()->fieldIndex(keyField));
            },
            [=](QWidget* page) {
                // The row is found by its key: the book may sort it elsewhere.
                auto* p = dynamic_cast<TBookFrame*>(page);
                DataSet* d = p->Data();
                // The search stops at recordCount when the key is gone, and the check after it
                // reports that before the row is used as an index into the grid.
                int r = 0;
                while (r < d->recordCount() && d->value(r, d->fieldIndex(keyField)) != *id) ++r;
                ASSERT_LT(r, d->recordCount());
                EXPECT_EQ(p->Grid()->model()->index(r, column).data().toString(), typed);
            },
            [=](WholeProgram& w) { EXPECT_EQ(w.scalar(sql, {{"k", *id}}).toString(), typed); }};
}

// A hose lock made through the journal's own dialog by keys, or the unlock of the hose locked
// before: the journal lists it first, and it is the hose's latest row.
PageRow HoseLockRow(bool lock, std::shared_ptr<int> hose, const QString& reason, const QString& shots)
{
    // Both kinds of row work on one page and share the hose pointer. The locking row fills it from
    // the dialog and the unlocking row looks for that hose, so the locking row has to run first.
    const QString entry = QStringLiteral("Блокировки рукавов ТРК");
    const QString action = lock ? QStringLiteral("Заблокировать") : QStringLiteral("Разблокировать");
    // Used right after the dialog has closed and again when the page is reopened, so both moments
    // must show the same first line. The lambda copies the pointer and not the number, so it reads
    // the hose chosen later in the dialog.
    auto listed = [=](THoseLockingFrame* p) {
        ASSERT_TRUE(p);
        DataSet* d = p->LockHoses();
        ASSERT_TRUE(d->isOpen());
        ASSERT_FALSE(d->isEmpty());
        EXPECT_EQ(d->value(0, d->fieldIndex(QStringLiteral("HoseID"))).toInt(), *hose);
        EXPECT_EQ(d->value(0, d->fieldIndex(QStringLiteral("Description"))).toString(), reason);
        const QAbstractItemModel* m = p->Grid()->model();
        // The action's column is found by its header, not by a fixed number. If no header matches,
        // the column ends up past the last one, the index is invalid and its text empty, and the
        // comparison below fails cleanly.
        int column = 0;
        while (column < m->columnCount() && m->headerData(column, Qt::Horizontal).toString() != QStringLiteral("Действие")) ++column;
        EXPECT_EQ(m->index(0, column).data().toString(), action);
        // The new line must also carry the highlight, not just stand first.
        EXPECT_EQ(HighlightedRow(p->Grid()), 0);
    };
    return {entry,
            [=](QWidget* page) {
                auto* p = dynamic_cast<THoseLockingFrame*>(page);
                ASSERT_TRUE(p);
                ASSERT_TRUE(p->CreateButton()->isEnabled()) << "the administrator may write";
                ASSERT_TRUE(TabTo(p->CreateButton()));
                Key(Qt::Key_Space);   // the dialog's loop runs here
                listed(p);
            },
            [=](QWidget* page) { listed(dynamic_cast<THoseLockingFrame*>(page)); },
            [=](WholeProgram& w) {
                // The two helpers supply an SQL expression for a given hose column, which is
                // placed where %1 stands. It is read through the hose's own row in "dcHoses", with
                // 1 expected after locking and 0 after unlocking.
                const QString latest = QStringLiteral(R"(SELECT %1 FROM "dcHoses" WHERE "HoseID" = :h)");
                EXPECT_EQ(w.scalar(latest.arg(HoseLockActionSql(QStringLiteral(R"("dcHoses"."HoseID")"))), {{"h", *hose}}).toInt(), lock ? 1 : 0);
                EXPECT_EQ(w.scalar(latest.arg(HoseLockReasonSql(QStringLiteral(R"("dcHoses"."HoseID")"))), {{"h", *hose}}).toString(), reason);
            },
            [=](Drive& d) {
                // The handler is only registered here; it runs when the page's button opens the
                // dialog. The Drive is captured by reference because its message list is read
                // then, and it lives until the row's run is over.
                d.window(QStringLiteral("THoseLockingCreatingForm"), [=, &d](QWidget* w) {
                    auto* f = static_cast<THoseLockingCreatingForm*>(w);
                    auto* locking = f->findChild<QRadioButton*>(QStringLiteral("LockRadio"));
                    ASSERT_TRUE(locking);
                    ASSERT_TRUE(TabTo(locking));
                    if (!lock) Key(Qt::Key_Left);   // the group's arrows choose the other action
                    // The rest of the dialog depends on the action, so a wrong radio button stops
                    // the step here, before a hose is chosen for it.
                    ASSERT_EQ(f->ChosenAction(), lock ? 1 : 0);
                    auto* hoses = f->findChild<QComboBox*>(QStringLiteral("HoseCombo"));
                    ASSERT_TRUE(TabTo(hoses));
                    // Locking takes the second hose in the list and needs two of them; unlocking
                    // needs just the one locked before.
                    ASSERT_GE(hoses->count(), lock ? 2 : 1);
                    if (lock) {
                        Key(Qt::Key_Down);   // another hose than the one offered first
                        ASSERT_EQ(hoses->currentIndex(), 1);
                        *hose = f->ChosenHoseID();
                    } else {
                        // The count bounds the walk, so a hose that is not offered ends in the
                        // failed check below and not in an endless loop.
                        for (int i = 0; i < hoses->count() && f->ChosenHoseID() != *hose; ++i) Key(Qt::Key_Down);
                        ASSERT_EQ(f->ChosenHoseID(), *hose) << "the locked hose is offered to unlock";
                    }
                    ASSERT_TRUE(TabTo(f->findChild<QLineEdit*>(QStringLiteral("ReasonEdit"))));
                    TypeText(reason);
                    ShotScreen(shots, lock ? QStringLiteral("lock dialog") : QStringLiteral("unlock dialog"));
                    // Messages shown before this point are counted, so the text of a failure holds
                    // only those that came after Enter.
                    const int asked = d.boxes.size();
                    Key(Qt::Key_Return);
                    EXPECT_FALSE(f->isVisible()) << "stored and closed: " << d.boxes.mid(asked).join('|').toStdString();
                    // A refused entry leaves the dialog open with its loop still running. Esc
                    // closes it so that the page and the remaining steps can go on.
                    if (f->isVisible()) Key(Qt::Key_Escape);
                });
            }};
}

// The rights page with the first operator who is not the administrator chosen by arrows (the
// administrator's rights are not edited).
TUsersLawFrame* LawOfAnOperator(QWidget* page)
{
    // Each failure returns null, because the callers must stop with their own ASSERT. A page of
    // another class gives a null cast, and the second line then skips the search for the grid.
    auto* p = dynamic_cast<TUsersLawFrame*>(page);
    auto* users = p ? p->findChild<QTableView*>(QStringLiteral("UsersGrid")) : nullptr;
    if (!users || !TabTo(users)) return nullptr;
    for (int r = 0; r < users->model()->rowCount(); ++r) {
        if (!ArrowTo(users, r)) return nullptr;
        // An id above zero is what counts as an operator here. The walk starts at row 0 each time,
        // so a second call on an unchanged list reaches the same one.
        if (p->SelectedUserID() > 0) return p;
    }
    return nullptr;
}

// The agents page with the demo's forestry chosen by arrows in its partner grid.
Agents::TfrAgentConfig2* Forestry(QWidget* page)
{
    // The partner is looked up by its key in the data set, and its record number is then used as
    // the grid's row, so the two must be in the same order. Null comes back when the partner is
    // absent or the arrows do not reach it.
    auto* p = dynamic_cast<Agents::TfrAgentConfig2*>(page);
    if (!p || !TabTo(p->PartnerGrid())) return nullptr;
    DataSet* d = p->Partners();
    for (int r = 0; r < d->recordCount(); ++r)
        if (d->value(r, d->fieldIndex(QStringLiteral("PartnerID"))).toInt() == 10) return ArrowTo(p->PartnerGrid(), r) ? p : nullptr;
    return nullptr;
}

} // namespace

TEST(SettingsThroughWindow, EveryPageKeepsItsChangeUnderXvfb)
{
    // The test runs twice over: the parent only starts this program again under Xvfb with the
    // filter below and returns, and the child does the work. The filter repeats the test's full
    // name, so renaming the test means changing the string as well.
    if (!WholeProgram::inside(kShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("SettingsThroughWindow.EveryPageKeepsItsChangeUnderXvfb"), kShots,
                                   QStringLiteral("settings_window_shots"), {}, 240000 * SlowDown(), false);
        return;
    }
    WholeProgram wp(kShots);
    ASSERT_TRUE(wp.ready());
    // The login that comes before the settings window finds this workplace's row: a hose lock
    // names it.
    LoadWorkbenchID();
    // Without a workplace the hose locks near the end of the list could not be stored, so the run
    // stops before any page is opened.
    ASSERT_GT(WorkbenchID, 0);
    const QString station = QStringLiteral("АЗС №9 \"Заречная\"");
    // What the change steps note for the later checks: keys of edited rows and values that depend
    // on the demo data. The lambdas hold these by reference, so they are declared before the list
    // and live as long as it does.
    QVariant fuel, tank, level;
    QString tableau;
    int user = -1;
    bool hoseReport = false;
    QVariant unitId, tankId, tankFuel, hoseId, pumpId, constId, constKey;
    QString constName, reportForm;
    QStringList composition;
    int payMode = 0, speed = -1;
    QVariant agentId;
    int lawUser = -1;
    QString lawModule;
    bool lawRead = false;
    // One hose for the last two rows of the list: the first of them sets it, the second unlocks
    // it.
    auto lockedHose = std::make_shared<int>(0);
    // The rows run in this order on one station, each starting from what the earlier ones stored.
    // The device cells are edited before the renames, since a rename takes away the entry the
    // arrows look for, and the lock stands before its unlock.
    const QList<PageRow> rows = {
        {QStringLiteral("Общие реквизиты"),
         [&](QWidget* page) {
             auto* p = static_cast<TAZSInfoFrame*>(page);
             ASSERT_TRUE(TabTo(p->AZSName_edt));
             Key(Qt::Key_A, Qt::ControlModifier);
             // There is no Enter or Tab after the text: the loop's own walk back to the tree takes
             // the focus from the field, as it would for an operator who just moves on.
             TypeText(station);
         },
         [&](QWidget* page) { EXPECT_EQ(static_cast<TAZSInfoFrame*>(page)->AZSName_edt->text(), station); },
         [&](WholeProgram& w) {
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT "StringValue" FROM "ProgConfig" WHERE "Name" = 'AZSName')")).toString(), station);
         }},
        {QStringLiteral("Редактирование цветовой гаммы"),
         [&](QWidget* page) {
             // The sample reached by Tab, chosen by Enter.
             auto* p = static_cast<TColorSetupFrame*>(page);
             ASSERT_TRUE(TabTo(p->Swatch(QStringLiteral("PanelColor"))));
             // The colour question is answered by onColor with (1, 2, 3). Red is the lowest byte,
             // so the sample holds 0x030201, and the file keeps it as a decimal number: 1 + 2 *
             // 256 + 3 * 65536 = 197121.
             Key(Qt::Key_Return);
         },
         [&](QWidget* page) { EXPECT_EQ(static_cast<TColorSetupFrame*>(page)->Swatch(QStringLiteral("PanelColor"))->Ref(), 0x030201u); },
         [&](WholeProgram&) { EXPECT_EQ(Ini(QStringLiteral("Colors"), QStringLiteral("PanelColor")), QStringLiteral("197121")); }},
        {QStringLiteral("Настройки внешнего вида"),
         [&](QWidget* page) {
             auto* p = static_cast<TViewSettingFrame*>(page);
             ASSERT_TRUE(TabTo(p->View_chl));
             Key(Qt::Key_Home);
             Key(Qt::Key_Space);
             // Space turns the tick over, so this holds only if the first item was ticked when the
             // page opened. The value 0 expected in the file depends on it.
             EXPECT_EQ(p->View_chl->item(0)->checkState(), Qt::Unchecked);
         },
         [&](QWidget* page) { EXPECT_EQ(static_cast<TViewSettingFrame*>(page)->View_chl->item(0)->checkState(), Qt::Unchecked); },
         [&](WholeProgram&) { EXPECT_EQ(Ini(QStringLiteral("MainVeiw"), QStringLiteral("TankPanel")), QStringLiteral("0")); }},
        {QStringLiteral("Настройки видов нефтепродуктов"),
         [&](QWidget* page) {
             auto* p = static_cast<TFuelsSettingFrame*>(page);
             ASSERT_TRUE(TabTo(p->Fuels_grd));
             TypeIntoCell(p->Fuels_grd, 0, 2, QStringLiteral("55,5"));
             // The data set's current record follows the grid's cursor, so the key read here is
             // that of the edited row. The price typed as "55,5" is shown again with two decimals.
             fuel = p->Fuels().fieldByName(QStringLiteral("FuelID"));
         },
         [&](QWidget* page) {
             auto* p = static_cast<TFuelsSettingFrame*>(page);
             EXPECT_EQ(p->Fuels_grd->model()->index(0, 2).data().toString(), QStringLiteral("55,50"));
         },
         [&](WholeProgram& w) {
             // Both sides are compared as Currency, so the number of decimals in which the
             // database returns the price does not matter.
             EXPECT_EQ(CurrencyFromVariant(w.scalar(QStringLiteral(R"(SELECT "Price" FROM "dcFuels" WHERE "FuelID" = :id)"), {{"id", fuel}})),
                       Currency::fromString(QStringLiteral("55.50")));
         }},
        {QStringLiteral("Калибровочные таблицы"),
         [&](QWidget* page) {
             auto* p = static_cast<TCalibTablesSettingFrame*>(page);
             ASSERT_TRUE(TabTo(p->Points_grd));
             TypeIntoCell(p->Points_grd, 1, 1, QStringLiteral("1234"));
             // A point has no key of its own here: the tank and the level together find it, so
             // both are noted while the cursor is still on the edited line.
             tank = p->Tanks().fieldByName(QStringLiteral("TankID"));
             level = p->Points().fieldByName(QStringLiteral("Level"));
         },
         [&](QWidget* page) {
             auto* p = static_cast<TCalibTablesSettingFrame*>(page);
             QString shown = p->Points_grd->model()->index(1, 1).data().toString();
             // Digits may be shown in groups, as in "1 234", so spaces are dropped before the
             // comparison. Only the beginning is compared, which leaves room for decimals.
             shown.remove(QRegularExpression(QStringLiteral("\\s")));
             EXPECT_TRUE(shown.startsWith(QStringLiteral("1234"))) << shown.toStdString();
         },
         [&](WholeProgram& w) {
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT "Volume" FROM "dcCalibTables" WHERE "TankID" = :t AND "Level" = :l)"),
                                {{"t", tank}, {"l", level}}).toInt(), 1234);
         }},
        {QStringLiteral("Назначение общих устройств"),
         [&](QWidget* page) {
             auto* p = static_cast<TfrDrvAlias*>(page);
             ASSERT_TRUE(TabTo(p->TableauCmb));
             // Index 6 is this list's value: the last check of the row finds the same text in
             // Alias.ini under "TableauGUID".
             const QString before = p->Value(6);
             // Steps to a neighbour that exists: up from any entry but the first, down from the
             // first. The value changes whatever was chosen before, provided the list has at least
             // two entries.
             Key(p->TableauCmb->currentIndex() > 0 ? Qt::Key_Up : Qt::Key_Down);
             tableau = p->Value(6);
             EXPECT_NE(tableau, before);
         },
         [&](QWidget* page) { EXPECT_EQ(static_cast<TfrDrvAlias*>(page)->Value(6), tableau); },
         [&](WholeProgram&) { EXPECT_EQ(IniFile(QStringLiteral("Alias.ini")).readString(QStringLiteral("Alias"), QStringLiteral("TableauGUID")), tableau); }},
        {QStringLiteral("Настройки емкостей"),
         [&](QWidget* page) {
             // Tab steps from panel to panel onto each tank's fuel.
             auto* p = static_cast<TTanksSettingFrame*>(page);
             // This local is the list of the second tank's panel and hides the outer variable of
             // the same name, which belongs to the fuel price row. With fewer than two tanks there
             // is no panel, and the check below stops the step.
             auto* fuel = p->Tanks_grd->panel(1) ? p->Tanks_grd->panel(1)->findChild<QComboBox*>(QStringLiteral("FuelID")) : nullptr;
             ASSERT_TRUE(fuel);
             ASSERT_TRUE(TabTo(fuel));
             const QVariant before = fuel->currentData();
             Key(fuel->currentIndex() > 0 ? Qt::Key_Up : Qt::Key_Down);
             tankFuel = fuel->currentData();
             EXPECT_NE(tankFuel, before);
             // The key is read from record 1 by number, matching panel(1), and not from the data
             // set's current record.
             tankId = p->Tanks().value(1, p->Tanks().fieldIndex(QStringLiteral("TankID")));
         },
         [&](QWidget* page) {
             auto* p = static_cast<TTanksSettingFrame*>(page);
             EXPECT_EQ(p->Tanks_grd->panel(1)->findChild<QComboBox*>(QStringLiteral("FuelID"))->currentData(), tankFuel);
         },
         [&](WholeProgram& w) {
             // Compared as text, so the list's data and the database's value may be of different
             // numeric types.
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT "FuelID" FROM "dcTanks" WHERE "TankID" = :t)"), {{"t", tankId}}).toString(),
                       tankFuel.toString());
         }},
        {QStringLiteral("Настройка конфигурации системы ТРК"),
         [&](QWidget* page) {
             // The second dispenser's panel chosen by arrows, Enter into it, its address typed.
             auto* p = static_cast<TPumpsSettingFrame*>(page);
             auto* address = p->Pumps_grd->panel(1) ? p->Pumps_grd->panel(1)->findChild<QLineEdit*>(QStringLiteral("Address")) : nullptr;
             ASSERT_TRUE(address);
             ASSERT_TRUE(TabTo(p->Pumps_grd));
             Key(Qt::Key_Home);
             Key(Qt::Key_Right);
             // Where Right leads depends on how the panels are laid out. If they stand in one
             // column it does not reach the second one, and Down does.
             if (p->Pumps_grd->currentRecord() != 1) Key(Qt::Key_Down);
             ASSERT_EQ(p->Pumps_grd->currentRecord(), 1);
             Key(Qt::Key_Return);   // into the panel, at its first control
             ASSERT_TRUE(TabTo(address));
             Key(Qt::Key_A, Qt::ControlModifier);
             TypeText(QStringLiteral("27"));
             // Tab reaches the panel's next control, Shift+Tab comes back.
             Key(Qt::Key_Tab);
             // The focus order inside the panel is part of the test: the device list comes right
             // after the address, and one step back returns to it.
             EXPECT_EQ(QApplication::focusWidget(), p->Pumps_grd->panel(1)->findChild<QComboBox*>(QStringLiteral("DeviceGUID")));
             Key(Qt::Key_Backtab, Qt::ShiftModifier);
             EXPECT_EQ(QApplication::focusWidget(), address);
             pumpId = p->Pumps().value(1, p->Pumps().fieldIndex(QStringLiteral("PumpID")));
         },
         [&](QWidget* page) {
             auto* p = static_cast<TPumpsSettingFrame*>(page);
             EXPECT_EQ(p->Pumps_grd->panel(1)->findChild<QLineEdit*>(QStringLiteral("Address"))->text(), QStringLiteral("27"));
         },
         [&](WholeProgram& w) {
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT "Address" FROM "dcPumps" WHERE "PumpID" = :p)"), {{"p", pumpId}}).toInt(), 27);
         }},
        {QStringLiteral("Рукава ТРК"),
         [&](QWidget* page) {
             auto* p = static_cast<THosesSettingFrame*>(page);
             ASSERT_TRUE(TabTo(p->Hoses_grd));
             // Column 5 is the hose's address, as the query on "dcHoses" below confirms. The key
             // is read afterwards from the same first record.
             TypeIntoCell(p->Hoses_grd, 0, 5, QStringLiteral("17"));
             hoseId = p->Hoses().value(0, p->Hoses().fieldIndex(QStringLiteral("HoseID")));
         },
         [&](QWidget* page) {
             EXPECT_EQ(static_cast<THosesSettingFrame*>(page)->Hoses_grd->model()->index(0, 5).data().toString(), QStringLiteral("17"));
         },
         [&](WholeProgram& w) {
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT "Address" FROM "dcHoses" WHERE "HoseID" = :h)"), {{"h", hoseId}}).toInt(), 17);
         }},
        {QStringLiteral("Параметры системы ТРК"),
         [&](QWidget* page) {
             auto* p = static_cast<TPumpParamSettingFrame*>(page);
             ASSERT_TRUE(TabTo(p->MaxOrderVolume_edt));
             Key(Qt::Key_A, Qt::ControlModifier);
             // This limit belongs to the workplace and not to the station: it is looked for in the
             // local settings file, not in the database.
             TypeText(QStringLiteral("450"));
         },
         [&](QWidget* page) { EXPECT_EQ(static_cast<TPumpParamSettingFrame*>(page)->MaxOrderVolume_edt->text(), QStringLiteral("450")); },
         [&](WholeProgram&) { EXPECT_EQ(Ini(QStringLiteral("Pumps"), QStringLiteral("MaxOrderVolume")), QStringLiteral("450")); }},
        {QStringLiteral("Наличные"),
         [&](QWidget* page) {
             auto* p = static_cast<PMSetting::TfrFrmContainerPM*>(page);
             auto* code = p->findChild<QLineEdit*>(QStringLiteral("Edit2"));
             ASSERT_TRUE(code);
             // The kind is found later by its id, so the check in the database does not depend on
             // its name.
             payMode = p->PaymentModeID();
             ASSERT_TRUE(TabTo(code));
             Key(Qt::Key_A, Qt::ControlModifier);
             TypeText(QStringLiteral("55"));
             // The code is stored by the page's own button, so typing alone would not be enough
             // here.
             ASSERT_TRUE(TabTo(p->findChild<QPushButton*>(QStringLiteral("ChangeButton"))));
             Key(Qt::Key_Space);
         },
         [&](QWidget* page) { EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("Edit2"))->text(), QStringLiteral("55")); },
         [&](WholeProgram& w) {
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT "ExtCode" FROM "dcPaymentModes" WHERE "PaymentModeID" = :m)"), {{"m", payMode}}).toString(),
                       QStringLiteral("55"));
         }},
        {QStringLiteral("Виды оплаты"),
         [&](QWidget* page) {
             // The field and the button on this page edit the payment kind with id 0, as the query
             // below shows; the other kinds have pages of their own.
             Retype(page->findChild<QLineEdit*>(QStringLiteral("DBEdit1")), QStringLiteral("Расхождение при сверке"));
             ASSERT_TRUE(TabTo(page->findChild<QPushButton*>(QStringLiteral("Button1"))));
             Key(Qt::Key_Space);
         },
         [&](QWidget* page) { EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("DBEdit1"))->text(), QStringLiteral("Расхождение при сверке")); },
         [&](WholeProgram& w) {
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT "Name" FROM "dcPaymentModes" WHERE "PaymentModeID" = 0)")).toString(),
                       QStringLiteral("Расхождение при сверке"));
         }},
        PayKindTickRow(QStringLiteral("Ведомость/Карты"), "chkWaybill", "IsPrintWaybill", false),
        PayKindTickRow(QStringLiteral("Скидка"), "cbPrintDiscount", "PrintDiscount", true),
        PayKindTickRow(QStringLiteral("Талоны"), "cbBlockDuplicateCode", "BlockDuplicateCode", true),
        BookRow(QStringLiteral("Группы номенклатуры"), 1, QStringLiteral("Топливо жидкое"), "dcItemsGrps", "ItemsGrpID", "Name"),
        BookRow(QStringLiteral("Категории цен"), 1, QStringLiteral("Розница АЗС"), "dcPrices", "PriceID", "Name"),
        BookRow(QStringLiteral("Контрагенты"), 2, QStringLiteral("ООО \"Лесхоз\" полное"), "dcPartners", "PartnerID", "FullName"),
        BookRow(QStringLiteral("Места хранения"), 2, QStringLiteral("Склад у кассы"), "dcStorages", "StorageID", "FullName"),
        BookRow(QStringLiteral("Номенклатура"), 2, QStringLiteral("Масло моторное, канистра 4 л"), "dcItems", "ItemID", "FullName"),
        BookRow(QStringLiteral("Ставки НДС"), 1, QStringLiteral("НДС двадцать"), "dcNds", "NdsID", "Name"),
        BookRow(QStringLiteral("Фирмы"), 2, QStringLiteral("ООО \"Заречная\" полное"), "dcFirms", "FirmID", "FullName"),
        {QStringLiteral("Единицы измерения"),
         [&](QWidget* page) {
             auto* p = dynamic_cast<TBookFrame*>(page);
             ASSERT_TRUE(p);
             ASSERT_TRUE(TabTo(p->Grid()));
             TypeIntoCell(p->Grid(), 0, 2, QStringLiteral("Литр жидкости"));
             // The key is noted after the edit, so the database check finds this very unit. The
             // check on the reopened page reads row 0 again and so relies on the book keeping its
             // order.
             unitId = p->Data()->value(0, p->Data()->fieldIndex(QStringLiteral("UnitID")));
         },
         [&](QWidget* page) {
             EXPECT_EQ(dynamic_cast<TBookFrame*>(page)->Grid()->model()->index(0, 2).data().toString(), QStringLiteral("Литр жидкости"));
         },
         [&](WholeProgram& w) {
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT "FullName" FROM "dcUnits" WHERE "UnitID" = :u)"), {{"u", unitId}}).toString(),
                       QStringLiteral("Литр жидкости"));
         }},
        {QStringLiteral("Константы системы"),
         [&](QWidget* page) {
             auto* p = dynamic_cast<TConstsFrame*>(page);
             ASSERT_TRUE(p);
             ASSERT_TRUE(TabTo(p->Grid()));
             Key(Qt::Key_Home, Qt::ControlModifier);
             Key(Qt::Key_Right);
             // From the first cell one Right must reach the value column; otherwise the name would
             // be typed into another column.
             ASSERT_EQ(p->Grid()->currentIndex().column(), p->ValueColumn());
             const QString before = p->ValueText(0);
             const QStringList names = p->LoadChoices();
             ASSERT_GE(names.size(), 2);
             // Takes a name that differs from the present one. If the first of the choices is
             // already set, the second is taken, otherwise the first, which is why at least two
             // are required.
             constName = names.at(names.at(0) == before ? 1 : 0);
             Key(Qt::Key_F2);
             TypeText(constName);   // the list's own search picks the name
             Key(Qt::Key_Return);
             constId = p->Data()->value(0, p->Data()->fieldIndex(QStringLiteral("ConstID")));
             // The grid shows a name, but the table keeps the key behind it. The key is taken from
             // the data set once the choice is made and compared with the stored one at the end.
             constKey = p->Data()->value(0, p->Data()->fieldIndex(QStringLiteral("Value")));
         },
         [&](QWidget* page) { EXPECT_EQ(dynamic_cast<TConstsFrame*>(page)->ValueText(0), constName); },
         [&](WholeProgram& w) {
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT "Value" FROM "sysConsts" WHERE "ConstID" = :c)"), {{"c", constId}}).toString(),
                       constKey.toString());
         }},
        {QStringLiteral("Настройка отчетов"),
         [&](QWidget* page) {
             auto* p = static_cast<TReportSetupFrame*>(page);
             ASSERT_TRUE(TabTo(p->ui()->ReportLstBox));
             Key(Qt::Key_Home);
             ASSERT_TRUE(p->ui()->ReportLstBox->currentItem());
             // The report's form is a file named after the list's entry in the page's folder. The
             // path is put together now because the page no longer exists when the file is
             // checked.
             reportForm = QDir(p->Folder()).filePath(p->ui()->ReportLstBox->currentItem()->text() + QStringLiteral(".ini"));
             composition = p->Composition();
             // Moving a line down needs a second line below it.
             ASSERT_GE(composition.size(), 2);
             ASSERT_TRUE(TabTo(p->ui()->ReportModuleNameLstBox));
             Key(Qt::Key_Home);
             ASSERT_EQ(p->ui()->ReportModuleNameLstBox->currentRow(), 0);
             ASSERT_TRUE(TabTo(p->ui()->DownBtn));
             Key(Qt::Key_Space);
             // The expected list goes through the same move as the page: A, B, C becomes B, A, C.
             // The order of the keys in the file's "Content" section must match it exactly.
             composition.swapItemsAt(0, 1);
         },
         [&](QWidget* page) { EXPECT_EQ(static_cast<TReportSetupFrame*>(page)->Composition(), composition); },
         [&](WholeProgram&) { EXPECT_EQ(IniFile(reportForm).keys(QStringLiteral("Content")), composition); }},
        {QStringLiteral("Пользователи"),
         [&](QWidget* page) {
             auto* p = static_cast<TUsersSettingFrame*>(page);
             auto* code = p->findChild<QLineEdit*>(QStringLiteral("ExtCodeEdit"));
             ASSERT_TRUE(code);
             // The page opens with some user already selected, and that one is edited. The same
             // user must be selected when the page comes back, or the code shown would be another
             // person's.
             user = p->SelectedUserID();
             ASSERT_TRUE(TabTo(code));
             Key(Qt::Key_A, Qt::ControlModifier);
             TypeText(QStringLiteral("777"));
         },
         [&](QWidget* page) {
             auto* p = static_cast<TUsersSettingFrame*>(page);
             EXPECT_EQ(p->SelectedUserID(), user);
             EXPECT_EQ(p->findChild<QLineEdit*>(QStringLiteral("ExtCodeEdit"))->text(), QStringLiteral("777"));
         },
         [&](WholeProgram& w) {
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT "ExtCode" FROM "sysUsers" WHERE "UserID" = :u)"), {{"u", user}}).toString(),
                       QStringLiteral("777"));
         }},
        {QStringLiteral("Права доступа"),
         [&](QWidget* page) {
             // The read right of the operator's last module, ticked by Space.
             auto* p = LawOfAnOperator(page);
             ASSERT_TRUE(p);
             lawUser = p->SelectedUserID();
             auto* law = p->findChild<QTableView*>(QStringLiteral("LawGrid"));
             ASSERT_TRUE(law);
             // Back from the operators' grid: through the tree, the rights' grid is the page's last.
             ASSERT_TRUE(TabTo(law, true));
             // Ctrl+End goes to the last row, Home back to its first column, and one Right to the
             // read right. The column is checked next, as Space would tick whatever cell the
             // cursor is on.
             Key(Qt::Key_End, Qt::ControlModifier);
             Key(Qt::Key_Home);
             Key(Qt::Key_Right);
             const QModelIndex cell = law->currentIndex();
             ASSERT_EQ(cell.column(), TUsersLawFrame::ColRead);
             lawModule = cell.siblingAtColumn(TUsersLawFrame::ColName).data().toString();
             const bool before = cell.data(Qt::CheckStateRole).toInt() == Qt::Checked;
             Key(Qt::Key_Space);
             // The state is read through the grid's current index again, not through the one taken
             // before, because a model index is not meant to be kept while the model changes.
             lawRead = law->currentIndex().data(Qt::CheckStateRole).toInt() == Qt::Checked;
             EXPECT_NE(lawRead, before);
         },
         [&](QWidget* page) {
             auto* p = LawOfAnOperator(page);
             ASSERT_TRUE(p);
             // The page does not have to remember the operator: the same walk through the list
             // finds it again, and this makes sure it is the same person.
             ASSERT_EQ(p->SelectedUserID(), lawUser);
             auto* m = p->findChild<QTableView*>(QStringLiteral("LawGrid"))->model();
             const int last = m->rowCount() - 1;
             EXPECT_EQ(m->index(last, TUsersLawFrame::ColName).data().toString(), lawModule);
             EXPECT_EQ(m->index(last, TUsersLawFrame::ColRead).data(Qt::CheckStateRole).toInt() == Qt::Checked, lawRead);
         },
         [&](WholeProgram& w) {
             // The grid shows modules by name, so the stored right is reached through
             // "sysModules". The column is a number, and anything but 0 counts as granted.
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT l."ReadLaw" FROM "sysUsersLaw" l JOIN "sysModules" m ON m."ModuleID" = l."ModuleID" )"
                                               R"(WHERE l."UserID" = :u AND m."Name" = :n)"),
                                {{"u", lawUser}, {"n", lawModule}}).toInt() != 0,
                       lawRead);
         }},
        {QStringLiteral("Параметры смены"),
         [&](QWidget* page) {
             auto* box = static_cast<TSessionSetupFrame*>(page)->ui()->IsRegHoseReportChk;
             ASSERT_TRUE(TabTo(box));
             Key(Qt::Key_Space);
             // The new state is taken from the box after Space, so the row works whether it was
             // ticked before or not.
             hoseReport = box->isChecked();
         },
         [&](QWidget* page) { EXPECT_EQ(static_cast<TSessionSetupFrame*>(page)->ui()->IsRegHoseReportChk->isChecked(), hoseReport); },
         [&](WholeProgram&) {
             // The default is the opposite of the expected value, so a key that was never written
             // fails the check and does not pass by accident.
             EXPECT_EQ(IniFile(LocalSettingIni()).readBool(QStringLiteral("Sessions"), QStringLiteral("HoseReport"), !hoseReport), hoseReport);
         }},
        {QStringLiteral("Контроллер ТРК"),
         [&](QWidget* page) {
             auto* slider = page->findChild<QSlider*>(QStringLiteral("SpeedTrackBar"));
             ASSERT_TRUE(slider);
             ASSERT_TRUE(TabTo(slider));
             const int before = slider->value();
             // At the upper end Right would change nothing, so Left is used there. Either way the
             // speed differs from the one before.
             Key(before < slider->maximum() ? Qt::Key_Right : Qt::Key_Left);
             speed = slider->value();
             EXPECT_NE(speed, before);
         },
         [&](QWidget* page) { EXPECT_EQ(page->findChild<QSlider*>(QStringLiteral("SpeedTrackBar"))->value(), speed); },
         [&](WholeProgram& w) {
             // The word boundaries make the match exact: with speed 1, neither "Speed=19" nor a
             // longer name that ends in "Speed" would pass.
             EXPECT_TRUE(FromWin1251(w.dir().readFile(QStringLiteral("Instance.xml"))).contains(QRegularExpression(QStringLiteral("\\bSpeed=%1\\b").arg(speed))));
         }},
        {QStringLiteral("Контрагенты и представители"),
         [&](QWidget* page) {
             // The forestry's first agent: its partner chosen by arrows, its car number typed.
             auto* p = Forestry(page);
             ASSERT_TRUE(p);
             // Choosing the partner brings up its agents, and the current record is the first of
             // them. Its key is noted before the typing so that the reopened page can be compared
             // with it.
             agentId = p->AgentsSet()->fieldByName(QStringLiteral("AgentID"));
             Retype(p->findChild<QLineEdit*>(QStringLiteral("edCarNumber")), QStringLiteral("Т777ТТ"));
         },
         [&](QWidget* page) {
             auto* p = Forestry(page);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->AgentsSet()->fieldByName(QStringLiteral("AgentID")), agentId);
             EXPECT_EQ(p->findChild<QLineEdit*>(QStringLiteral("edCarNumber"))->text(), QStringLiteral("Т777ТТ"));
         },
         [&](WholeProgram& w) {
             EXPECT_EQ(w.scalar(QStringLiteral(R"(SELECT "CarNumber" FROM "dcAgents" WHERE "AgentID" = :a)"), {{"a", agentId}}).toString(),
                       QStringLiteral("Т777ТТ"));
         }},
        // The gauge keeps its table cell by cell, each value as the hex of its text.
        CellRow(QStringLiteral("Уровнемер"), "sgParam", 1, 1, QStringLiteral("2900"),
                QStringLiteral("Col12=") + QString::fromLatin1(QByteArray("2900").toHex().toUpper())),
        // A balance may come back with its decimals.
        CellRow(QStringLiteral("Платежный терминал"), "sgCards", 0, 1, QStringLiteral("750"), QStringLiteral("Amount1=750")),
        CellRow(QStringLiteral("Сканер штрих-кода"), "vleParam", 0, 1, QStringLiteral("Масло моторное 4л"),
                QStringLiteral("4600000000011=Масло моторное 4л")),
        {QStringLiteral("Дисплей покупателя"),
         [&](QWidget* page) { Retype(page->findChild<QSpinBox*>(QStringLiteral("SpinEdit1")), QStringLiteral("45")); },
         [&](QWidget* page) { EXPECT_EQ(page->findChild<QSpinBox*>(QStringLiteral("SpinEdit1"))->value(), 45); },
         [&](WholeProgram& w) {
             // The boundary after the number keeps "Suspend=450" from passing for 45.
             EXPECT_TRUE(FromWin1251(w.dir().readFile(QStringLiteral("Instance.xml"))).contains(QRegularExpression(QStringLiteral("\\bSuspend=45\\b"))));
         }},
        CellRow(QStringLiteral("Идентификатор"), "vleParam", 0, 1, QStringLiteral("Карта водителя"), QStringLiteral("000111=Карта водителя")),
        RenameRow(QStringLiteral("Фискальный регистратор"), QStringLiteral("Регистратор у кассы")),
        RenameRow(QStringLiteral("Дисплей покупателя"), QStringLiteral("Дисплей у окна")),
        RenameRow(QStringLiteral("Идентификатор"), QStringLiteral("Считыватель карт")),
        HoseLockRow(true, lockedHose, QStringLiteral("Течь в пистолете"), wp.shotsDir()),
        HoseLockRow(false, lockedHose, QStringLiteral("Пистолет заменён"), wp.shotsDir()),
    };

    // The settings window is opened anew for each row, so the value checked at the end has gone
    // through a real close. A new Drive starts with no handlers and no messages from the row
    // before, and the trace puts the tree's entry into the text of a failure.
    for (const PageRow& row : rows) {
        SCOPED_TRACE(row.entry.toStdString());
        Drive d;
        // Answers a colour question with three different parts, so a mix-up of red and blue would
        // show in the stored number.
        d.onColor = [](const QColor&) { return QColor(1, 2, 3); };
        d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
            auto* s = static_cast<TSettingForm*>(win);
            ASSERT_TRUE(TabTo(s->TreeView));
            ASSERT_TRUE(ArrowTo(s->TreeView, row.entry));
            // Only a direct child of the host is the page itself; a deeper search could return one
            // of its controls. The empty name sets no condition on the object's name.
            QWidget* page = s->Host->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_TRUE(page) << "a page is shown";
            row.change(page);
            // A slash would split the picture's file name into a folder and a file:
            // "Ведомость/Карты" is saved as "Ведомость-Карты".
            ShotScreen(wp.shotsDir(), QString(row.entry).replace(QLatin1Char('/'), QLatin1Char('-')));
            ASSERT_TRUE(TabTo(s->TreeView, true));
            // Leave by one step down (up at the last entry) and come back the other way.
            QTreeWidgetItem* shown = s->TreeView->currentItem();
            // Going to another entry is what makes the page hand over its value. At the last entry
            // Down does not move the cursor, so Up is used and the way back is reversed. The entry
            // was read after the change, because a rename rebuilds its branch of the tree.
            Key(Qt::Key_Down);
            const bool wentDown = s->TreeView->currentItem() != shown;
            if (!wentDown) Key(Qt::Key_Up);
            EXPECT_NE(s->TreeView->currentItem(), shown) << "the page was left";
            Key(wentDown ? Qt::Key_Up : Qt::Key_Down);
            ASSERT_EQ(s->TreeView->currentItem(), shown);
            // The page is looked up again, since the one seen before may have been replaced when
            // another entry was shown.
            page = s->Host->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_TRUE(page);
            row.shownAgain(page);
            ASSERT_TRUE(TabTo(s->BitBtn1));
            // "ОК" ends the window's loop, so the run below returns and the stored values can be
            // read.
            Key(Qt::Key_Return);
        });
        // Handlers for the inner dialogs are registered before the run, because nothing returns
        // here until the settings window has closed.
        if (row.dialogs) row.dialogs(d);
        d.run([] { OpenSetting(true, QStringLiteral("TreeView_demo.xml")); });
        row.stored(wp);
    }
}

TEST(SettingsThroughWindow, ARefusedValueKeepsItsPageAfterTheDeviceWasRenamedUnderXvfb)
{
    // As in the test above, the parent starts the child by the test's full name and returns. The
    // name in the list is that of the picture taken below.
    if (!WholeProgram::inside(kShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("SettingsThroughWindow.ARefusedValueKeepsItsPageAfterTheDeviceWasRenamedUnderXvfb"),
                                   kShots, QStringLiteral("settings_refusal_shots"), {"refused"}, 240000 * SlowDown(), false);
        return;
    }
    WholeProgram wp(kShots);
    ASSERT_TRUE(wp.ready());
    const QString renamed = QStringLiteral("Уровнемер в подвале");
    Drive d;
    d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        ASSERT_TRUE(TabTo(s->TreeView));
        // A station page: a price out of range is refused when the page is left.
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Настройки видов нефтепродуктов")));
        auto* fuels = s->Host->findChild<TFuelsSettingFrame*>();
        ASSERT_TRUE(fuels);
        ASSERT_TRUE(TabTo(fuels->Fuels_grd));
        // The grid accepts 0 as it is typed, although it lies below the lower limit of 0,01; the
        // refusal comes only when the tree's cursor tries to leave the page.
        TypeIntoCell(fuels->Fuels_grd, 0, 2, QStringLiteral("0"));
        ASSERT_TRUE(TabTo(s->TreeView, true));
        int asked = d.boxes.size();
        Key(Qt::Key_Down);
        // Only messages that came after the key press are searched, so an earlier box cannot pass
        // for this refusal.
        EXPECT_TRUE(d.boxes.mid(asked).join('|').contains(QStringLiteral("должно быть в диапазоне 0,01..10000"))) << d.boxes.join('|').toStdString();
        EXPECT_EQ(s->Host->findChild<TFuelsSettingFrame*>(), fuels) << "the page stays";
        ASSERT_TRUE(s->TreeView->currentItem());
        EXPECT_EQ(s->TreeView->currentItem()->text(0), QStringLiteral("Настройки видов нефтепродуктов"));
        // A tree widget keeps its current item and its selection separately. After a refused move
        // both must be back on the same entry, otherwise the highlight would point to a page that
        // is not shown.
        EXPECT_EQ(s->TreeView->selectedItems(), QList<QTreeWidgetItem*>{s->TreeView->currentItem()}) << "and its highlight";
        // Put right, the page may go.
        ASSERT_TRUE(TabTo(fuels->Fuels_grd));
        TypeIntoCell(fuels->Fuels_grd, 0, 2, QStringLiteral("48"));
        ASSERT_TRUE(TabTo(s->TreeView, true));

        // The arrows pass other entries on the way, so this walk works only because the price has
        // been put right and the fuels page lets go.
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Уровнемер")));
        auto* box = s->Host->findChild<TfrFrmContainerDrv*>();
        ASSERT_TRUE(box);
        Rename(box, renamed);
        // The branch was built anew; its entry is chosen under the new name.
        ASSERT_TRUE(s->TreeView->currentItem());
        // The items of the device branch are new after the rename, so the current one is asked for
        // again and compared by its text.
        EXPECT_EQ(s->TreeView->currentItem()->text(0), renamed);
        auto* table = box->findChild<QTableWidget*>(QStringLiteral("sgParam"));
        ASSERT_TRUE(table);
        ASSERT_TRUE(TabTo(table));
        Key(Qt::Key_Home, Qt::ControlModifier);
        Key(Qt::Key_Right);
        // The value goes into the second column of the first row, so the cursor is checked before
        // anything is typed over it.
        ASSERT_EQ(table->currentColumn(), 1);
        TypeText(QStringLiteral("-"));   // a sign with no number, typed over the cell
        Key(Qt::Key_Return);
        // The cell itself takes the lone sign, so the refusal that follows comes from leaving the
        // page and not from the grid's editor.
        ASSERT_EQ(table->item(0, 1)->text(), QStringLiteral("-"));
        ASSERT_TRUE(TabTo(s->TreeView, true));
        asked = d.boxes.size();
        Key(Qt::Key_Up);
        // The whole list is compared: exactly one message must appear, so a page that asks twice
        // for one key press fails here.
        EXPECT_EQ(d.boxes.mid(asked), QStringList{QStringLiteral("Не верное значение.")});
        ShotScreen(wp.shotsDir(), QStringLiteral("refused"));
        EXPECT_EQ(s->Host->findChild<TfrFrmContainerDrv*>(), box) << "the page stays";
        ASSERT_TRUE(s->TreeView->currentItem());
        EXPECT_EQ(s->TreeView->currentItem()->text(0), renamed) << "its entry stays chosen";
        EXPECT_EQ(s->TreeView->selectedItems(), QList<QTreeWidgetItem*>{s->TreeView->currentItem()}) << "and its highlight";
        // The window's own note of the shown entry must agree with the tree. After the rename it
        // has to refer to an item of the rebuilt branch.
        EXPECT_EQ(s->ShownItem(), s->TreeView->currentItem());
        // The refused text stays in the cell, so the operator can correct it.
        EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("-"));
        // Closing forces the page: the typing is dropped, the new name kept.
        ASSERT_TRUE(TabTo(s->TreeView, true));
        ASSERT_TRUE(TabTo(s->BitBtn1));
        Key(Qt::Key_Return);
    });
    d.run([] { OpenSetting(true, QStringLiteral("TreeView_demo.xml")); });
    // The rename was applied before the refusal and must outlast it: the new name is in the file
    // although the page's last typing was dropped.
    EXPECT_TRUE(FromWin1251(wp.dir().readFile(QStringLiteral("Instance.xml"))).contains(renamed));
}
