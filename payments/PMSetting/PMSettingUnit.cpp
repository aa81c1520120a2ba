/*
 * Supplies the settings pages for payment-mode instances and keeps them in step with the manager's
 * list. One plug-in object owns a root frame and a container: Frame(Node) fills the container with
 * an instance for a node one level below a top item and gives the root frame for other nodes. The
 * add and delete pages change the manager's list, save it, have the plug-in rebuild the tree and
 * then return to the main page. Tree nodes carry the instance's index plus 100, so a change of the
 * list has to be followed by RecreateInstaceList. Rights are taken again whenever a page is asked
 * for, and checked once more before the add or delete page opens.
 */
#include "payments/PMSetting/PMSettingUnit.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "payments/PMSetting/fPMOrder.h"
#include "payments/TechPumping/frTechBleedingMain.h"
#include "platform/db/DataSet.h"
#include "platform/db/Transaction.h"
#include "platform/ui/InputBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PageKeys.h"
#include "ui_SettingFramePM.h"
#include "ui_frAddPayment.h"
#include "ui_frDeletePayment.h"
#include "ui_frFrmContainerPM.h"

#include <QEvent>
#include <QKeyEvent>
#include <functional>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QTreeWidget>

namespace PMSetting {

namespace {

// Made by the first call of the registered factory and reused by later calls. This reference keeps
// the pages alive between openings of the settings window, until ReleasePMSettingPlugin drops it.
std::shared_ptr<TSettingPluginPM> ThePlugin;

// Tree node data of an instance's page and of a kind in the add tree: index + 100.
constexpr int NodeBase = 100;
// The name column of "dcPaymentModes".
constexpr int NameLength = 50;

void Warn(const QString& Text)
{
    lovir::ShowMessage(Text, QStringLiteral("Предупреждение"), lovir::MsgIcon::Warning, lovir::Ok);
}

// Counts the ancestors: a top-level item gives 0, its child 1, a grandchild 2. Null gives 0 as
// well, so a caller that must tell null from a top item tests it itself.
int Level(const QTreeWidgetItem* Item)
{
    int level = 0;
    for (const QTreeWidgetItem* p = Item ? Item->parent() : nullptr; p; p = p->parent()) ++level;
    return level;
}

// The test for the manager matters at exit: the root frame saves from its destructor, which runs
// when the plug-in is released and the manager has already gone.
void SaveInstances()
{
    if (PMManager) PMManager->SaveInstance(PaymentModesFile);
}

} // namespace

// ---------------------------------------------------------------- add page

TfrAddPayment::TfrAddPayment(TSettingPluginPM* Plugin) : m_ui(std::make_unique<Ui::frAddPayment>()), m_plugin(Plugin)
{
    m_ui->setupUi(this);
    lovir::OnRowAction(m_ui->TreeView, [this](const QModelIndex&) { TakeChosen(); });
    connect(m_ui->AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, [this] { CancelClick(); });
    // Item is null when no line is current, so the description is emptied before the test and does
    // not keep the text of the line left behind.
    connect(m_ui->TreeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
        try {
            m_ui->lbDescription->clear();
            if (!Item || !PMManager) return;
            m_ui->lbDescription->setText(
                lovir::DisplayText(PMManager->DeviceInfo(Item->data(0, Qt::UserRole).toInt() - NodeBase).Description));
        } catch (...) {
            ShowError(ErrorMsg("TfrAddPayment.TreeViewChange", "2630BA10"));
        }
    });
}

TfrAddPayment::~TfrAddPayment() = default;

// Refills the tree from the manager on each opening, because both ways out of the page empty it.
void TfrAddPayment::BeforeShow()
{
    try {
        m_ui->TreeView->clear();
        m_ui->lbDescription->clear();
        if (!PMManager) return;
        for (int i = 0; i < PMManager->DeviceCount(); ++i) {
            const TPMInfo info = PMManager->DeviceInfo(i);
            // Only the kinds this program has.
            if (info.PMID.isEmpty()) continue;
            auto* node = new QTreeWidgetItem(m_ui->TreeView, QStringList{info.Name});
            // The node holds the manager's index, not its own row, since skipped kinds leave gaps.
            // With three kinds of which the second has no PMID, rows 0 and 1 hold 100 and 102, and
            // subtracting 100 leads back to kinds 0 and 2.
            node->setData(0, Qt::UserRole, i + NodeBase);
        }
        // Nothing is chosen beforehand, so the add button asks for a choice instead of quietly
        // taking the first kind.
        m_ui->TreeView->setCurrentItem(nullptr);
        m_ui->TreeView->clearSelection();
    } catch (...) {
        ShowError(ErrorMsg("TfrAddPayment.BeforeShow", "2630BA11"));
    }
}


