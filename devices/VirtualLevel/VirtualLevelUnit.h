#pragma once
// The level-gauge emulator "Эмулятор уровнемера": a table of measuring channels, one per tank,
// whose values the operator sets on its control panel. It tells its data callback of new
// values every 3 seconds and half a second after each change; the timer is the device's own,
// so tank data flows whether or not the panel is shown.
#include "devices/EmulatorDeviceUnit.h"

#include <QTimer>

class TChannelControlFrame;
class TVirtualLevelSetupForm;

class TLevelGageChannel : public ILevelGageChannel {
public:
    explicit TLevelGageChannel(int Address) : Address(Address) {}
    int GetName() override { return Address; }
    int GetTemperature() override { return Temperature; }
    double GetDensity() override { return Density; }
    int GetExtTemperature() override { return ExtTemperature; }
    int GetLevel() override { return Level; }
    double GetMass() override { return Mass; }
    int GetPointTemperature(int) override { return Temperature; }
    double GetVolume() override { return Volume == 0 ? -1 : Volume; }
    int GetWaterLevel() override { return WaterLevel; }
    int GetStatus() override { return 3; }
    int GetPointCount() override { return 1; }
    int Lock() override
    {
        Bound = true;
        return 0;
    }
    bool Locked() override { return Bound; }

    int Address;
    int Level = -1;
    double Volume = -1;
    double Mass = -1;
    double Density = -1;
    int Temperature = -100;
    int ExtTemperature = -100;
    int WaterLevel = -1;
    int Height = 5000;
    int MaxWater = 200;
    double LitresPerMm = 10;
    bool Bound = false;
};

using TLevelGageChannels = QList<std::shared_ptr<TLevelGageChannel>>;

class TVirtualLevelFrame : public TStatelessEmulator,
                           public ILevelGage,
                           public TEmulatorPanelGroup,
                           public TEmulatorPanel,
                           public std::enable_shared_from_this<TVirtualLevelFrame> {
public:
    explicit TVirtualLevelFrame(std::shared_ptr<IPublicDeviceManager> Manager);
    ~TVirtualLevelFrame() override;

    // IDevice
    int Lock() override;
    bool Locked() override;
    int Unlock() override;
    QString Options() override;
    int SetOptions(const QString& Options) override;
    QWidget* Setup() override;
    TDeviceInfo DeviceInfo() override;

    // ILevelGage
    int ChannelCount() override;
    std::shared_ptr<ILevelGageChannel> Channel(int Index) override;

    // IControlPanelGroup
    bool GroupInit() override;

    // IControlPanel
    void SetParent(QWidget* Parent) override;
    QString GetCaption() override { return m_deviceName; }

    // The settings table: data rows of four cells (address, height, highest water, litres per mm).
    QList<QStringList> Table() const { return m_table; }
    // Checks a table and, only when every cell is good, makes it the gauge's table and applies
    // it to the channels. Otherwise the gauge is untouched and the row and column of the first
    // bad cell are given (the caller shows "Не верное значение.").
    bool ApplyTable(const QList<QStringList>& Table, int* BadRow = nullptr, int* BadCol = nullptr);
    const TLevelGageChannels& Channels() const { return m_channels; }
    // A channel value changed: recompute nothing here, just tell the callback soon.
    void ChannelChanged();
    QTimer* ChangeTimer() { return &m_wait; }
    TChannelControlFrame* ControlFrame() const;
    TVirtualLevelSetupForm* SetupFrame() const;

    static TDeviceInfo Info();

private:
    QString OptionText(const QList<QStringList>& Table) const;
    void Tick();
    void Notify();

    QList<QStringList> m_table;
    int m_channelCount = 1;
    TLevelGageChannels m_channels;
    bool m_locked = true;
    QTimer m_wait;
    TOwnedWidget<TChannelControlFrame> m_control;
    TOwnedWidget<TVirtualLevelSetupForm> m_setup;
};

// The program file's driver module functions, found with dlsym.
extern "C" {
__attribute__((visibility("default"))) void PluginInterface(std::shared_ptr<IDevice>* Device,
                                                            std::shared_ptr<IPublicDeviceManager>* Manager);
__attribute__((visibility("default"))) void PluginInfo(TDeviceInfo* Info);
}
