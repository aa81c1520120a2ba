// The agents page: cards presented while it is open, its editors and grids, edits that another
// workplace holds, duplicate codes, the partners' credit, rights, the layout of each user, and
// the readers it listens to. AgentPageScreens runs these cases again under Xvfb for pictures.
#include "tests/agents/AgentsFixture.h"

#include "core/AgentSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "payments/Agents/AgentConfigPage.h"
#include "payments/Agents/AgentExclusions.h"
#include "payments/Agents/AgentRegistry.h"
#include "core/GlobalUnit.h"
#include "core/UsersSettingFr.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Database.h"
#include "platform/ui/DbGrid.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

namespace {

using namespace Agents;

// Gives each case a fresh page, shown but not yet opened for work: the case calls Notify itself
// with the read and write rights it wants. The reader, the responder for message boxes and the
// database come from AgentsTest.
class AgentPage : public AgentsTest {
protected:
    void SetUp() override
    {
        AgentsTest::SetUp();
        RegisterReaderRoles();
        page = std::make_unique<TfrAgentConfig2>();
        page->resize(700, 700);
        page->show();
        // Widgets take keyboard focus only in an active window, and several cases depend on which
        // editor has the focus.
        QApplication::setActiveWindow(page.get());
    }
    void TearDown() override
    {
        // Undone in reverse order: the page goes first, while the roles and the database it works
        // with still exist.
        page.reset();
        UnregisterReaderRoles();
        AgentsTest::TearDown();
    }
    QString Code(int Agent)
    {
        return Scalar(QStringLiteral(R"(SELECT "Code" FROM "dcAgents" WHERE "AgentID" = :a)"), {{"a", Agent}}).toString();
    }
    int AgentCount() { return Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "dcAgents")")).toInt(); }
    // A column of an agent as text ("1500.50" for money).
    QString Column(int Agent, const QString& Field)
    {
        // A column name cannot be a query parameter, so it is put into the text. Casting to text
        // lets one helper compare numbers, flags and dates, and shows the decimals as stored.
        return Scalar(QStringLiteral(R"(SELECT CAST("%1" AS VARCHAR(60)) FROM "dcAgents" WHERE "AgentID" = :a)").arg(Field),
                      {{"a", Agent}})
            .toString();
    }
    // Finds a child widget by its object name and reports the name when it is missing, which a
    // plain findChild would not.
    template <class T>
    T* W(const char* Name)
    {
        T* w = page->findChild<T*>(QString::fromLatin1(Name));
        EXPECT_TRUE(w) << Name;
        return w;
    }
    // Types into an edit box and leaves it with Enter, as an operator does.
    void Type(QLineEdit* E, const QString& Text)
    {
        E->setFocus();
        E->selectAll();
        // Deleting the selection first makes an empty Text meaningful: the box is left empty,
        // which is how the cases enter a null.
        QTest::keyClick(E, Qt::Key_Backspace);
        // The text argument is what the box inserts; Key_A merely fills the key code. This way
        // Cyrillic letters can be typed, for which a key code would have to be found.
        for (const QChar ch : Text) QTest::sendKeyEvent(QTest::Click, E, Qt::Key_A, QString(ch), Qt::NoModifier);
        QTest::keyClick(E, Qt::Key_Return);
    }
    // Opens the grid's editor in a cell, types Text and leaves the cell; false when no editor opened.
    bool TypeIntoCell(lovir::DbGrid* G, int Row, int Column, const QString& Text)
    {
        const QModelIndex i = G->model()->index(Row, Column);
        G->setCurrentIndex(i);
        G->edit(i);
        if (!G->isEditingCell()) return false;
        // The editor is looked for in three ways, since the view may hold it as the cell's widget,
        // as the focused widget, or just as a child of its viewport.
        auto* e = qobject_cast<QLineEdit*>(G->indexWidget(i) ? G->indexWidget(i) : G->viewport()->focusWidget());
        if (!e) e = G->viewport()->findChild<QLineEdit*>();
        if (!e) return false;
        e->selectAll();
        e->insert(Text);
        return G->commitOpenEditor();
    }
    // A second workplace holding a row.
    struct Holder {
        // The database is declared before the transaction, so it is destroyed after it.
        Database db;
        std::unique_ptr<Transaction> tr;
        Holder(const QString& Path, const QString& Sql)
        {
            db.setCharset(QStringLiteral("WIN1251"));
            db.open(Path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
            tr = std::make_unique<Transaction>(&db, TransactionParams::readCommittedWrite());
            // Setting a column to itself changes no data, but the uncommitted update holds the row
            // against other transactions.
            Query::scalar(tr.get(), Sql);
        }
        // Leaving the block releases the row, so the scope of a Holder is exactly the time of the
        // lock.
        ~Holder() { tr->rollback(); }
    };
    std::unique_ptr<TfrAgentConfig2> page;
};

TEST_F(AgentPage, AKnownCardMovesBothGridsAndWritesNothing)
{
    page->Notify(true, true);
    EXPECT_TRUE(reader->Hooked());
    // Starts on another partner, so the card has to move both the partner and the agent: its code
    // belongs to agent 103 of partner 100.
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 200));
    const int before = AgentCount();
    reader->Present(QStringLiteral("1234567890"));
    EXPECT_EQ(page->Partners()->fieldByName(QStringLiteral("PartnerID")).toInt(), 100);
    EXPECT_EQ(page->AgentsSet()->fieldByName(QStringLiteral("AgentID")).toInt(), 103);
    EXPECT_EQ(AgentCount(), before);
    EXPECT_EQ(Code(103), QStringLiteral("1234567890"));
    // The grids' cursors are compared with the data sets' rows, because a set could move without
    // its grid following.
    EXPECT_EQ(page->PartnerGrid()->currentIndex().row(), page->Partners()->currentRow());
    EXPECT_EQ(page->AgentGrid()->currentIndex().row(), page->AgentsSet()->currentRow());
    EXPECT_EQ(page->CodeEdit()->text(), QStringLiteral("1234567890"));
    SavePicture(page.get(), QStringLiteral("agent-page-card.png"));
}