void TfrAddPayment::TakeChosen()
{
    // The keyboard cursor can rest on a line that is not selected, and AddButtonClick refuses such
    // a line. Enter or a double click means the line under the cursor, so it is selected first.
    if (QTreeWidgetItem* item = m_ui->TreeView->currentItem()) item->setSelected(true);
    AddButtonClick();
}

void TfrAddPayment::keyPressEvent(QKeyEvent* E)
{
    if (!lovir::ChoicePageKey(E, [this] { TakeChosen(); }, [this] { CancelClick(); })) QWidget::keyPressEvent(E);
}

void TfrAddPayment::AddButtonClick()
{
    try {
        QTreeWidgetItem* item = m_ui->TreeView->currentItem();
        // A current item alone is not enough: the view can make a line current when it gets the
        // focus, without the operator having picked it.
        if (!item || !item->isSelected()) {
            Warn(QStringLiteral("Вы не выбрали вид оплаты ..."));
            return;
        }
        if (!PMManager) return;
        const TPMInfo info = PMManager->DeviceInfo(item->data(0, Qt::UserRole).toInt() - NodeBase);
        // A longer name would not fit its row, and the instance would not come back next start.
        const QString name =
            lovir::InputBox(QStringLiteral("Введите название вида оплаты ..."), QStringLiteral("Название"), info.Name).left(NameLength);
        if (!PMManager->CreateNewInstance(info.PMID, name, QString(), QString())) {
            Warn(QStringLiteral("Вид оплаты \"%1\" не создан.\rЭкземпляр вида оплаты не добавлен.").arg(info.Name));
            return;
        }
        // Reached only when the manager has made the instance. The tree is rebuilt after the save
        // and ReInitInstace, so its nodes are numbered from the list as it stands at the end.
        SaveInstances();
        PMManager->ReInitInstace();
        m_plugin->RecreateInstaceList();
        m_ui->TreeView->clear();
        m_plugin->ShowSettingFrame();
    } catch (...) {
        ShowError(ErrorMsg("TfrAddPayment.AddButtonClick", "2630BA12"));
    }
}

// Nothing has to be undone: an instance is made only in AddButtonClick, after the name has been
// asked for.
void TfrAddPayment::CancelClick()
{
    m_ui->TreeView->clear();
    m_ui->lbDescription->clear();
    m_plugin->ShowSettingFrame();
}

// ---------------------------------------------------------------- delete page

TfrDeletePayment::TfrDeletePayment(TSettingPluginPM* Plugin) : m_ui(std::make_unique<Ui::frDeletePayment>()), m_plugin(Plugin)
{
    m_ui->setupUi(this);
    lovir::OnRowAction(m_ui->ListBox, [this](const QModelIndex&) { TakeChosen(); });
    connect(m_ui->DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, [this] { CancelClick(); });
}

TfrDeletePayment::~TfrDeletePayment() = default;

void TfrDeletePayment::BeforeShow()
{
    try {
        m_ui->ListBox->clear();
        if (!PMManager) return;
        for (int i = 0; i < PMManager->InstanceCount(); ++i) {
            auto m = PMManager->Instance(i);
            if (!m) continue;
            auto* line = new QListWidgetItem(m->GetName(), m_ui->ListBox);
            // The line keeps the instance's ID, not its index as the tree nodes do, so the
            // deletion does not depend on the position in the list or on empty places skipped
            // above.
            line->setData(Qt::UserRole, m->GetInstID());
        }
        m_ui->ListBox->setCurrentRow(-1);
        m_ui->ListBox->clearSelection();
    } catch (...) {
        ShowError(ErrorMsg("TfrDeletePayment.BeforeShow", "2630BA13"));
    }
}

