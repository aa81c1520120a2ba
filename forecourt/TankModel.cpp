/*
 * Holds the values of one tank and derives its state, volumes and dose limits from them. A gauge
 * reading enters through Apply, which settles the gauge status first and then passes each value to
 * its setter. Setters return change flags, and those for level, volume, water and blocking also
 * rerun UpdateState. Two volumes are kept: the book volume, and the current one, which follows the
 * book until the gauge measures it. Capacity and height should be set before the dead residue
 * figures, which are capped by them.
 */
#include "TankModel.h"

#include "core/GlobalUnit.h"
#include "devices/DeviceSDKUnit.h"

#include <limits>
#include <stdexcept>

using lovir::Currency;

namespace {

// The shares of a capacity or a height are compared in integers: 0.95 has no exact binary value.
__int128 Times(Currency c, int k) { return __int128(c.raw()) * k; }
// Widened before multiplying, so a large level times 1000 cannot overflow an int.
qint64 Times(int v, int k) { return qint64(v) * k; }

} // namespace

// Copies the channel's values once, so that Apply works on a plain snapshot.
TTankReading TTankReading::FromChannel(ILevelGageChannel& Channel)
{
    TTankReading r;
    r.Status = Channel.GetStatus();
    r.Level = Channel.GetLevel();
    r.Temperature = Channel.GetTemperature();
    r.Density = Channel.GetDensity();
    r.Water = Channel.GetWaterLevel();
    r.Volume = Channel.GetVolume();
    r.Mass = Channel.GetMass();
    return r;
}

TTankModel::TTankModel(TReport Report) : FReport(std::move(Report)) {}

void TTankModel::Report(const char* Where, const char* Code, const char* Reason) const
{
    // The callback may be empty; reports are then dropped.
    if (FReport) FReport(Where, Code, Reason);
}

// Puts the values back to their "unknown" marks, the same ones UpdateState tests for tsNoData.
// Capacity, height and the residue limits stay. It also clears blocking and any gauge fault.
void TTankModel::Reset()
{
    FLevel = -1;
    FCurVolume = Currency::fromInt(-1);
    FVolumeMeasured = false;
    FCalculVolume = Currency::fromInt(ResetCalculVolume);
    FMass = Currency::fromInt(-1);
    FWater = -1;
    FTemperature = -100;
    FDensity = -1;
    FBlocked = false;
    FState = tsNoData;
}

void TTankModel::SetMaxVolume(Currency Volume)
{
    // A capacity of zero would make every gauge callback divide by zero: keep the last good one.
    if (Volume.raw() <= 0) throw std::invalid_argument("Верхний предел не должен быть ниже нижнего");
    // Comes after the check, so a refused capacity leaves the measured values untouched.
    Reset();
    MaxVolume = Volume;
}

void TTankModel::SetMaxHeight(int Height)
{
    if (Height <= 0) throw std::invalid_argument("Верхний предел не должен быть ниже нижнего");
    Reset();
    MaxHeight = Height;
}

void TTankModel::SetDeadResidue(int Height)
{
    if (Height < 0)
        Report("TTank.SetDeadResidue", "8E4F3B15", "Уровень мертвого остатка не может быть отрицательный");
    // Capped by the height in force now; a later SetMaxHeight does not cap it again.
    DeadResidue = Height > MaxHeight ? MaxHeight : Height;
}

void TTankModel::SetDeReLiter(Currency Volume)
{
    if (Volume.raw() < 0)
        Report("TTank.SetDeReLiter", "8E4F3B16", "Объем мертвого остатка не может быть отрицательный");
    DeReLiter = Volume > MaxVolume ? MaxVolume : Volume;
}

TTankModel::Changes TTankModel::SetLevel(int Level)
{
    // Capped before the comparison, so that a reading above the tank's height repeated by
    // every callback is still "unchanged".
    if (MaxHeight > 0 && Level > MaxHeight) Level = MaxHeight;
    if (Level == FLevel) return NoChange;
    const TTankState before = FState;
    FLevel = Level;
    UpdateState();
    return LevelChanged | (FState != before ? StateChanged : NoChange);
}

TTankModel::Changes TTankModel::SetCurVolume(Currency Volume)
{
    if (Volume.raw() < 0) Report("TTank.SetCurVolume", "8E4F3B21", "Объем не может быть отрицательный");
    return StoreCurVolume(Volume);
}

