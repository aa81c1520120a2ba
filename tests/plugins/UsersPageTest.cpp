// The users page and the rights page, driven as the operator drives them.
#include "PluginsFixture.h"

#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/UsersLawFrm.h"
#include "core/UsersSettingFr.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

using lovir::MsgButton;
using lovir::MsgIcon;

namespace {

// Holds the users plugin for one test and drives its page through real widgets, found by object
// name. A test queues the reply to a message before the action that raises it, then checks that no
// reply is left pending, which proves the message came up. Results are mostly read back by SQL or
// from the event journal, so an editor that merely shows the right text does not pass for a stored
// row.
class UsersPageTest : public PluginsDbTest {
protected:
    void SetUp() override
    {
        PluginsDbTest::SetUp();
        plugin = PluginManager->PluginByID(UsersPluginGUID, true);
        ASSERT_NE(plugin, nullptr);
    }
    void TearDown() override
    {
        // The test's reference goes before the base fixture tears down, the reverse of the order
        // in SetUp.
        plugin.reset();
        PluginsDbTest::TearDown();
    }

    // Asks the plugin for the page without a tree node, which gives the users page and not the
    // rights page. A null frame is passed on unshown, so callers can assert on it. Showing and
    // activating matter because the tests rely on focus and key events.
    TUsersSettingFrame* OpenPage()
    {
        auto setting = std::dynamic_pointer_cast<ISettingPlugin>(plugin);
        auto* page = static_cast<TUsersSettingFrame*>(setting->Frame(nullptr));
        if (page) {
            page->show();
            page->activateWindow();
        }
        return page;
    }
    template <class T> T* Find(QWidget* w, const char* name) { return w->findChild<T*>(name); }
    QStringList ListTexts(TUsersSettingFrame* page)
    {
        QStringList out;
        QAbstractItemModel* m = Find<QListView>(page, "UsersListBox")->model();
        // Texts are taken in row order, so comparing the result with a list checks the sorting as
        // well as the contents.
        for (int i = 0; i < m->rowCount(); ++i)
            out << m->index(i, 0).data().toString();
        return out;
    }
    // Replaces the editor's whole content: focus, select all, Delete, then one press and release
    // for each character. An empty text therefore just clears the editor. As the input goes
    // through key events, the editor's own length limit applies, which setText would not show in
    // the same way.
    void Type(QWidget* page, const char* editor, const QString& text)
    {
        auto* e = Find<QLineEdit>(page, editor);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        // Key by key, as typed; QTest's own helper knows only ASCII keys.
        for (const QChar ch : text) {
            // A line edit inserts the text carried by the event, so the key code may stay unknown.
            // This is how Cyrillic letters and full-width digits get in.
            QTest::sendKeyEvent(QTest::Press, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    void Click(QWidget* page, const char* button)
    {
        QTest::mouseClick(Find<QPushButton>(page, button), Qt::LeftButton);
    }
    // Makes the operator with exactly this login current, which the page sees as a choice in the
    // list. A failed assertion leaves this helper but not the calling test.
    void SelectLogin(TUsersSettingFrame* page, const QString& login)
    {
        auto* list = Find<QListView>(page, "UsersListBox");
        // The hit count of -1 asks for all matches, so a login listed twice fails the size check
        // instead of the first one being taken.
        const auto items = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, login, -1,
                                                Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << login.toStdString();
        list->setCurrentIndex(items.first());
    }

    // Reads the column past the page, so a test sees what was stored and not what the editor
    // holds.
    QString Password(int id)
    {
        return Scalar(R"(SELECT "PswHash" FROM "sysUsers" WHERE "UserID" = :id)", {{"id", id}}).toString();
    }

    std::shared_ptr<IPlugin> plugin;
};

// Another workplace: a second connection that changes rows and keeps its transaction open,
// so those rows stay locked until Release.
class OtherWorkplace {
public:
    OtherWorkplace(const QString& sql, const QVariantMap& params)
    {
        // A connection of its own is needed: a change made through the page's connection would not
        // stand for another user's lock.
        FDb.open(CommonDM->Database->databaseName(), DatabaseUserName(), DatabasePassword());
        FTr = std::make_unique<Transaction>(
            &FDb, TransactionParams::readCommittedWrite());
        Query hold(FTr.get(), sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            hold.setParam(it.key(), it.value());
        // Executed but not committed: the changed rows now belong to this transaction, and an
        // update of them from another connection conflicts.
        hold.execute();
    }
    // Rolling back frees the rows and also discards the change, so the values written by the
    // constructor never reach the table.
    void Release() { FTr->rollback(); }

private:
    Database FDb;
    // Declared after the connection, so it is destroyed first and the transaction does not outlive
    // the database it runs on.
    std::unique_ptr<Transaction> FTr;
};

} // namespace

TEST_F(UsersPageTest, AddRenameAndDeleteAnOperator)
{
    TUsersSettingFrame* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ListTexts(page), QStringList{"Администратор"});

    Click(page, "AddButton");
    // The list is in login order and "<" sorts ahead of the letters, so the new operator stands
    // first.
    EXPECT_EQ(ListTexts(page), (QStringList{"<Новый пользователь>", "Администратор"}));
    const int id = Scalar(R"(SELECT "UserID" FROM "sysUsers" WHERE "Login" = '<Новый пользователь>')").toInt();
    EXPECT_GT(id, 0);
    // The page must move to the operator it has just added, since the typing further down edits
    // the selected one.
    EXPECT_EQ(page->SelectedUserID(), id);
    EXPECT_EQ(Password(id),
              DefaultUserPassword);
    // Rights rows for every module appear with the operator, none of them granted.
    const int modules = Scalar(R"(SELECT COUNT(*) FROM "sysModules")").toInt();
    EXPECT_GT(modules, 40);
    // One rights row per module: the count must equal that of sysModules, which the line above has
    // shown to be more than 40.
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysUsersLaw" WHERE "UserID" = :id)", {{"id", id}}).toInt(), modules);
    // A sum over no rows would be NULL and also read as 0, so this check means something only
    // after the row count before it.
    EXPECT_EQ(Scalar(R"(SELECT SUM("ReadLaw" + "WriteLaw") FROM "sysUsersLaw" WHERE "UserID" = :id)", {{"id", id}}).toInt(), 0);
    EXPECT_EQ(EventCount(112, QString("ID = %1").arg(id)), 1);
    EXPECT_EQ(EventCount(114, "Name = <Новый пользователь>"), 1);