void TfrDeletePayment::TakeChosen()
{
    // As on the add page, the line under the cursor counts as the choice, while DeleteButtonClick
    // accepts only a selected one.
    if (QListWidgetItem* line = m_ui->ListBox->currentItem()) line->setSelected(true);
    DeleteButtonClick();
}

void TfrDeletePayment::keyPressEvent(QKeyEvent* E)
{
    if (!lovir::ChoicePageKey(E, [this] { TakeChosen(); }, [this] { CancelClick(); })) QWidget::keyPressEvent(E);
}

void TfrDeletePayment::DeleteButtonClick()
{
    try {
        // Tested before the selection: an empty list has no current line either, and the operator
        // would be told to choose from nothing.
        if (m_ui->ListBox->count() == 0) {
            Warn(QStringLiteral("Вид оплаты отсутствует ..."));
            return;
        }
        QListWidgetItem* line = m_ui->ListBox->currentItem();
        if (!line || !line->isSelected()) {
            Warn(QStringLiteral("Вы не выбрали вид оплаты ..."));
            return;
        }
        // Copied out of the line, because the ID is needed for the container check and for the
        // deletion, while the lines themselves are cleared further down.
        const QString id = line->data(Qt::UserRole).toString();
        // The instance's frame must not go with the instance while the container holds it.
        if (TfrFrmContainerPM* c = m_plugin->Container(); c && c->InstID() == id) c->ClearHost();
        // Saving and rebuilding come after the instance has left the list, so neither the file nor
        // the tree shows it any more. The rebuild also renumbers: with nodes 100, 101 and 102,
        // deleting the middle instance makes the last one 101.
        PMManager->FreeInstace(id);
        SaveInstances();
        m_plugin->RecreateInstaceList();
        m_ui->ListBox->clear();
        m_plugin->ShowSettingFrame();
    } catch (...) {
        ShowError(ErrorMsg("TfrDeletePayment.DeleteButtonClick", "2630BA14"));
    }
}

void TfrDeletePayment::CancelClick()
{
    m_ui->ListBox->clear();
    m_plugin->ShowSettingFrame();
}

// ---------------------------------------------------------------- main frame

