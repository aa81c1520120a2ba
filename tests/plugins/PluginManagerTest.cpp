// The built-in plug-in tables and the manager that hands out their objects.
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "platform/sys/Paths.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A plain plug-in that tells when it goes.
class TProbePlugin : public IPlugin {
public:
    // The counter is borrowed and is written in the destructor, so it must outlive the plug-in.
    TProbePlugin(std::shared_ptr<IPluginManager> m, bool f, int* destroyed)
        : FManager(std::move(m)), FFree(f), FDestroyed(destroyed) {}
    ~TProbePlugin() override { ++*FDestroyed; }
    TPluginInfo GetInfo() override { return ModuleInfo("Probe", PluginsGUID[5]); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFree; }

private:
    // A strong reference: the manager stays alive as long as a plug-in it made.
    std::shared_ptr<IPluginManager> FManager;
    bool FFree;
    int* FDestroyed;
};

// Serves both as the row to register and as the index into PluginsGUID, so lookups by GUID and by
// number reach the same probe. The row has to be free otherwise, because the registration is
// removed afterwards.
constexpr int ProbeRow = 5;   // a back-office row that has no module in core

// Keeps the probe registered for one scope, so the row is empty again for the next test even when
// an assertion ends this one early. The factory captures this and passes on the address of
// destroyed, so the object must stay where it is and outlive its plug-ins: declare it before them.
struct ProbeRegistration {
    int destroyed = 0;
    ProbeRegistration()
    {
        RegisterPlugin(ProbeRow,
            [this](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
                return std::make_shared<TProbePlugin>(std::move(m), f, &destroyed);
            },
            [](TPluginInfo& info) { info = ModuleInfo("Probe", PluginsGUID[ProbeRow]); });
    }
    ~ProbeRegistration() { UnregisterPlugin(ProbeRow); }
};

} // namespace

// Each GUID is put to all three lookups, and a table that lacks it must answer -1. The pump's GUID
// gives row 35 as written, but -1 in lower case or without its braces.
TEST(GUIDInfo, LookupsAreExactAndPerTable)
{
    const QString pump = "{84FA5F47-3A79-4C8C-90ED-A1E36641AE74}";
    struct Case { QString id; int plugin, driver, pm; };
    const Case cases[] = {
        {pump, 35, -1, -1},
        {pump.toLower(), -1, -1, -1},
        {"{0AB7E8B5-A171-4F9F-AD42-C1AF25BF72D6}", 0, -1, -1},
        {"{F07660CD-0C08-40E6-80F3-026FF7F320EF}", 46, -1, -1},
        {"{58CC2AE4-64D6-49DB-A0B8-540FC95BDDE3}", 27, -1, -1},
        {"{06DA2EEE-ADB3-4571-8D7F-625054AF73D0}", -1, -1, 0},
        {"{9FA15CD4-4B71-41E0-88F9-7EB7B7FB3F4D}", -1, -1, 5},
        {"{1FBAE241-A315-48B5-8E79-F61813C66346}", -1, 0, -1},
        {"{04604759-66A2-4CBD-A262-B84C5D0A1275}", -1, 5, -1},
        {"84FA5F47-3A79-4C8C-90ED-A1E36641AE74", -1, -1, -1},
        {"", -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(PluginIndexByID(c.id), c.plugin);
        EXPECT_EQ(DriverIndexByID(c.id), c.driver);
        EXPECT_EQ(PMIndexByID(c.id), c.pm);
    }
    EXPECT_EQ(PluginCount(), 48);
    EXPECT_EQ(DriverCount(), 6);
    EXPECT_EQ(PMCount(), 6);
    // Every row is findable by its own GUID, so no GUID repeats.
    for (int i = 0; i < PluginRows; ++i)
        EXPECT_EQ(PluginIndexByID(PluginsGUID[std::size_t(i)]), i);
}

// Nothing is registered here, so the test depends on other tests having removed their rows.
TEST(PluginManager, RowsWithoutModuleAnswerNothing)
{
    auto manager = std::make_shared<TPluginManager>();
    EXPECT_EQ(manager->Count(), 48);
    for (const QString& id : {QString("{84fa5f47-3a79-4c8c-90ed-a1e36641ae74}"),
                             QString("{58CC2AE4-64D6-49DB-A0B8-540FC95BDDE3}"),
                             QString("{06DA2EEE-ADB3-4571-8D7F-625054AF73D0}"), QString()})
        EXPECT_EQ(manager->PluginByID(id, true), nullptr) << id.toStdString();
    // With 48 rows the valid indexes are 0 to 47. So 27 and 47 are real rows without a module,
    // while -1, 48 and 1000 lie outside the table.
    for (int index : {27, -1, 47, 48, 1000})
        EXPECT_EQ(manager->Plugin(index, true), nullptr) << index;
    const TPluginInfo none = manager->PluginInfo(27);
    EXPECT_TRUE(none.Name.isEmpty() && none.GUID.isEmpty() && none.Version.isEmpty()
                && none.Description.isEmpty() && none.FileName.isEmpty());
    EXPECT_TRUE(manager->PluginInfo(-1).GUID.isEmpty());
    EXPECT_TRUE(manager->PluginInfoByID("").GUID.isEmpty());
}

TEST(PluginManager, FreeOnReleaseDestroysWithTheLastReference)
{
    ProbeRegistration probe;
    auto manager = std::make_shared<TPluginManager>();
    std::shared_ptr<IPlugin> p = manager->PluginByID(PluginsGUID[ProbeRow], true);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->GetFreeOnRelease());
    EXPECT_EQ(p->GetManager(), manager);
    // An interface the plug-in lacks is simply absent.
    EXPECT_EQ(std::dynamic_pointer_cast<IFrame>(p), nullptr);
    // Two owners now: the first reset leaves one and the count stays 0, the second destroys the
    // object and makes it 1.
    std::shared_ptr<IPlugin> second = p;
    p.reset();
    EXPECT_EQ(probe.destroyed, 0);
    second.reset();
    EXPECT_EQ(probe.destroyed, 1);
    // Each request makes a new object.
    auto a = manager->Plugin(ProbeRow, true);
    auto b = manager->Plugin(ProbeRow, true);
    // Both are still held, so different addresses mean two objects, not one address used again. At
    // the end of the test they go before the manager and the probe, since locals are destroyed in
    // reverse order, and the counter they write to is still there.
    EXPECT_NE(a, b);
}