    // A second new operator would repeat the login: refused, nothing stored.
    responder->answer("Дублирующая запись.", lovir::Ok);
    // The first new operator still has the default login, so this insert collides with it. The
    // count of 1 below shows that the second row did not get into the table.
    Click(page, "AddButton");
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysUsers" WHERE "Login" = '<Новый пользователь>')").toInt(), 1);
    // The refused insert stays pending; naming it differently stores it.
    Type(page, "LoginEdit", "Петров");
    Click(page, "ApplyButton");
    // Both rows are stored now: the first under the default login, the second under the name typed
    // while its insert was pending.
    EXPECT_EQ(ListTexts(page), (QStringList{"<Новый пользователь>", "Администратор", "Петров"}));

    SelectLogin(page, "<Новый пользователь>");
    Type(page, "LoginEdit", "Иванов");
    Type(page, "PswEdit", "000123");
    Type(page, "ExtCodeEdit", "K-7");
    Click(page, "ApplyButton");
    EXPECT_EQ(ListTexts(page), (QStringList{"Администратор", "Иванов", "Петров"}));
    EXPECT_EQ(Scalar(R"(SELECT "Login" || '/' || "PswHash" || '/' || "ExtCode" FROM "sysUsers" WHERE "UserID" = :id)",
                     {{"id", id}}).toString(), "Иванов/000123/K-7");   // digits stored as typed

    // Renaming another operator to a taken name is refused too.
    responder->answer("Дублирующая запись.", lovir::Ok);
    // Иванов is the selected operator here, so this is an update running into a taken login, where
    // the case above was an insert.
    Type(page, "LoginEdit", "Петров");
    Click(page, "ApplyButton");
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(page->Editing());

    // Typing the operator's own login back removes the collision, and the edit that stayed open
    // can be posted.
    Type(page, "LoginEdit", "Иванов");
    Click(page, "ApplyButton");
    EXPECT_FALSE(page->Editing());

    // Soft delete after the question; the list moves on.
    responder->answer("Вы хотите удалить пользователя?", lovir::Ok);
    Click(page, "DeleteButton");
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The row stays in the table with its flag set, while the list leaves it out. The query by
    // UserID still finds it for that reason.
    EXPECT_EQ(Scalar(R"(SELECT "Deleted" FROM "sysUsers" WHERE "UserID" = :id)", {{"id", id}}).toInt(), 1);
    EXPECT_EQ(ListTexts(page), (QStringList{"Администратор", "Петров"}));
    EXPECT_EQ(EventCount(113, QString("ID = %1\rName = Иванов").arg(id)), 1);
    // Declining the question keeps the operator.
    SelectLogin(page, "Петров");
    // The same question answered with Cancel: the list has to stay as it was.
    responder->answer("Вы хотите удалить пользователя?", lovir::Cancel);
    Click(page, "DeleteButton");
    EXPECT_EQ(ListTexts(page), (QStringList{"Администратор", "Петров"}));
}

