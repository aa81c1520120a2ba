#pragma once
// What every built-in emulator shares: its instance identity, its data callback, the driver
// description, and the way an emulator reports a fault ("Фатальная ошибка!" and the usual
// problem text).
#include "devices/DeviceSDKUnit.h"

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

// The description of a built-in driver: version and module file of the program file.
TDeviceInfo MakeDriverInfo(const QString& Name, TDeviceType Type, const QString& DriverID);

// Reports an emulator fault from inside a catch block.
void ReportDeviceFault(const char* unitClassMethod, const char* hexCode, const QString& deviceName = QString());

// A widget a device creates on demand and keeps. Hosts reparent it and give it back; the
// device deletes it when it goes, unless something else already did.
template <class W>
class TOwnedWidget {
public:
    TOwnedWidget() = default;
    ~TOwnedWidget() { reset(); }
    TOwnedWidget(const TOwnedWidget&) = delete;
    TOwnedWidget& operator=(const TOwnedWidget&) = delete;
    W* get() const { return m_w.data(); }
    explicit operator bool() const { return !m_w.isNull(); }
    void set(W* w) { reset(); m_w = w; }
    void reset()
    {
        if (m_w) {
            W* w = m_w.data();
            m_w.clear();
            delete w;
        }
    }

private:
    QPointer<W> m_w;
};

// The identity and callback part of IDevice that all emulators answer alike.
class TEmulatorDevice : public virtual IDevice {
public:
    explicit TEmulatorDevice(std::shared_ptr<IPublicDeviceManager> Manager) : m_manager(Manager) {}
    // IDevice::Init and IControlPanelGroup::Init share a name: each goes to its own method.
    int Init() final { return DeviceInit(); }
    virtual int DeviceInit() = 0;
    // The connected flag of the emulators that keep one (-1: already so).
    int Connect() override
    {
        if (m_connected) return -1;
        m_connected = true;
        return 0;
    }
    bool Connected() override { return m_connected; }
    int Disconnect() override
    {
        if (!m_connected) return -1;
        m_connected = false;
        return 0;
    }
    QString InstanceID() override { return m_instanceID; }
    QString DeviceName() override { return m_deviceName; }
    QString PortName() override { return QString(); }
    QString SetInstanceID(const QString& ID) override
    {
        QString old = m_instanceID;
        m_instanceID = ID;
        return old;
    }
    void SetDeviceName(const QString& Name) override { m_deviceName = Name; }
    TDeviceCallBack SetCallBack(TDeviceCallBack CallBack) override
    {
        TDeviceCallBack old = std::move(m_callBack);
        m_callBack = std::move(CallBack);
        return old;
    }

protected:
    // Not owned: the manager owns its devices.
    std::weak_ptr<IPublicDeviceManager> m_manager;
    QString m_instanceID;
    QString m_deviceName;
    QString m_options;
    TDeviceCallBack m_callBack;
    bool m_connected = false;
};

// An emulator with no line to open and nothing to initialise: always connected.
class TStatelessEmulator : public TEmulatorDevice {
public:
    using TEmulatorDevice::TEmulatorDevice;
    int Connect() override { return 0; }
    bool Connected() override { return true; }
    int Disconnect() override { return 0; }
    int DeviceInit() override { return 0; }
};

// Option texts of the emulators: items separated at the given characters and at blanks,
// an item may be quoted with double quotes (a doubled quote inside stands for one).
QStringList SplitOptionItems(const QString& text, const QString& separators);
// Items separated at one character only, quoted the same way; empty items are kept.
QStringList SplitQuotedItems(const QString& text, QChar separator);
// name=value items as a map (first '=' splits; a later duplicate wins).
QMap<QString, QString> OptionValues(const QStringList& items);
// The lines of an option text, split at CR LF, CR and LF alike.
QStringList SplitOptionLines(const QString& text);
// An option's name as the texts number it: Stem, then a, then b when given ("DptAmount" 0 12).
QString OptionKey(QLatin1String Stem, int a, int b = -1);

// Places a device's panel or frame so that it fills Parent (nullptr hides it, parentless).
void PlaceFilling(QWidget* Widget, QWidget* Parent);

// The control-panel group side of an emulator (see TEmulatorDevice::Init). An emulator is
// never busy and never holds up a shift close; it has nothing to run, stop or block.
class TEmulatorPanelGroup : public IControlPanelGroup {
public:
    bool Init() final { return GroupInit(); }
    virtual bool GroupInit() = 0;
    void Done() override {}
    void Run() override {}
    void Stop() override {}
    bool ScanActivity() override { return true; }
    bool ScanRemoteActivity() override { return true; }
    void UpdateParam() override {}
    void BlockadeOrders() override {}
    void UnblockadeOrders() override {}
    void SetControlPanelList(std::shared_ptr<IControlPanelList>) override {}
    void SetActionList(TActionList*) override {}
};

// The control-panel side of an emulator: no keys of its own, no menu, no info callback.
class TEmulatorPanel : public IControlPanel {
public:
    void KeyDown(int&, Qt::KeyboardModifiers) override {}
    void SetInfoEvent(TInfoEvent) override {}
    QMenu* GetPopupMenu() override { return nullptr; }
};
