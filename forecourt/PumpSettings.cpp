/*
 * Reads the dispenser options into a plain struct and writes back those the options page edits.
 * Reading starts from the struct's own defaults, so a missing key keeps its default. The six
 * switches go through one table in both directions, while the other keys are named one by one.
 */
#include "forecourt/PumpSettings.h"

#include "platform/ini/IniFile.h"

#include <QString>
#include <algorithm>

namespace {
const QString PumpSettingsFile = QStringLiteral("ini\\LocalSetting.ini");
const QString PumpSettingsSection = QStringLiteral("Pumps");
} // namespace

// Each row ties a key to its field, and both Read and WriteOptions walk the table, so a switch
// added here is read and saved alike. The array size must grow with it.
const std::array<TPumpSettings::TFlag, 6> TPumpSettings::OptionFlags = {{
    {"IsHighlightTank", &TPumpSettings::IsHighlightTank},
    {"IsEditOutsideOrder", &TPumpSettings::IsEditOutsideOrder},
    {"IsOverflowDistribution", &TPumpSettings::IsOverflowDistribution},
    {"ShowBigFuelName", &TPumpSettings::ShowBigFuelName},
    {"FullTankEnabled", &TPumpSettings::FullTankEnabled},
    {"IsTakeOverflowAfterOrder", &TPumpSettings::IsTakeOverflowAfterOrder},
}};

TPumpSettings TPumpSettings::Read()
{
    return Read(lovir::IniFile(PumpSettingsFile));
}

TPumpSettings TPumpSettings::Read(const lovir::IniFile& Ini)
{
    const QString& p = PumpSettingsSection;
    TPumpSettings s;
    // The field's present value serves as the fallback, which keeps the defaults in the struct
    // alone.
    s.DefaultOrderType = Ini.readInteger(p, QStringLiteral("DefaultOrderType"), s.DefaultOrderType);
    s.MaxOrderVolume = Ini.readInteger(p, QStringLiteral("MaxOrderVolume"), s.MaxOrderVolume);
    s.MaxOrderAmount = Ini.readInteger(p, QStringLiteral("MaxOrderAmount"), s.MaxOrderAmount);
    s.HosePanelNumType = Ini.readInteger(p, QStringLiteral("HosePanelNumType"), s.HosePanelNumType);
    for (const TFlag& f : OptionFlags) s.*f.Field = Ini.readBool(p, QLatin1String(f.Key), s.*f.Field);
    s.IsScale = Ini.readBool(p, QStringLiteral("IsScale"), s.IsScale);
    s.UseDosePass = Ini.readBool(p, QStringLiteral("UseDosePass"), s.UseDosePass);
    s.IsAutoCancel = Ini.readBool(p, QStringLiteral("IsAutoCancel"), s.IsAutoCancel);
    s.AutoCancelTimeout = Ini.readInteger(p, QStringLiteral("AutoCancelTimeout"), s.AutoCancelTimeout);
    return s;
}

bool TPumpSettings::FitDefaultOrderType()
{
    // With full tanks disallowed, type 0 becomes 1 and the answer is true; types 1 and 2 stay and
    // the answer is false. Only the struct changes until WriteOptions is called.
    if (FullTankEnabled || DefaultOrderType != 0) return false;
    DefaultOrderType = 1;
    return true;
}

void TPumpSettings::WriteOptions() const
{
    lovir::IniFile ini(PumpSettingsFile);
    WriteOptions(ini);
}

void TPumpSettings::WriteOptions(lovir::IniFile& Ini) const
{
    const QString& p = PumpSettingsSection;
    Ini.writeInteger(p, QStringLiteral("DefaultOrderType"), DefaultOrderType);
    // Only the written value is limited: 0 is saved as 1 and 12000 as 9999, while the field itself
    // keeps what it had. Read doesn't limit what it finds.
    Ini.writeInteger(p, QStringLiteral("MaxOrderVolume"), std::clamp(MaxOrderVolume, 1, 9999));
    Ini.writeInteger(p, QStringLiteral("MaxOrderAmount"), std::clamp(MaxOrderAmount, 1, 9999999));
    Ini.writeInteger(p, QStringLiteral("HosePanelNumType"), HosePanelNumType);
    for (const TFlag& f : OptionFlags) Ini.writeBool(p, QLatin1String(f.Key), this->*f.Field);
}