TEST(PluginManager, DescriptionFromTheProgramFile)
{
    ProbeRegistration probe;
    auto manager = std::make_shared<TPluginManager>();
    const TPluginInfo info = manager->PluginInfoByID(PluginsGUID[ProbeRow]);
    EXPECT_EQ(info.Name, "Probe");
    EXPECT_EQ(info.GUID, PluginsGUID[ProbeRow]);
    EXPECT_EQ(info.FileName, lovir::ProgramFilePath());
    EXPECT_TRUE(info.Description.isEmpty());
    // Only the form is checked, two numbers joined by a dot, so a new version number does not
    // break the test: "1.12" matches, "1.12.3" does not.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+$").match(info.Version).hasMatch()) << info.Version.toStdString();
}

TEST(PluginManager, LoaderSettings)
{
    auto manager = std::make_shared<TPluginManager>();
    EXPECT_FALSE(manager->Active());
    EXPECT_EQ(manager->PluginsDirectory(), ".\\Plugins\\");
    EXPECT_EQ(manager->PluginName(), "*.bpl");
    // A missing closing backslash is added, while the directory set next already ends in one and
    // must not get a second.
    manager->SetPluginsDirectory("C:\\Mods");
    EXPECT_EQ(manager->PluginsDirectory(), "C:\\Mods\\");
    manager->SetPluginsDirectory("D:\\X\\");
    EXPECT_EQ(manager->PluginsDirectory(), "D:\\X\\");
    manager->SetActive(true);
    EXPECT_TRUE(manager->Active());
    manager->SetPluginName("*.so");
    EXPECT_EQ(manager->PluginName(), "*.so");
}

namespace {
class TProbeFrame : public QWidget, public IFrame {
public:
    TProbeFrame(std::shared_ptr<IPluginManager> m, bool f) : FManager(std::move(m)), FFree(f) {}
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFree; }
    // Hands out a plain pointer without ownership; the shared pointer that holds the plug-in still
    // answers for the widget's life.
    QWidget* Frame() override { return this; }

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFree;
};
} // namespace

// Such an object can have two owners at once, the shared pointer and a Qt parent, and either may
// go first. The three cases take no parent, a parent that gives the widget back, and a parent that
// deletes it.
TEST(PluginManager, WidgetPluginIsDeletedOnce)
{
    auto manager = std::make_shared<TPluginManager>();
    // Released while no host holds it: the last reference deletes it.
    auto plain = MakeWidgetPlugin<TProbeFrame>(manager, true);
    QPointer<QWidget> w1 = plain->Frame();
    plain.reset();
    EXPECT_FALSE(w1);

    // A host embeds it and hands it back before it goes: the widget outlives the host.
    auto lent = MakeWidgetPlugin<TProbeFrame>(manager, true);
    QPointer<QWidget> w2 = lent->Frame();
    {
        QWidget host;
        w2->setParent(&host);
        // Must come before the closing brace: QWidget deletes the children it still has in its
        // destructor.
        w2->setParent(nullptr);
    }
    EXPECT_TRUE(w2);
    lent.reset();
    EXPECT_FALSE(w2);

    // A host that goes with the widget inside deletes it; the last reference then deletes
    // nothing more.
    auto kept = MakeWidgetPlugin<TProbeFrame>(manager, true);
    QPointer<QWidget> w3 = kept->Frame();
    {
        QWidget host;
        // Left inside on purpose, so host deletes the widget while kept still counts a reference
        // to it. From the closing brace on, kept must not be dereferenced.
        w3->setParent(&host);
    }
    EXPECT_FALSE(w3);
    // Drops the last reference to an object that is already gone. A plain delete at this point
    // would destroy the widget twice, so the release has to notice that Qt was first.
    kept.reset();
}
