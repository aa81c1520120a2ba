/*
 * Lets the operator add, delete, rename and set up device instances in the settings tree. The
 * plug-in owns two widgets: a list page that stacks the add and delete pages, and a container that
 * shows the setup frame of one device. A tree entry at level 2 leads to the container, every other
 * one to the list page. Each change goes to the driver manager first, then to Instance.xml through
 * SaveInstances, then into the tree through RecreateInstaceList. The pages hold plain pointers to
 * the plug-in, so it must outlive them.
 */
#include "DrvSettingFrame.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/EmulatorDeviceUnit.h"
#include "platform/ui/InputBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PageKeys.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The one plug-in object, made at the first request and shared by later ones.
std::shared_ptr<TSettingPluginDrv> FramePlugin;

void Warn(const QString& text)
{
    lovir::ShowMessage(text, QStringLiteral("Предупреждение"), lovir::MsgIcon::Warning, lovir::Ok);
}

QLabel* Header(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    l->setFont(f);
    return l;
}

// Counts the parents: a top entry, and also a null item, gives 0. With the settings node at the
// top, its groups are at 1 and the devices at 2, which Frame and RecreateInstaceList rely on.
int Level(const QTreeWidgetItem* item)
{
    int level = 0;
    for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent()) ++level;
    return level;
}

} // namespace

// An empty caption, as for type 6 or an unlisted number, tells the callers to leave the device out
// of their trees.
QString DeviceGroupCaption(int DeviceType)
{
    switch (DeviceType) {
    case 0: return QStringLiteral("Прочие устройства");
    case 1: return QStringLiteral("Уровнемеры");
    case 2: return QStringLiteral("Регистраторы");
    case 3: return QStringLiteral("Контроллеры нефтепродукта");
    case 4: return QStringLiteral("Идентификаторы");
    case 5: return QStringLiteral("Смарт-карты");
    case 7: return QStringLiteral("Платежные терминалы");
    case 8: return QStringLiteral("Устройства индикации");
    case 9: return QStringLiteral("Купюроприемники");
    default: return QString();
    }
}

// May be null, so callers that can run without a manager test the result. The returned shared
// pointer keeps the manager alive while it is held.
std::shared_ptr<IDeviceManager> SettingDeviceManager()
{
    return DriverManager;
}

// ---------------------------------------------------------------- add page

