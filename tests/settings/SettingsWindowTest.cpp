// The settings window over a tree file: which entries it lists, and a page that refuses to go.
#include "SettingsFixture.h"

#include "core/GUIDInfo.h"
#include "core/SettingFrm.h"
#include "core/TestPluginEvent.h"
#include "devices/DrvSetting/DrvSettingFrame.h"
#include "devices/VirtualLevel/VirtualLevelSetupForm.h"
#include "platform/ui/WindowLayout.h"

#include <QTableWidget>
#include <QTest>

using lovir::Ok;

namespace {

const QString Users = QString::fromLatin1(UsersPluginGUID);
const QString Devices = QStringLiteral("{CA76DB64-5B89-46A1-A4F3-6C69E9EBB70B}");
const QString Roles = QStringLiteral("{2C1C88D0-442E-4FCB-BDEA-83734B08D9CD}");

// The nodes go in as raw text, and toUtf8 makes the bytes agree with the encoding the header
// declares, which the Cyrillic names depend on.
QByteArray Tree(const QString& nodes)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Tree>") + nodes + QStringLiteral("</Tree>")).toUtf8();
}

// A null inSession leaves the attribute out altogether, while an empty but non-null string would
// still write InSession="". Nothing is escaped, so a name holding a quote, & or < would break the
// XML.
QString Node(const QString& id, const QString& name, const QString& inSession = QString())
{
    return QStringLiteral("<Node PluginID=\"%1\" Name=\"%2\"%3/>")
        .arg(id, name, inSession.isNull() ? QString() : QStringLiteral(" InSession=\"%1\"").arg(inSession));
}

} // namespace

TEST_F(SettingsTest, TreeFileEntriesByShiftRightsAndModules)
{
    // The file order is Roles, Users, Devices, while the list expected below is alphabetical, so
    // the check covers sorting too. The three nodes also cover InSession missing, "True" and
    // "False".
    dir->writeFile(QStringLiteral("Tree.xml"), Tree(Node(Roles, QStringLiteral("Роли")) + Node(Users, QStringLiteral("Пользователи"), "True") +
                                                    Node(Devices, QStringLiteral("Оборудование"), "False")));
    {
        TSettingForm form(true);
        form.LoadTreeView(QStringLiteral("Tree.xml"));
        EXPECT_EQ(TopLevel(form.TreeView), (QStringList{"Оборудование", "Пользователи", "Роли"}));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Настройки. пользователь: \"%1\"").arg(CurrentUserName));
    }
    {
        TSettingForm form(false);   // a shift is open
        form.LoadTreeView(QStringLiteral("Tree.xml"));
        // Only the node marked "True" stays: "False" and a missing attribute both hide the entry
        // here.
        EXPECT_EQ(TopLevel(form.TreeView), QStringList{"Пользователи"});
    }
    // Without the read right the entry is not there.
    const int user = AddUser(QStringLiteral("Оператор"));
    // Roles gets no SetLaw call for this user, so it is the one entry expected to drop out.
    SetLaw(user, Users, true, false);
    SetLaw(user, Devices, true, false);
    CurrentUserID = user;
    {
        TSettingForm form(true);
        form.LoadTreeView(QStringLiteral("Tree.xml"));
        EXPECT_EQ(TopLevel(form.TreeView), (QStringList{"Оборудование", "Пользователи"}));
    }
    // Back to the user the first block ran under, for whom all three entries were listed;
    // otherwise the new user's rights would also shape the result below.
    CurrentUserID = 0;
    // A module that does not load stops the loading with its name; what was read stays.
    dir->writeFile(QStringLiteral("Bad.xml"), Tree(Node(Users, QStringLiteral("Пользователи")) +
                                                   Node(QString::fromLatin1(PluginsGUID[27]), QStringLiteral("Пропавший")) +
                                                   Node(Roles, QStringLiteral("Роли"))));
    // The answer has to be queued before LoadTreeView, because the message comes up during that
    // call.
    responder->answer(QStringLiteral("Модуль \"Пропавший\" не загружен"), Ok);
    TSettingForm form(true);
    form.LoadTreeView(QStringLiteral("Bad.xml"));
    // Roles stands after the failing node and is absent, which tells stopping apart from merely
    // skipping the bad entry.
    EXPECT_EQ(TopLevel(form.TreeView), QStringList{"Пользователи"});
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(SettingsTest, APageRefusingToGoKeepsItselfAndItsEntry)
{
    // The device must exist before the tree is loaded, since the Devices entry gets its children
    // from the existing instances.
    auto gauge = Drivers()->CreateNewInstance(LevelDriverID, QStringLiteral("Уровнемер"), QString(), QString());
    dir->writeFile(QStringLiteral("Tree.xml"), Tree(Node(Devices, QStringLiteral("Оборудование")) + Node(Roles, QStringLiteral("Роли"))));
    // Held by pointer so that the form can be destroyed in mid-test and the page examined
    // afterwards.
    auto form = std::make_unique<TSettingForm>(true);
    form->LoadTreeView(QStringLiteral("Tree.xml"));
    form->show();
    QTreeWidgetItem* root = form->TreeView->topLevelItem(0);
    ASSERT_EQ(Children(root), QStringList{"Уровнемеры"});
    // The first child is the group "Уровнемеры"; the device itself is one level further down.
    QTreeWidgetItem* node = root->child(0)->child(0);
    form->TreeView->setCurrentItem(node);
    form->TreeViewChange(node);
    auto* page = form->Host->findChild<TfrFrmContainerDrv*>();
    ASSERT_NE(page, nullptr);
    auto* table = page->findChild<QTableWidget*>(QStringLiteral("sgParam"));
    ASSERT_NE(table, nullptr);
    // A word where a number is expected makes the page refuse when the selection moves on to
    // Roles.
    table->item(0, 1)->setText(QStringLiteral("много"));
    responder->answer(QStringLiteral("Не верное значение."), Ok);
    form->TreeView->setCurrentItem(form->TreeView->topLevelItem(1));
    form->TreeViewChange(form->TreeView->topLevelItem(1));
    // A refusal has three effects: the selection returns to the device, the same page object stays
    // in Host, and the typed text is not reset.
    EXPECT_EQ(form->TreeView->currentItem(), node);
    EXPECT_EQ(form->Host->findChild<TfrFrmContainerDrv*>(), page);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("много"));
    // Closing forces the page: the typing is dropped and the frame given back to its device.
    form.reset();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The page is still read after the form is gone. This works only because the form detaches the
    // frame first: a Qt parent deletes its remaining children, and the pointer would dangle.
    EXPECT_EQ(page->parentWidget(), nullptr);
    EXPECT_TRUE(InstanceFile().contains(QStringLiteral("Уровнемер")));
}