TEST_F(AgentPage, AnUnknownCardAddsAnAgentOnlyWhenAskedTo)
{
    page->Notify(true, true);
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 200));
    const int before = AgentCount();
    // Answers are queued before the card is presented, since the question appears while Present is
    // still running.
    responder->answer(QStringLiteral("Добавить новую запись"), lovir::Cancel);
    reader->Present(QStringLiteral("NEW-CARD"));
    EXPECT_EQ(AgentCount(), before);
    responder->answer(QStringLiteral("Добавить новую запись"), lovir::Ok);
    reader->Present(QStringLiteral("NEW-CARD"));
    EXPECT_EQ(AgentCount(), before + 1);
    // The new agent belongs to the partner current at that moment, 200, and gets the default name,
    // which begins with a space.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "PartnerID" FROM "dcAgents" WHERE "Code" = 'NEW-CARD')")).toInt(), 200);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Name" FROM "dcAgents" WHERE "Code" = 'NEW-CARD')")).toString(),
              QStringLiteral(" <Нет имени>"));
}

TEST_F(AgentPage, ACardIntoTheCodeEditAndADuplicateCode)
{
    page->Notify(true, true);
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 100));
    ASSERT_TRUE(page->AgentsSet()->locate(QStringLiteral("AgentID"), 101));
    // The focus decides what a card means: in the code box it becomes the current agent's code,
    // instead of looking up or adding an agent.
    page->CodeEdit()->setFocus();
    ASSERT_TRUE(page->CodeEdit()->hasFocus());
    reader->Present(QStringLiteral("P-NEW"));
    EXPECT_EQ(Code(101), QStringLiteral("P-NEW"));
    // a code another agent has: the message, and no later post commits it
    responder->answer(QStringLiteral("Обнаружено дублирование введенного кода карты с уже\r\nимеющимся у одного из "
                                     "представителей.\r\n\r\nОперация будет отменена."),
                      lovir::Ok);
    // D-777 already belongs to another agent. The box must return to the last stored code, P-NEW,
    // and the row must not stay in editing.
    Type(page->CodeEdit(), QStringLiteral("D-777"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(page->CodeEdit()->text(), QStringLiteral("P-NEW"));
    EXPECT_FALSE(page->AgentsSet()->isEditing());
    SavePicture(page.get(), QStringLiteral("agent-page-duplicate.png"));
    // A refused code left in the row's buffer would be written along with the next change. Storing
    // a name and reading the code again shows that it was dropped.
    Type(page->findChild<QLineEdit*>(QStringLiteral("edName")), QStringLiteral("Петров Иван Иванович"));
    EXPECT_EQ(Code(101), QStringLiteral("P-NEW"));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Name" FROM "dcAgents" WHERE "AgentID" = 101)")).toString(),
              QStringLiteral("Петров Иван Иванович"));
}

TEST_F(AgentPage, ARowAnotherWorkplaceHoldsIsNotEdited)
{
    page->Notify(true, true);
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 100));
    ASSERT_TRUE(page->AgentsSet()->locate(QStringLiteral("AgentID"), 101));
    Database other;
    other.setCharset(QStringLiteral("WIN1251"));
    other.open(dir->databasePath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    Transaction holding(&other, TransactionParams::readCommittedWrite());
    // The update is not committed, so agent 101 stays held until the rollback below.
    Query::scalar(&holding, QStringLiteral(R"(UPDATE "dcAgents" SET "Name" = "Name" WHERE "AgentID" = 101)"));
    responder->answer(QStringLiteral("Запись заблокирована другим пользователем,"), lovir::Ok);
    page->StoreAgentField(QStringLiteral("Name"), QStringLiteral("Другое имя"));
    // No pending answers means that the lock message really appeared; without this check a silent
    // failure would pass.
    EXPECT_EQ(responder->pendingAnswers(), 0);
    holding.rollback();
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Name" FROM "dcAgents" WHERE "AgentID" = 101)")).toString(), QStringLiteral("Петров Иван"));
    EXPECT_FALSE(page->AgentsSet()->isEditing());
}

// The limit counts characters, separator included: "1234567890.12" is 10 + 1 + 2 = 13 and is
// refused, "123456789.12" is 12 and is stored. Too long and empty input are refused without a
// message, text that is no amount with one.
TEST_F(AgentPage, TheCreditColumnTakesUpToTwelveCharacters)
{
    page->Notify(true, true);
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 100));
    EXPECT_FALSE(page->StorePartnerCredit(QStringLiteral("1234567890.12")));   // 13
    EXPECT_FALSE(page->StorePartnerCredit(QString()));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "SaleDebt" FROM "dcPartners" WHERE "PartnerID" = 100)")), M("1000"));
    EXPECT_TRUE(page->StorePartnerCredit(QStringLiteral("123456789.12")));    // 12
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "SaleDebt" FROM "dcPartners" WHERE "PartnerID" = 100)")), M("123456789.12"));
    responder->answer(QStringLiteral("не является суммой"), lovir::Ok);
    EXPECT_FALSE(page->StorePartnerCredit(QStringLiteral("abc")));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The amount stored before the bad input must survive it.
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "SaleDebt" FROM "dcPartners" WHERE "PartnerID" = 100)")), M("123456789.12"));
}

