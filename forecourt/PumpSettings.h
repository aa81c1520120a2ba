#pragma once
// The workplace's dispenser options, section [Pumps] of ini\LocalSetting.ini: every key, its
// default and its range read and written here alone.
#include <array>

namespace lovir {
class IniFile;
}

struct TPumpSettings {
    int DefaultOrderType = 1;   // 0 full tank, 1 by volume, 2 by amount
    int MaxOrderVolume = 990;   // litres, 1..9999
    int MaxOrderAmount = 9999;  // money, 1..9999999
    int HosePanelNumType = 3;   // 0 fuel, 1 tank, 2 hose through the station, 3 hose in its dispenser
    bool IsHighlightTank = true;
    bool IsEditOutsideOrder = true;
    bool IsOverflowDistribution = false;
    bool ShowBigFuelName = true;
    bool FullTankEnabled = true;
    bool IsTakeOverflowAfterOrder = false;
    bool IsScale = true;
    bool UseDosePass = false;
    bool IsAutoCancel = false;
    int AutoCancelTimeout = 30;   // seconds

    // From the program folder's ini\LocalSetting.ini, or from an open one.
    static TPumpSettings Read();
    static TPumpSettings Read(const lovir::IniFile& Ini);

    // A default order of a full tank while full tanks are not allowed becomes one by volume;
    // answers whether it did.
    bool FitDefaultOrderType();

    // Writes the keys the options page edits, the maxima brought into their ranges; the others
    // (IsScale, UseDosePass, IsAutoCancel, AutoCancelTimeout) are left as the file has them.
    void WriteOptions() const;
    void WriteOptions(lovir::IniFile& Ini) const;

    // The switches of the options page, in the order it lists them.
    struct TFlag {
        const char* Key;
        bool TPumpSettings::*Field;
    };
    static const std::array<TFlag, 6> OptionFlags;
};