TSettingFramePM::TSettingFramePM(TSettingPluginPM* Plugin) : m_ui(std::make_unique<Ui::SettingFramePM>()), m_plugin(Plugin)
{
    setObjectName(QStringLiteral("SettingFrame"));
    m_stack = new QStackedLayout(this);
    m_main = new QWidget(this);
    // The designed controls go on an inner widget, not on this frame, so that the stack can put
    // the add or delete page in their place while the settings window keeps holding the same
    // frame.
    m_ui->setupUi(m_main);
    m_ui->Image1->setPixmap(style()->standardPixmap(QStyle::SP_DirIcon));
    AddPage = new TfrAddPayment(Plugin);
    DeletePage = new TfrDeletePayment(Plugin);
    m_stack->addWidget(m_main);
    m_stack->addWidget(AddPage);
    m_stack->addWidget(DeletePage);
    m_ui->Button1->setEnabled(false);
    connect(m_ui->AddDeviceButton, &QPushButton::clicked, this, [this] { AddDeviceButtonClick(); });
    connect(m_ui->DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(m_ui->OrderButton, &QPushButton::clicked, this, [this] { OrderButtonClick(); });
    connect(m_ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // textEdited comes only from the operator's typing, not from setText, so loading the stored
    // name in openNameSet leaves the save button disabled.
    connect(m_ui->DBEdit1, &QLineEdit::textEdited, this, [this] { m_ui->Button1->setEnabled(m_ui->DBEdit1->isEnabled()); });
    // The name is kept by its own button: Enter in the field presses it, not the window's "ОК".
    lovir::EnterRuns(m_ui->DBEdit1, [this] {
        if (m_ui->Button1->isEnabled()) Button1Click();
    });
}

// The data set and both transactions are children of this frame, and Qt frees them only after this
// body has run, so they can still be closed in order here.
TSettingFramePM::~TSettingFramePM()
{
    try {
        closeNameSet();
        SaveInstances();
    } catch (...) {
        ShowError(ErrorMsg("TSettingFrame.Destroy", "2630BA20"));
    }
}

// The change of parent serves as the signal that the page is put in or taken out of a window. Qt
// sends ParentChange after the change, so parentWidget() already gives the new parent: with one
// the name is read afresh, without one the data set and its read transaction are let go.
bool TSettingFramePM::event(QEvent* E)
{
    if (E->type() == QEvent::ParentChange) {
        try {
            if (parentWidget()) {
                // The field is about to be overwritten with the stored name, so an edit left from
                // an earlier showing is no longer there to save.
                m_ui->Button1->setEnabled(false);
                openNameSet();
            } else {
                closeNameSet();
            }
        } catch (...) {
            ShowError(ErrorMsg("TSettingFrame.SetParent", "2630BA21"));
        }
    }
    return QWidget::event(E);
}

void TSettingFramePM::openNameSet()
{
    if (!CommonDM || !CommonDM->Database) return;
    // Built once, on the first showing with a database at hand, and reused afterwards. The three
    // objects are created together, so a test of m_nameSet also answers for the transactions.
    if (!m_nameSet) {
        m_readTrn = new Transaction(CommonDM->Database, TransactionParams::readCommittedRead(), this);
        m_writeTrn = new Transaction(CommonDM->Database, TransactionParams::readCommittedWrite(), this);
        m_nameSet = new DataSet(m_readTrn, m_writeTrn, this);
        m_nameSet->setSelectSql(QStringLiteral("SELECT \"Name\"\nFROM \"dcPaymentModes\"\nwhere \"PaymentModeID\" = 0"));
        m_nameSet->setUpdateSql(QStringLiteral("UPDATE \"dcPaymentModes\"\nSET \"Name\" = :\"Name\"\nWHERE \"PaymentModeID\" = 0"));
        m_nameSet->setPostCommits(true);
    }
    // Closed first, so that each showing reads the row again and not the values of the last one.
    m_nameSet->close();
    m_nameSet->open();
    // A missing row leaves the field empty, and Button1Click then writes nothing, as the statement
    // can only update an existing row.
    m_ui->DBEdit1->setText(m_nameSet->isEmpty() ? QString() : m_nameSet->fieldByName(QStringLiteral("Name")).toString());
}

// Goes from the inside out: an edit under way is dropped, the set closed, and only then the read
// transaction ended, so none stays open while the page is not in a window. May be called before
// openNameSet or twice in a row.
void TSettingFramePM::closeNameSet()
{
    if (!m_nameSet) return;
    if (m_nameSet->isEditing()) m_nameSet->cancel();
    m_nameSet->close();
    if (m_readTrn->inTransaction()) m_readTrn->commit();
}

void TSettingFramePM::Button1Click()
{
    try {
        if (!m_nameSet || !m_nameSet->isOpen() || m_nameSet->isEmpty()) return;
        m_nameSet->edit();
        m_nameSet->setFieldValue(QStringLiteral("Name"), m_ui->DBEdit1->text());
        m_nameSet->post();
        // Disabled only once the post has gone through. If it throws, the typed text stays, the
        // button stays enabled for another try, and the handler below takes the set out of edit
        // mode so that the next edit() starts afresh.
        m_ui->Button1->setEnabled(false);
    } catch (...) {
        if (m_nameSet && m_nameSet->isEditing()) m_nameSet->cancel();
        ShowError(ErrorMsg("TSettingFrame.Button1Click", "2630BA22"));
    }
}

// Granting the right does not enable the save button, which waits for an edit. Withdrawing it does
// disable the button, even with typed text pending.
void TSettingFramePM::SetWriteLaw(bool Write)
{
    m_ui->AddDeviceButton->setEnabled(Write);
    m_ui->DeleteButton->setEnabled(Write);
    m_ui->OrderButton->setEnabled(Write);
    m_ui->DBEdit1->setEnabled(Write);
    if (!Write) m_ui->Button1->setEnabled(false);
}

void TSettingFramePM::ShowMain()
{
    m_stack->setCurrentWidget(m_main);
}

void TSettingFramePM::BackToMain()
{
    // The focus was on the page taken away: it comes back to the button that opened it.
    ShowMain();
    if (m_ui->AddDeviceButton->isEnabled()) m_ui->AddDeviceButton->setFocus(Qt::OtherFocusReason);
}

void TSettingFramePM::AddDeviceButtonClick()
{
    try {
        // The right is checked and the attempt logged before anything is filled or shown. On a
        // refusal the main page stays where it is.
        if (!m_plugin->Journal(QStringLiteral("Добавление вида оплаты."))) return;
        AddPage->BeforeShow();
        m_stack->setCurrentWidget(AddPage);
        AddPage->ui().TreeView->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        ShowError(ErrorMsg("TSettingFrame.AddDeviceButtonClick", "2630BA23"));
    }
}

void TSettingFramePM::DeleteButtonClick()
{
    try {
        if (!m_plugin->Journal(QStringLiteral("Удаление вида оплаты."))) return;
        DeletePage->BeforeShow();
        m_stack->setCurrentWidget(DeletePage);
        DeletePage->ui().ListBox->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        ShowError(ErrorMsg("TSettingFrame.DeleteButtonClick", "2630BA24"));
    }
}

void TSettingFramePM::OrderButtonClick()
{
    try {
        // The dialog lives for one run and is filled anew each time. The order is stored only
        // after OK.
        TfPMOrder dialog(this);
        dialog.Fill();
        if (lovir::RunModal(&dialog) == QDialog::Accepted) dialog.StoreOrder();
    } catch (...) {
        ShowError(ErrorMsg("TSettingFrame.OrderButtonClick", "2630BA25"));
    }
}

// ---------------------------------------------------------------- container

TfrFrmContainerPM::TfrFrmContainerPM(TSettingPluginPM* Plugin) : m_ui(std::make_unique<Ui::frFrmContainerPM>()), m_plugin(Plugin)
{
    m_ui->setupUi(this);
    // A kind's page taller than the room left scrolls instead of being squashed.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("HostScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setSizePolicy(m_ui->Host->sizePolicy());
    // replaceWidget hands back the layout item of the old widget, which the caller must free; the
    // host itself is not deleted. The swap has to come before setWidget, which moves the host into
    // the scroll area and so out of this layout.
    delete m_ui->topLayout->replaceWidget(m_ui->Host, scroll);
    scroll->setWidget(m_ui->Host);
    connect(m_ui->ChangeButton, &QPushButton::clicked, this, [this] { ChangeButtonClick(); });
    // The name and the code are kept by "Изменить": Enter in either field presses it.
    for (QLineEdit* field : {m_ui->Edit1, m_ui->Edit2})
        lovir::EnterRuns(field, [this] { ChangeButtonClick(); });
}

// A hosted frame is a Qt child of the host and would be deleted with it, although it belongs to
// its instance. Taking it out first prevents a second deletion.
TfrFrmContainerPM::~TfrFrmContainerPM()
{
    ClearHost();
}

void TfrFrmContainerPM::ClearHost()
{
    try {
        // findChildren returns a list of its own, so taking children away inside the loop does not
        // disturb it.
        for (QWidget* w : m_ui->Host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            m_ui->Host->layout()->removeWidget(w);
            w->hide();
            w->setParent(nullptr);
        }
    } catch (...) {
        ShowError(ErrorMsg("TfSettingTree.ClearHost", "2630BA30"));
    }
}

void TfrFrmContainerPM::ShowInstance(const std::shared_ptr<IPaymentMode>& Instance)
{
    ClearHost();
    // Emptied before the instance is looked at: with a null one the page stays blank, and the ID
    // of the instance shown before does not linger for ChangeButtonClick or the delete page.
    m_instID.clear();
    m_paymentModeID = 0;
    m_ui->Edit1->clear();
    m_ui->Edit2->clear();
    if (!Instance) return;
    m_paymentModeID = Instance->GetPaymentModeID();
    // The instance object may itself be the widget, hence the cast from one interface to another.
    // A kind without a page gives null: SetupFrame is still called, and only the name and code
    // fields are shown.
    auto* frame = dynamic_cast<QWidget*>(Instance.get());
    Instance->SetupFrame(frame);
    if (frame) {
        // The host becomes the Qt parent for the time of display only; ClearHost must undo this
        // before either the host or the instance is destroyed.
        frame->setParent(m_ui->Host);
        m_ui->Host->layout()->addWidget(frame);
        frame->show();
    }
    m_ui->Edit1->setText(Instance->GetName());
    m_instID = Instance->GetInstID();
    if (PMManager) m_ui->Edit2->setText(PMManager->GetExtCode(m_paymentModeID));
}

bool TfrFrmContainerPM::Apply(bool Force)
{
    try {
        bool agreed = true;
        const auto children = m_ui->Host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Goes through the hosted widgets from the last to the first and stops at the first that
        // refuses. Those without ISettingApply are passed over.
        for (auto it = children.crbegin(); it != children.crend() && agreed; ++it) {
            auto* apply = dynamic_cast<ISettingApply*>(*it);
            if (!apply) continue;
            try {
                // If this throws, the assignment does not happen and agreed keeps the true it
                // entered with, so the operator sees the message and the loop goes on to the next
                // widget.
                agreed = apply->Apply(Force);
            } catch (...) {
                lovir::ShowMessage(QStringLiteral("Ошибка CanHideCurrentFrame"), QStringLiteral("Предупреждение"),
                                   lovir::MsgIcon::Warning, lovir::Ok);
            }
        }
        if (agreed) {
            ClearHost();
            SaveInstances();
        }
    } catch (...) {
        ShowError(ErrorMsg("TfrFrmContainer.Apply", "2630BA31"));
    }
    return true;
}

void TfrFrmContainerPM::ChangeButtonClick()
{
    try {
        if (!PMManager) return;
        // The name belongs to the instance and is reached by its ID, while the external code is
        // kept by the manager under the payment mode's number.
        if (auto m = PMManager->InstanceByID(m_instID)) m->SetName(m_ui->Edit1->text());
        PMManager->SetExtCode(m_paymentModeID, m_ui->Edit2->text());
        // Gives the tree node its new caption. The tree's signals are blocked during the rebuild,
        // so this page stays as it is and is not asked for again.
        m_plugin->RecreateInstaceList();
    } catch (...) {
        ShowError(ErrorMsg("TfrFrmContainer.ChangeButtonClick", "2630BA32"));
    }
}

// ---------------------------------------------------------------- plug-in

TSettingPluginPM::TSettingPluginPM(std::shared_ptr<IPluginManager> Manager) : m_manager(std::move(Manager))
{
    m_main = new TSettingFramePM(this);
    m_container = new TfrFrmContainerPM(this);
}

TSettingPluginPM::~TSettingPluginPM()
{
    // Both are guarded pointers: if a window that had adopted a page deleted it, the pointer is
    // null by now and the delete does nothing.
    delete m_container.data();
    delete m_main.data();
}

// Static, so that the registration can describe the plug-in without creating it and its pages.
TPluginInfo TSettingPluginPM::Info()
{
    TPluginInfo info;
    info.Name = QStringLiteral("PMSettingPlugin");
    info.GUID = PMSettingPluginID;
    info.Version = QStringLiteral("1.0");
    info.Description = QStringLiteral("Настройка видов оплаты");
    info.FileName = QStringLiteral("PMSettingPlugin");
    return info;
}

// Keeps the rights for the container, which Frame(Node) enables by them, and passes the write
// right to the root frame at once.
void TSettingPluginPM::TakeLaw()
{
    GetAllLaw(PMSettingPluginID, m_readLaw, m_writeLaw);
    if (m_main) m_main->SetWriteLaw(m_writeLaw);
}

bool TSettingPluginPM::Journal(const QString& Text)
{
    // A right taken away after the page was shown is met here; without it nothing is done.
    const bool write = CheckLaw(PMSettingPluginID, 2);
    // A missing event log does not change the answer, which depends on the right alone.
    if (EventLog) EventLog->ToLog(write ? 15 : 97, Text);
    return write;
}

QWidget* TSettingPluginPM::Frame()
{
    try {
        TakeLaw();
        // Brings the stack back from an add or delete page that was left open when the operator
        // went elsewhere.
        m_main->ShowMain();
        return m_main;
    } catch (...) {
        ShowError(ErrorMsg("TSettingPlugin.Frame", "2630BA40"));
    }
    return nullptr;
}

// The node stays the property of its tree; only its children are made and deleted here. With a
// null node the rebuild returns at once.
void TSettingPluginPM::AssignNode(QTreeWidgetItem* Node)
{
    try {
        m_root = Node;
        RecreateInstaceList();
    } catch (...) {
        ShowError(ErrorMsg("TSettingPlugin.AssignNode", "2630BA41"));
    }
}

QWidget* TSettingPluginPM::Frame(QTreeWidgetItem* Node)
{
    try {
        TakeLaw();
        // Only a child of a top-level node stands for an instance: data 103 there means the
        // manager's instance 3. Without a manager the container is shown blank.
        if (Node && Level(Node) == 1) {
            m_container->ShowInstance(PMManager ? PMManager->Instance(Node->data(0, Qt::UserRole).toInt() - NodeBase) : nullptr);
            m_container->setEnabled(m_writeLaw);
            return m_container;
        }
        m_main->ShowMain();
        return m_main;
    } catch (...) {
        ShowError(ErrorMsg("TSettingPlugin.Frame", "2630BA42"));
    }
    return nullptr;
}

void TSettingPluginPM::RecreateInstaceList()
{
    try {
        if (!m_root) return;
        QTreeWidget* tree = m_root->treeWidget();
        // The page shown stays chosen through the rebuild.
        QTreeWidgetItem* current = tree ? tree->currentItem() : nullptr;
        const bool onChild = current && current->parent() == m_root;
        // The data is remembered, not the pointer, because the current node is deleted a few lines
        // below.
        const QVariant currentData = onChild ? current->data(0, Qt::UserRole) : QVariant();
        // Without this, deleting the current node would announce a new current item, and a page
        // could be asked for while the list is half built.
        const QSignalBlocker block(tree);
        qDeleteAll(m_root->takeChildren());
        QTreeWidgetItem* reselect = nullptr;
        for (int i = 0; PMManager && i < PMManager->InstanceCount(); ++i) {
            auto m = PMManager->Instance(i);
            if (!m) continue;
            auto* node = new QTreeWidgetItem(m_root, QStringList{m->GetName()});
            // Empty places are skipped but still counted, so the number always matches the
            // manager's index used by Frame(Node).
            node->setData(0, Qt::UserRole, i + NodeBase);
            if (onChild && currentData == node->data(0, Qt::UserRole)) reselect = node;
        }
        m_root->setExpanded(true);
        // After a renaming the positions are unchanged and the same instance is found again. If
        // 102 was current and only 100 and 101 remain, nothing matches and the root is chosen. A
        // selection outside the children is left alone.
        if (tree && onChild) tree->setCurrentItem(reselect ? reselect : m_root);
    } catch (...) {
        ShowError(ErrorMsg("TSettingPlugin.RecreateInstaceList", "2630BA43"));
    }
}

void TSettingPluginPM::ShowSettingFrame()
{
    // The pointer is null once the frame has been deleted by a window that held it.
    if (m_main) m_main->BackToMain();
}

void RegisterPMSettingPlugin()
{
    RegisterPlugin(
        PluginIndexByID(PMSettingPluginID),
        [](std::shared_ptr<IPluginManager> Manager, bool) -> std::shared_ptr<IPlugin> {
            try {
                // A later call keeps the existing pages and root node and changes only the
                // manager. If the creation throws, ThePlugin stays empty and the caller gets null.
                if (!ThePlugin) ThePlugin = std::make_shared<TSettingPluginPM>(Manager);
                else ThePlugin->SetManager(Manager);
                return ThePlugin;
            } catch (...) {
                ShowError(ErrorMsg("TSettingPlugin.Create", "2630BA44"));
            }
            return nullptr;
        },
        [](TPluginInfo& Info) { Info = TSettingPluginPM::Info(); });
}

void RegisterPMSetupModules()
{
    TechPumping::RegisterTechPumpingKind();
    RegisterPMSettingPlugin();
}

void ReleasePMSettingPlugin()
{
    // Drops this unit's reference; the object goes when no one else holds it. Its pages are
    // widgets, so this has to happen while the Qt application object still exists.
    ThePlugin.reset();
}

} // namespace PMSetting
