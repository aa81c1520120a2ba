/*
 * Plays two parts for its owner: as a panel group it hands each lifecycle call and scan to the
 * device groups collected by Init, and as a single panel it forwards parent and keys to the one
 * current panel. Both parts share the two lists and m_current.
 */
#pragma once
// The emulators' control-panel group: the panels of every device instance that has one,
// shown one at a time under a single button of the main window, switched by a pop-up menu.
#include "devices/DeviceSDKUnit.h"

#include <QPointer>
#include <memory>

class QMenu;

inline const QString DrvEmulsPluginID = QStringLiteral("{9C2D6A79-F496-4FA8-ADF9-25C53B092C97}");

class TDrvEmulsFrame : public IPlugin,
                       public IControlPanelGroup,
                       public IControlPanel,
                       public std::enable_shared_from_this<TDrvEmulsFrame> {
public:
    TDrvEmulsFrame(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TDrvEmulsFrame() override;

    // IPlugin
    TPluginInfo GetInfo() override;
    std::shared_ptr<IPluginManager> GetManager() override { return m_manager; }
    bool GetFreeOnRelease() override { return m_freeOnRelease; }

    // IControlPanelGroup
    bool Init() override;
    void Done() override;
    void Run() override;
    void Stop() override;
    bool ScanActivity() override;
    bool ScanRemoteActivity() override;
    void UpdateParam() override {}
    void BlockadeOrders() override {}
    void UnblockadeOrders() override {}
    // Needed before Init, which adds the button through it; without a list the panels are still
    // collected but get no button.
    void SetControlPanelList(std::shared_ptr<IControlPanelList> List) override { m_panelList = std::move(List); }
    void SetActionList(TActionList* List) override { m_actions = List; }

    // IControlPanel
    void KeyDown(int& Key, Qt::KeyboardModifiers Shift) override;
    void SetParent(QWidget* Parent) override;
    void SetInfoEvent(TInfoEvent Event) override { m_info = std::move(Event); }
    // The fixed caption of the group; the current panel's own caption travels through the info
    // event.
    QString GetCaption() override { return QStringLiteral("Эмул."); }
    // The menu stays owned by this object, so the pointer is good only as long as the object
    // lives.
    QMenu* GetPopupMenu() override { return m_menu.get(); }

    // Choosing the menu item of a panel.
    void SwitchTo(int Index);
    int CurrentIndex() const { return m_current; }
    int PanelCount() const { return int(m_panels.size()); }
    int ButtonIndex() const { return m_buttonIndex; }

private:
    bool Scan(bool Remote, const char* Method);
    void SendInfo();

    std::shared_ptr<IPluginManager> m_manager;
    bool m_freeOnRelease;
    // Parallel to m_panels: the same index means the same device.
    QList<std::shared_ptr<IControlPanelGroup>> m_groups;
    QList<std::shared_ptr<IControlPanel>> m_panels;
    // Is 0 even while the lists are empty, hence the bounds checks before each use.
    int m_current = 0;
    std::unique_ptr<QMenu> m_menu;
    std::shared_ptr<IControlPanelList> m_panelList;
    // Not owned; handed to each device group before its Init.
    TActionList* m_actions = nullptr;
    // Stays -1 until Init has added the button.
    int m_buttonIndex = -1;
    TInfoEvent m_info;
    // Turns null by itself when the parent widget is destroyed elsewhere.
    QPointer<QWidget> m_parent;
    bool m_hasParent = false;
};

void RegisterDrvEmulsPlugin();