TfrAddDevice::TfrAddDevice(TSettingPluginDrv* Plugin) : m_plugin(Plugin)
{
    setObjectName(QStringLiteral("frAddDevice"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(Header(QStringLiteral("Создание нового экземпляра устройства"), this));
    DriverTree = new QTreeWidget(this);
    DriverTree->setObjectName(QStringLiteral("DriverTree"));
    DriverTree->setHeaderHidden(true);
    DriverTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DriverTree->setToolTip(QStringLiteral("Список доступных драйверов"));
    lovir::OnRowAction(DriverTree, [this](const QModelIndex&) { TakeChosen(); });
    top->addWidget(DriverTree, 1);
    auto* group = new QGroupBox(QStringLiteral("Описание"), this);
    auto* gl = new QVBoxLayout(group);
    Description = new QLabel(group);
    Description->setObjectName(QStringLiteral("Description"));
    Description->setWordWrap(true);
    gl->addWidget(Description);
    top->addWidget(group);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* add = new QPushButton(QStringLiteral("Создать"), this);
    add->setObjectName(QStringLiteral("AddButton"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    row->addWidget(add);
    row->addWidget(cancel);
    top->addLayout(row);
    connect(add, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    // Only driver rows have a parent and carry a driver id; on a group row the description just
    // stays empty.
    connect(DriverTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        Description->clear();
        auto manager = SettingDeviceManager();
        if (!item || !item->parent() || !manager) return;
        TDeviceInfo info;
        manager->DeviceInfoByID(item->data(0, Qt::UserRole).toString(), info);
        Description->setText(lovir::DisplayText(info.Description));
    });
}

void TfrAddDevice::BeforeShow()
{
    try {
        // Built anew at each showing, so neither an old choice nor an old description is left.
        DriverTree->clear();
        Description->clear();
        auto manager = SettingDeviceManager();
        if (!manager) return;
        for (int i = 0; i < manager->DeviceCount(); ++i) {
            TDeviceInfo info;
            manager->DeviceInfo(i, info);
            const QString caption = DeviceGroupCaption(info.DeviceType);
            if (caption.isEmpty()) continue;
            QTreeWidgetItem* group = nullptr;
            // A group is recognised by 100 plus its device type, for example 102 for type 2. Type
            // 0 gives 100, which differs from the 0 that unset item data would read as.
            for (int g = 0; g < DriverTree->topLevelItemCount(); ++g)
                if (DriverTree->topLevelItem(g)->data(0, Qt::UserRole).toInt() == 100 + info.DeviceType)
                    group = DriverTree->topLevelItem(g);
            // Groups are made on demand, so a type without drivers shows no empty heading, and the
            // groups stand in the order of their first driver.
            if (!group) {
                group = new QTreeWidgetItem(DriverTree, QStringList{caption});
                group->setData(0, Qt::UserRole, 100 + info.DeviceType);
            }
            auto* node = new QTreeWidgetItem(group, QStringList{info.Name});
            node->setData(0, Qt::UserRole, info.DriverID);
        }
        DriverTree->expandAll();
    } catch (...) {
        ShowError(ErrorMsg("TfrAddDevice.BeforeShow", "D6DA0101"));
    }
}

void TfrAddDevice::TakeChosen()
{
    AddButtonClick();
}

void TfrAddDevice::keyPressEvent(QKeyEvent* E)
{
    // Keys that ChoicePageKey does not take go on to the normal widget handling.
    if (!lovir::ChoicePageKey(E, [this] { TakeChosen(); }, [this] { CancelClick(); })) QWidget::keyPressEvent(E);
}

void TfrAddDevice::AddButtonClick()
{
    try {
        QTreeWidgetItem* item = DriverTree->currentItem();
        // A group heading is a current item too, but it has no driver id; it counts as no choice.
        if (!item || !item->parent()) {
            Warn(QStringLiteral("Вы не выбрали устройство ..."));
            return;
        }
        auto manager = SettingDeviceManager();
        const QString driverID = item->data(0, Qt::UserRole).toString();
        TDeviceInfo info;
        // Fetched for the name, which goes to the input box and into the warning if the driver
        // makes nothing.
        manager->DeviceInfoByID(driverID, info);
        const QString name = lovir::InputBox(QStringLiteral("Введите название устройства ..."), QStringLiteral("Название"), info.Name);
        if (!manager->CreateNewInstance(driverID, name, QString(), QString())) {
            // Nothing was made: the list and the file stay as they are.
            Warn(QStringLiteral("Драйвер \"%1\" не создал устройство.\rЭкземпляр устройства не добавлен.").arg(info.Name));
            return;
        }
        // Saved only after the manager has really made the device; the tree is then rebuilt from
        // the manager's list, and the list page comes back last.
        m_plugin->SaveInstances();
        m_plugin->RecreateInstaceList();
        DriverTree->clear();
        m_plugin->ShowSettingFrame();
    } catch (...) {
        ShowError(ErrorMsg("TfrAddDevice.AddButtonClick", "D6DA0102"));
    }
}

void TfrAddDevice::CancelClick()
{
    // Leaves without touching the manager or the file.
    DriverTree->clear();
    m_plugin->ShowSettingFrame();
}

// ---------------------------------------------------------------- delete page

TfrDeleteDevice::TfrDeleteDevice(TSettingPluginDrv* Plugin) : m_plugin(Plugin)
{
    setObjectName(QStringLiteral("frDeleteDevice"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(Header(QStringLiteral("Удаление экземпляра устройства"), this));
    InstanceList = new QListWidget(this);
    InstanceList->setObjectName(QStringLiteral("InstanceList"));
    InstanceList->setToolTip(QStringLiteral("Список имеющихся экземпляров устройств"));
    lovir::OnRowAction(InstanceList, [this](const QModelIndex&) { TakeChosen(); });
    top->addWidget(InstanceList, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* del = new QPushButton(QStringLiteral("Удалить"), this);
    del->setObjectName(QStringLiteral("DeleteButton"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    row->addWidget(del);
    row->addWidget(cancel);
    top->addLayout(row);
    connect(del, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
}

void TfrDeleteDevice::BeforeShow()
{
    InstanceList->clear();
    auto manager = SettingDeviceManager();
    if (!manager) return;
    // Every instance is listed here, also one whose type has no group caption and which therefore
    // does not appear in the settings tree.
    for (int i = 0; i < manager->InstanceCount(); ++i) {
        auto dev = manager->Instance(i);
        auto* item = new QListWidgetItem(dev->DeviceName(), InstanceList);
        // The row carries the instance id, as names may be equal and positions may shift.
        item->setData(Qt::UserRole, dev->InstanceID());
    }
    // No row is preset, so a deletion needs a choice by the operator.
    InstanceList->setCurrentRow(-1);
    InstanceList->clearSelection();
}

void TfrDeleteDevice::TakeChosen()
{
    // DeleteButtonClick accepts only a selected row, and a row reached by the keyboard can be
    // current without being selected; acting on the row counts as selecting it.
    if (QListWidgetItem* item = InstanceList->currentItem()) item->setSelected(true);
    DeleteButtonClick();
}

void TfrDeleteDevice::keyPressEvent(QKeyEvent* E)
{
    if (!lovir::ChoicePageKey(E, [this] { TakeChosen(); }, [this] { CancelClick(); })) QWidget::keyPressEvent(E);
}

void TfrDeleteDevice::DeleteButtonClick()
{
    try {
        if (InstanceList->count() == 0) {
            Warn(QStringLiteral("Устройства отсутствуют ..."));
            return;
        }
        QListWidgetItem* item = InstanceList->currentItem();
        // A row that is merely current, for instance because the list got the focus, is not taken
        // as a choice.
        if (!item || !item->isSelected()) {
            Warn(QStringLiteral("Вы не выбрали устройство ..."));
            return;
        }
        // Copied out of the row, because the id is still needed for the container check and for
        // the manager.
        const QString id = item->data(Qt::UserRole).toString();
        // The device's frame must not go with the device while the container holds it.
        if (TfrFrmContainerDrv* c = m_plugin->Container(); c && c->InstanceID() == id) c->ClearHost();
        // The manager drops the device first; only then do the file and the tree, both made from
        // its list, lose it as well.
        SettingDeviceManager()->FreeInstace(id);
        m_plugin->SaveInstances();
        m_plugin->RecreateInstaceList();
        InstanceList->clear();
        m_plugin->ShowSettingFrame();
    } catch (...) {
        ShowError(ErrorMsg("TfrDeleteDevice.DeleteButtonClick", "D6DA0201"));
    }
}

void TfrDeleteDevice::CancelClick()
{
    InstanceList->clear();
    m_plugin->ShowSettingFrame();
}

// ---------------------------------------------------------------- list page

TSettingFrameDrv::TSettingFrameDrv(TSettingPluginDrv* Plugin) : m_plugin(Plugin)
{
    setObjectName(QStringLiteral("SettingFrameDrv"));
    m_stack = new QStackedLayout(this);
    ListPage = new QWidget(this);
    ListPage->setObjectName(QStringLiteral("ListPage"));
    auto* top = new QHBoxLayout(ListPage);
    auto* picture = new QLabel(ListPage);
    picture->setPixmap(style()->standardPixmap(QStyle::SP_ComputerIcon));
    picture->setAlignment(Qt::AlignTop);
    top->addWidget(picture);
    auto* col = new QVBoxLayout;
    col->addWidget(Header(QStringLiteral("Настройка оборудования"), ListPage));
    // Joins the button's name and the explanation into one line, so the quoted name must match the
    // caption given to the button below.
    auto explain = [&](const QString& button, const QString& rest) {
        auto* l = new QLabel(QStringLiteral("Нажмите \"%1\"%2").arg(button, rest), ListPage);
        l->setWordWrap(true);
        col->addWidget(l);
    };
    explain(QStringLiteral("Добавить"), QStringLiteral(" для добавления нового экземпляра устройства"));
    explain(QStringLiteral("Удалить"), QStringLiteral(" для удаления экземпляра устройства"));
    auto* row = new QHBoxLayout;
    AddDeviceButton = new QPushButton(QStringLiteral("Добавить"), ListPage);
    AddDeviceButton->setObjectName(QStringLiteral("AddDeviceButton"));
    DeleteButton = new QPushButton(QStringLiteral("Удалить"), ListPage);
    DeleteButton->setObjectName(QStringLiteral("DeleteButton"));
    row->addWidget(AddDeviceButton);
    row->addWidget(DeleteButton);
    row->addStretch();
    col->addLayout(row);
    col->addStretch();
    top->addLayout(col, 1);
    // Both pages are made without a parent; adding them to the stack makes them children of this
    // frame, which then destroys them.
    AddPage = new TfrAddDevice(Plugin);
    DeletePage = new TfrDeleteDevice(Plugin);
    // The first page added is the one a stacked layout shows at the start, so the list page has to
    // lead.
    m_stack->addWidget(ListPage);
    m_stack->addWidget(AddPage);
    m_stack->addWidget(DeletePage);
    connect(AddDeviceButton, &QPushButton::clicked, this, [this] { AddDeviceButtonClick(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
}

TSettingFrameDrv::~TSettingFrameDrv()
{
    // The last save of the list, made through the plug-in, which must therefore still exist here.
    // If there is no driver manager any more, nothing is written.
    m_plugin->SaveInstances();
}

void TSettingFrameDrv::ShowList()
{
    // The focus was on the page taken away: it comes back to the button that opened it.
    const bool hadFocus = m_stack->currentWidget() != ListPage && m_stack->currentWidget()->isAncestorOf(window()->focusWidget());
    // Where the focus was had to be found out before this switch, since hiding a page moves the
    // focus away from it.
    m_stack->setCurrentWidget(ListPage);
    // Without the write right the button is disabled and cannot take the focus.
    if (hadFocus && AddDeviceButton->isEnabled()) AddDeviceButton->setFocus(Qt::OtherFocusReason);
}

void TSettingFrameDrv::AddDeviceButtonClick()
{
    try {
        m_plugin->Journal(QStringLiteral("Добавление устройства."));
        // The page is filled before it is shown, so that it reflects the manager's present state.
        AddPage->BeforeShow();
        m_stack->setCurrentWidget(AddPage);
        // Puts the keyboard on the tree at once, where the operator can move and choose without
        // the mouse.
        AddPage->DriverTree->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        ShowError(ErrorMsg("TSettingFrame.AddDeviceButtonClick", "D6DA0301"));
    }
}

void TSettingFrameDrv::DeleteButtonClick()
{
    try {
        m_plugin->Journal(QStringLiteral("Удаление устройства."));
        // Refills the list and drops any selection left from an earlier visit before the page
        // appears.
        DeletePage->BeforeShow();
        m_stack->setCurrentWidget(DeletePage);
        DeletePage->InstanceList->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        ShowError(ErrorMsg("TSettingFrame.DeleteButtonClick", "D6DA0302"));
    }
}

// ---------------------------------------------------------------- container

TfrFrmContainerDrv::TfrFrmContainerDrv(TSettingPluginDrv* Plugin) : m_plugin(Plugin)
{
    setObjectName(QStringLiteral("frFrmContainer"));
    auto* top = new QVBoxLayout(this);
    auto* label3 = Header(QStringLiteral("Настройка экземпляра устройства"), this);
    label3->setObjectName(QStringLiteral("Label3"));
    top->addWidget(label3);
    // Holds nothing but the frame of the device shown; ClearHost and CanHideCurrentFrame treat
    // every direct child as such a frame.
    Host = new QWidget(this);
    Host->setObjectName(QStringLiteral("Host"));
    auto* hl = new QVBoxLayout(Host);
    hl->setContentsMargins(0, 0, 0, 0);
    top->addWidget(Host, 1);
    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto* pl = new QHBoxLayout(panel1);
    pl->addWidget(new QLabel(QStringLiteral("Наименование экземпляра"), panel1));
    Edit1 = new QLineEdit(panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    pl->addWidget(Edit1, 1);
    ChangeButton = new QPushButton(QStringLiteral("Изменить"), panel1);
    ChangeButton->setObjectName(QStringLiteral("ChangeButton"));
    pl->addWidget(ChangeButton);
    top->addWidget(panel1);
    connect(ChangeButton, &QPushButton::clicked, this, [this] { ChangeButtonClick(); });
    // The name is kept by "Изменить": Enter in the field presses it, not the window's "ОК".
    lovir::EnterRuns(Edit1, [this] { ChangeButtonClick(); });
}

void TfrFrmContainerDrv::ClearHost()
{
    try {
        // Only direct children are taken, so a device frame stays whole with its inner widgets.
        // The search returns a list of its own, which detaching inside the loop does not disturb.
        for (QWidget* w : Host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            Host->layout()->removeWidget(w);
            w->hide();
            // Without a parent the frame is no longer destroyed together with the container, and
            // the device can hand it out again at the next Setup.
            w->setParent(nullptr);
        }
    } catch (...) {
        ShowError(ErrorMsg("TfSettingTree.ClearHost", "D6DA0401"));
    }
}

void TfrFrmContainerDrv::ShowDevice(const std::shared_ptr<IDevice>& Device)
{
    ClearHost();
    if (!Device) return;
    m_instanceID = Device->InstanceID();
    Edit1->setText(Device->DeviceName());
    // Kept for Apply, which compares it with the later options to learn whether the operator
    // changed anything. It is read before Setup is called.
    m_shownOptions = Device->Options();
    // A device without a setup page gives null; the host then stays empty, and only the name can
    // be edited.
    if (QWidget* frame = Device->Setup()) {
        frame->setParent(Host);
        Host->layout()->addWidget(frame);
        frame->show();
    }
}

// Asks the shown frames whether they accept being left. The first refusal ends the round, a frame
// without ISettingApply has no say, and an empty host gives true. If a frame throws, the operator
// gets the message and the result keeps the value it had before that frame.
bool TfrFrmContainerDrv::CanHideCurrentFrame(bool Force)
{
    bool result = true;
    try {
        const auto children = Host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (auto it = children.crbegin(); it != children.crend() && result; ++it)
            if (auto* apply = dynamic_cast<ISettingApply*>(*it)) result = apply->Apply(Force);
    } catch (...) {
        lovir::ShowMessage(QStringLiteral("Ошибка CanHideCurrentFrame"), QStringLiteral("Предупреждение"),
                           lovir::MsgIcon::Warning, lovir::Ok);
    }
    return result;
}

// The order matters: the device frame applies its input first, then the options are compared, and
// only then is the frame detached and the list saved. Detached earlier, the frame would not be
// found by CanHideCurrentFrame and its input would not be applied.
bool TfrFrmContainerDrv::Apply(bool Force)
{
    try {
        // A device frame that keeps its page shown is answered, not overruled.
        if (!CanHideCurrentFrame(Force)) return false;
        auto manager = SettingDeviceManager();
        // An empty id means that no device has been shown yet, so there are no options to compare.
        if (manager && !m_instanceID.isEmpty()) {
            // Unchanged options are not reported. This matters for a device that had refused its
            // stored options: they go on being written back as read until a real edit is marked.
            // OptionsEdited belongs to TDriverManager and not to the interface, hence the cast.
            if (auto dev = manager->InstanceByID(m_instanceID); dev && dev->Options() != m_shownOptions)
                if (auto drv = std::dynamic_pointer_cast<TDriverManager>(manager)) drv->OptionsEdited(m_instanceID);
        }
        ClearHost();
        m_plugin->SaveInstances();
    } catch (...) {
        ShowError(ErrorMsg("TfrFrmContainer.Apply", "D6DA0402"));
    }
    return true;
}

void TfrFrmContainerDrv::ChangeButtonClick()
{
    try {
        auto manager = SettingDeviceManager();
        auto dev = manager ? manager->InstanceByID(m_instanceID) : nullptr;
        // Read before the rename further down, as the journal names both the old and the new name.
        const QString old = dev ? dev->DeviceName() : QString();
        // Only when this check succeeds are both names journalled; otherwise the entry just says
        // that a name was changed.
        if (CheckLaw(DrvSettingPluginID, 2))
            m_plugin->Journal(QStringLiteral("Изменение имени устройства. Было: ") + old + QStringLiteral(" стало: ") + Edit1->text());
        else
            m_plugin->Journal(QStringLiteral("Изменение имени устройства"));
        // If the device has gone meanwhile, nothing is renamed, but the journal entry, the save
        // and the rebuild still take place.
        if (dev) dev->SetDeviceName(Edit1->text());
        // A name is a change of the list, saved at once as the others.
        m_plugin->SaveInstances();
        // Brings the new name into the tree. The entry stays chosen because it is found again by
        // its id, which a rename does not change.
        m_plugin->RecreateInstaceList();
    } catch (...) {
        ShowError(ErrorMsg("TfrFrmContainer.ChangeButtonClick", "D6DA0403"));
    }
}

// ---------------------------------------------------------------- plug-in

TSettingPluginDrv::TSettingPluginDrv(std::shared_ptr<IPluginManager> Manager) : m_manager(std::move(Manager))
{
    // Both pages receive this pointer while the plug-in is still being built; their constructors
    // only store it and do not call through it.
    m_list = new TSettingFrameDrv(this);
    m_container = new TfrFrmContainerDrv(this);
}

// The list page saves the instances through this plug-in as it is destroyed, so the pages are
// deleted here, while the plug-in's members still exist.
TSettingPluginDrv::~TSettingPluginDrv()
{
    delete m_container.data();
    delete m_list.data();
}

TPluginInfo TSettingPluginDrv::Info()
{
    TPluginInfo info;
    info.Name = QStringLiteral("SettingPlugin");
    info.GUID = DrvSettingPluginID;
    info.Version = QStringLiteral("1.0");
    info.Description = QStringLiteral("Настройка оборудования");
    return info;
}

void TSettingPluginDrv::TakeLaw()
{
    // Both Frame methods call this, so a change of rights takes effect the next time a page is
    // shown.
    GetAllLaw(DrvSettingPluginID, m_readLaw, m_writeLaw);
    // Only the two buttons of the list page are locked here; the container is locked as a whole by
    // Frame.
    if (m_list) {
        m_list->AddDeviceButton->setEnabled(m_writeLaw);
        m_list->DeleteButton->setEnabled(m_writeLaw);
    }
}

void TSettingPluginDrv::Journal(const QString& Text)
{
    // The event number is 15 if the check succeeds and 97 if not; without an event log the text is
    // dropped.
    if (EventLog) EventLog->ToLog(CheckLaw(DrvSettingPluginID, 2) ? 15 : 97, Text);
}

void TSettingPluginDrv::SaveInstances()
{
    // Without a manager nothing is saved, and the call does no harm during shutdown.
    if (auto manager = SettingDeviceManager()) manager->SaveInstance(QStringLiteral("Instance.xml"));
}

QWidget* TSettingPluginDrv::Frame()
{
    try {
        TakeLaw();
        // Returns to the list page even if the add or delete page was left open.
        m_list->ShowList();
        return m_list;
    } catch (...) {
        ShowError(ErrorMsg("TSettingPlugin.Frame", "D6DA0501"));
    }
    return nullptr;
}

void TSettingPluginDrv::AssignNode(QTreeWidgetItem* Node)
{
    try {
        // The node under which RecreateInstaceList builds the groups; with a null node that method
        // does nothing.
        m_root = Node;
        RecreateInstaceList();
    } catch (...) {
        ShowError(ErrorMsg("TSettingPlugin.AssignNode", "D6DA0502"));
    }
}

QWidget* TSettingPluginDrv::Frame(QTreeWidgetItem* Node)
{
    try {
        TakeLaw();
        // Level 2 is a device entry; the settings node, a group heading or no node at all lead to
        // the list page.
        if (Node && Level(Node) == 2) {
            auto manager = SettingDeviceManager();
            // The entry holds the instance id, and the device is looked up afresh, so no device
            // pointer has to be kept in the tree.
            m_container->ShowDevice(manager ? manager->InstanceByID(Node->data(0, Qt::UserRole).toString()) : nullptr);
            // Disables the device's own frame as well, since it is a child of the container by
            // now.
            m_container->setEnabled(m_writeLaw);
            return m_container;
        }
        m_list->ShowList();
        return m_list;
    } catch (...) {
        ShowError(ErrorMsg("TSettingPlugin.Frame", "D6DA0503"));
    }
    return m_container;
}

// Rebuilds everything below the settings node from the manager's list. The chosen entry is
// remembered by its level and data and not by pointer, because the rebuild deletes every item
// under the node.
void TSettingPluginDrv::RecreateInstaceList()
{
    try {
        if (!m_root) return;
        QTreeWidget* tree = m_root->treeWidget();
        // The entry shown stays chosen through the rebuild.
        QTreeWidgetItem* current = tree ? tree->currentItem() : nullptr;
        QVariant currentData;
        // Stays -1 when the chosen entry is the settings node itself or lies outside it; the
        // choice is then left alone at the end.
        int currentLevel = -1;
        if (current && current != m_root) {
            // Climbs from the chosen entry to see whether it lies somewhere under the settings
            // node.
            for (QTreeWidgetItem* p = current->parent(); p; p = p->parent())
                if (p == m_root) {
                    currentData = current->data(0, Qt::UserRole);
                    currentLevel = Level(current);
                }
        }
        // Deleting and choosing items would otherwise send change signals, and their receivers
        // could switch the page in the middle of the rebuild.
        const QSignalBlocker block(tree);
        // The items are detached before they are deleted. From here on the earlier current pointer
        // may be dangling, so only the remembered data is used.
        qDeleteAll(m_root->takeChildren());
        auto manager = SettingDeviceManager();
        QTreeWidgetItem* reselect = nullptr;
        for (int i = 0; manager && i < manager->InstanceCount(); ++i) {
            auto dev = manager->Instance(i);
            const int type = dev->DeviceInfo().DeviceType;
            const QString caption = DeviceGroupCaption(type);
            // Devices of a type without a caption are left out of the tree but stay in the manager
            // and in the file.
            if (caption.isEmpty()) continue;
            QTreeWidgetItem* group = nullptr;
            // Group numbers work as on the add page: type 4 has 104, and a second device of type 4
            // finds that group instead of making another.
            for (int g = 0; g < m_root->childCount(); ++g)
                if (m_root->child(g)->data(0, Qt::UserRole).toInt() == 100 + type) group = m_root->child(g);
            if (!group) {
                group = new QTreeWidgetItem(m_root, QStringList{caption});
                group->setData(0, Qt::UserRole, 100 + type);
            }
            auto* node = new QTreeWidgetItem(group, QStringList{dev->DeviceName()});
            node->setData(0, Qt::UserRole, dev->InstanceID());
            // The level says what the data means: an instance id at level 2, a group number at
            // level 1. After a rename the same id is found again; after a deletion reselect stays
            // null.
            if (currentLevel == 2 && currentData == node->data(0, Qt::UserRole)) reselect = node;
            if (currentLevel == 1 && currentData == group->data(0, Qt::UserRole)) reselect = group;
        }
        m_root->setExpanded(true);
        for (int g = 0; g < m_root->childCount(); ++g) m_root->child(g)->setExpanded(true);
        // If the chosen entry no longer exists, the choice falls back to the settings node. With
        // signals blocked this alone does not change the page shown.
        if (tree && currentLevel > 0) tree->setCurrentItem(reselect ? reselect : m_root);
    } catch (...) {
        ShowError(ErrorMsg("TSettingPlugin.RecreateInstaceList", "D6DA0504"));
    }
}

void TSettingPluginDrv::ShowSettingFrame()
{
    // Brings the list page to the front for the add and delete pages, whether they finished their
    // work or were cancelled.
    if (m_list) m_list->ShowList();
}

void RegisterDrvSettingPlugin()
{
    RegisterPlugin(PluginIndexByID(DrvSettingPluginID),
        [](std::shared_ptr<IPluginManager> m, bool) -> std::shared_ptr<IPlugin> {
            try {
                // Later requests get the same object with a new manager, so its pages and the
                // settings node are kept.
                if (!FramePlugin) FramePlugin = std::make_shared<TSettingPluginDrv>(m);
                else FramePlugin->SetManager(m);
                return FramePlugin;
            } catch (...) {
                ShowError(ErrorMsg("TSettingPlugin.Create", "D6DA0505"));
            }
            return nullptr;
        },
        [](TPluginInfo& info) { info = TSettingPluginDrv::Info(); });
}

void ReleaseDrvSettingPlugin()
{
    // If this was the last reference, the plug-in goes now, and its list page saves the instances
    // once more on the way. For that save to happen the driver manager must still be there.
    FramePlugin.reset();
}
