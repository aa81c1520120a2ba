#pragma once
// The driver manager: the six built-in drivers, the device instances made from them, their
// file Instance.xml beside the program, and the machine's serial ports.
#include "devices/DeviceSDKUnit.h"

#include <QStringList>

// One built-in driver: its module functions (nullptr when its emulator is not built yet).
struct TDriverEntry {
    TPluginInfoFunc Info = nullptr;
    TPluginInterfaceFunc Interface = nullptr;
};

class TDriverManager : public IDeviceManager,
                       public ISplashProvider,
                       public std::enable_shared_from_this<TDriverManager> {
public:
    TDriverManager();
    ~TDriverManager() override;

    // IPublicDeviceManager
    int DeviceCount() override;
    void DeviceInfo(int Index, TDeviceInfo& Info) override;
    void DeviceInfoByID(const QString& DriverID, TDeviceInfo& Info) override;
    std::shared_ptr<IDevice> Instance(int Index) override;
    std::shared_ptr<IDevice> InstanceByID(const QString& InstanceID) override;
    int InstanceCount() override;
    int PortCount() override;
    QString PortName(int Index) override;

    // IDeviceManager
    int LoadPackets(const QString& Folder) override;
    int UnLoadPacket() override;
    int RestoreInstance(const QString& FileName) override;
    int SaveInstance(const QString& FileName) override;
    std::shared_ptr<IDevice> CreateNewInstance(const QString& DriverID, const QString& Name,
                                               const QString& InstanceID, const QString& Options) override;
    std::shared_ptr<IDevice> ModifyInstance(const QString& Name, const QString& InstanceID,
                                            const QString& Options) override;
    bool FindInstance(const QString& InstanceID) override;
    int FreeInstace(const QString& InstanceID) override;
    void FreeAllInstances() override;

    // ISplashProvider
    void SetSplashEvent(TSplashEvent Event) override;

    // SaveInstance for a device that saves its state after every step: only a failure is
    // journalled, so that the journal is not flooded.
    int SaveInstanceSilently(const QString& FileName);

    // The operator set the device up on its page: from now on its own options are saved,
    // also when it had refused the stored ones.
    void OptionsEdited(const QString& InstanceID);
    bool OptionsRefused(const QString& InstanceID) const;

    // Tests: a device object of the test's own joins the list, found by its instance id.
    void AddTestInstance(std::shared_ptr<IDevice> Device);

    // Instances read from the file whose driver this program cannot make; written back as read.
    int KeptInstanceCount() const { return int(m_kept.size()); }

    // The built-in driver table, indexed like the driver GUID table.
    static const TDriverEntry& Driver(int Index);

private:
    struct Entry {
        std::shared_ptr<IDevice> device;
        // What was last read from or given to the device, written when the device cannot answer.
        QString name, id, driverID, options;
        // The device refused its stored options: they are written back as read.
        bool refused = false;
    };
    struct Kept {
        QString name, id, driverID, options;
        bool hasOptions = false;
    };
    int indexOf(const QString& id) const;
    void dropKept(const QString& id);

    QList<Entry> m_instances;
    QList<Kept> m_kept;
    QStringList m_ports;
    TSplashEvent m_splash;
    bool m_silentSave = false;
    bool m_restoreFailed = false;   // the file was damaged and set aside
};

// The main routine's pair: creates the manager into DriverManager; releases it (the instance
// list is emptied first).
void CreateDriverManager();
void ReleaseDriverManager();