TEST_F(UsersPageTest, AdministratorIsKept)
{
    TUsersSettingFrame* page = OpenPage();
    ASSERT_NE(page, nullptr);
    SelectLogin(page, "Администратор");
    Type(page, "LoginEdit", "Главный");
    responder->answer("Нельзя изменить наименование администратора.", lovir::Ok);
    Click(page, "ApplyButton");
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The administrator is the row with UserID 0. Reading it from the table shows that the refused
    // name was not stored.
    EXPECT_EQ(Scalar(R"(SELECT "Login" FROM "sysUsers" WHERE "UserID" = 0)").toString(), "Администратор");

    page->OpenUsers();   // drops the refused edit
    responder->answer("Нельзя удалять пользователя c\rправами администратора!", lovir::Ok);
    Click(page, "DeleteButton");
    EXPECT_EQ(responder->pendingAnswers(), 0);

    // Any operator, while a shift is open: the button is off, and the handler refuses too.
    AddUser("Сидоров");
    // The shift is marked as open before the page is opened again, and the button's state is
    // checked after that.
    CurrentSessionID = 5;
    page = OpenPage();
    EXPECT_FALSE(Find<QPushButton>(page, "DeleteButton")->isEnabled());
    SelectLogin(page, "Сидоров");
    responder->answer("Нельзя удалять пользователей при открытой смене!", lovir::Ok);
    // A mouse click on a disabled button does nothing, so the handler is called by name to reach
    // its own check.
    QMetaObject::invokeMethod(page, "DeleteButtonClick");
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Scalar(R"(SELECT "Deleted" FROM "sysUsers" WHERE "Login" = 'Сидоров')").toInt(), 0);
}

TEST_F(UsersPageTest, PasswordMustBeOneToSixDigits)
{
    const int id = AddUser("Кассир", "42");
    TUsersSettingFrame* page = OpenPage();
    ASSERT_NE(page, nullptr);
    const QString empty = "Значение поля \"Пароль\"\rне должно быть пустым";
    const QString digits = "Значение поля \"Пароль\"\rдолжно содержать только цифры";
    struct Case { QString psw; QString refusal; };
    // "+12", "-5" and " 7" would all pass a plain conversion to a number, so the check has to look
    // at the characters themselves.
    const Case cases[] = {
        {"", empty}, {"12a", digits}, {"+12", digits}, {"-5", digits}, {"1 2", digits}, {" 7", digits},
        {"１２", digits},   // full-width digits are not the digit keys
    };
    SelectLogin(page, "Кассир");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psw.toStdString());
        // Each pass overwrites whatever the refused one left in the editor, so the cases do not
        // build on each other.
        Type(page, "PswEdit", c.psw);
        responder->answer(c.refusal, lovir::Ok);
        Click(page, "ApplyButton");
        EXPECT_EQ(responder->pendingAnswers(), 0);
        // After each refusal the table must still hold the 42 the operator was created with.
        EXPECT_EQ(Password(id), "42");
    }
    Type(page, "LoginEdit", "");
    responder->answer("Значение поля \"Фамилия\"\rне должно быть пустым", lovir::Ok);
    Click(page, "ApplyButton");
    EXPECT_EQ(responder->pendingAnswers(), 0);

    Type(page, "LoginEdit", "Кассир");
    Type(page, "PswEdit", "6543217");   // the editor takes six digits
    Click(page, "ApplyButton");
    EXPECT_FALSE(page->Editing());
    EXPECT_EQ(Password(id), "654321");
}