TEST_F(SettingsTest, LayoutIsKeptAndTheTestAnnouncementShowsInTheCaption)
{
    dir->writeFile(QStringLiteral("Tree.xml"), Tree(Node(Users, QStringLiteral("Пользователи"))));
    {
        TSettingForm form(true);
        form.setGeometry(40, 50, 900, 600);
        form.show();
        // postEvent takes ownership of the event, so it must be on the heap; sendPostedEvents then
        // delivers it at once, without an event loop.
        QCoreApplication::postEvent(&form, new TTestPluginEvent(7, QStringLiteral("/opt/x/TestPlugin.so")));
        QCoreApplication::sendPostedEvents(&form);
        // The caption takes the number 7 and the bare file name; the directory part of the path is
        // dropped.
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Тестовый плагин:7#TestPlugin.so"));
        form.accept();
    }
    EXPECT_TRUE(dir->exists(QStringLiteral("Ini\\SettingForm.ini")));
    TSettingForm again(true);
    // Only the size is compared, not the position 40, 50 set above.
    EXPECT_EQ(again.size(), QSize(900, 600));
}

// The demo tree names only plug-ins the program has: every entry loads and gives its page.
TEST_F(SettingsTest, TheDemoTreeLoadsWhole)
{
    QFile demo(lovir::test::SourceDir() + QStringLiteral("/data/TreeView_demo.xml"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QByteArray text = demo.readAll();
    dir->writeFile(QStringLiteral("TreeView_demo.xml"), text);
    TSettingForm form(true);
    form.LoadTreeView(QStringLiteral("TreeView_demo.xml"));
    // every node of the file, each one's module found
    EXPECT_EQ(form.TreeView->topLevelItemCount(), int(text.count("<Node ")));
    // The equality above would also hold for an empty file, 0 against 0, so a lower bound is
    // needed. It also counts top-level items only, so it relies on the demo file being flat.
    EXPECT_GE(form.TreeView->topLevelItemCount(), 14);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(lovir::ShownMessages().isEmpty());
}
