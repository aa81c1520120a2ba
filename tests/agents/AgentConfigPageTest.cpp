// The agents page: cards presented while it is open, edits that another workplace holds,
// duplicate codes, the partners' credit, rights, and the readers it listens to.
#include "tests/agents/AgentsFixture.h"

#include "core/AgentSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "payments/Agents/AgentConfigPage.h"
#include "payments/Agents/AgentExclusions.h"
#include "payments/Agents/AgentRegistry.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

using namespace Agents;

class AgentPage : public AgentsTest {
protected:
    void SetUp() override
    {
        AgentsTest::SetUp();
        RegisterReaderRoles();
        page = std::make_unique<TfrAgentConfig2>();
        page->resize(700, 700);
        page->show();
        QApplication::setActiveWindow(page.get());
    }
    void TearDown() override
    {
        page.reset();
        UnregisterReaderRoles();
        AgentsTest::TearDown();
    }
    QString Code(int Agent)
    {
        return Scalar(QStringLiteral(R"(SELECT "Code" FROM "dcAgents" WHERE "AgentID" = :a)"), {{"a", Agent}}).toString();
    }
    int AgentCount() { return Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "dcAgents")")).toInt(); }
    std::unique_ptr<TfrAgentConfig2> page;
};

TEST_F(AgentPage, AKnownCardMovesBothGridsAndWritesNothing)
{
    page->Notify(true, true);
    EXPECT_TRUE(reader->Hooked());
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 200));
    const int before = AgentCount();
    reader->Present(QStringLiteral("1234567890"));
    EXPECT_EQ(page->Partners()->fieldByName(QStringLiteral("PartnerID")).toInt(), 100);
    EXPECT_EQ(page->AgentsSet()->fieldByName(QStringLiteral("AgentID")).toInt(), 103);
    EXPECT_EQ(AgentCount(), before);
    EXPECT_EQ(Code(103), QStringLiteral("1234567890"));
}

TEST_F(AgentPage, AnUnknownCardAddsAnAgentOnlyWhenAskedTo)
{
    page->Notify(true, true);
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 200));
    const int before = AgentCount();
    responder->answer(QStringLiteral("Добавить новую запись"), lovir::Cancel);
    reader->Present(QStringLiteral("NEW-CARD"));
    EXPECT_EQ(AgentCount(), before);
    responder->answer(QStringLiteral("Добавить новую запись"), lovir::Ok);
    reader->Present(QStringLiteral("NEW-CARD"));
    EXPECT_EQ(AgentCount(), before + 1);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "PartnerID" FROM "dcAgents" WHERE "Code" = 'NEW-CARD')")).toInt(), 200);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Name" FROM "dcAgents" WHERE "Code" = 'NEW-CARD')")).toString(),
              QStringLiteral(" <Нет имени>"));
}

TEST_F(AgentPage, ACardIntoTheCodeEditAndADuplicateCode)
{
    page->Notify(true, true);
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 100));
    ASSERT_TRUE(page->AgentsSet()->locate(QStringLiteral("AgentID"), 101));
    page->CodeEdit()->setFocus();
    ASSERT_TRUE(page->CodeEdit()->hasFocus());
    reader->Present(QStringLiteral("P-NEW"));
    EXPECT_EQ(Code(101), QStringLiteral("P-NEW"));
    // a code another agent has: the message, and no later post commits it
    responder->answer(QStringLiteral("Обнаружено дублирование"), lovir::Ok);
    page->StoreAgentField(QStringLiteral("Code"), QStringLiteral("D-777"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(page->CodeEdit()->text(), QStringLiteral("P-NEW"));
    page->StoreAgentField(QStringLiteral("Name"), QStringLiteral("Петров Иван Иванович"));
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
    Query::scalar(&holding, QStringLiteral(R"(UPDATE "dcAgents" SET "Name" = "Name" WHERE "AgentID" = 101)"));
    responder->answer(QStringLiteral("Запись заблокирована другим пользователем,"), lovir::Ok);
    page->StoreAgentField(QStringLiteral("Name"), QStringLiteral("Другое имя"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    holding.rollback();
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Name" FROM "dcAgents" WHERE "AgentID" = 101)")).toString(), QStringLiteral("Петров Иван"));
    EXPECT_FALSE(page->AgentsSet()->isEditing());
}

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
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "SaleDebt" FROM "dcPartners" WHERE "PartnerID" = 100)")), M("123456789.12"));
}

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
    reader->Present(QStringLiteral("UNKNOWN"));
    page->NewAgent();
    EXPECT_EQ(AgentCount(), before);
    EXPECT_TRUE(responder->shown().isEmpty());
    // No read right: the plug-in hands out no page.
    RegisterAgentPlugin();
    EXPECT_EQ(AgentRegistry()->GetConfigFrame(), nullptr);
}

