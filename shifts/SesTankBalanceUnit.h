#pragma once
// The shift-end tank balance without a window or database: the documentary volume and mass of
// a tank's shift row, its differences against the measurement, the measured mass, the surplus
// and loss postings with the question that announces them, and the book figures the close
// writes back to the tank.
#include "platform/sys/Currency.h"

#include <QString>
#include <QVector>
#include <optional>

using TOptCurrency = std::optional<lovir::Currency>;

// One "flSesTanks" row as the balance reads it; an empty optional is a NULL column.
struct TSesTankValues {
    int TankID = 0;
    int TankNum = 0;
    int DominantAccountingType = 0;   // -1 both, 0 by volume, 1 by mass
    lovir::Currency StartFuelVolume, ReceptVolume, PumpVolume, InDuctVolume, OutDuctVolume, LossVolume,
        SurplusVolume;
    lovir::Currency StartMass, ReceptMass, PumpMass, InDuctMass, OutDuctMass, LossMass, SurplusMass;
    TOptCurrency FactFuelVolume, Density, Mass;
};

struct TTankBalance {
    TOptCurrency CalculVol, OddsVol, CalculMass, OddsMass;
};

// What the documents say is in the tank.
lovir::Currency BookVolumeSum(const TSesTankValues& Row);
lovir::Currency BookMassSum(const TSesTankValues& Row);
// 0 < density < 1500 kg/m3.
bool UsableDensity(const TOptCurrency& Density);
// Density × volume / 1000 and mass / density × 1000, both to two decimals.
lovir::Currency MassFromVolume(lovir::Currency Density, lovir::Currency Volume);
lovir::Currency VolumeFromMass(lovir::Currency Density, lovir::Currency Mass);

TTankBalance CalcTankBalance(const TSesTankValues& Row);

// The measured mass after a change of density, volume or level: a value to store, or empty
// when the mass keeps what it holds.
TOptCurrency MeasuredMass(const TOptCurrency& Density, const TOptCurrency& FactFuelVolume);

// One posting of a tank: a surplus taken in or a loss written off; a row may give both.
struct TTankPosting {
    int TankID = 0;
    bool Surplus = false;
    lovir::Currency Volume, Mass;   // positive amounts; 0 where that side has no difference
};

// The lines of the question, each ending in "\r"; empty when nothing is to be posted.
QString TankPostingLines(const QVector<TSesTankValues>& Rows);
QVector<TTankPosting> TankPostings(const QVector<TSesTankValues>& Rows);

// The tank's book figures the close writes ("dcTanks" CalculVolume and CalculMass); an empty
// optional leaves that column as it is.
struct TTankBook {
    TOptCurrency CalculVolume, CalculMass;
};
TTankBook TankBookAtClose(const TSesTankValues& Row);