// The part of SetCurVolume without the report, used directly for book volumes. Capping comes
// before the comparison, so with a capacity of 10000 a repeated 10200 is stored as 10000 once and
// then counts as unchanged.
TTankModel::Changes TTankModel::StoreCurVolume(Currency Volume)
{
    if (Volume > MaxVolume && MaxVolume.raw() > 0) Volume = MaxVolume;
    if (Volume == FCurVolume) return NoChange;
    const TTankState before = FState;
    FCurVolume = Volume;
    UpdateState();
    return CurVolumeChanged | (FState != before ? StateChanged : NoChange);
}

Currency TTankModel::BookVolume() const
{
    return FCalculVolume.raw() < 0 ? Currency() : FCalculVolume;
}

TTankModel::Changes TTankModel::SetCalculVolume(Currency Volume)
{
    if (Volume == FCalculVolume) return NoChange;
    FCalculVolume = Volume;
    Changes c = CalculVolumeChanged;
    // A negative book volume shows as an empty tank, without a report.
    if (!FVolumeMeasured) c |= StoreCurVolume(BookVolume());
    return c;
}

TTankModel::Changes TTankModel::SetWater(int Water)
{
    if (MaxHeight > 0 && Water > MaxHeight) Water = MaxHeight;
    if (Water == FWater) return NoChange;
    const TTankState before = FState;
    FWater = Water;
    UpdateState();
    return WaterChanged | (FState != before ? StateChanged : NoChange);
}

TTankModel::Changes TTankModel::SetTemperature(int Temperature)
{
    if (Temperature == FTemperature) return NoChange;
    FTemperature = Temperature;
    return TemperatureChanged;
}

TTankModel::Changes TTankModel::SetDensity(int Density)
{
    if (Density == FDensity) return NoChange;
    FDensity = Density;
    return DensityChanged;
}

TTankModel::Changes TTankModel::SetMass(Currency Mass)
{
    if (Mass == FMass) return NoChange;
    FMass = Mass;
    return MassChanged;
}

// The flag is stored even when the state does not move, for instance under an overflow or a gauge
// fault, and shows once those end.
TTankModel::Changes TTankModel::SetBlocked(bool Flag)
{
    const TTankState before = FState;
    FBlocked = Flag;
    UpdateState();
    return FState != before ? StateChanged : NoChange;
}

// The order of the tests is the priority: overflow hides blocking, blocking hides low fuel, and
// low fuel hides water.
void TTankModel::UpdateState()
{
    // A fault of the gauge wins until the gauge reports normal or no data.
    if (FState == tsNoLink || FState == tsFailure || FState == tsInitialising) return;
    const bool level = LevelMeasured(FLevel);
    // Level or volume alone is enough. With a height of 2000, 1900 is still accepted and 1901 is
    // an overflow; with a dead residue of 100, a level below 200 is low fuel. An unmeasured level
    // is left out, so the volume decides.
    if ((level && Times(FLevel, 100) > Times(MaxHeight, 95)) || Times(FCurVolume, 100) > Times(MaxVolume, 95))
        FState = tsOverflow;
    else if (FBlocked)
        FState = tsBlocked;
    else if ((level && Times(FLevel - DeadResidue, 100) < Times(MaxHeight, 5))
             || Times(FCurVolume - DeReLiter, 100) < Times(MaxVolume, 5))
        FState = tsLowFuel;
    else if (FWater >= WaterAlarm)
        FState = tsMuchWater;
    else if (FLevel == -1 && !FVolumeMeasured && FWater == -1 && FTemperature == -100 && FDensity == -1)
        FState = tsNoData;
    else
        FState = tsNormal;
}

