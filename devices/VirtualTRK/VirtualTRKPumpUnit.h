#pragma once
// One emulated dispenser: the order it holds, its small state machine and the timer that
// pours. States: 0 free, 5 dose ready, 6 full tank ready, 3 pouring a dose, 4 pouring a full
// tank, 1 stopped, 2 stopped full tank waiting for registration.
#include "devices/DeviceSDKUnit.h"

#include <QTimer>
#include <array>
#include <map>
#include <set>

class TVirtualTRKSetupFrame;

class TVirtualTRKPump : public IDrvPump {
public:
    // Device: the controller, not owned (the controller owns its dispensers).
    TVirtualTRKPump(std::weak_ptr<IDevice> Device, int Speed, int Number);
    ~TVirtualTRKPump() override;

    Currency GetAdder(quint8 HoseAddress, bool Flag) override;
    bool Hold(quint8 HoseAddress, const QString& Owner) override;
    void Enter(TFillingData& FillingData, const QString& Owner) override;
    void StartStop(const QString& Owner) override;
    void Stop(const QString& Owner) override;
    void DirectStart(const QString& Owner) override;
    void Cancel(TFillingData& FillingData, const QString& Owner) override;
    bool TestSourceTransfer(const QString& Owner) override;
    bool TestTargetTransfer(const QString& Owner) override;
    void CompleteTransfer(TFillingData& FillingData, const QString& Owner) override;
    void Refill(const QString& Owner) override;
    void Reset(const QString& Reason, const QString& Owner) override;
    bool GetPresetOrder(TOrderRec& Order) override;
    TDrvPumpInfo GetPumpInfo() override;
    void CreateChannal(quint8 HoseAddress) override;
    void SetOnChangePumpState(TOnChangePumpState Handler) override;
    void SetOnChangePumpDose(TOnChangePumpDose Handler) override;
    void SetOnChangeHoseSignals(TOnChangeHoseSignals Handler) override;
    void SetOnOrderEnd(TOnOrderEnd Handler) override;
    void SetOnOrderFullTankEnd(TOnOrderFullTankEnd Handler) override;
    void SetOnOrderReturn(TOnOrderReturn Handler) override;
    void SetOnToLog(TOnPumpToLog Handler) override;
    void SetOnBusy(TOnPumpBusy Handler) override;
    void SetOnReset(TOnPumpReset Handler) override;
    void SetOnAuthorization(TOnPumpNotify Handler) override;
    void SetOnStopping(TOnPumpNotify Handler) override;
    void SetOnDisable(TOnPumpNotify Handler) override;

    void SetPumpInfo(const TDrvPumpInfo& Info) { m_pumpInfo = Info; }
    int State() const { return m_state; }
    int Number() const { return m_number; }
    int Speed() const { return m_speed; }
    QString Owner() const { return m_owner; }
    Currency Poured() const { return m_poured; }
    // The pouring timer (tests fire it).
    QTimer* Timer() { return &m_timer; }

    static QString StateText(int State);

private:
    void ChangeState(int NewState);
    void LogCommand(const QString& Head, bool BracketedDevice = true);
    void ClearOrder();
    // Reset as the dispenser does it by itself (at power-on, at the end of a dose).
    void ResetNow(const QString& Reason);
    // Takes the order, logs its load and makes the dispenser ready.
    void LoadOrder(const TFillingData& Data);
    void Tick();
    QString DeviceName() const;
    void Fault(const char* method, const char* code);
    // The controller's instance when it keeps totalizers, else null.
    TVirtualTRKSetupFrame* TotalizerOwner() const;
    // A hose's totalizer; one never counted starts where the station's database has it, so a
    // fresh emulator reports no mismatch.
    Currency ReadTotalizer(quint8 HoseAddress);
    // Adds a step to the order's hose counter and stores it; false when the file refused it:
    // the step is not poured, and the counter stays at what the file holds.
    bool CountPoured(Currency Delta);
    // Writes the counter of the hose, and any not stored before, to the counters' file; what
    // cannot be written stays held here and is what the dispenser answers until it is stored.
    bool StoreCounter(TVirtualTRKSetupFrame& Owner, quint8 HoseAddress);
    // Before a pour starts or goes on: the order's hose counter is written again, so a disk that
    // cannot take it stops the start here and says so. False: the dispenser stays as it is.
    bool CanCount();
    // Says why a pour did not start or stopped: its counter could not be stored.
    void SayUncounted(bool Stopped);

    std::weak_ptr<IDevice> m_device;
    int m_speed;
    int m_number;
    Currency m_price, m_volume, m_poured;
    bool m_fullTank = false;
    quint8 m_hose = 0;   // the address of the hose the order pours from
    int m_state = 0;
    QString m_owner = NoPumpOwner;
    TOnChangePumpState m_onState;
    TOnChangePumpDose m_onDose;
    TOnChangeHoseSignals m_onHoseSignals;
    TOnOrderEnd m_onOrderEnd;
    TOnOrderFullTankEnd m_onFullTankEnd;
    TOnOrderReturn m_onOrderReturn;
    TOnPumpToLog m_onToLog;
    TOnPumpBusy m_onBusy;
    TOnPumpReset m_onReset;
    std::array<quint32, 7> m_colors{};
    QTimer m_timer;
    TDrvPumpInfo m_pumpInfo;
    // The counters by hose address as last counted, and those the file does not hold yet.
    std::map<quint8, Currency> m_counters;
    std::set<quint8> m_unstored;
    // Why the counters' file refused the last write.
    QString m_storeError;
};