TEST_F(UsersPageTest, LeavingTheEditorsPostsTheEdit)
{
    const int id = AddUser("Кассир", "42");
    TUsersSettingFrame* page = OpenPage();
    // Tab moves the focus as a user would see it only in an active window, so the test waits for
    // activation before it types.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    SelectLogin(page, "Кассир");
    Type(page, "ExtCodeEdit", "77");
    ASSERT_TRUE(page->Editing());
    // Tab order leads out of the group to the apply button.
    QTest::keyClick(Find<QLineEdit>(page, "ExtCodeEdit"), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>(page, "ApplyButton"));
    // Lets queued events run before the result is checked. The apply button has the focus but was
    // not pressed, so the store below comes from leaving the group.
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->Editing());
    EXPECT_EQ(Scalar(R"(SELECT "ExtCode" FROM "sysUsers" WHERE "UserID" = :id)", {{"id", id}}).toString(), "77");
    // Exactly one journal row: leaving the editors must not post the same edit twice.
    EXPECT_EQ(EventCount(114, "Name = Кассир"), 1);
}

TEST_F(UsersPageTest, LeavingWithAnInvalidEditReportsOnceAndClosingDiscardsIt)
{
    const int id = AddUser("Кассир", "42");
    TUsersSettingFrame* page = OpenPage();
    SelectLogin(page, "Кассир");
    Type(page, "PswEdit", "4x");
    auto apply = std::dynamic_pointer_cast<ISettingApply>(plugin);
    ASSERT_NE(apply, nullptr);
    responder->answer("должно содержать только цифры", lovir::Ok);
    // With false the invalid edit blocks leaving: Apply returns false after one message, and the
    // edit is still there for the calls that follow.
    EXPECT_FALSE(apply->Apply(false));
    EXPECT_EQ(responder->shown().size(), 1);
    // The group's exit that follows is silent.
    EXPECT_FALSE(page->PostUser());
    EXPECT_EQ(responder->shown().size(), 1);
    // The settings window closing: the edit is given up, the page lets go.
    responder->answer("должно содержать только цифры", lovir::Ok);
    // With true the refusal is reported once more, yet the call succeeds and the edit is dropped.
    // The stored password stays 42.
    EXPECT_TRUE(apply->Apply(true));
    EXPECT_FALSE(page->Editing());
    EXPECT_EQ(Password(id), "42");
}

TEST_F(UsersPageTest, ChoosingAnotherOperatorPostsTheEditFirst)
{
    const int boris = AddUser("Борис");
    AddUser("Кассир");
    TUsersSettingFrame* page = OpenPage();
    auto* login = Find<QLineEdit>(page, "LoginEdit");
    // The renamed operator moves to the top of the list; the one chosen is still the one shown.
    SelectLogin(page, "Кассир");
    Type(page, "LoginEdit", "Аарон");
    // Before the post Борис is in row 1. Renaming Кассир to Аарон puts that operator in row 0 and
    // moves Борис to row 2, leaving the administrator in row 1. Going by the old row number would
    // therefore select the wrong operator, which is why the ID, the editor and the row are all
    // checked.
    SelectLogin(page, "Борис");
    EXPECT_FALSE(page->Editing());
    EXPECT_EQ(ListTexts(page), (QStringList{"Аарон", "Администратор", "Борис"}));
    EXPECT_EQ(page->SelectedUserID(), boris);
    EXPECT_EQ(login->text(), "Борис");
    EXPECT_EQ(Find<QListView>(page, "UsersListBox")->currentIndex().row(), 2);

    // A refused post keeps the operator and the pending edit.
    Type(page, "LoginEdit", "Аарон");
    responder->answer("Дублирующая запись.", lovir::Ok);
    // The name Аарон is taken by now, so the post that comes before the change of operator fails.
    // The list must return to row 2, or it would point at one operator while the editors hold
    // another's edit.
    SelectLogin(page, "Администратор");
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(page->Editing());
    EXPECT_EQ(page->SelectedUserID(), boris);
    EXPECT_EQ(Find<QListView>(page, "UsersListBox")->currentIndex().row(), 2);
    EXPECT_EQ(login->text(), "Аарон");
}

