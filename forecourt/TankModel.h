#pragma once
// The rules of one tank without its displays: the measured values with their "not measured"
// marks, the book volume, the state derived from them, the volume from a calibration table
// and the answers given to the dispensers. The tank control renders what an operation changed.
#include "core/CalibTableUnit.h"
#include "platform/sys/Currency.h"

#include <QVector>
#include <functional>

class ILevelGageChannel;

enum TTankState : quint8 {
    tsNormal = 0,
    tsOverflow = 1,
    tsLowFuel = 2,
    tsMuchWater = 3,
    tsNoData = 4,
    tsNoLink = 5,
    tsFailure = 6,
    tsInitialising = 7,
    tsBlocked = 8,
};

// One measurement of a level-gauge channel.
struct TTankReading {
    int Status = 0;            // 0 no data, 1 no link, 2 failure, 3 normal, 4 initialising
    int Level = -1;
    int Temperature = -100;
    double Density = -1;
    int Water = -1;
    double Volume = -1;
    double Mass = -1;

    static TTankReading FromChannel(ILevelGageChannel& Channel);
};

class TTankModel {
public:
    static constexpr qint64 ResetCalculVolume = -999999999;

    // What an operation changed, for the displays to follow.
    enum Change : unsigned {
        NoChange = 0,
        LevelChanged = 1u << 0,
        CurVolumeChanged = 1u << 1,
        CalculVolumeChanged = 1u << 2,
        WaterChanged = 1u << 3,
        TemperatureChanged = 1u << 4,
        DensityChanged = 1u << 5,
        MassChanged = 1u << 6,
        StateChanged = 1u << 7,
    };
    using Changes = unsigned;

    using TCalibPoint = ::TCalibPoint;

    // A fault met on the way that does not stop the operation: the owner reports it.
    using TReport = std::function<void(const char* Where, const char* Code, const char* Reason)>;

    explicit TTankModel(TReport Report = {});

    // Reference data. The capacity, height and dead residue go through their setters.
    lovir::Currency MaxVolume;
    int MaxHeight = 0;
    int DeadResidue = 0;
    lovir::Currency DeReLiter;
    int WaterAlarm = 0;
    bool IsCalibTable = false;
    QVector<TCalibPoint> CalibTable;   // ordered by level

    // A capacity or height not above 0 is refused (throws) and the last good one kept;
    // an accepted one resets the measured values.
    void SetMaxVolume(lovir::Currency Volume);
    void SetMaxHeight(int Height);
    // A negative value is reported and taken all the same; the height is capped at MaxHeight,
    // the volume at MaxVolume.
    void SetDeadResidue(int Height);
    void SetDeReLiter(lovir::Currency Volume);

    // Every setter compares before it stores and answers what changed.
    Changes SetLevel(int Level);
    Changes SetCurVolume(lovir::Currency Volume);
    Changes SetCalculVolume(lovir::Currency Volume);
    Changes SetWater(int Water);
    Changes SetTemperature(int Temperature);
    Changes SetDensity(int Density);
    Changes SetMass(lovir::Currency Mass);
    Changes SetBlocked(bool Flag);
    // One gauge callback.
    Changes Apply(const TTankReading& Reading);
    void Reset();

    // Litres for a level from the calibration table; 0 when the table is not used or the level
    // is not above 0. Throws on an empty table or two points of one level.
    lovir::Currency LevelToVolume(int Level) const;
    static lovir::Currency CalcMass(int Density, lovir::Currency Volume);

    // The dispensers' questions.
    bool IsFull() const;
    bool IsDeadRest() const;
    bool OfferDose(lovir::Currency Dose) const;
    bool OfferDoseByVolume(lovir::Currency Dose) const;
    lovir::Currency AvailableVolume() const;
    // What may still be given above the dead residue, and taken in up to 95 % of the capacity.
    lovir::Currency ToGive() const { return FCurVolume - DeReLiter; }
    lovir::Currency ToTake() const;

    int Level() const { return FLevel; }
    lovir::Currency CurVolume() const { return FCurVolume; }
    bool VolumeMeasured() const { return FVolumeMeasured; }
    lovir::Currency CalculVolume() const { return FCalculVolume; }
    lovir::Currency Mass() const { return FMass; }
    int Water() const { return FWater; }
    int Temperature() const { return FTemperature; }
    int Density() const { return FDensity; }
    TTankState State() const { return FState; }
    bool Blocked() const { return FBlocked; }

    static bool LevelMeasured(int Level) { return Level >= 0; }
    static bool TemperatureMeasured(int Temperature) { return Temperature >= -99; }
    static bool DensityMeasured(int Density) { return Density >= 0; }
    static bool MassMeasured(lovir::Currency Mass) { return Mass > lovir::Currency::fromInt(-1); }
    static bool WaterMeasured(int Water) { return Water >= 0; }

private:
    Changes StoreCurVolume(lovir::Currency Volume);
    // The book volume as a contents: never below 0.
    lovir::Currency BookVolume() const;
    void UpdateState();
    void Report(const char* Where, const char* Code, const char* Reason) const;

    TReport FReport;
    int FLevel = -1;
    lovir::Currency FCurVolume = lovir::Currency::fromInt(-1);
    bool FVolumeMeasured = false;
    lovir::Currency FCalculVolume = lovir::Currency::fromInt(ResetCalculVolume);
    lovir::Currency FMass = lovir::Currency::fromInt(-1);
    int FWater = -1;
    int FTemperature = -100;
    int FDensity = -1;
    TTankState FState = tsNoData;
    bool FBlocked = false;
};
