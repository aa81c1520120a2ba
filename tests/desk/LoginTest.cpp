// The operator's login: the list by shift state, the password compared as a number, the
// dialog's keys, the automatic login and the administrator's reset.
#include "tests/desk/DeskFixture.h"

#include "core/PasswordFrm.h"
#include "ui_PasswordFrm.h"

#include <QAbstractItemView>
#include <QTest>

using namespace lovir;

namespace {

// Checks the login at two levels on the fixture's test database. Some tests build a TPasswordForm
// and call its steps or send it keys directly; others go through UserQuery, with the modal dialog
// driven from a handler queued beforehand. The outcome is read from the returned user ID, the
// global CurrentUser values and the events stored. Those globals outlive a test, so the ID and
// name are cleared before each one.
class Login : public DeskTest {
protected:
    void SetUp() override
    {
        DeskTest::SetUp();
        CurrentUserID = 0;
        CurrentUserName.clear();
    }
    // The IDs come in the form's own order, so a caller that compares whole lists sorts them
    // first.
    static QList<int> ListedIDs(const TPasswordForm& f)
    {
        QList<int> ids;
        for (const auto& r : f.Listed()) ids << r.UserID;
        return ids;
    }
    // Runs UserQuery with the dialog driven by Drive; returns what UserQuery answered.
    int Ask(int Mode, const std::function<int(TPasswordForm&)>& Drive)
    {
        // The handler has to be queued before UserQuery is called, because UserQuery returns only
        // after the dialog is done. A window of another class fails the test and answers 0, the
        // value of QDialog::Rejected.
        responder->modal([&](QWidget* w) {
            auto* f = qobject_cast<TPasswordForm*>(w);
            EXPECT_TRUE(f);
            return f ? Drive(*f) : 0;
        });
        return UserQuery(Mode, false);
    }
};

TEST_F(Login, ListFollowsTheShift)
{
    struct Case {
        int mode;
        quint8 state;
        int shiftUser;
        QList<int> listed;
        const char* label;
    };
    // Mode 1 leaves out user 0 and, with state 2, narrows the list to the shift's own user:
    // shiftUser 2 gives {2}. Mode 0 lists all three users in either state.
    const QList<Case> cases = {
        {1, 1, -1, {1, 2}, "Смена закрыта"},
        {1, 2, 2, {2}, "Смена открыта"},
        {0, 1, -1, {0, 1, 2}, "Смена закрыта"},
        {0, 2, -1, {0, 1, 2}, "Смена открыта"},
    };
    auto session = UseSession();
    for (const Case& c : cases) {
        // Mode and state make one number for the trace: mode 1 with state 2 reads 12.
        SCOPED_TRACE(c.mode * 10 + c.state);
        session->State = c.state;
        session->StateUser = c.shiftUser;
        QList<int> listed;
        QString label;
        // The list and the label are copied out while the handler has the form; the checks follow
        // after UserQuery returns. Rejecting ends each case without a login.
        Ask(c.mode, [&](TPasswordForm& f) {
            QList<int> ids = ListedIDs(f);
            std::sort(ids.begin(), ids.end());
            listed = ids;
            label = f.ui()->SessionStateLbl->text();
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(label, QString::fromUtf8(c.label));
    }
}

TEST_F(Login, PasswordIsComparedAsANumber)
{
    struct Case {
        const char* login;
        const char* typed;
        bool ok;
    };
    // Leading zeros don't matter: "0022" and "022" both equal 22. Empty text and "2x2" are
    // refused, as is another user's password.
    const QList<Case> cases = {
        {"Петрова А.С.", "22", true},   {"Петрова А.С.", "0022", true}, {"Петрова А.С.", "022", true},
        {"Петрова А.С.", "23", false},  {"Петрова А.С.", "", false},    {"Петрова А.С.", "2x2", false},
        {"Иванов И.И.", "011", true},   {"Иванов И.И.", "22", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.login) + " / " + c.typed);
        TPasswordForm f;
        ASSERT_TRUE(f.SelectLogin(QString::fromUtf8(c.login)));
        f.ui()->Password_Edit->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(f.OkStep(), c.ok);
        EXPECT_EQ(f.result(), c.ok ? QDialog::Accepted : 0);
        // The form is never shown here, so isVisible would be false either way; isHidden reads the
        // label's own flag.
        EXPECT_EQ(f.ui()->PasswordFault_Label->isHidden(), c.ok);
        if (c.ok) {
            EXPECT_EQ(CurrentUserName, QString::fromUtf8(c.login));
            EXPECT_EQ(CurrentUserPswHash, QString::fromUtf8(c.typed).toInt());
        } else {
            // A refusal doesn't keep the user of the preceding successful case: ID and number
            // become -1 and the name is emptied.
            EXPECT_EQ(CurrentUserID, -1);
            EXPECT_TRUE(CurrentUserName.isEmpty());
            EXPECT_EQ(CurrentUserPswHash, -1);
            // Typing again hides the refusal.
            f.ui()->Password_Edit->setText("1");
            EXPECT_TRUE(f.ui()->PasswordFault_Label->isHidden());
        }
    }
    // Four cases succeed: three for one user and "011" for the other. Four are refused, but the
    // name filter leaves out the last, hence 3.
    EXPECT_EQ(EventCount(21), 4);
    EXPECT_EQ(EventCount(22, "Петрова"), 3);
}

TEST_F(Login, DialogKeys)
{
    UseSession();
    const int user = Ask(1, [](TPasswordForm& f) {
        // Digits of both keyboards and Backspace reach the password while the list has the focus.
        f.ui()->UserName_ComboBox->setFocus();
        f.ui()->Password_Edit->clearFocus();
        EXPECT_TRUE(f.SelectLogin("Петрова А.С."));
        // The text goes "2", "29", "2", "22"; the letter A adds nothing.
        QTest::keyClick(f.ui()->UserName_ComboBox, Qt::Key_2);
        QTest::keyClick(f.ui()->UserName_ComboBox, Qt::Key_9, Qt::KeypadModifier);
        QTest::keyClick(f.ui()->UserName_ComboBox, Qt::Key_Backspace);
        QTest::keyClick(f.ui()->UserName_ComboBox, Qt::Key_2, Qt::KeypadModifier);
        QTest::keyClick(f.ui()->UserName_ComboBox, Qt::Key_A);
        EXPECT_EQ(f.ui()->Password_Edit->text(), "22");
        // Esc with the list dropped only closes the list.
        QTest::keyClick(f.ui()->UserName_ComboBox, Qt::Key_Down);
        EXPECT_TRUE(f.ui()->UserName_ComboBox->view()->isVisible());
        QTest::keyClick(f.ui()->UserName_ComboBox->view(), Qt::Key_Escape);
        EXPECT_FALSE(f.ui()->UserName_ComboBox->view()->isVisible());
        EXPECT_TRUE(f.isVisible());
        // The result alone can't tell an open dialog from a rejected one, both being 0, so
        // visibility is checked as well.
        EXPECT_EQ(f.result(), 0);
        f.ui()->Password_Edit->setFocus();
        QTest::keyClick(f.ui()->Password_Edit, Qt::Key_Return);
        return f.result();
    });
    EXPECT_EQ(user, 2);
    EXPECT_EQ(CurrentUserID, 2);
}

TEST_F(Login, WrongPasswordKeepsTheDialogAndEscCancels)
{
    UseSession();
    // Starting from a real ID shows that cancelling overwrites it with -1 rather than leaving the
    // former user logged in.
    CurrentUserID = 1;
    const int user = Ask(1, [](TPasswordForm& f) {
        f.SelectLogin("Иванов И.И.");
        f.ui()->Password_Edit->setText("12");
        f.ui()->Password_Edit->setFocus();
        QTest::keyClick(f.ui()->Password_Edit, Qt::Key_Enter);
        EXPECT_TRUE(f.isVisible());
        EXPECT_FALSE(f.ui()->PasswordFault_Label->isHidden());
        QTest::keyClick(f.ui()->Password_Edit, Qt::Key_Escape);
        return f.result();
    });
    EXPECT_EQ(user, -1);
    EXPECT_EQ(CurrentUserID, -1);
}

TEST_F(Login, AutomaticLogin)
{
    struct Case {
        const char* ini;
        int result;
        int event14;
    };
    // Only the full name with the matching code logs in. A wrong code, a shortened name or a
    // missing code each give -1 and no event.
    const QList<Case> cases = {
        {"[General]\nUserName=Петрова А.С.\nUserExtCode=PE\n", 2, 1},
        {"[General]\nUserName=Петрова А.С.\nUserExtCode=XX\n", -1, 0},
        {"[General]\nUserName=Петрова\nUserExtCode=PE\n", -1, 0},
        {"[General]\nUserName=Петрова А.С.\n", -1, 0},
    };
    UseSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // Clearing category 14 makes the count below belong to this case alone.
        Exec(R"(DELETE FROM "sysEvents" WHERE "EventCategoryID" = 14)");
        dir->writeFile("Ini\\autologin.ini", QByteArray(c.ini));
        CurrentUserID = 0;
        EXPECT_EQ(UserQuery(1, true), c.result);
        EXPECT_EQ(EventCount(14, "Автовход совершен. Пользователь <Петрова А.С.>"), c.event14);
        if (c.result > 0) {
            EXPECT_EQ(CurrentUserID, c.result);
        }
    }
    // The failed automatic logins also end without a message to the operator.
    EXPECT_TRUE(responder->shown().isEmpty());
}

TEST_F(Login, RefusalsBeforeTheDialog)
{
    // No dialog handler is queued in this test: both refusals must come before the password form
    // opens.
    Manager->Overrides[SessionsPluginID] = nullptr;
    responder->answer("Модуль смен не найден.", MsgButton::Ok);
    EXPECT_EQ(UserQuery(1, false), -1);
    EXPECT_EQ(EventCount(90, "Модуль смен не найден."), 1);

    UseSession()->State = 0;
    responder->answer("Невозможно открыть смену с данного рабочего места", MsgButton::Ok);
    EXPECT_EQ(UserQuery(1, false), -1);
    EXPECT_EQ(EventCount(91, "Невозможно открыть смену"), 1);
}

TEST_F(Login, AdministratorReset)
{
    // 777 is a marker: it stays if the reset is cancelled and gives way to the default if it is
    // confirmed.
    Exec(R"(UPDATE "sysUsers" SET "PswHash" = '777' WHERE "UserID" = 0)");
    TPasswordForm f;
    // The list hides user 0, yet the reset must still reach that record and then restore the
    // filter.
    f.SetFilter(TPasswordForm::TFilter::NoAdministrator);
    f.show();
    responder->answer("Установить по умолчанию пароль Администратора?", MsgButton::Cancel);
    QTest::keyClick(f.ui()->Password_Edit, Qt::Key_Slash, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(Scalar(R"(SELECT "PswHash" FROM "sysUsers" WHERE "UserID" = 0)").toString(), "777");
    responder->answer("Установить по умолчанию пароль Администратора?", MsgButton::Ok);
    QTest::keyClick(f.ui()->Password_Edit, Qt::Key_Slash, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(Scalar(R"(SELECT "PswHash" FROM "sysUsers" WHERE "UserID" = 0)").toString(),
              QString::number(TPasswordForm::DefaultAdministratorPassword));
    // Two attempts, one event: the cancelled one stores nothing.
    EXPECT_EQ(EventCount(23), 1);
    EXPECT_FALSE(ListedIDs(f).contains(0)) << "the filter is back on";

    Exec(R"(DELETE FROM "sysUsers" WHERE "UserID" = 0)");
    // Two answers are queued, for the question and then for the failure message; none left pending
    // proves that both were shown.
    responder->answer("Установить по умолчанию пароль Администратора?", MsgButton::Ok)
        .answer("Не найдена запись Администратора в таблице dcUsers", MsgButton::Ok);
    QTest::keyClick(f.ui()->Password_Edit, Qt::Key_Slash, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(EventCount(94, "Не найдена запись Администратора"), 1);
    // The reset doesn't create a missing administrator: only users 1 and 2 remain.
    EXPECT_EQ(Count("sysUsers"), 2);
}

} // namespace