TEST_F(UsersPageTest, EnterOnAUserLeadsToItsSurname)
{
    AddUser("Борис");
    TUsersSettingFrame* page = OpenPage();
    auto* list = Find<QListView>(page, "UsersListBox");
    auto* login = Find<QLineEdit>(page, "LoginEdit");
    list->setFocus();
    SelectLogin(page, "Борис");
    QTest::keyClick(list, Qt::Key_Return);
    // The window's own focus widget is asked for, which also answers when the window is not the
    // active one.
    EXPECT_EQ(page->window()->focusWidget(), login);
    EXPECT_EQ(login->text(), "Борис");
    // The surname is selected as a whole, so the next key typed replaces it.
    EXPECT_EQ(login->selectedText(), "Борис");
}

TEST_F(UsersPageTest, RefusedPostsAreToldByKind)
{
    const int id = AddUser("Кассир", "42");
    // The database refuses two names its own way: a required field left empty, and a fault.
    Exec(R"(CREATE TRIGGER "sysUsers_TestRefusal" FOR "sysUsers" ACTIVE BEFORE UPDATE POSITION 10 AS
            BEGIN
              IF (NEW."Login" = 'Пусто') THEN NEW."PswHash" = NULL;
              IF (NEW."Login" = 'Сбой') THEN NEW."UserID" = 1 / 0;
            END)");
    TUsersSettingFrame* page = OpenPage();
    SelectLogin(page, "Кассир");
    // One row per kind of refusal: the login that provokes it, the text and icon expected, and
    // whether the edit stays open afterwards.
    struct Case { QString login; QString shown; MsgIcon icon; bool keptPending; };
    const Case cases[] = {
        {"Пусто", "Пустое одно из обязательных полей.", MsgIcon::Warning, true},
        {"Сбой", "divide by zero", MsgIcon::Error, false},   // the server's own text; the edit goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login.toStdString());
        Type(page, "LoginEdit", c.login);
        // A second changed field, so that the final query can tell whether any part of a refused
        // edit was stored.
        Type(page, "ExtCodeEdit", "9");
        responder->answer(c.shown, lovir::Ok);
        Click(page, "ApplyButton");
        // Asserted, not just expected, because the next line takes the last shown message and
        // needs one to exist.
        ASSERT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(responder->shown().last().icon, c.icon);
        EXPECT_EQ(page->Editing(), c.keptPending);
        // A kept edit still shows the typed login; a dropped one has gone back to the stored
        // Кассир.
        EXPECT_EQ(Find<QLineEdit>(page, "LoginEdit")->text(), c.keptPending ? c.login : "Кассир");
        page->OpenUsers();   // gives a kept edit up
        SelectLogin(page, "Кассир");
    }
    // Nothing refused, given up or cancelled was stored, then or by a later commit.
    Type(page, "PswEdit", "5");
    Click(page, "ApplyButton");
    // A NULL ExtCode would turn the whole joined text into NULL, hence the dash. The result
    // Кассир/5/- shows the new password stored and neither the refused logins nor the typed 9.
    EXPECT_EQ(Scalar(R"(SELECT "Login" || '/' || "PswHash" || '/' || COALESCE("ExtCode", '-') FROM "sysUsers"
                        WHERE "UserID" = :id)", {{"id", id}}).toString(), "Кассир/5/-");
}

TEST_F(UsersPageTest, RowLockedByAnotherWorkplace)
{
    const int id = AddUser("Кассир", "42");
    TUsersSettingFrame* page = OpenPage();
    SelectLogin(page, "Кассир");

    // Another connection edits the same operator and keeps its transaction open.
    OtherWorkplace other(R"(UPDATE "sysUsers" SET "ExtCode" = 'X' WHERE "UserID" = :id)", {{"id", id}});

    auto* psw = Find<QLineEdit>(page, "PswEdit");
    psw->setFocus();
    // Puts the cursor at the end with nothing selected, so the key would append and give 427.
    psw->end(false);
    responder->answer("Запись заблокирована другим пользователем", lovir::Ok);
    // The conflict shows at the first key, not at Apply: the edit does not start and the editor
    // keeps 42.
    QTest::keyClick(psw, Qt::Key_7);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_FALSE(page->Editing());
    EXPECT_EQ(psw->text(), "42");
    other.Release();

    // Free again: the edit goes through.
    psw->end(false);
    // The same key as before, now on a free row: the edit opens and Apply stores 42 with the 7
    // appended.
    QTest::keyClick(psw, Qt::Key_7);
    EXPECT_TRUE(page->Editing());
    Click(page, "ApplyButton");
    EXPECT_EQ(Password(id), "427");
}

TEST_F(UsersPageTest, ReadOnlyOperatorSeesADisabledPageWithoutRightsNode)
{
    const int user = AddUser("Кассир");
    // Read is granted and write is not. The page is therefore still given out, but with its
    // buttons and editors disabled.
    SetLaw(user, UsersPluginGUID, true, false);
    CurrentUserID = user;
    auto setting = std::dynamic_pointer_cast<ISettingPlugin>(plugin);
    QTreeWidget tree;
    auto* node = new QTreeWidgetItem(&tree, {"Пользователи"});
    setting->AssignNode(node);
    EXPECT_EQ(node->childCount(), 0);
    QWidget* page = setting->Frame(node);
    ASSERT_NE(page, nullptr);
    for (const char* name : {"AddButton", "DeleteButton", "ApplyButton"})
        EXPECT_FALSE(Find<QPushButton>(page, name)->isEnabled()) << name;
    for (const char* name : {"LoginEdit", "PswEdit", "ExtCodeEdit"})
        EXPECT_FALSE(Find<QLineEdit>(page, name)->isEnabled()) << name;

    SetLaw(user, UsersPluginGUID, false, false);
    // Without the read right there is no page at all: Frame returns null, so callers have to check
    // for it.
    EXPECT_EQ(std::dynamic_pointer_cast<IFrame>(plugin)->Frame(), nullptr);

    // The administrator gets the rights node and, for it, the rights page.
    CurrentUserID = 0;
    // The node used before gets its child now, so what AssignNode adds depends on the user current
    // at the call.
    setting->AssignNode(node);
    ASSERT_EQ(node->childCount(), 1);
    EXPECT_EQ(node->child(0)->text(0), "Права доступа");
    EXPECT_EQ(node->child(0)->data(0, Qt::UserRole).toInt(), 1000);
    // Frame picks the page by the node it is given: the child leads to the rights page, the node
    // itself to the users page.
    QWidget* law = setting->Frame(node->child(0));
    EXPECT_NE(dynamic_cast<TUsersLawFrame*>(law), nullptr);
    EXPECT_NE(dynamic_cast<TUsersSettingFrame*>(setting->Frame(node)), nullptr);
}

TEST_F(UsersPageTest, RightsAreStoredThenJournalled)
{
    const int user = AddUser("Кассир");
    auto setting = std::dynamic_pointer_cast<ISettingPlugin>(plugin);
    QTreeWidget tree;
    auto* node = new QTreeWidgetItem(&tree, {"Пользователи"});
    setting->AssignNode(node);
    ASSERT_EQ(node->childCount(), 1);
    auto* law = dynamic_cast<TUsersLawFrame*>(setting->Frame(node->child(0)));
    ASSERT_NE(law, nullptr);
    law->show();
    auto* grid = law->findChild<QTableView*>("LawGrid");
    auto* users = law->findChild<QTableView*>("UsersGrid");
    // Two rows: the administrator and the Кассир added above.
    ASSERT_EQ(users->model()->rowCount(), 2);
    QAbstractItemModel* m = grid->model();
    auto cell = [&](int r, int c) { return m->index(r, c); };
    // A missing check state converts to 0, the same as Unchecked. The empty write cell further
    // down is therefore tested with isValid and not with this helper.
    auto state = [&](int r, int c) { return cell(r, c).data(Qt::CheckStateRole).toInt(); };

    // The administrator's rights are read-only.
    law->SelectUser(0);
    ASSERT_GT(m->rowCount(), 40);
    // Both ways in are checked: the flag that lets a view offer the tick, and setData called
    // directly.
    EXPECT_FALSE(cell(0, TUsersLawFrame::ColRead).flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m->setData(cell(0, TUsersLawFrame::ColRead), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(EventCount(15), 0);

    law->SelectUser(user);
    // Finds a module's row by its shown name, as the row numbers are not fixed. It returns -1 when
    // there is none, which the callers assert against.
    auto rowOf = [&](const QString& name) {
        for (int r = 0; r < m->rowCount(); ++r)
            if (cell(r, TUsersLawFrame::ColName).data().toString() == name)
                return r;
        return -1;
    };
    const QString tanksName = Scalar(R"(SELECT "Name" FROM "sysModules" WHERE "PluginID" = '{BF17BBDD-AFE2-468C-A43D-6F4B924243B1}')").toString();
    const int row = rowOf(tanksName);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(cell(row, TUsersLawFrame::ColRead).flags() & Qt::ItemIsUserCheckable);

    // Ticking write ticks read as well: one journal row.
    EXPECT_TRUE(m->setData(cell(row, TUsersLawFrame::ColWrite), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(state(row, TUsersLawFrame::ColRead), Qt::Checked);
    // The journal names the write right alone, although the read tick changed along with it.
    EXPECT_EQ(EventCount(15, "поле: UserWriteLaw\rзначение: True"), 1);
    EXPECT_EQ(EventCount(15, "Пользователь: Кассир\rмодуль: " + tanksName), 1);
    EXPECT_TRUE(law->Apply(false));
    // The mask is asked for as the operator whose rights were changed, so the current user is
    // switched first. It is 6 with both rights ticked and 0 once both are cleared.
    CurrentUserID = user;
    EXPECT_EQ(GetLawMask("{BF17BBDD-AFE2-468C-A43D-6F4B924243B1}"), 6);

    // Clearing read clears write; the space key toggles the current cell.
    grid->setFocus();
    grid->setCurrentIndex(cell(row, TUsersLawFrame::ColRead));
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(state(row, TUsersLawFrame::ColRead), Qt::Unchecked);
    EXPECT_EQ(state(row, TUsersLawFrame::ColWrite), Qt::Unchecked);
    law->Apply(false);
    EXPECT_EQ(GetLawMask("{BF17BBDD-AFE2-468C-A43D-6F4B924243B1}"), 0);
    // Two changes so far, one row for each: the write tick and the cleared read.
    EXPECT_EQ(EventCount(15), 2);

    // A module without a write right has an empty write cell.
    const QString noWrite = Scalar(R"(SELECT FIRST 1 "Name" FROM "sysModules" WHERE "WriteMask" = 0 AND "KeyProgList" LIKE '%06%')").toString();
    const int nw = rowOf(noWrite);
    ASSERT_GE(nw, 0);
    EXPECT_FALSE(cell(nw, TUsersLawFrame::ColWrite).data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(m->setData(cell(nw, TUsersLawFrame::ColWrite), Qt::Checked, Qt::CheckStateRole));

    // A change that cannot be stored leaves no journal row.
    OtherWorkplace other(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 0 WHERE "UserID" = :u)", {{"u", user}});
    responder->answer("Запись заблокирована другим пользователем", lovir::Ok);
    EXPECT_FALSE(m->setData(cell(row, TUsersLawFrame::ColRead), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The tick must fall back to the stored state, and the journal must stay at 2, since nothing
    // was written.
    EXPECT_EQ(state(row, TUsersLawFrame::ColRead), Qt::Unchecked);
    EXPECT_EQ(EventCount(15), 2);
    other.Release();
    // Any other refusal is reported once, with the server's text.
    Exec(R"(CREATE TRIGGER "sysUsersLaw_TestFault" FOR "sysUsersLaw" ACTIVE BEFORE UPDATE POSITION 10 AS
            BEGIN IF (NEW."ReadLaw" = 1) THEN NEW."UserLawID" = 1 / 0; END)");
    responder->answer("TUsersLawFrame.LawGridUpdateData", lovir::No);
    EXPECT_FALSE(m->setData(cell(row, TUsersLawFrame::ColRead), Qt::Checked, Qt::CheckStateRole));
    ASSERT_EQ(responder->pendingAnswers(), 0);
    // Counting the server's text catches a message that repeats it, which a plain search would let
    // through.
    EXPECT_EQ(responder->lastText().count("divide by zero"), 1) << responder->lastText().toStdString();
    EXPECT_EQ(state(row, TUsersLawFrame::ColRead), Qt::Unchecked);
    EXPECT_EQ(EventCount(15), 2);
}