// Opens the page with the read right but not the write right, then tries the calls that would
// write. They must do nothing, and do it silently.
TEST_F(AgentPage, WithoutWriteRightNothingChanges)
{
    page->Notify(true, false);
    EXPECT_FALSE(page->CodeEdit()->isEnabled());
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("btNew"))->isEnabled());
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 100));
    ASSERT_TRUE(page->AgentsSet()->locate(QStringLiteral("AgentID"), 101));
    page->StoreAgentField(QStringLiteral("Name"), QStringLiteral("X"));
    EXPECT_FALSE(page->StorePartnerCredit(QStringLiteral("5")));
    const int before = AgentCount();
    // With the write right this card would raise the question about adding an agent; here not even
    // the question may appear.
    reader->Present(QStringLiteral("UNKNOWN"));
    page->NewAgent();
    EXPECT_EQ(AgentCount(), before);
    EXPECT_TRUE(responder->shown().isEmpty());
    // No read right: the plug-in hands out no page.
    RegisterAgentPlugin();
    EXPECT_EQ(AgentRegistry()->GetConfigFrame(), nullptr);
}

// Follows the hooks of two readers: the one of the role, and one chosen in the list. Leaving the
// page must release both.
TEST_F(AgentPage, ReadersAreHookedWhileThePageIsShownOnly)
{
    auto second = std::make_shared<TestCardReader>();
    second->SetInstanceID(QStringLiteral("{7E2B9C40-1D3A-4F5B-8C6D-9E0F1A2B3C4D}"));
    second->SetDeviceName(QStringLiteral("Второй считыватель"));
    // The function is stored in the reader itself, so it holds a weak pointer; a shared one would
    // keep the reader alive for good.
    second->self = [w = std::weak_ptr(second)] { return std::static_pointer_cast<IDevice>(w.lock()); };
    manager->AddTestInstance(second);
    page->Notify(true, true);
    // dropping the list down lists every identifier there is
    EXPECT_EQ(page->DeviceList()->count(), 1);
    page->DeviceList()->showPopup();
    page->DeviceList()->hidePopup();
    EXPECT_EQ(page->DeviceList()->itemText(0), QStringLiteral(" <Не выбран>"));
    const int own = page->DeviceList()->findText(QStringLiteral("Считыватель карт"));
    const int other = page->DeviceList()->findText(QStringLiteral("Второй считыватель"));
    // Entry 0 is the "none chosen" line and findText gives -1 for a missing name, so a reader's
    // entry must be above 0.
    ASSERT_GT(own, 0);
    ASSERT_GT(other, 0);
    // the role's own reader chosen in the list keeps its hook when another is chosen
    page->ChooseDevice(own);
    page->ChooseDevice(other);
    EXPECT_TRUE(reader->Hooked());
    EXPECT_TRUE(second->Hooked());
    // Choosing "none" releases the second reader but not the role's own, which stays hooked for as
    // long as the page is open.
    page->ChooseDevice(0);
    EXPECT_TRUE(reader->Hooked());
    EXPECT_FALSE(second->Hooked());
    page->ChooseDevice(other);
    // Apply(false) closes the page's work: the hooks are released and the data sets are gone, as
    // the check for a null AgentsSet below shows.
    EXPECT_TRUE(page->Apply(false));
    EXPECT_FALSE(reader->Hooked());
    EXPECT_FALSE(second->Hooked());
    const int before = AgentCount();
    // After leaving, neither an unknown code nor a known one may have an effect, whichever reader
    // sends it.
    reader->Present(QStringLiteral("AFTER"));
    second->Present(QStringLiteral("AFTER"));
    reader->Present(QStringLiteral("1234567890"));
    EXPECT_EQ(AgentCount(), before);
    EXPECT_TRUE(responder->shown().isEmpty());
    EXPECT_EQ(page->AgentsSet(), nullptr);
    SavePicture(page.get(), QStringLiteral("agent-page-left.png"));
}

