/*
 * Gathers the control panels of the device instances and passes the group's calls on to them. Init
 * fills m_groups and m_panels from the driver manager, Run, Stop and the scans go to every group,
 * and SetParent, KeyDown and SwitchTo work on the panel at m_current. The panel list and the
 * action list have to be set before Init, which uses both; Done takes the button away and empties
 * the lists.
 */
#include "DrvEmulsFr.h"

#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DriverManagerUnit.h"

#include <QCursor>
#include <QMenu>

namespace {

// The joined name is held in a local, so the pointer given to ErrorMsg stays valid during the
// call.
void Fault(const char* method, const char* code)
{
    const QByteArray where = QByteArray("TDrvEmulsFrame.") + method;
    ShowError(ErrorMsg(where.constData(), code));
}

} // namespace

TDrvEmulsFrame::TDrvEmulsFrame(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : m_manager(std::move(Manager)), m_freeOnRelease(FreeOnRelease), m_menu(std::make_unique<QMenu>())
{
    m_menu->setObjectName(QStringLiteral("PopupMenu1"));
}

TDrvEmulsFrame::~TDrvEmulsFrame()
{
    try {
        m_panels.clear();
        m_groups.clear();
    } catch (...) {
        Fault("Destroy", "D6DC0001");
    }
}

TPluginInfo TDrvEmulsFrame::GetInfo()
{
    return ModuleInfo(QStringLiteral("Driver emulators frame plugin"), DrvEmulsPluginID);
}

bool TDrvEmulsFrame::Init()
{
    try {
        // Without the read right no device is touched and no button appears.
        if (!(GetLawMask(DrvEmulsPluginID) & LawRead)) return false;
        auto manager = DriverManager;
        for (int i = 0; manager && i < manager->InstanceCount(); ++i) {
            auto dev = manager->Instance(i);
            auto group = std::dynamic_pointer_cast<IControlPanelGroup>(dev);
            auto panel = std::dynamic_pointer_cast<IControlPanel>(dev);
            // Both casts look at the same device object; one that offers only one of the two
            // interfaces is left out.
            if (!group || !panel) continue;
            group->SetActionList(m_actions);
            // A device that fails here enters neither list, which keeps the same index in both
            // lists on the same device.
            if (!group->Init()) continue;
            // The position among the panels, not the instance number: if instance 0 has no panel,
            // instance 1 gets index 0.
            const int index = int(m_panels.size());
            m_groups << group;
            m_panels << panel;
            QAction* a = m_menu->addAction(panel->GetCaption());
            a->setProperty("Tag", index);
            a->setData(index);
            // The menu is the connection's context and is owned by this object, so the captured
            // pointer is not used after the object is gone.
            QObject::connect(a, &QAction::triggered, m_menu.get(), [this, index] { SwitchTo(index); });
        }
        if (m_panels.isEmpty()) return false;
        // shared_from_this needs an object already held by a shared_ptr, as the registration below
        // makes it. The returned number is passed back with each SendInfo.
        if (m_panelList) m_buttonIndex = m_panelList->Add(shared_from_this());
        return true;
    } catch (...) {
        Fault("CreatePumps", "D6DC0002");
    }
    return false;
}

void TDrvEmulsFrame::Done()
{
    try {
        // The button goes first, while the panels behind it are still there.
        if (m_panelList) m_panelList->Remove(shared_from_this());
        for (auto& g : m_groups) g->Done();
        m_panels.clear();
        m_groups.clear();
        // The actions carry indexes into the lists just emptied, so they go too.
        m_menu->clear();
    } catch (...) {
        Fault("Done", "D6DC0003");
    }
}

void TDrvEmulsFrame::Run()
{
    try {
        for (auto& g : m_groups) g->Run();
    } catch (...) {
        Fault("Run", "D6DC0004");
    }
}

void TDrvEmulsFrame::Stop()
{
    try {
        for (auto& g : m_groups) g->Stop();
    } catch (...) {
        Fault("Stop", "D6DC0005");
    }
}

// The first group that answers false ends the scan; with no groups the answer is true. Method
// serves only the error report.
bool TDrvEmulsFrame::Scan(bool Remote, const char* Method)
{
    try {
        for (auto& g : m_groups)
            if (!(Remote ? g->ScanRemoteActivity() : g->ScanActivity())) return false;
        return true;
    } catch (...) {
        // A device that cannot answer may be busy: the shift must not close over it.
        Fault(Method, "D6DC0006");
    }
    return false;
}

bool TDrvEmulsFrame::ScanActivity()
{
    return Scan(false, "IsCanStop");
}

bool TDrvEmulsFrame::ScanRemoteActivity()
{
    return Scan(true, "ScanRemoteActivity");
}

void TDrvEmulsFrame::SendInfo()
{
    // Nothing is sent without a handler or while no panel stands at m_current.
    if (!m_info || m_current < 0 || m_current >= m_panels.size()) return;
    TInfo info;
    info.Kind = m_panels.at(m_current)->GetCaption();
    m_info(m_buttonIndex, info);
}

void TDrvEmulsFrame::SetParent(QWidget* Parent)
{
    try {
        if (Parent) {
            // A repeated call with the same parent leaves the panel where it is and only sends its
            // caption again.
            if (!m_hasParent || Parent != m_parent.data())
                if (m_current < m_panels.size()) m_panels.at(m_current)->SetParent(Parent);
            SendInfo();
            m_parent = Parent;
            m_hasParent = true;
        } else {
            // m_current is kept, so the next parent gets the same panel back.
            if (!m_panels.isEmpty() && m_current < m_panels.size()) m_panels.at(m_current)->SetParent(nullptr);
            m_parent = nullptr;
            m_hasParent = false;
        }
    } catch (...) {
        Fault("SetParent", "D6DC0007");
    }
}

void TDrvEmulsFrame::SwitchTo(int Index)
{
    try {
        // The bounds check also covers empty lists, where no index is valid.
        if (Index == m_current || Index < 0 || Index >= m_panels.size()) return;
        m_panels.at(m_current)->SetParent(nullptr);
        m_current = Index;
        // With no parent at the moment the new panel stays detached, and the next SetParent shows
        // it.
        m_panels.at(m_current)->SetParent(m_parent.data());
        SendInfo();
    } catch (...) {
        Fault("SwitchTo", "D6DC0008");
    }
}

void TDrvEmulsFrame::KeyDown(int& Key, Qt::KeyboardModifiers Shift)
{
    try {
        // The context-menu key is the group's: the panel gets it as used.
        if (Key == Qt::Key_Menu) {
            // With a single panel there is nothing to switch, so no menu opens; the key is used up
            // either way.
            if (m_panels.size() > 1) m_menu->popup(QCursor::pos() - QPoint(0, 60));
            Key = 0;
        }
        if (m_current < m_panels.size()) m_panels.at(m_current)->KeyDown(Key, Shift);
    } catch (...) {
        Fault("KeyDown", "D6DC0009");
    }
}

void RegisterDrvEmulsPlugin()
{
    RegisterPlugin(PluginIndexByID(DrvEmulsPluginID),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            try {
                // A new object for each request, held by a shared_ptr from the start as Init and
                // Done require.
                return std::make_shared<TDrvEmulsFrame>(std::move(m), f);
            } catch (...) {
                Fault("Create", "D6DC000A");
            }
            return nullptr;
        },
        [](TPluginInfo& info) { info = ModuleInfo(QStringLiteral("Driver emulators frame plugin"), DrvEmulsPluginID); });
}