TEST_F(AgentPage, ReadersAreHookedWhileThePageIsShownOnly)
{
    auto second = std::make_shared<TestCardReader>();
    second->SetInstanceID(QStringLiteral("{7E2B9C40-1D3A-4F5B-8C6D-9E0F1A2B3C4D}"));
    second->SetDeviceName(QStringLiteral("Второй считыватель"));
    second->self = [second] { return std::static_pointer_cast<IDevice>(second); };
    manager->AddTestInstance(second);
    page->Notify(true, true);
    page->FillDeviceList();
    const int own = page->DeviceList()->findText(QStringLiteral("Считыватель карт"));
    const int other = page->DeviceList()->findText(QStringLiteral("Второй считыватель"));
    ASSERT_GT(own, 0);
    ASSERT_GT(other, 0);
    // the role's own reader chosen in the list keeps its hook when another is chosen
    page->ChooseDevice(own);
    page->ChooseDevice(other);
    EXPECT_TRUE(reader->Hooked());
    EXPECT_TRUE(second->Hooked());
    page->ChooseDevice(0);
    EXPECT_TRUE(reader->Hooked());
    EXPECT_FALSE(second->Hooked());
    page->ChooseDevice(other);
    EXPECT_TRUE(page->Apply(false));
    EXPECT_FALSE(reader->Hooked());
    EXPECT_FALSE(second->Hooked());
    const int before = AgentCount();
    reader->Present(QStringLiteral("AFTER"));
    second->Present(QStringLiteral("AFTER"));
    EXPECT_EQ(AgentCount(), before);
    EXPECT_TRUE(responder->shown().isEmpty());
}

TEST_F(AgentPage, ExceptionsPerFuel)
{
    page->Notify(true, true);
    ASSERT_TRUE(page->Partners()->locate(QStringLiteral("PartnerID"), 100));
    ASSERT_TRUE(page->AgentsSet()->locate(QStringLiteral("AgentID"), 101));
    responder->modal([&](QWidget* W) {
        auto* w = qobject_cast<TfAgentExclusions*>(W);
        EXPECT_TRUE(w);
        if (!w) return 0;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Исключения для отдельных видов топлива"));
        w->AddRow();
        EXPECT_EQ(w->Rows()->fieldByName(QStringLiteral("FuelID")).toInt(), 1);   // АИ-92 heads the list
        EXPECT_TRUE(w->StoreField(QStringLiteral("Limit"), QVariant::fromValue(M("750"))));
        responder->answer(QStringLiteral("Марка топлива должна быть задана !"), lovir::Ok);
        EXPECT_FALSE(w->StoreField(QStringLiteral("FuelID"), QVariant()));
        EXPECT_EQ(responder->pendingAnswers(), 0);
        w->accept();
        return w->result();
    });
    page->ShowExclusions();
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Limit" FROM "dcAgentExclusions" WHERE "AgentID" = 101 AND "FuelID" = 1)")), M("750"));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "dcAgentExclusions" WHERE "AgentID" = 101)")).toInt(), 1);
}

} // namespace