TEST_F(AgentPage, ExceptionsPerFuel)
{
    page->Notify(true, true);
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 100));
    ASSERT_TRUE(page->AgentsSet()->locate(QStringLiteral("AgentID"), 101));
    // Registered before ShowExclusions, which blocks until the dialog closes; this function then
    // acts as the operator inside it.
    responder->modal([&](QWidget* W) {
        auto* w = qobject_cast<TfAgentExclusions*>(W);
        EXPECT_TRUE(w);
        // ASSERT macros return without a value and cannot be used in a function that returns one,
        // so the checks are EXPECT followed by a plain return.
        if (!w) return 0;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Исключения для отдельных видов топлива"));
        w->resize(640, 420);
        w->show();
        w->AddRow();
        EXPECT_EQ(w->Rows()->fieldByName(QStringLiteral("FuelID")).toInt(), 1);   // АИ-92 heads the list
        auto* grid = w->Grid();
        EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Топливо"));
        EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("АИ-92"));
        // the tabs' editors: money, days and the two lists
        auto* limit = w->findChild<QLineEdit*>(QStringLiteral("edLimit"));
        auto* period = w->findChild<QLineEdit*>(QStringLiteral("edLimitPeriod"));
        auto* action = w->findChild<QComboBox*>(QStringLiteral("cbLimitAction"));
        auto* discount = w->findChild<QComboBox*>(QStringLiteral("cbDiscountType"));
        EXPECT_TRUE(limit && period && action && discount);
        if (!limit || !period || !action || !discount) return 0;
        EXPECT_EQ(period->text(), QStringLiteral("30"));
        Type(limit, QStringLiteral("750"));
        // A period below zero takes the default, which the stored "30 2 2" confirms at the end.
        Type(period, QStringLiteral("-1"));
        responder->answer(QStringLiteral("\"7x\" не является суммой"), lovir::Ok);
        Type(limit, QStringLiteral("7x"));
        // After the refused "7x" the box shows the amount stored before, 750, in the regional
        // format.
        EXPECT_EQ(limit->text(), QStringLiteral("750,00"));
        action->setCurrentIndex(action->findText(QStringLiteral("Запретить")));
        // Setting the index from code does not send activated, the signal an operator's choice
        // sends, so it is sent by hand.
        emit action->activated(action->currentIndex());
        discount->setCurrentIndex(discount->findText(QStringLiteral("Скидка рублей на литр")));
        emit discount->activated(discount->currentIndex());
        // the fuel chosen in the grid's list
        EXPECT_TRUE(grid->model()->setData(grid->model()->index(0, 0), 2));
        SavePicture(w, QStringLiteral("agent-exclusions.png"));
        responder->answer(QStringLiteral("Марка топлива должна быть задана !"), lovir::Ok);
        // An exception without a fuel is refused with a message, and the row keeps fuel 2.
        EXPECT_FALSE(w->StoreField(QStringLiteral("FuelID"), QVariant()));
        EXPECT_EQ(responder->pendingAnswers(), 0);
        w->accept();
        return w->result();
    });
    page->ShowExclusions();
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Limit" FROM "dcAgentExclusions" WHERE "AgentID" = 101 AND "FuelID" = 2)")), M("750"));
    // The three numbers are the default period of 30 days, limit action 2 and discount type 2,
    // read as one string.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "LimitPeriod" || ' ' || "LimiAction" || ' ' || "DiscountTypeID"
                                      FROM "dcAgentExclusions" WHERE "AgentID" = 101)")).toString(),
              QStringLiteral("30 2 2"));
    // Changing the fuel must alter the row, not add a second one.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "dcAgentExclusions" WHERE "AgentID" = 101)")).toInt(), 1);
}

