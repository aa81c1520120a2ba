/*
 * Works out what the documents say each tank holds at shift end, sets it against the measurement
 * and turns the differences into postings and book figures. The results depend only on the rows
 * passed in. TankPostingLines and TankPostings both go through CalcTankBalance, so the question
 * and the postings rest on the same differences. TankBookAtClose takes the same sums but leaves
 * the measured volume and mass out.
 */
#include "SesTankBalanceUnit.h"

#include "core/GlobalUnit.h"
#include "platform/sys/FormatSettings.h"

using lovir::Currency;

namespace {
const Currency MaxDensity = Currency::fromInt(1500);

// Both are false for an empty optional and for zero, so neither an unmeasured tank nor an exact
// match leads to a posting.
bool Positive(const TOptCurrency& v) { return v && v->raw() > 0; }
bool Negative(const TOptCurrency& v) { return v && v->raw() < 0; }
QString Amount(Currency v) { return lovir::FormatSettings::current().formatGeneral(v); }
} // namespace

Currency BookVolumeSum(const TSesTankValues& r)
{
    // Losses and surpluses already posted count as movements: 1000 + 500 - 300 - 10 + 5 gives 1195
    // when the ducts are zero.
    return r.StartFuelVolume + r.ReceptVolume - r.PumpVolume + r.InDuctVolume - r.OutDuctVolume - r.LossVolume
           + r.SurplusVolume;
}

Currency BookMassSum(const TSesTankValues& r)
{
    return r.StartMass + r.ReceptMass - r.PumpMass + r.InDuctMass - r.OutDuctMass - r.LossMass + r.SurplusMass;
}

bool UsableDensity(const TOptCurrency& Density)
{
    return Density && Density->raw() > 0 && *Density < MaxDensity;
}

Currency MassFromVolume(Currency Density, Currency Volume)
{
    // Both raw values carry Scale, so dividing by Scale * 1000 leaves one Scale and turns litres
    // into m3: 750 and 2000 l give 1500 kg. The 128-bit product holds what 64 bits could overflow.
    const Currency exact = Currency::fromRaw(
        lovir::RoundedQuotient(__int128(Density.raw()) * Volume.raw(), __int128(Currency::Scale) * 1000));
    return RoundToDigits(2, exact);
}

Currency VolumeFromMass(Currency Density, Currency Mass)
{
    // Density must not be zero; callers check UsableDensity first. 1000 kg at 730 is 1369.863 l,
    // returned as 1369.86.
    const Currency exact =
        Currency::fromRaw(lovir::RoundedQuotient(__int128(Mass.raw()) * 1000 * Currency::Scale, Density.raw()));
    return RoundToDigits(2, exact);
}

TTankBalance CalcTankBalance(const TSesTankValues& r)
{
    TTankBalance b;
    // An accounting type outside -1, 0 and 1 leaves all four figures empty, so such a tank gets no
    // posting.
    switch (r.DominantAccountingType) {
    case -1:
        b.CalculVol = BookVolumeSum(r);
        b.CalculMass = BookMassSum(r);
        break;
    case 0:
        b.CalculVol = BookVolumeSum(r);
        // With a zero or negative book volume the mass stays empty, and OddsMass with it.
        if (UsableDensity(r.Density) && b.CalculVol->raw() > 0) b.CalculMass = MassFromVolume(*r.Density, *b.CalculVol);
        break;
    case 1:
        b.CalculMass = BookMassSum(r);
        if (UsableDensity(r.Density) && b.CalculMass->raw() > 0) b.CalculVol = VolumeFromMass(*r.Density, *b.CalculMass);
        break;
    default:
        break;
    }
    // Measured minus book: 990 against 1000 gives -10, a loss.
    if (r.FactFuelVolume && b.CalculVol) b.OddsVol = *r.FactFuelVolume - *b.CalculVol;
    if (r.Mass && b.CalculMass) b.OddsMass = *r.Mass - *b.CalculMass;
    return b;
}

TOptCurrency MeasuredMass(const TOptCurrency& Density, const TOptCurrency& FactFuelVolume)
{
    if (UsableDensity(Density) && Positive(FactFuelVolume)) return MassFromVolume(*Density, *FactFuelVolume);
    return std::nullopt;
}

QString TankPostingLines(const QVector<TSesTankValues>& Rows)
{
    QString text;
    for (const TSesTankValues& r : Rows) {
        const TTankBalance b = CalcTankBalance(r);
        const QString num = QString::number(r.TankNum);
        if (Positive(b.OddsVol))
            text += QStringLiteral("Оприходование излишков в емкости №") + num + QStringLiteral("   Объемом: ")
                    + Amount(*b.OddsVol) + QStringLiteral(" л.\r");
        if (Negative(b.OddsVol))
            text += QStringLiteral("Списания потерь в емкости №") + num + QStringLiteral("   Объемом: ")
                    + Amount(-*b.OddsVol) + QStringLiteral(" л.\r");
        if (Positive(b.OddsMass))
            text += QStringLiteral("Оприходование излишков в емкости №") + num + QStringLiteral("   Массой: ")
                    + Amount(*b.OddsMass) + QStringLiteral(" кг.\r");
        if (Negative(b.OddsMass))
            text += QStringLiteral("Списания потерь в емкости №") + num + QStringLiteral("   Массой: ")
                    + Amount(-*b.OddsMass) + QStringLiteral(" кг.\r");
    }
    return text;
}

QVector<TTankPosting> TankPostings(const QVector<TSesTankValues>& Rows)
{
    QVector<TTankPosting> out;
    for (const TSesTankValues& r : Rows) {
        const TTankBalance b = CalcTankBalance(r);
        // Volume and mass may differ in opposite directions: +5 l with -3 kg gives a surplus of
        // {5, 0} and a loss of {0, 3}.
        if (Positive(b.OddsVol) || Positive(b.OddsMass))
            out.append({r.TankID, true, Positive(b.OddsVol) ? *b.OddsVol : Currency(),
                        Positive(b.OddsMass) ? *b.OddsMass : Currency()});
        if (Negative(b.OddsVol) || Negative(b.OddsMass))
            out.append({r.TankID, false, Negative(b.OddsVol) ? -*b.OddsVol : Currency(),
                        Negative(b.OddsMass) ? -*b.OddsMass : Currency()});
    }
    return out;
}

TTankBook TankBookAtClose(const TSesTankValues& r)
{
    TTankBook book;
    switch (r.DominantAccountingType) {
    case -1:
        // Both figures are kept: a surplus or loss posted now is in the book next shift.
        book.CalculVolume = BookVolumeSum(r);
        book.CalculMass = BookMassSum(r);
        break;
    case 0:
        // Unlike CalcTankBalance, no positive sum is required: with a usable density an emptied
        // tank gets mass 0 instead of keeping its old figure.
        book.CalculVolume = BookVolumeSum(r);
        // Without a usable density the mass cannot be derived: the stored one stays.
        if (UsableDensity(r.Density)) book.CalculMass = MassFromVolume(*r.Density, *book.CalculVolume);
        break;
    case 1:
        book.CalculMass = BookMassSum(r);
        if (UsableDensity(r.Density)) book.CalculVolume = VolumeFromMass(*r.Density, *book.CalculMass);
        break;
    default:
        break;
    }
    return book;
}
