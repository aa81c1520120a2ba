// Rights questions of the program, answered through the users plug-in.
#include "PluginsFixture.h"

#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/UsersSettingFr.h"

namespace {
const QString Tanks = "{BF17BBDD-AFE2-468C-A43D-6F4B924243B1}";
const QString Fuels = "{D7A998FD-2344-4320-8B92-DBC072A058F5}";
const QString Colors = "{30B88340-1304-4CB7-906E-EB542D6321BE}";
const QString Docs = DocsSetupGUID;
} // namespace

using LawTest = PluginsDbTest;

// SetLaw only updates rows, so it relies on the row per module that the database gives a new
// operator. In the masks read counts 2 and write adds 4: Tanks with read alone gives 2, Fuels with
// both gives 6.
TEST_F(LawTest, MaskForReadOnlyReadWriteAndNone)
{
    const int user = AddUser("Кассир");
    SetLaw(user, Tanks, true, false);
    SetLaw(user, Fuels, true, true);
    CurrentUserID = user;
    struct Case { QString id; quint8 mask; bool read, write; };
    const Case cases[] = {
        {Tanks, 2, true, false},
        {Fuels, 6, true, true},
        {Colors, 0, false, false},
        {Docs, 6, true, true},               // the documents launcher is always allowed
        {Docs.toLower(), 0, false, false},   // ... but only by its exact GUID
        {"{00000000-0000-0000-0000-000000000000}", 0, false, false},
        {"", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(GetLawMask(c.id), c.mask);
        // Both flags start as the opposite of the expected answer, so a GetAllLaw that left one
        // untouched would fail here.
        bool r = !c.read, w = !c.write;
        GetAllLaw(c.id, r, w);
        EXPECT_EQ(r, c.read);
        EXPECT_EQ(w, c.write);
        EXPECT_EQ(CheckLaw(c.id, 1), c.read);
        EXPECT_EQ(CheckLaw(c.id, 2), c.write);
    }
    // The plug-in's own answers, including a selector that is neither read nor write.
    auto law = std::dynamic_pointer_cast<IUsersLaw>(PluginManager->PluginByID(UsersPluginGUID, true));
    ASSERT_NE(law, nullptr);
    EXPECT_EQ(law->GetLawMaskByID(Tanks), 2);
    // Fuels has both rights, so the refusal can only come from the selector 3.
    EXPECT_FALSE(law->GetLawByID(Fuels, 3));
    EXPECT_TRUE(law->GetLawByID(Fuels, 2));
}

TEST_F(LawTest, ChangesCountFromTheNextQuestion)
{
    const int user = AddUser("Кассир");
    CurrentUserID = user;
    // Asked once before the right is granted, so an answer remembered from here would show up as 0
    // after SetLaw.
    EXPECT_EQ(GetLawMask(Tanks), 0);
    SetLaw(user, Tanks, true, true);
    EXPECT_EQ(GetLawMask(Tanks), 6);
    // Nobody logged in: nothing but the documents launcher.
    CurrentUserID = -1;
    EXPECT_EQ(GetLawMask(Tanks), 0);
    EXPECT_EQ(GetLawMask(Docs), 6);
}

TEST_F(LawTest, NoUsersPluginMeansNoRight)
{
    CurrentUserID = 0;   // the administrator has every right
    // Proves the full mask while the plug-in is present; otherwise the 0 after unregistering could
    // have another cause.
    ASSERT_EQ(GetLawMask(Tanks), 6);
    UnregisterPlugin(PluginIndexByID(UsersPluginGUID));
    EXPECT_EQ(GetLawMask(Tanks), 0);
    EXPECT_FALSE(CheckLaw(Tanks, 1));
    EXPECT_EQ(GetLawMask(Docs), 6);
    // The same manager finds the row again, so a registration takes effect without building a new
    // manager.
    RegisterUsersSettingPlugin();
    EXPECT_EQ(GetLawMask(Tanks), 6);
    // The second way to have no plug-in: no manager at all. TearDown resets the pointer again,
    // which does nothing on a null one.
    PluginManager.reset();
    EXPECT_EQ(GetLawMask(Tanks), 0);
    EXPECT_TRUE(responder->shown().isEmpty());   // not reported
}

TEST_F(LawTest, UsersPluginIsReleasedWithItsLastReference)
{
    std::shared_ptr<IPlugin> plugin = PluginManager->PluginByID(UsersPluginGUID, true);
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->GetFreeOnRelease());
    EXPECT_EQ(plugin->GetInfo().Name, "Users setup frame plugin");
    EXPECT_EQ(PluginManager->PluginInfo(42).GUID, UsersPluginGUID);
    auto frame = std::dynamic_pointer_cast<IFrame>(plugin);
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ISettingPlugin>(plugin), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<IControlPanelGroup>(plugin), nullptr);
    // QPointer does not own the widget and turns null when it is destroyed, so both pages can be
    // checked after the release.
    QPointer<QWidget> page = frame->Frame();
    ASSERT_TRUE(page);
    QPointer<QWidget> lawPage = static_cast<TUsersSettingFrame*>(page.data())->LawFrame();
    ASSERT_TRUE(lawPage);
    std::weak_ptr<IPlugin> weak = plugin;
    // The cast made frame a co-owner of the same object, so dropping it leaves plugin as the last
    // reference.
    frame.reset();
    EXPECT_FALSE(weak.expired());
    plugin.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(page);
    EXPECT_FALSE(lawPage);
}