TEST_F(AgentPage, EveryEditorStoresItsColumn)
{
    page->Notify(true, true);
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 100));
    ASSERT_TRUE(page->AgentsSet()->locate(QStringLiteral("AgentID"), 101));
    EXPECT_EQ(W<QLineEdit>("edName")->text(), QStringLiteral("Петров Иван"));
    EXPECT_EQ(W<QComboBox>("cbAgentType")->currentText(), QStringLiteral("Ведомость"));
    EXPECT_EQ(W<QLineEdit>("edLimitPeriod")->text(), QStringLiteral("30"));
    // Null takes the column's default; money and days below zero too; a number that is not one
    // is refused with a message and the column keeps its value.
    struct Case {
        // The cases run in order on the same agent, and some depend on the one before: "abc" in
        // edLimit expects 250.00 because the previous case stored 250.
        const char* edit;
        QString text;
        const char* field;
        // What the column holds afterwards, as text. For refused input it is the earlier value,
        // for empty or negative input the default.
        QString stored;
        // Empty when the input is to be taken without a message.
        QString message;
    } cases[] = {
        {"edName", QStringLiteral("Иванов Пётр"), "Name", QStringLiteral("Иванов Пётр"), {}},
        {"edName", QString(), "Name", QStringLiteral(" <Нет имени>"), {}},
        {"edCarNumber", QString(), "CarNumber", QStringLiteral("<Нет>"), {}},
        {"edCarName", QStringLiteral("Газель"), "CarName", QStringLiteral("Газель"), {}},
        {"edPassword", QString(), "Password", QStringLiteral("<Нет>"), {}},
        {"edExtCode", QStringLiteral("EX-1"), "ExtCode", QStringLiteral("EX-1"), {}},
        {"edLimit", QStringLiteral("1500,5"), "Limit", QStringLiteral("1500.50"), {}},
        {"edLimit", QStringLiteral("-5"), "Limit", QStringLiteral("0.00"), {}},
        {"edLimit", QStringLiteral("250"), "Limit", QStringLiteral("250.00"), {}},
        {"edLimit", QStringLiteral("abc"), "Limit", QStringLiteral("250.00"), QStringLiteral("\"abc\" не является суммой")},
        {"edLimit", QString(), "Limit", QStringLiteral("0.00"), {}},
        {"edLimitPeriod", QStringLiteral("7"), "LimitPeriod", QStringLiteral("7"), {}},
        {"edLimitPeriod", QString(), "LimitPeriod", QStringLiteral("30"), {}},
        {"edLimitPeriod", QStringLiteral("-3"), "LimitPeriod", QStringLiteral("30"), {}},
        {"edDiscountValue", QStringLiteral("2.5"), "DiscountValue", QStringLiteral("2.50"), {}},
        {"edDiscountThreshold", QStringLiteral("100"), "DiscountThreshold", QStringLiteral("100.00"), {}},
        {"edCachePeriod", QStringLiteral("14"), "CachePeriod", QStringLiteral("14"), {}},
        {"edCachePeriod", QStringLiteral("x1"), "CachePeriod", QStringLiteral("14"), QStringLiteral("\"x1\" не является целым числом")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " <- " + c.text.toStdString());
        if (!c.message.isEmpty()) responder->answer(c.message, lovir::Ok);
        Type(W<QLineEdit>(c.edit), c.text);
        // Checked after each case, so a message that did not appear is reported under its own case
        // and is not left for a later one.
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(Column(101, QString::fromLatin1(c.field)), c.stored);
        // Each edit is posted or cancelled by the time the box is left; a row still in editing
        // would carry its changes into the next case.
        EXPECT_FALSE(page->AgentsSet()->isEditing());
    }
    EXPECT_EQ(W<QLineEdit>("edLimit")->text(), QStringLiteral("0,00"));   // the editor shows what was stored

    // Lists store the key of the name chosen, boxes 1 or 0, the end date its moment.
    auto choose = [&](const char* Name, const QString& Text) {
        auto* b = W<QComboBox>(Name);
        const int i = b->findText(Text);
        // Fails when the name is not in the list. The assertion leaves only this helper, and the
        // column checks further down then fail as well.
        ASSERT_GE(i, 0) << Text.toStdString();
        b->setCurrentIndex(i);
        emit b->activated(i);
    };
    choose("cbAgentType", QStringLiteral("Дебетовая карта"));
    choose("cbLimitAction", QStringLiteral("Запретить"));
    choose("cbDiscountType", QStringLiteral("Фиксированная цена"));
    // A click flips the box, so the expected values are the opposites of what agent 101 had:
    // Enable becomes 0, VerifyFinalAgentDate becomes 1.
    W<QCheckBox>("chEnable")->click();
    W<QCheckBox>("chVerifyFinalDate")->click();
    W<QCheckBox>("chUseLimitDefault")->click();
    W<QCheckBox>("chUseDiscountDefault")->click();
    auto* end = W<QDateTimeEdit>("deFinalDate");
    end->setDateTime(QDateTime(QDate(2027, 1, 31), QTime(18, 0)));
    // setDateTime does not send editingFinished, the signal sent when an operator leaves the box.
    emit end->editingFinished();
    EXPECT_EQ(Column(101, "AgentTypeID"), QStringLiteral("2"));
    EXPECT_EQ(Column(101, "LimitAction"), QStringLiteral("2"));
    EXPECT_EQ(Column(101, "DiscountType"), QStringLiteral("3"));
    EXPECT_EQ(Column(101, "Enable"), QStringLiteral("0"));
    EXPECT_EQ(Column(101, "VerifyFinalAgentDate"), QStringLiteral("1"));
    EXPECT_EQ(Column(101, "UseLimitDefault"), QStringLiteral("0"));
    EXPECT_EQ(Column(101, "UseDiscountDefault"), QStringLiteral("0"));
    // Only the beginning is compared, as the text of a timestamp goes on with seconds and their
    // fraction.
    EXPECT_TRUE(Column(101, "FinalAgentDate").startsWith(QStringLiteral("2027-01-31 18:00")));

    // Another agent shows its own values; a new one is posted at once with the defaults.
    ASSERT_TRUE(page->AgentsSet()->locate(QStringLiteral("AgentID"), 102));
    EXPECT_EQ(W<QLineEdit>("edName")->text(), QStringLiteral("Скидка 10"));
    EXPECT_EQ(W<QComboBox>("cbDiscountType")->currentText(), QStringLiteral("Процент от цены"));
    EXPECT_FALSE(W<QCheckBox>("chUseDiscountDefault")->isChecked());
    // An agent without an end date shows an empty box, not the editor's earliest date.
    EXPECT_TRUE(W<QDateTimeEdit>("deFinalDate")->text().trimmed().isEmpty());
    const int before = AgentCount();
    W<QPushButton>("btNew")->click();
    EXPECT_EQ(AgentCount(), before + 1);
    // The added agent is the current row right after the click, so its key can be read from the
    // set.
    const int added = page->AgentsSet()->fieldByName(QStringLiteral("AgentID")).toInt();
    const std::pair<const char*, QString> defaults[] = {
        {"PartnerID", QStringLiteral("100")},  {"Name", QStringLiteral(" <Нет имени>")}, {"Password", QStringLiteral("<Нет>")},
        {"CarNumber", QStringLiteral("<Нет>")}, {"Enable", QStringLiteral("1")},          {"AgentTypeID", QStringLiteral("0")},
        {"LimitPeriod", QStringLiteral("30")}, {"UseLimitDefault", QStringLiteral("1")}, {"UseDiscountDefault", QStringLiteral("1")},
        {"Limit", QStringLiteral("0.00")},     {"VerifyFinalAgentDate", QStringLiteral("0")}};
    // Read from the database and not from the editors, which proves that the row was posted and
    // not just prepared.
    for (const auto& [field, value] : defaults) EXPECT_EQ(Column(added, QString::fromLatin1(field)), value) << field;
    EXPECT_EQ(W<QLineEdit>("edName")->text(), QStringLiteral(" <Нет имени>"));
    SavePicture(page.get(), QStringLiteral("agent-page-new.png"));

    // Deleting asks first; an agent with spending on record stays.
    responder->answer(QStringLiteral("Удаление записи. Продолжать?..."), lovir::Cancel);
    W<QPushButton>("btDelete")->click();
    EXPECT_EQ(AgentCount(), before + 1);
    responder->answer(QStringLiteral("Удаление записи. Продолжать?..."), lovir::Ok);
    W<QPushButton>("btDelete")->click();
    EXPECT_EQ(AgentCount(), before);
    // A spending row that refers to agent 101, so that deleting this agent must fail.
    Exec(QStringLiteral(R"(INSERT INTO "rgLimits" ("AgentID", "PartnerID", "GroupID", "DocID", "DocTypeID", "Date", "Amount")
                           VALUES (101, 100, 1, 1, 6, CURRENT_TIMESTAMP, 10))"));
    ASSERT_TRUE(page->AgentsSet()->locate(QStringLiteral("AgentID"), 101));
    responder->answer(QStringLiteral("Удаление записи. Продолжать?..."), lovir::Ok);
    // Two messages are expected in turn: the question, then the refusal because other rows refer
    // to the agent.
    responder->answer(QStringLiteral("Удаление записи невозможно. Существуют ссылки на текущую запись."), lovir::Ok);
    W<QPushButton>("btDelete")->click();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(AgentCount(), before);
    // After the refusal the same agent is still current.
    EXPECT_EQ(page->AgentsSet()->fieldByName(QStringLiteral("AgentID")).toInt(), 101);
}

