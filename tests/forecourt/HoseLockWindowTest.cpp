// The hose-lock window, its journal frame and the creating dialog, driven by keys.
#include "HoseLockFixture.h"

#include "forecourt/HoseLockingCreatingFrm.h"
#include "forecourt/HoseLockingFr.h"
#include "forecourt/HoseLockingFrm.h"
#include "platform/db/DataSet.h"
#include "platform/sys/Clock.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

namespace {

const QDateTime WindowT0(QDate(2026, 3, 1), QTime(10, 0, 0));

// Looks a child up by its object name. A missing child records a failure but does not end the
// test, so the caller still gets null back and would go on to use it.
template <class W>
W* Child(QWidget* Parent, const char* Name)
{
    W* w = Parent->findChild<W*>(QString::fromLatin1(Name));
    EXPECT_NE(w, nullptr) << Name;
    return w;
}

// Adds two things to the station: a clock put back after each test, and operators other than the
// administrator, whose write right can be chosen.
class HoseLockWindow : public HoseLockTest {
protected:
    void TearDown() override
    {
        // The fixed time is held statically and outlives the fixture, so it is dropped here even
        // for tests that never set it; otherwise the next test would run at that time.
        lovir::Clock::reset();
        HoseLockTest::TearDown();
    }

    // A read-only or read-write operator of the hose-locking module.
    void LogInWith(bool Write)
    {
        // The generated number also goes into the login, so a test can create several operators
        // without their names clashing.
        const int user = int(CommonDM->Database->genId("sysGenUserID"));
        Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (:id, :login, '1'))",
             {{"id", user}, {"login", QStringLiteral("Кассир %1").arg(user)}});
        // An update, so a rights row for this user and module must exist by now; with none it
        // would change nothing and raise no error. Reading is granted in both cases, only writing
        // follows the argument.
        Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 1, "WriteLaw" = :w WHERE "UserID" = :u
                AND "ModuleID" = (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = :p))",
             {{"w", Write ? 1 : 0}, {"u", user}, {"p", QString::fromLatin1(HoseLockingModuleGUID)}});
        // Windows opened from here on belong to this operator. SetUp puts the administrator, 0,
        // back for the next test.
        CurrentUserID = user;
    }
};

TEST_F(HoseLockWindow, DialogListsOnlyHosesTheActionAppliesTo)
{
    AddLock(1, 1, WindowT0);
    AddLock(2, 0, WindowT0);   // unlock and lock at one time: the later number (lock) decides
    AddLock(2, 1, WindowT0);
    // Here the times differ by a second, so the later unlock decides. With hoses 1 and 2 ending
    // locked, locking should offer only 3, and unlocking 1 and 2.
    AddLock(3, 1, WindowT0);
    AddLock(3, 0, WindowT0.addSecs(1));
    AddLock(4, 0, WindowT0);   // deleted hose; hose 5 sits on a deleted dispenser

    THoseLockingCreatingForm dialog(CommonDM->Database);
    dialog.show();
    auto* lock = Child<QRadioButton>(&dialog, "LockRadio");
    auto* unlock = Child<QRadioButton>(&dialog, "UnlockRadio");
    EXPECT_TRUE(lock->isChecked());
    // Hose 4 was last unlocked and hose 5 has no row, so both would be offered here if deleted
    // hoses and dispensers were not left out.
    EXPECT_EQ(dialog.OfferedHoses(), QStringList{"№3 Колонка 2 Рукав 1"});
    QTest::keyClick(unlock, Qt::Key_Space);
    EXPECT_EQ(dialog.ChosenAction(), 0);
    EXPECT_EQ(dialog.OfferedHoses(), (QStringList{"№1 Колонка 1 Рукав 1", "№2 Колонка 1 Рукав 2"}));
    // Changing the action refills the list and chooses its first hose. Going back to locking below
    // gives 3, so the choice does not stay on a hose that is no longer offered.
    EXPECT_EQ(dialog.ChosenHoseID(), 1);
    QTest::keyClick(lock, Qt::Key_Space);
    EXPECT_EQ(dialog.OfferedHoses(), QStringList{"№3 Колонка 2 Рукав 1"});
    EXPECT_EQ(dialog.ChosenHoseID(), 3);

    // Nothing in the journal: every live hose counts as unlocked and can only be locked.
    Exec(R"(DELETE FROM "flLockHoses")");
    // Never shown: the list is already filled once the dialog is constructed, and the key event
    // goes straight to the radio button.
    THoseLockingCreatingForm fresh(CommonDM->Database);
    EXPECT_EQ(fresh.OfferedHoses(), (QStringList{"№1 Колонка 1 Рукав 1", "№2 Колонка 1 Рукав 2", "№3 Колонка 2 Рукав 1"}));
    QTest::keyClick(Child<QRadioButton>(&fresh, "UnlockRadio"), Qt::Key_Space);
    EXPECT_TRUE(fresh.OfferedHoses().isEmpty());
}