// Takes over one gauge reading and returns what changed compared with the state and volume on
// entry, not with the steps in between.
TTankModel::Changes TTankModel::Apply(const TTankReading& r)
{
    const TTankState before = FState;
    const Currency volumeBefore = FCurVolume;
    Changes c = NoChange;
    switch (r.Status) {
    case 0:
        if (FState != tsNoData) {
            // A gauge without data does not make the book volume or a running receipt
            // measurement unknown: both survive the reset.
            const Currency book = FCalculVolume;
            const bool blocked = FBlocked;
            Reset();
            FBlocked = blocked;
            FCalculVolume = book;
            c |= StoreCurVolume(BookVolume());
        }
        break;
    case 1:
        // Set directly, because UpdateState never enters a fault state by itself. The setters
        // below still store their values, but their UpdateState calls return at once.
        FState = tsNoLink;
        break;
    case 2:
        FState = tsFailure;
        break;
    case 4:
        FState = tsInitialising;
        break;
    case 3:
        if (FState != tsNormal) {
            // Leaves the fault state first; otherwise UpdateState would return without evaluating
            // anything.
            FState = tsNormal;
            UpdateState();
        }
        break;
    default:
        break;
    }
    // With status 0 the values are skipped, so they cannot overwrite the unknown marks.
    if (r.Status != 0) {
        c |= SetLevel(r.Level);
        c |= SetTemperature(r.Temperature);
        c |= SetWater(r.Water);
        c |= SetDensity(int(RoundAwayFromZero(r.Density)));

        if (IsCalibTable) {
            Currency volume;
            // Set before the volume is stored, since UpdateState reads it, and later
            // SetCalculVolume uses it to decide whether the book volume is shown. Level 0 counts
            // as measured.
            FVolumeMeasured = r.Level >= 0;
            if (FVolumeMeasured) {
                try {
                    // Uses the stored level, already capped to the height, rather than the raw
                    // reading.
                    volume = LevelToVolume(FLevel);
                } catch (const std::exception& e) {
                    Report("TTank.LevelToVolume", "8E4F3B27", e.what());
                }
            } else {
                volume = BookVolume();
            }
            c |= SetCurVolume(volume);
            // Must follow SetDensity and SetCurVolume, as it multiplies the rounded density and
            // capped volume they stored. Without a temperature or density the previous mass stays.
            if (TemperatureMeasured(r.Temperature) && r.Density > -1) c |= SetMass(CalcMass(FDensity, FCurVolume));
        } else {
            FVolumeMeasured = r.Volume > -1;
            c |= SetCurVolume(FVolumeMeasured ? Currency::fromDouble(r.Volume) : BookVolume());
            c |= SetMass(Currency::fromDouble(r.Mass));
        }
    }
    // A reset followed by the same book volume, or a passing state, is no change to show.
    if (FState != before) c |= StateChanged;
    else c &= ~unsigned(StateChanged);
    if (FCurVolume == volumeBefore) c &= ~unsigned(CurVolumeChanged);
    return c;
}

Currency TTankModel::LevelToVolume(int Level) const
{
    if (!IsCalibTable || Level <= 0) return Currency();
    return CalibLevelToVolume(CalibTable, Level);
}

Currency TTankModel::CalcMass(int Density, Currency Volume)
{
    // Density 750 and volume 10000 give 7500. The raw scale of the volume carries over to the
    // result, and the product is formed in 128 bits before the rounded division.
    return Currency::fromRaw(lovir::RoundedQuotient(__int128(Volume.raw()) * Density, 1000));
}

// Either limit suffices: a measured level from 98.5 % of the height (1970 of 2000), or a book
// volume from 95 % of the capacity. The current volume is not consulted.
bool TTankModel::IsFull() const
{
    if (LevelMeasured(FLevel) && Times(FLevel, 1000) >= Times(MaxHeight, 985)) return true;
    return Times(FCalculVolume, 100) >= Times(MaxVolume, 95);
}

bool TTankModel::IsDeadRest() const
{
    if (LevelMeasured(FLevel) && FLevel <= DeadResidue) return true;
    // A residue volume of zero switches this test off, leaving only the level to decide.
    return DeReLiter.raw() != 0 && DeReLiter >= FCalculVolume;
}

// The book volume plus the dose may reach exactly 95 %: with a capacity of 10000 and 9000 on the
// books, 500 fits and 501 does not. The level must also be under 98.5 %, unless it is unknown.
bool TTankModel::OfferDose(Currency Dose) const
{
    const bool fits = Times(FCalculVolume + Dose, 100) <= Times(MaxVolume, 95);
    return fits && (FLevel == -1 || Times(FLevel, 1000) < Times(MaxHeight, 985));
}

// Ignores the level. A negative dose passes even when the tank is over the limit, since it only
// lowers the volume.
bool TTankModel::OfferDoseByVolume(Currency Dose) const
{
    return Times(FCalculVolume + Dose, 100) <= Times(MaxVolume, 95) || Dose.raw() < 0;
}

Currency TTankModel::AvailableVolume() const
{
    // Nothing known about the contents yet: the tank's usable capacity is the only bound,
    // so no order is refused as too large for want of a measurement.
    if (FCurVolume.raw() < 0) return MaxVolume - DeReLiter;
    // Not clamped: a volume of 300 with a residue of 500 gives -200.
    return FCurVolume - DeReLiter;
}

Currency TTankModel::ToTake() const
{
    // Room up to the 95 % limit: a capacity of 10000 holding 4000 gives 5500. Above the limit the
    // result is negative.
    return Currency::fromRaw(lovir::RoundedQuotient(Times(MaxVolume, 95), 100)) - FCurVolume;
}