TEST_F(AgentPage, ThePartnerGrid)
{
    page->Notify(true, true);
    auto* grid = page->PartnerGrid();
    auto* model = grid->model();
    // The bar separates the group from the column: the three "Ограничение|" columns share one
    // upper heading and the four "Скидка|" columns another.
    const QStringList titles = {QStringLiteral("Полное наименование контрагента"), QStringLiteral("Кредит"),
                                QStringLiteral("Ограничение|Размер, руб."), QStringLiteral("Ограничение|Действие"),
                                QStringLiteral("Ограничение|Период, дн."), QStringLiteral("Скидка|Размер"),
                                QStringLiteral("Скидка|Тип"), QStringLiteral("Скидка|Порог, руб."),
                                QStringLiteral("Скидка|Период накопления, дн.")};
    ASSERT_EQ(model->columnCount(), titles.size());
    for (int i = 0; i < titles.size(); ++i) EXPECT_EQ(model->headerData(i, Qt::Horizontal).toString(), titles.at(i));
    auto* header = qobject_cast<lovir::TwoLevelHeader*>(grid->horizontalHeader());
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->hasTwoLevels());
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 100));
    const int row = page->Partners()->currentRow();
    // Columns 3 and 6 hold keys, and the grid shows the names that belong to them.
    EXPECT_EQ(model->index(row, 3).data().toString(), QStringLiteral("Запретить"));
    EXPECT_EQ(model->index(row, 6).data().toString(), QStringLiteral("Без скидки"));
    // The partner's name can be read here but not edited.
    EXPECT_FALSE(model->flags(model->index(row, 0)) & Qt::ItemIsEditable);
    SavePicture(page.get(), QStringLiteral("agent-page.png"));

    auto credit = [&] { return Money(QStringLiteral(R"(SELECT "SaleDebt" FROM "dcPartners" WHERE "PartnerID" = 100)")); };
    // The cell's editor closes normally although the value is refused, so the result is true and
    // the stored credit has to be checked separately.
    EXPECT_TRUE(TypeIntoCell(grid, row, 1, QStringLiteral("1234567890.12")));   // 13 characters: refused
    EXPECT_EQ(credit(), M("1000"));
    EXPECT_FALSE(page->Partners()->isEditing());
    EXPECT_TRUE(TypeIntoCell(grid, row, 1, QStringLiteral("123456789.12")));    // 12: stored
    EXPECT_EQ(credit(), M("123456789.12"));
    responder->answer(QStringLiteral("\"abc\" не является суммой"), lovir::Ok);
    EXPECT_TRUE(TypeIntoCell(grid, row, 1, QStringLiteral("abc")));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(credit(), M("123456789.12"));
    // The defaults' money and days: below zero or empty is the default.
    EXPECT_TRUE(TypeIntoCell(grid, row, 2, QStringLiteral("-100")));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Limit" FROM "dcPartners" WHERE "PartnerID" = 100)")), M("0"));
    EXPECT_TRUE(TypeIntoCell(grid, row, 4, QString()));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "LimitPeriod" FROM "dcPartners" WHERE "PartnerID" = 100)")).toInt(), 30);

    // The grid never gains a row.
    const int rows = model->rowCount();
    // Starts on the last row, where Down or Insert would add a row in a grid that allows it.
    grid->setCurrentIndex(model->index(rows - 1, 2));
    grid->setFocus();
    for (int key : {Qt::Key_Down, Qt::Key_Insert, Qt::Key_Down}) QTest::keyClick(grid, Qt::Key(key));
    EXPECT_EQ(model->rowCount(), rows);
    // Adding is refused by the data set as well, not just by the grid's keys.
    EXPECT_THROW(page->Partners()->append(), DbError);
    EXPECT_EQ(model->rowCount(), rows);
    // The grid's rows are compared with the table, where the partners with a key above 0 are
    // counted.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "dcPartners" WHERE "PartnerID" > 0)")).toInt(), rows);
}

