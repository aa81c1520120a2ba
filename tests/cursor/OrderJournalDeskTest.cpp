// F8 on the desk opens the order journal of the current shift, through the pump plug-in's
// interfaces, with the journal's read right only.
#include "tests/cursor/Journals.h"
#include "tests/panel/PanelFixture.h"

#include "core/PluginManagerUnit.h"

#include <QTest>
#include <algorithm>

namespace {

class JournalOnTheDesk : public PanelStation {
protected:
    void SetUp() override
    {
        PanelStation::SetUp();
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        CurrentSessionNum = 1;
    }
    void TearDown() override
    {
        PanelStation::TearDown();
        PluginManager.reset();
        CurrentUserID = 0;
    }
    // The desk's window with the frame's actions, as the main window holds them.
    void F8()
    {
        for (QAction* a : std::as_const(host->Actions)) host->Window.addAction(a);
        host->Window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host->Window));
        QTest::keyClick(&host->Window, Qt::Key_F8);
    }
};

TEST_F(JournalOnTheDesk, F8OpensTheCurrentShiftsJournalOnceAndOnlyWithTheReadRight)
{
    ASSERT_TRUE(MakeFrame());
    F8();
    ASSERT_EQ(Journals().size(), 1);
    EXPECT_EQ(Journals().first()->windowTitle(), QStringLiteral("Журнал заказов за смену №1"));
    EXPECT_EQ(Journals().first()->SessionNum(), 1);
    Journals().first()->close();
    F8();   // the frame's journal comes back, no second one is made
    EXPECT_EQ(Journals().size(), 1);
    const QWidgetList all = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](QWidget* w) { return qobject_cast<TOrdersForm*>(w) != nullptr; }), 1);
    frame->SetParent(nullptr);
    frame->Done();
    frame.reset();
    EXPECT_TRUE(Journals().isEmpty());   // the journal goes with the frame that owns it

    // an operator without the journal's read right: F8 does nothing
    Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (901, 'op901', '1'))");
    Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 1, "WriteLaw" = 1 WHERE "UserID" = 901)");
    Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 0, "WriteLaw" = 0 WHERE "UserID" = 901
            AND "ModuleID" = (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = :p))", {{"p", JournalLaw}});
    CurrentUserID = 901;
    ASSERT_TRUE(MakeFrame());
    F8();
    EXPECT_TRUE(Journals().isEmpty());
}

} // namespace
