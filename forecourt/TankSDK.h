#pragma once
// The tanks as the dispensers and the fuel receipt reach them. References to these
// interfaces are not owners: a tank lives as long as the tank strip that made it.
#include "platform/sys/Currency.h"

#include <QString>
#include <memory>

// {8F092F52-EC91-42A4-9EE6-1E8D9F074BC5}
class ITank {
public:
    virtual ~ITank() = default;
    virtual int GetAddress() = 0;
    virtual int GetTankID() = 0;
    virtual lovir::Currency GetPrice() = 0;
    virtual int GetTankNum() = 0;                     // 0 when the number is no number
    virtual QString GetFuelName() = 0;
    virtual std::shared_ptr<ITank> GetNext() = 0;     // empty after the last tank
    virtual int GetFuelID() = 0;
    virtual bool IsFull() = 0;
    virtual bool IsDeadRest() = 0;
    virtual bool OfferDose(lovir::Currency Dose) = 0;
    virtual bool OfferDoseByVolume(lovir::Currency Dose) = 0;
    virtual lovir::Currency GetCalculVolume() = 0;
    virtual lovir::Currency GetCurVolume() = 0;
    virtual int GetLevel() = 0;
    virtual int GetDensity() = 0;
    virtual int GetTemperature() = 0;
    virtual lovir::Currency GetAvailableVolume() = 0;
    virtual QString GetTankExtCode() = 0;
    virtual QString GetFuelExtCode() = 0;
    virtual quint32 GetFuelColor() = 0;               // 0x00BBGGRR
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool Locked() = 0;
    virtual int GetState() = 0;
    // A fuel-receipt measurement runs: the tank gives no fuel, whatever state it shows.
    virtual bool IsBlocked() = 0;
    virtual void DecCalculVolume(lovir::Currency Volume) = 0;
    virtual void RefreshCalculVolume() = 0;
    virtual void Highlight() = 0;
    virtual void Unhighlight() = 0;
};

// {A2C54080-0A66-4C5E-B7C2-1289C24DE5BD}
class ITanks {
public:
    virtual ~ITanks() = default;
    virtual bool QueryDose(int TankAddress, lovir::Currency Dose) = 0;
    virtual std::shared_ptr<ITank> GetFirstTank() = 0;
};

inline constexpr const char* ITankGUID = "{8F092F52-EC91-42A4-9EE6-1E8D9F074BC5}";
inline constexpr const char* ITanksGUID = "{A2C54080-0A66-4C5E-B7C2-1289C24DE5BD}";
