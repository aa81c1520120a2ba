#pragma once
// The device branch of the settings window: device instances are created, named, set up and
// deleted here, and every change of the instance list is saved to Instance.xml at once.
#include "devices/DeviceSDKUnit.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QStackedLayout;

inline const QString DrvSettingPluginID = QStringLiteral("{CA76DB64-5B89-46A1-A4F3-6C69E9EBB70B}");

// {73A61C84-4012-46B7-895D-B1EF3BF6D7B3}
class IDrvSettingPlugin : public ISettingPlugin {
public:
    virtual void RecreateInstaceList() = 0;
    virtual void ShowSettingFrame() = 0;
};

// Category captions of the device tree; empty for a category that has no group.
QString DeviceGroupCaption(int DeviceType);

class TSettingPluginDrv;

// The page that creates an instance.
class TfrAddDevice : public QWidget {
    Q_OBJECT
public:
    explicit TfrAddDevice(TSettingPluginDrv* Plugin);
    void BeforeShow();
    void AddButtonClick();
    void CancelClick();
    QTreeWidget* DriverTree = nullptr;
    QLabel* Description = nullptr;

protected:
    // Enter creates the driver under the list's cursor, Esc leaves the page.
    void keyPressEvent(QKeyEvent* E) override;
    // The line under the list's cursor taken (Enter, a double click).
    void TakeChosen();

private:
    TSettingPluginDrv* m_plugin;
};

// The page that deletes an instance.
class TfrDeleteDevice : public QWidget {
    Q_OBJECT
public:
    explicit TfrDeleteDevice(TSettingPluginDrv* Plugin);
    void BeforeShow();
    void DeleteButtonClick();
    void CancelClick();
    QListWidget* InstanceList = nullptr;

protected:
    // Enter deletes the instance under the list's cursor, Esc leaves the page.
    void keyPressEvent(QKeyEvent* E) override;
    // The line under the list's cursor taken (Enter, a double click).
    void TakeChosen();

private:
    TSettingPluginDrv* m_plugin;
};

// The device list page, with the add and delete pages taking turns in its place.
class TSettingFrameDrv : public QWidget {
    Q_OBJECT
public:
    explicit TSettingFrameDrv(TSettingPluginDrv* Plugin);
    ~TSettingFrameDrv() override;
    void AddDeviceButtonClick();
    void DeleteButtonClick();
    void ShowList();
    QPushButton* AddDeviceButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    TfrAddDevice* AddPage = nullptr;
    TfrDeleteDevice* DeletePage = nullptr;
    QWidget* ListPage = nullptr;

private:
    TSettingPluginDrv* m_plugin;
    QStackedLayout* m_stack = nullptr;
};

// The instance container: the device's own settings frame above its name.
class TfrFrmContainerDrv : public QWidget, public ISettingApply {
    Q_OBJECT
public:
    explicit TfrFrmContainerDrv(TSettingPluginDrv* Plugin);
    // Takes the device's frame out without freeing it.
    void ClearHost();
    void ShowDevice(const std::shared_ptr<IDevice>& Device);
    bool CanHideCurrentFrame(bool Force);
    bool Apply(bool Force) override;
    void ChangeButtonClick();
    QString InstanceID() const { return m_instanceID; }
    QWidget* Host = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* ChangeButton = nullptr;

private:
    TSettingPluginDrv* m_plugin;
    QString m_instanceID;
    QString m_shownOptions;
};

class TSettingPluginDrv : public IFrame, public IDrvSettingPlugin {
public:
    explicit TSettingPluginDrv(std::shared_ptr<IPluginManager> Manager);
    ~TSettingPluginDrv() override;

    // IPlugin
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return m_manager; }
    bool GetFreeOnRelease() override { return true; }
    // IFrame
    QWidget* Frame() override;
    // ISettingPlugin
    void AssignNode(QTreeWidgetItem* Node) override;
    QWidget* Frame(QTreeWidgetItem* Node) override;
    // IDrvSettingPlugin
    void RecreateInstaceList() override;
    void ShowSettingFrame() override;

    static TPluginInfo Info();
    void SetManager(std::shared_ptr<IPluginManager> Manager) { m_manager = std::move(Manager); }
    // The operator's rights, taken again.
    void TakeLaw();
    bool WriteLaw() const { return m_writeLaw; }
    // Category 15 with the write right, 97 without.
    void Journal(const QString& Text);
    void SaveInstances();
    TSettingFrameDrv* ListPage() const { return m_list; }
    TfrFrmContainerDrv* Container() const { return m_container; }

private:
    std::shared_ptr<IPluginManager> m_manager;
    bool m_readLaw = false;
    bool m_writeLaw = false;
    QTreeWidgetItem* m_root = nullptr;
    QPointer<TSettingFrameDrv> m_list;
    QPointer<TfrFrmContainerDrv> m_container;
};

// The device manager the pages work on (the program's one).
std::shared_ptr<IDeviceManager> SettingDeviceManager();

void RegisterDrvSettingPlugin();
// The plug-in object lives for the run; released at exit before the driver manager goes.
void ReleaseDrvSettingPlugin();