TEST_F(HoseLockWindow, EmptyReasonGetsTheBoxAndWritesNothing)
{
    // Three spaces must be refused just like no text at all, so a check for an empty string alone
    // would not pass.
    for (const char* reason : {"", "   "}) {
        SCOPED_TRACE(reason);
        THoseLockingCreatingForm dialog(CommonDM->Database);
        dialog.show();
        auto* edit = Child<QLineEdit>(&dialog, "ReasonEdit");
        TypeText(edit, QString::fromUtf8(reason));
        // Set before the key press, because the box opens while the key is being handled.
        responder->answer("Не указана причина.", lovir::Ok);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(responder->lastText(), "Невозможно заблокировать или разблокировать рукав.\r\nНе указана причина.");
        EXPECT_EQ(responder->shown().last().icon, lovir::MsgIcon::Error);
        EXPECT_EQ(responder->shown().last().buttons, lovir::Ok);
        EXPECT_TRUE(dialog.isVisible());
        // Zero is also the result of a dialog nobody has finished; together with the visibility
        // check it shows that Return did not close this one.
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(LockRows(), 0);
    }
}

// The window takes the frame in and opens its list; the dialog writes one row with this
// workplace, the operator, the time, the hose, the action and the reason; the list is read
// again; a failed insert keeps the dialog open.
TEST_F(HoseLockWindow, CreateByKeyboardWritesTheRowAndReadsTheListAgain)
{
    // With the clock fixed, the time stored by the dialog can be compared exactly. The row below
    // is an hour older, so the new one should come first in the list.
    lovir::Clock::setFixed(WindowT0);
    AddLock(3, 1, WindowT0.addSecs(-3600), "старая");
    THoseLockingForm window(CommonDM->Database);
    // The frame does not exist until the window is shown, so it can be asked for only after
    // show().
    EXPECT_EQ(window.Frame(), nullptr);
    window.show();
    THoseLockingFrame* frame = window.Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(window.windowTitle(), "Блокировки и разблокировки рукавов ТРК");
    ASSERT_TRUE(frame->LockHoses()->isOpen());
    EXPECT_EQ(frame->LockHoses()->recordCount(), 1);
    ASSERT_TRUE(frame->CreateButton()->isEnabled());   // the administrator may write

    const QString longReason = QString(600, QChar(u'я'));
    // Registered before the button is pressed, since the dialog runs modally inside that key
    // click. The reference captures hold because the click returns only after the dialog has
    // ended.
    responder->modal([&](QWidget* w) {
        auto* d = qobject_cast<THoseLockingCreatingForm*>(w);
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Создание блокировки или разблокировки");
        auto* combo = Child<QComboBox>(d, "HoseCombo");
        combo->setFocus();
        // Hose 3 is locked, so the list holds 1 and 2 and starts at 1; one step down reaches 2.
        QTest::keyClick(combo, Qt::Key_Down);   // hose 2
        EXPECT_EQ(d->ChosenHoseID(), 2);
        auto* edit = Child<QLineEdit>(d, "ReasonEdit");
        TypeText(edit, longReason);
        // The field itself stops at 500 of the 600 letters typed, so the insert further on stores
        // exactly the first 500.
        EXPECT_EQ(edit->text().size(), 500);
        QTest::keyClick(edit, Qt::Key_Return);
        return d->result();
    });
    QTest::keyClick(frame->CreateButton(), Qt::Key_Space);
    EXPECT_EQ(responder->shown().size(), 0);

    Query q(CommonDM->ReadTransaction, R"(SELECT "WorkbenchID", "UserID", "DateTime", "HoseID", "Action", "Description", "Num"
                                         FROM "flLockHoses" WHERE "HoseID" = 2)");
    q.execute();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("WorkbenchID").toInt(), 1);
    EXPECT_EQ(q.value("UserID").toInt(), 0);
    EXPECT_EQ(q.value("DateTime").toDateTime(), WindowT0);
    EXPECT_EQ(q.value("Action").toInt(), 1);
    EXPECT_EQ(q.value("Description").toString(), longReason.left(500));
    // One press of Return must leave exactly one row for the hose.
    EXPECT_FALSE(q.next());
    q.close();
    CommonDM->ReadTransaction->commit();

    // Read again: the new row first, shown as the grid's columns say.
    ASSERT_EQ(frame->LockHoses()->recordCount(), 2);
    const QAbstractItemModel* m = frame->Grid()->model();
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c) titles << m->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"№", "Дата", "Сквозной номер рукава", "Колонка", "Номер рукава на колонке", "Действие",
                                   "Причина", "Оператор", "Рабочее место"}));
    // Reads the top row through the column's delegate, because the shown text can differ from the
    // stored value: action 1 appears as a word. Without a styled delegate the text is empty and
    // the comparison fails.
    auto cell = [&](int c) {
        const QModelIndex i = m->index(0, c);
        auto* d = qobject_cast<QStyledItemDelegate*>(frame->Grid()->itemDelegateForIndex(i));
        return d ? d->displayText(m->data(i), QLocale()) : QString();
    };
    EXPECT_EQ(cell(1), "01.03.2026 10:00:00");
    // Hose 2 is the second hose of dispenser 1, so these three columns read 2, 1, 2 and a swap of
    // neighbouring columns would show.
    EXPECT_EQ(cell(2), "2");
    EXPECT_EQ(cell(3), "1");
    EXPECT_EQ(cell(4), "2");
    EXPECT_EQ(cell(5), "Заблокировать");
    EXPECT_EQ(cell(7), "Администратор");
    EXPECT_EQ(cell(8), "Касса 1");

    // A failed insert (this workplace is not registered) is reported and keeps the dialog open.
    WorkbenchID = 42;
    {
        THoseLockingCreatingForm dialog(CommonDM->Database);
        dialog.show();
        auto* edit = Child<QLineEdit>(&dialog, "ReasonEdit");
        TypeText(edit, "поломка");
        // The text expected in the box names the handler that failed, unlike the refusal of an
        // empty reason.
        responder->answer("THoseLockingCreatingForm.CreateButtonClick", lovir::No);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        // The successful creation above showed no box, so this single one comes from the failed
        // insert. The two rows are still the old lock and the first creation.
        EXPECT_EQ(responder->shown().size(), 1);
        EXPECT_EQ(LockRows(), 2);
    }

    // Closing the window lets the frame go with its list.
    window.close();
    EXPECT_EQ(window.Frame(), nullptr);
}

TEST_F(HoseLockWindow, WithoutTheWriteRightTheButtonIsDisabled)
{
    AddLock(1, 1, WindowT0);
    // Each pass logs in a new operator before building its window. The two differ only in the
    // write right, so a difference in the button can come from nothing else.
    for (bool write : {false, true}) {
        SCOPED_TRACE(write);
        LogInWith(write);
        THoseLockingForm window(CommonDM->Database);
        window.show();
        ASSERT_NE(window.Frame(), nullptr);
        EXPECT_EQ(window.Frame()->LockHoses()->recordCount(), 1);   // read either way
        EXPECT_EQ(window.Frame()->CreateButton()->isEnabled(), write);
        window.close();
    }
}

} // namespace