TEST_F(AgentPage, RowsAnotherWorkplaceHolds)
{
    page->Notify(true, true);
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 100));
    const int row = page->Partners()->currentRow();
    ASSERT_TRUE(page->AgentsSet()->locate(QStringLiteral("AgentID"), 101));
    {
        Holder other(dir->databasePath(), QStringLiteral(R"(UPDATE "dcPartners" SET "Name" = "Name" WHERE "PartnerID" = 100)"));
        responder->answer(QStringLiteral("Запись заблокирована другим пользователем,\rили используется как константный обьект."),
                          lovir::Ok);
        // The row is locked when editing begins, so the editor does not open and the result is
        // false.
        EXPECT_FALSE(TypeIntoCell(page->PartnerGrid(), row, 1, QStringLiteral("5")));
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_FALSE(page->Partners()->isEditing());
    }
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "SaleDebt" FROM "dcPartners" WHERE "PartnerID" = 100)")), M("1000"));
    {
        Holder other(dir->databasePath(), QStringLiteral(R"(UPDATE "dcAgents" SET "Name" = "Name" WHERE "AgentID" = 101)"));
        // the editor, the grid's check box and the delete button all meet the lock
        responder->answer(QStringLiteral("Запись заблокирована другим пользователем,"), lovir::Ok);
        Type(W<QLineEdit>("edCarNumber"), QStringLiteral("Х999ХХ"));
        // The box drops the typed number and shows the stored one again.
        EXPECT_EQ(W<QLineEdit>("edCarNumber")->text(), QStringLiteral("А123ВС"));
        auto* model = page->AgentGrid()->model();
        // Column 2 of the agents' grid is the Enable check box.
        const QModelIndex enable = model->index(page->AgentsSet()->currentRow(), 2);
        responder->answer(QStringLiteral("Запись заблокирована другим пользователем,"), lovir::Ok);
        EXPECT_FALSE(model->setData(enable, Qt::Unchecked, Qt::CheckStateRole));
        responder->answer(QStringLiteral("Запись заблокирована другим пользователем,"), lovir::Ok);
        // Only the lock message is queued for this click, not the question about deleting: the
        // lock is met before the operator is asked.
        W<QPushButton>("btDelete")->click();
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_FALSE(page->AgentsSet()->isEditing());
    }
    // Read after the holder is gone, so the values are those left when the lock was released.
    EXPECT_EQ(Column(101, "CarNumber"), QStringLiteral("А123ВС"));
    EXPECT_EQ(Column(101, "Enable"), QStringLiteral("1"));
    // released, the same edit goes through
    Type(W<QLineEdit>("edCarNumber"), QStringLiteral("Х999ХХ"));
    EXPECT_EQ(Column(101, "CarNumber"), QStringLiteral("Х999ХХ"));
}

TEST_F(AgentPage, EachUserHasTheLayoutHeLeft)
{
    auto shown = [&](const QString& User) {
        // The user's name is set before Notify, which restores the layout of whoever is current.
        CurrentUserName = User;
        page->Notify(true, true);
        // Lets the pending layout work finish, so that the widths and pane sizes read next are
        // final.
        QApplication::processEvents();
    };
    shown(QStringLiteral("Кассир1"));
    page->PartnerGrid()->setColumnWidth(0, 333);
    page->AgentGrid()->setColumnWidth(1, 121);
    page->Tabs()->setCurrentIndex(2);
    auto* splitter = page->findChild<QSplitter*>(QStringLiteral("Splitter"));
    ASSERT_TRUE(splitter);
    const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
    splitter->setSizes({180, total - 180});
    // The size is read back because the splitter may adjust the requested 180 to the panes'
    // minimum sizes.
    const int upper = splitter->sizes().value(0);
    EXPECT_TRUE(page->Apply(false));

    shown(QStringLiteral("Кассир2"));
    // A second user must not inherit the first one's width or tab.
    EXPECT_NE(page->PartnerGrid()->columnWidth(0), 333);
    EXPECT_EQ(page->Tabs()->currentIndex(), 0);
    page->PartnerGrid()->setColumnWidth(0, 150);
    page->Tabs()->setCurrentIndex(1);
    // The opposite split, so that a layout restored for the wrong user would be noticed.
    splitter->setSizes({total - 100, 100});
    EXPECT_TRUE(page->Apply(false));

    shown(QStringLiteral("Кассир1"));
    EXPECT_EQ(page->PartnerGrid()->columnWidth(0), 333);
    EXPECT_EQ(page->AgentGrid()->columnWidth(1), 121);
    EXPECT_EQ(page->Tabs()->currentIndex(), 2);
    // Two pixels are allowed for rounding when the panes are laid out again.
    EXPECT_NEAR(splitter->sizes().value(0), upper, 2);
    EXPECT_TRUE(page->Apply(false));
    shown(QStringLiteral("Кассир2"));
    EXPECT_EQ(page->PartnerGrid()->columnWidth(0), 150);
    EXPECT_EQ(page->Tabs()->currentIndex(), 1);
    // A margin of 50 is enough here: the second user's upper pane was set to nearly the whole
    // height, the first one's to about 180.
    EXPECT_GT(splitter->sizes().value(0), upper + 50);
    // the layout is kept beside the program, one section per user
    EXPECT_TRUE(QFile::exists(TfrAgentConfig2::LayoutIni()));
}

