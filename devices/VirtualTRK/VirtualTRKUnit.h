#pragma once
// The dispenser controller emulator "Эмулятор ТРК": hands out one emulated dispenser per
// dispenser number; its settings frame chooses the pouring speed and the rounding type.
#include "devices/EmulatorDeviceUnit.h"

class TVirtualTRKSetupForm;
class TVirtualTRKPump;

class TVirtualTRKSetupFrame : public TEmulatorDevice,
                              public IFuelController,
                              public std::enable_shared_from_this<TVirtualTRKSetupFrame> {
public:
    static constexpr int MaxPumpNum = 255;   // a bigger number is a wrong number, not a station

    explicit TVirtualTRKSetupFrame(std::shared_ptr<IPublicDeviceManager> Manager);
    ~TVirtualTRKSetupFrame() override;

    // IDevice
    int Disconnect() override;
    int DeviceInit() override;
    int Lock() override;
    bool Locked() override;
    int Unlock() override;
    QString Options() override;
    int SetOptions(const QString& Options) override;
    QWidget* Setup() override;
    TDeviceInfo DeviceInfo() override;

    // IFuelController
    std::shared_ptr<IDrvPump> GetNewDrvPump(int Num, int Address) override;
    QString NetInstanceID() override;
    void SetBackLight(bool On) override;
    int Reserved() override;

    int Speed() const { return m_speed; }          // 1..5
    int RoundType() const { return m_roundType; }  // 1..5
    void SetSpeed(int Speed);
    void SetRoundType(int RoundType);
    // The hoses' totalizers, kept in the program folder as a dispenser keeps them in its own
    // memory. Off: no totalizer is reported, so no mismatch ever appears.
    bool Totalizer() const { return m_totalizer; }
    void SetTotalizer(bool On) { m_totalizer = On; }
    int PumpCount() const { return int(m_pumps.size()); }

    static TDeviceInfo Info();

private:
    bool m_locked = false;
    int m_speed = 1;
    int m_roundType = 1;
    bool m_totalizer = false;
    QList<std::shared_ptr<TVirtualTRKPump>> m_pumps;
    TOwnedWidget<TVirtualTRKSetupForm> m_frame;
};

namespace VirtualTRKUnit {
void PluginInterface(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager);
void PluginInfo(TDeviceInfo* Info);
} // namespace VirtualTRKUnit
