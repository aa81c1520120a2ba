// The device branch driven by clicks, the device roles and the emulators' panel group.
#include "SettingsFixture.h"

#include "core/SettingFrm.h"
#include "devices/DrvSetting/DrvAliasSetupFrm.h"
#include "devices/DrvSetting/DrvEmulsFr.h"
#include "devices/DrvSetting/DrvSettingFrame.h"
#include "devices/EmulatorDeviceUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/InputBox.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using lovir::Ok;

namespace {

// Open puts this id on the tree's only node, and the rights test passes the same id to SetLaw, so
// both must name one page or that test would restrict a page it does not open.
const QString PageDevices = QStringLiteral("{CA76DB64-5B89-46A1-A4F3-6C69E9EBB70B}");

// Answers the name box: cancelled (null) or with a name typed.
std::function<int(QWidget*)> NameBox(const QString& name)
{
    // The name is captured by value because the lambda runs later, once the modal box is up. Null
    // and empty differ here: a null name returns 0 and cancels, while an empty but non-null one
    // would be typed in and accepted with 1.
    return [name](QWidget* w) {
        auto* box = qobject_cast<lovir::TInputBox*>(w);
        // EXPECT is used because ASSERT cannot stand in a function that returns a value; the null
        // case is therefore handled again below, before the box is used.
        EXPECT_NE(box, nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Введите название устройства ..."));
        if (!box || name.isNull()) return 0;
        box->Edit->setText(name);
        return 1;
    };
}

// Searches nested entries as well as top ones and gives null when nothing matches. With equal
// texts only the first is returned, so a test needs distinct names to reach a particular entry.
QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text)
{
    const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.first();
}

// Drives the device branch of the settings window. Open must come first: it builds the form and
// fills list, which Add works through, while Choose needs the form alone. FileNames reads the
// instance file separately, so a test can hold what the tree shows against what was really stored.
class DevicePages : public SettingsTest {
protected:
    // Builds a tree of one node and chooses it, so that its page is created. An ASSERT in a helper
    // leaves only the helper: when the page is not found, the calling test still runs on with list
    // null.
    void Open()
    {
        dir->writeFile(QStringLiteral("Tree.xml"),
                       QStringLiteral("<Tree><Node PluginID=\"%1\" Name=\"Оборудование\"/></Tree>").arg(PageDevices).toUtf8());
        form = std::make_unique<TSettingForm>(true);
        form->LoadTreeView(QStringLiteral("Tree.xml"));
        form->show();
        Choose(form->TreeView->topLevelItem(0));
        // A borrowed pointer to a frame under Host. The first test uses it again after visiting
        // another page and coming back, so it counts on this frame outliving a change of page.
        list = form->Host->findChild<TSettingFrameDrv*>();
        ASSERT_NE(list, nullptr);
    }
    void Choose(QTreeWidgetItem* item)
    {
        // As a click on the tree does (the window of a test may not hold the focus).
        form->TreeView->setFocus();
        form->TreeView->setCurrentItem(item);
        form->TreeViewChange(item);
    }
    void Add(const QString& driverName, const QString& typed)
    {
        QTest::mouseClick(list->AddDeviceButton, Qt::LeftButton);
        QTreeWidgetItem* driver = Find(list->AddPage->DriverTree, driverName);
        ASSERT_NE(driver, nullptr);
        list->AddPage->DriverTree->setCurrentItem(driver);
        // The answer is set up before the click because the name box is modal: the click does not
        // return until the box has been answered.
        responder->modal(NameBox(typed));
        QTest::mouseClick(list->AddPage->findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
    }
    // Every instance of the file, by name, in file order.
    QStringList FileNames()
    {
        QStringList out;
        const QString text = InstanceFile();
        // Works on the raw text, so instances the tree does not list are found too. InstanceID and
        // DriverID do not match, since neither ends in Name. Repeated names are kept, and escaped
        // characters stay escaped.
        QRegularExpression re(QStringLiteral("Name=\"([^\"]*)\""));
        for (auto it = re.globalMatch(text); it.hasNext();) out << it.next().captured(1);
        return out;
    }
    std::unique_ptr<TSettingForm> form;
    TSettingFrameDrv* list = nullptr;
};

} // namespace

TEST_F(DevicePages, AddRenameAndDeleteKeepTheFileLikeTheTree)
{
    // An instance of a driver this program does not have is not listed and never lost.
    dir->writeFile(QStringLiteral("Instance.xml"),
                   "<InstanceList><Instance Name=\"Чужой\" InstanceID=\"{AAAAAAAA-0000-0000-0000-000000000009}\" "
                   "DriverID=\"{DEADBEEF-0000-0000-0000-000000000000}\"><Options>a=1</Options></Instance></InstanceList>");
    // Restored before Open, so the manager already holds the foreign instance when the page is
    // built; the empty root below then shows that it was left out on purpose and not merely
    // absent.
    ASSERT_EQ(DriverManager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
    Open();
    QTreeWidgetItem* root = form->TreeView->topLevelItem(0);
    EXPECT_EQ(root->childCount(), 0);
    Add(QStringLiteral("Эмулятор дисплея покупателя"), QString());   // cancelled: the driver's name
    Add(QStringLiteral("Эмулятор дисплея покупателя"), QStringLiteral("Второй дисплей"));
    Add(QStringLiteral("Эмулятор терминала"), QString());
    Add(QStringLiteral("Эмулятор идентификатора"), QStringLiteral("Сканер"));
    // Four devices fall into three groups, because the two displays share one. Groups and the
    // devices within them are in alphabetical order, unlike the file, which is checked next.
    EXPECT_EQ(Children(root), (QStringList{"Идентификаторы", "Платежные терминалы", "Устройства индикации"}));
    EXPECT_EQ(Children(Find(form->TreeView, QStringLiteral("Устройства индикации"))),
              (QStringList{"Второй дисплей", "Эмулятор дисплея покупателя"}));
    // The file keeps the order in which the devices were added. The foreign instance was loaded
    // before all of them and is still written last.
    EXPECT_EQ(FileNames(), (QStringList{"Эмулятор дисплея покупателя", "Второй дисплей", "Эмулятор терминала", "Сканер", "Чужой"}));
    // The two additions whose name box was cancelled count as well: cancelling the name does not
    // cancel the device.
    EXPECT_EQ(journal.count(qMakePair(15, QStringLiteral("Добавление устройства."))), 4);

    // "Создать" with a group chosen.
    QTest::mouseClick(list->AddDeviceButton, Qt::LeftButton);
    // The top level of the driver tree holds groups, so this choice names no driver and the add
    // button has to answer with the message.
    list->AddPage->DriverTree->setCurrentItem(list->AddPage->DriverTree->topLevelItem(0));
    responder->answer(QStringLiteral("Вы не выбрали устройство ..."), Ok);
    QTest::mouseClick(list->AddPage->findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
    QTest::mouseClick(list->AddPage->findChild<QPushButton*>(QStringLiteral("CancelButton")), Qt::LeftButton);

    // Rename in the container, then leave the page.
    Choose(Find(form->TreeView, QStringLiteral("Сканер")));
    auto* box = form->Host->findChild<TfrFrmContainerDrv*>();
    ASSERT_NE(box, nullptr);
    box->Edit1->setText(QStringLiteral("Ручной сканер"));
    QTest::mouseClick(box->ChangeButton, Qt::LeftButton);
    EXPECT_NE(Find(form->TreeView, QStringLiteral("Ручной сканер")), nullptr);
    EXPECT_EQ(form->TreeView->currentItem()->text(0), QStringLiteral("Ручной сканер"));
    // Going back to the root leaves the container's page; the new name is looked for in the file
    // only after that.
    Choose(root);
    EXPECT_TRUE(FileNames().contains(QStringLiteral("Ручной сканер")));
    EXPECT_TRUE(journal.contains(qMakePair(15, QStringLiteral("Изменение имени устройства. Было: Сканер стало: Ручной сканер"))));

    // Delete: nothing chosen, then the identifier; its group goes with its last instance.
    QTest::mouseClick(list->DeleteButton, Qt::LeftButton);
    auto* del = list->DeletePage->findChild<QPushButton*>(QStringLiteral("DeleteButton"));
    responder->answer(QStringLiteral("Вы не выбрали устройство ..."), Ok);
    QTest::mouseClick(del, Qt::LeftButton);
    // Rows count from zero and follow the order of adding, not the sorted tree: display, second
    // display, terminal, scanner. Row 3 is therefore the renamed scanner.
    list->DeletePage->InstanceList->setCurrentRow(3);
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(Children(root), (QStringList{"Платежные терминалы", "Устройства индикации"}));
    EXPECT_EQ(FileNames(), (QStringList{"Эмулятор дисплея покупателя", "Второй дисплей", "Эмулятор терминала", "Чужой"}));
    // Zero means that both messages queued above were really shown; one that failed to appear
    // would leave its answer waiting.
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(DevicePages, ANewProcessSeesTheSameInstancesWithTheirSettings)
{
    // The pointer is kept to the end of the test, so the old device outlives its manager and its
    // options can be compared with those of the restored one.
    auto d = Drivers()->CreateNewInstance(DisplayDriverID, QStringLiteral("Дисплей"), QString(), QString());
    Open();
    Choose(Find(form->TreeView, QStringLiteral("Дисплей")));
    auto* editor = form->Host->findChild<QTableWidget*>(QStringLiteral("sgParam"));
    ASSERT_NE(editor, nullptr);
    editor->item(1, 2)->setText(QStringLiteral("3"));   // the price moves to column 3
    // Stands in for the end of the process: the form goes first, while the modules and the manager
    // its pages work with still exist. The test itself calls no save, so the restore below finds
    // the change only if the program wrote the file along the way.
    form.reset();
    ReleaseBuiltInModules();
    ReleaseDriverManager();
    CreateDriverManager();
    ASSERT_EQ(DriverManager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
    // The cast gives null both for an instance that was not restored and for one of another kind,
    // so the next check covers both.
    auto again = std::dynamic_pointer_cast<ITableau>(DriverManager->InstanceByID(d->InstanceID()));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Options() == d->Options());
    // The closing \r is part of the check: without it a longer value that begins with 33, such as
    // 331, would pass too.
    EXPECT_TRUE(again->Options().contains(QStringLiteral("ParamValue22=33\r")));
}

TEST_F(DevicePages, WithoutTheWriteRightEverythingIsDisabledAndJournalledAs97)
{
    // Created before the user is switched, so the restricted user finds a device already there to
    // look at.
    Drivers()->CreateNewInstance(TerminalDriverID, QStringLiteral("Терминал"), QString(), QString());
    const int user = AddUser(QStringLiteral("Кассир"));
    // The last two arguments are the read and the write right: the page may be opened but not
    // changed.
    SetLaw(user, PageDevices, true, false);
    // Set before Open, because the page's buttons are checked just as the page was built, with no
    // refresh in between.
    CurrentUserID = user;
    Open();
    EXPECT_FALSE(list->AddDeviceButton->isEnabled());
    EXPECT_FALSE(list->DeleteButton->isEnabled());
    responder->answer(QString(), Ok);
    // The handler is called directly because a click on a disabled button does nothing. This shows
    // that the handler checks the right by itself: the journal gets the usual text, but under 97
    // in place of 15.
    list->AddDeviceButtonClick();
    EXPECT_EQ(journal.last(), qMakePair(97, QStringLiteral("Добавление устройства.")));
    Choose(Find(form->TreeView, QStringLiteral("Терминал")));
    auto* box = form->Host->findChild<TfrFrmContainerDrv*>();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isEnabled());
}

namespace {
// A driver manager whose drivers make nothing.
class TBarrenManager : public TDriverManager {
public:
    std::shared_ptr<IDevice> CreateNewInstance(const QString&, const QString&, const QString&, const QString&) override
    {
        // Only creation is overridden. The driver list still comes from TDriverManager, so Add
        // finds the driver in the tree and gets as far as the failed creation.
        return nullptr;
    }
};
} // namespace

TEST_F(DevicePages, ADriverThatMakesNoDeviceChangesNothing)
{
    ReleaseDriverManager();
    DriverManager = std::make_shared<TBarrenManager>();
    Open();
    // Written after Open, so that nothing done while opening can touch it. Any later save would
    // replace these exact bytes, which is how the comparison at the end detects one.
    dir->writeFile(QStringLiteral("Instance.xml"), "<InstanceList/>");
    responder->answer(QStringLiteral("не создал устройство"), Ok);
    Add(QStringLiteral("Эмулятор терминала"), QString());
    EXPECT_EQ(form->TreeView->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(dir->readFile(QStringLiteral("Instance.xml")), QByteArray("<InstanceList/>"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(DevicePages, RefusedStoredOptionsAreWrittenBackUntilTheDeviceIsSetUp)
{
    dir->writeFile(QStringLiteral("Instance.xml"),
                   QStringLiteral("<InstanceList><Instance Name=\"Дисплей\" InstanceID=\"{AAAAAAAA-0000-0000-0000-000000000001}\" "
                                  "DriverID=\"%1\"><Options>Brightness=x</Options></Instance></InstanceList>")
                       .arg(DisplayDriverID).toUtf8());
    // Two messages are expected in this order, first from SetOptions and then about the device by
    // name. The restore still returns 0: refused options do not make it fail.
    responder->answer(QStringLiteral("SetOptions"), Ok).answer(QStringLiteral("Устройство <Дисплей> не приняло"), Ok);
    ASSERT_EQ(DriverManager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
    // Saved straight away, with the device untouched. The refused text must come back as it was
    // read, not replaced by the values the device is running with.
    ASSERT_EQ(DriverManager->SaveInstance(QStringLiteral("Instance.xml")), 0);
    EXPECT_TRUE(InstanceFile().contains(QStringLiteral("<Options>Brightness=x</Options>")));
    // The operator changes it on its page: from then on its own options are kept.
    Open();
    Choose(Find(form->TreeView, QStringLiteral("Дисплей")));
    form->Host->findChild<QTableWidget*>(QStringLiteral("sgParam"))->item(1, 2)->setText(QStringLiteral("3"));
    // Leaving the page is what the file check below relies on. The edit was to another parameter,
    // yet Brightness changes from x to 100, because now the device's own full set of options is
    // written.
    Choose(form->TreeView->topLevelItem(0));
    EXPECT_TRUE(InstanceFile().contains(QStringLiteral("Brightness=100")));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// ---------------------------------------------------------------- roles

TEST_F(SettingsTest, RolesAreChosenOnThePageAndKeptInAliasIni)
{
    auto display = Drivers()->CreateNewInstance(DisplayDriverID, QStringLiteral("Дисплей 1"), QString(), QString());
    auto display2 = Drivers()->CreateNewInstance(DisplayDriverID, QStringLiteral("Дисплей 2"), QString(), QString());
    auto alias = std::dynamic_pointer_cast<IDrvAlias>(PluginManager->PluginByID(DrvAliasPluginID, true));
    ASSERT_TRUE(alias);
    // No file: every role has no device.
    for (auto get : {&IDrvAlias::ReportRegGUID, &IDrvAlias::FuelReceptRegGUID, &IDrvAlias::TradeIdentGUID,
                     &IDrvAlias::TradeRegGUID, &IDrvAlias::AgentIdentGUID, &IDrvAlias::TableauGUID})
        EXPECT_EQ(((*alias).*get)(), NullDeviceID);
    // Frame is called anew at each stage of this test because that call reads Alias.ini again and
    // resets the roles to what the file holds.
    auto* page = static_cast<TfrDrvAlias*>(alias->Frame(nullptr));
    // One entry for "Нет" and one for each display, so index 0 is no device, 1 is the first
    // display and 2 the second.
    ASSERT_EQ(page->TableauCmb->count(), 3);
    EXPECT_EQ(page->TableauCmb->currentText(), QStringLiteral("Нет"));
    EXPECT_EQ(page->ComboTradeIdent->currentText(), QStringLiteral("Нет"));
    EXPECT_TRUE(page->TableauCmb->isEnabled());

    // A hand-written role survives the page.
    lovir::IniFile(QStringLiteral("Alias.ini")).writeString(QStringLiteral("Alias"), QStringLiteral("AgentIdentGUID"), QStringLiteral("{ABC}"));
    page = static_cast<TfrDrvAlias*>(alias->Frame(nullptr));
    page->Choose(page->TableauCmb, 2);
    EXPECT_EQ(alias->TableauGUID(), display2->InstanceID());   // at once, before applying
    // Shown again without applying: the file's value returns.
    page = static_cast<TfrDrvAlias*>(alias->Frame(nullptr));
    EXPECT_EQ(alias->TableauGUID(), NullDeviceID);
    page->Choose(page->TableauCmb, 1);
    ASSERT_TRUE(page->Apply(false));
    lovir::IniFile ini(QStringLiteral("Alias.ini"));
    // The hand-written key stays in first place and is not repeated; the five other roles are
    // appended after it, including those with no device chosen.
    EXPECT_EQ(ini.keys(QStringLiteral("Alias")), (QStringList{"AgentIdentGUID", "ReportRegGUID", "FuelReceptRegGUID",
                                                             "TradeIdentGUID", "TradeRegGUID", "TableauGUID"}));
    // No device has this id, so the page cannot show it in a box; applying must still leave it as
    // it was.
    EXPECT_EQ(ini.readString(QStringLiteral("Alias"), QStringLiteral("AgentIdentGUID")), QStringLiteral("{ABC}"));
    EXPECT_EQ(ini.readString(QStringLiteral("Alias"), QStringLiteral("TableauGUID")), display->InstanceID());
    // A deleted device shows "Нет" but stays in the file.
    Drivers()->FreeInstace(display->InstanceID());
    page = static_cast<TfrDrvAlias*>(alias->Frame(nullptr));
    EXPECT_EQ(page->TableauCmb->currentText(), QStringLiteral("Нет"));
    // The box and the role differ here on purpose: the box cannot show a device that is gone, but
    // the role still answers with its id, so applying the page does not wipe it.
    EXPECT_EQ(alias->TableauGUID(), display->InstanceID());

    // A folder in the file's place is set aside and said once; the page then writes the file anew.
    QFile::remove(dir->filePath(QStringLiteral("Alias.ini")));
    // The file has to be removed first, as mkdir fails where a file of that name exists. A folder
    // cannot be read as a file whatever the access rights, which makes the failure dependable.
    QDir(dir->path()).mkdir(QStringLiteral("Alias.ini"));
    responder->answer(QStringLiteral("не прочитан"), Ok);
    // The page made before the swap is used again, so the damage is met while applying and not
    // while loading. Apply still succeeds, because the folder is moved aside under a new name
    // before the file is written.
    EXPECT_TRUE(page->Apply(false));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(QFileInfo(dir->filePath(QStringLiteral("Alias.ini"))).isFile());
    EXPECT_EQ(QDir(dir->path()).entryList({QStringLiteral("Alias.ini.damaged-*")}, QDir::Dirs).size(), 1);

    // Without the write right the boxes are disabled.
    const int user = AddUser(QStringLiteral("Кассир"));
    SetLaw(user, DrvAliasPluginID, true, false);
    CurrentUserID = user;
    page = static_cast<TfrDrvAlias*>(alias->Frame(nullptr));
    EXPECT_FALSE(page->TableauCmb->isEnabled());
}

// ---------------------------------------------------------------- panel group

namespace {
class TPanelHost : public IControlPanelList {
public:
    int Add(std::shared_ptr<IControlPanel> Panel) override
    {
        panels << Panel;
        // The number the group must give back as the index in its info events; the test looks for
        // 4 there, so the two have to agree.
        return 4;
    }
    void Remove(std::shared_ptr<IControlPanel> Panel) override { panels.removeAll(Panel); }
    QList<std::shared_ptr<IControlPanel>> panels;
};
} // namespace

TEST_F(SettingsTest, PanelGroupGathersTheEmulatorPanels)
{
    // Each device is named by the first five characters of its driver's id, which lets the info
    // events below be matched to a driver.
    for (const QString& id : {TRKDriverID, LevelDriverID, FRDriverID, DisplayDriverID, IdentDriverID, TerminalDriverID})
        Drivers()->CreateNewInstance(id, id.left(5), QString(), QString());
    auto host = std::make_shared<TPanelHost>();
    auto plugin = PluginManager->PluginByID(DrvEmulsPluginID, true);
    auto group = PluginInterface<IControlPanelGroup>(plugin, IID_IControlPanelGroup);
    auto panel = PluginInterface<IControlPanel>(plugin, IID_IControlPanel);
    ASSERT_TRUE(group && panel);
    group->SetControlPanelList(host);
    ASSERT_TRUE(group->Init());
    ASSERT_EQ(host->panels.size(), 1);
    EXPECT_EQ(panel->GetCaption(), QStringLiteral("Эмул."));
    // Six devices give five entries. Level turns out to be entry 0 and the display entry 2, so the
    // one without a panel is TRK, the first created.
    ASSERT_EQ(panel->GetPopupMenu()->actions().size(), 5);

    QList<QPair<int, QString>> infos;
    // Set before SetParent, since placing the panel already sends the first info, about the panel
    // shown at the start.
    panel->SetInfoEvent([&infos](int index, const TInfo& info) { infos << qMakePair(index, info.Kind); });
    QWidget place;
    panel->SetParent(&place);
    EXPECT_EQ(infos.last(), qMakePair(4, QString(LevelDriverID.left(5))));
    // Only the panel being shown is placed in the parent, not all five.
    EXPECT_EQ(place.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    // Switching by the menu; the one shown already sends nothing.
    const int before = int(infos.size());
    panel->GetPopupMenu()->actions().at(0)->trigger();
    EXPECT_EQ(infos.size(), before);
    panel->GetPopupMenu()->actions().at(2)->trigger();
    EXPECT_EQ(infos.last(), qMakePair(4, QString(DisplayDriverID.left(5))));
    int key = Qt::Key_Menu;
    // With several panels the key opens the menu, and 0 is written back to mark the key as used
    // up. The menu is hidden straight after so that it does not stay open over the later steps.
    panel->KeyDown(key, Qt::NoModifier);
    EXPECT_EQ(key, 0);
    panel->GetPopupMenu()->hide();
    group->Run();
    EXPECT_TRUE(group->ScanActivity());
    EXPECT_TRUE(group->ScanRemoteActivity());
    // The panel is taken out before place goes out of scope, since a QWidget deletes the children
    // it still has.
    panel->SetParent(nullptr);
    group->Done();
    EXPECT_TRUE(host->panels.isEmpty());

    // Without the read right there is no group.
    const int user = AddUser(QStringLiteral("Кассир"));
    // This user is given no rights at all, in contrast to the tests that call SetLaw, and that
    // alone makes Init fail.
    CurrentUserID = user;
    auto other = PluginInterface<IControlPanelGroup>(PluginManager->PluginByID(DrvEmulsPluginID, true), IID_IControlPanelGroup);
    EXPECT_FALSE(other->Init());
}

namespace {
// A device of the test's own with a panel group whose answers the test sets.
class TScanDevice : public TEmulatorDevice, public TEmulatorPanelGroup, public IControlPanel {
public:
    // All devices write to one list that belongs to the test, so it records the order of calls
    // across devices and must outlive them. The answer is 1 for idle, 0 for busy, and a negative
    // number makes the scan throw.
    TScanDevice(const QString& id, bool init, int answer, QStringList* asked)
        : TEmulatorDevice(nullptr), m_init(init), m_answer(answer), m_asked(asked)
    {
        m_instanceID = id;
        m_deviceName = id;
    }
    int DeviceInit() override { return 0; }
    int Lock() override { return 0; }
    bool Locked() override { return false; }
    int Unlock() override { return 0; }
    QString Options() override { return QString(); }
    int SetOptions(const QString&) override { return 0; }
    QWidget* Setup() override { return nullptr; }
    TDeviceInfo DeviceInfo() override { return TDeviceInfo{QStringLiteral("Тест"), dtOther, QString(), {}, {}, {}}; }
    bool GroupInit() override { return m_init; }
    void Run() override { *m_asked << m_instanceID + QStringLiteral(" Run"); }
    bool ScanActivity() override
    {
        *m_asked << m_instanceID + QStringLiteral(" Scan");
        // Thrown only after the call was recorded, so a failed scan still shows in the list as
        // asked.
        if (m_answer < 0) throw std::runtime_error("no answer");
        return m_answer == 1;
    }
    void KeyDown(int& Key, Qt::KeyboardModifiers) override { *m_asked << m_instanceID + QStringLiteral(" Key %1").arg(Key); }
    void SetParent(QWidget*) override {}
    void SetInfoEvent(TInfoEvent) override {}
    QString GetCaption() override { return m_instanceID; }
    QMenu* GetPopupMenu() override { return nullptr; }

private:
    bool m_init;
    int m_answer;
    QStringList* m_asked;
};
} // namespace

TEST_F(SettingsTest, PanelGroupAsksDevicesInOrderAndAFailedScanIsBusy)
{
    QStringList asked;
    for (auto [id, init, answer] : {std::tuple{"A", true, 1}, std::tuple{"Off", false, 1}, std::tuple{"B", true, 0},
                                    std::tuple{"C", true, 1}})
        Drivers()->AddTestInstance(std::make_shared<TScanDevice>(QString::fromLatin1(id), init, answer, &asked));
    auto group = PluginInterface<IControlPanelGroup>(PluginManager->PluginByID(DrvEmulsPluginID, true), IID_IControlPanelGroup);
    // Group and panel are two interfaces of one object, so the menu read here is the one that Init
    // fills.
    auto panel = std::dynamic_pointer_cast<IControlPanel>(group);
    ASSERT_TRUE(group->Init());
    EXPECT_EQ(panel->GetPopupMenu()->actions().size(), 3);   // the one whose Init failed has none
    group->Run();
    // A answers idle and B busy, which settles the result, so C is not asked. Run has no such
    // shortcut and reaches all three; "Off" appears in neither, as its GroupInit returned false.
    EXPECT_FALSE(group->ScanActivity());
    EXPECT_EQ(asked, (QStringList{"A Run", "B Run", "C Run", "A Scan", "B Scan"}));

    // One panel: the context-menu key is handed on as key 0.
    asked.clear();
    // The earlier devices are removed so that the next group finds a single panel, which changes
    // how it treats the menu key.
    Drivers()->FreeAllInstances();
    Drivers()->AddTestInstance(std::make_shared<TScanDevice>(QStringLiteral("Fail"), true, -1, &asked));
    auto one = PluginInterface<IControlPanelGroup>(PluginManager->PluginByID(DrvEmulsPluginID, true), IID_IControlPanelGroup);
    ASSERT_TRUE(one->Init());
    int key = Qt::Key_Menu;
    std::dynamic_pointer_cast<IControlPanel>(one)->KeyDown(key, Qt::NoModifier);
    EXPECT_EQ(asked.last(), QStringLiteral("Fail Key 0"));
    // A scan that fails is reported and answers busy.
    responder->answer(QStringLiteral("TDrvEmulsFrame.IsCanStop"), lovir::Ok);
    // The exception does not leave the group: it becomes a message and the answer false, so a
    // device that cannot be asked counts as busy, not as idle.
    EXPECT_FALSE(one->ScanActivity());
    EXPECT_EQ(responder->pendingAnswers(), 0);
}
