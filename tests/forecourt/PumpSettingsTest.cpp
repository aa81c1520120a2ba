// The workplace's dispenser options in ini\LocalSetting.ini: defaults, what a file holds, and
// what the options page writes back.
#include "forecourt/PumpSettings.h"

#include "platform/ini/IniFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using lovir::test::TempProgramDir;

namespace {
// Gives the settings file's raw text, decoded as UTF-8, so a test can check content that
// TPumpSettings has no field for, such as a section header.
QString PumpsIni(const TempProgramDir& dir)
{
    return QString::fromUtf8(dir.readFile(QStringLiteral("ini/LocalSetting.ini")));
}
} // namespace

TEST(PumpSettings, ReadWithDefaultsAndWrittenBackInRange)
{
    TempProgramDir dir(false);
    // No file: every default.
    const TPumpSettings none = TPumpSettings::Read();
    EXPECT_EQ(none.DefaultOrderType, 1);
    EXPECT_EQ(none.MaxOrderVolume, 990);
    EXPECT_EQ(none.MaxOrderAmount, 9999);
    EXPECT_EQ(none.HosePanelNumType, 3);
    EXPECT_EQ(none.AutoCancelTimeout, 30);
    EXPECT_TRUE(none.IsHighlightTank && none.IsEditOutsideOrder && none.ShowBigFuelName && none.FullTankEnabled && none.IsScale);
    EXPECT_FALSE(none.IsOverflowDistribution || none.IsTakeOverflowAfterOrder || none.UseDosePass || none.IsAutoCancel);

    // Every key as a file holds it, each away from its default.
    dir.writeFile(QStringLiteral("ini/LocalSetting.ini"),
                  "[Common]\nUseDosePass=1\n[Pumps]\nDefaultOrderType=2\nMaxOrderVolume=120\nMaxOrderAmount=5000\n"
                  "HosePanelNumType=0\nIsHighlightTank=0\nIsEditOutsideOrder=0\nIsOverflowDistribution=1\n"
                  "ShowBigFuelName=0\nFullTankEnabled=0\nIsTakeOverflowAfterOrder=1\nIsScale=0\nUseDosePass=1\n"
                  "IsAutoCancel=1\nAutoCancelTimeout=45\n");
    TPumpSettings s = TPumpSettings::Read();
    EXPECT_EQ(s.DefaultOrderType, 2);
    EXPECT_EQ(s.MaxOrderVolume, 120);
    EXPECT_EQ(s.MaxOrderAmount, 5000);
    EXPECT_EQ(s.HosePanelNumType, 0);
    EXPECT_EQ(s.AutoCancelTimeout, 45);
    // Joined with ||, so a single flag still at its default of true fails the check; the next line
    // does the same with && for the flags that default to false.
    EXPECT_FALSE(s.IsHighlightTank || s.IsEditOutsideOrder || s.ShowBigFuelName || s.FullTankEnabled || s.IsScale);
    EXPECT_TRUE(s.IsOverflowDistribution && s.IsTakeOverflowAfterOrder && s.UseDosePass && s.IsAutoCancel);

    // The maxima are written within their ranges; the keys the page does not edit stay.
    struct Case { int volume, amount, volumeWritten, amountWritten; };
    // The volume is held to 1..9999 and the amount to 1..9999999, each on its own: 10000 is stored
    // as 9999 and 0 as 1, while in the last case -5 becomes 1 and the amount beside it stays 75.
    const Case cases[] = {{0, 0, 1, 1}, {9999, 9999999, 9999, 9999999}, {10000, 10000000, 9999, 9999999}, {-5, 75, 1, 75}};
    for (const Case& c : cases) {
        s.MaxOrderVolume = c.volume;
        s.MaxOrderAmount = c.amount;
        // Changed in memory only, to differ from the file's 0 and 45; reading the old values back
        // shows that WriteOptions leaves these two keys alone.
        s.IsScale = true;
        s.AutoCancelTimeout = 5;
        s.WriteOptions();
        // A fresh read, so the checks see what was stored and not what s holds in memory.
        const TPumpSettings back = TPumpSettings::Read();
        EXPECT_EQ(back.MaxOrderVolume, c.volumeWritten) << c.volume;
        EXPECT_EQ(back.MaxOrderAmount, c.amountWritten) << c.amount;
        EXPECT_FALSE(back.IsScale);
        EXPECT_EQ(back.AutoCancelTimeout, 45);
        // The file holds the opposite of the default for these flags, so a key lost in writing
        // would come back as its default and fail here.
        EXPECT_TRUE(back.IsOverflowDistribution && back.IsTakeOverflowAfterOrder);
        EXPECT_FALSE(back.FullTankEnabled || back.ShowBigFuelName);
    }
    // Still there after four writes, so saving the options does not drop the other section.
    EXPECT_TRUE(PumpsIni(dir).contains(QStringLiteral("[Common]")));
}

TEST(PumpSettings, AFullTankIsNoDefaultWhileFullTanksAreNotAllowed)
{
    struct Case { bool allowed; int type, fitted; bool changed; };
    // Only type 0 with full tanks disallowed is replaced, by 1, and reported as a change; types 1
    // and 2 stay as they are even then.
    const Case cases[] = {{false, 0, 1, true}, {true, 0, 0, false}, {false, 1, 1, false}, {false, 2, 2, false}};
    for (const Case& c : cases) {
        TPumpSettings s;
        s.FullTankEnabled = c.allowed;
        s.DefaultOrderType = c.type;
        EXPECT_EQ(s.FitDefaultOrderType(), c.changed) << c.allowed << c.type;
        EXPECT_EQ(s.DefaultOrderType, c.fitted) << c.allowed << c.type;
    }
}