// Takes the rights from the user's records instead of passing them to Notify, and asks the
// registry for the page as the program does.
TEST_F(AgentPage, ReadOnlyAndNoRightUsersThroughTheirRights)
{
    RegisterUsersSettingPlugin();
    RegisterAgentPlugin();
    auto user = [&](const char* Login, bool Read, bool Write) {
        const int id = int(CommonDM->Database->genId("sysGenUserID"));
        Exec(QStringLiteral(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (:id, :l, 1))"),
             {{"id", id}, {"l", QString::fromUtf8(Login)}});
        // An update and not an insert: it relies on a rights row for this user and module being
        // there once the user has been added.
        Exec(QStringLiteral(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = :r, "WriteLaw" = :w WHERE "UserID" = :u
                AND "ModuleID" = (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = :p))"),
             {{"r", Read ? 1 : 0}, {"w", Write ? 1 : 0}, {"u", id}, {"p", AgentPluginID}});
        return id;
    };
    const int viewer = user("Смотритель", true, false);
    const int nobody = user("Посторонний", false, false);
    CurrentUserID = nobody;
    // With neither right the plug-in returns no page at all.
    EXPECT_EQ(AgentRegistry()->GetConfigFrame(), nullptr);
    CurrentUserID = viewer;
    auto* frame = qobject_cast<TfrAgentConfig2*>(AgentRegistry()->GetConfigFrame());
    ASSERT_TRUE(frame);
    frame->resize(800, 700);
    frame->show();
    ASSERT_TRUE(frame->Partners()->locate(QStringLiteral("PartnerID"), 100));
    ASSERT_TRUE(frame->AgentsSet()->locate(QStringLiteral("AgentID"), 101));
    // The controls that could change something, listed by name. A new editor on the page has to be
    // added here to be covered.
    for (const char* name : {"btNew", "btDelete", "btExclusions", "cbDevices", "edCode", "edName", "edPassword", "edCarNumber",
                             "edCarName", "edExtCode", "chEnable", "cbAgentType", "edLimit", "edLimitPeriod", "cbLimitAction",
                             "deFinalDate", "chVerifyFinalDate", "chUseLimitDefault", "chUseDiscountDefault", "edDiscountValue",
                             "cbDiscountType", "edDiscountThreshold", "edCachePeriod"}) {
        auto* w = frame->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(w) << name;
        EXPECT_FALSE(w->isEnabled()) << name;
    }
    for (lovir::DbGrid* g : {frame->PartnerGrid(), frame->AgentGrid()})
        for (int c = 0; c < g->model()->columnCount(); ++c)
            EXPECT_FALSE(g->model()->flags(g->model()->index(0, c)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
    EXPECT_FALSE(TypeIntoCell(frame->PartnerGrid(), frame->Partners()->currentRow(), 1, QStringLiteral("5")));
    const int before = AgentCount();
    reader->Present(QStringLiteral("1234567890"));   // a known card still finds its agent
    // Looking up a card writes nothing, so it still works for a user who may only read.
    EXPECT_EQ(frame->AgentsSet()->fieldByName(QStringLiteral("AgentID")).toInt(), 103);
    reader->Present(QStringLiteral("UNKNOWN"));
    frame->NewAgent();
    frame->StoreAgentField(QStringLiteral("Name"), QStringLiteral("X"));
    EXPECT_EQ(AgentCount(), before);
    // Agent 103 is current after the card, so it is the one whose name must be unchanged.
    EXPECT_EQ(Column(103, "Name"), QStringLiteral("Сидоров"));
    EXPECT_TRUE(responder->shown().isEmpty());
    SavePicture(frame, QStringLiteral("agent-page-read-only.png"));
    EXPECT_TRUE(frame->Apply(false));
    frame->hide();
    // the next user with both rights edits again on the same frame
    CurrentUserID = 0;
    // The registry returns the same frame again, so the controls disabled for the reader must be
    // enabled anew for this user.
    ASSERT_EQ(AgentRegistry()->GetConfigFrame(), frame);
    EXPECT_TRUE(frame->CodeEdit()->isEnabled());
    EXPECT_TRUE(frame->Apply(false));
}

// Starts this test program again on a virtual display with the AgentPage cases, then checks the
// pictures they saved.
TEST(AgentPageScreens, UnderXvfb)
{
    // The variable is set for the child run, so this test skips itself there and does not start
    // another child.
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("agents-page"));
    // Old pictures are removed first; otherwise one left from an earlier run could hide that a
    // case no longer saves its own.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run =
        lovir::test::RunSelfUnderXvfb(QStringLiteral("AgentPage.*"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    // The child's exit code carries the results of its cases, so a case failing on the virtual
    // display fails this test, with the output attached.
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char* name : {"agent-page.png", "agent-page-new.png", "agent-page-read-only.png", "agent-page-card.png",
                             "agent-page-duplicate.png", "agent-page-left.png", "agent-exclusions.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name)));
        // An image that is missing or cannot be read loads as null.
        ASSERT_FALSE(image.isNull());
        // The narrowest window is the exceptions dialog at 640, so 600 lets all the pictures
        // through and catches a window that was not laid out.
        EXPECT_GE(image.width(), 600);
    }
}

} // namespace
