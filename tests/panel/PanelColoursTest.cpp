// Colours of the dispenser panel: every dispenser's number reads on the panel behind it, in
// whatever state the driver reports, with the demo station's colour settings.
#include "tests/panel/PanelFixture.h"

#include "platform/ui/ColorRef.h"
#include "platform/ui/Contrast.h"

#include <array>

using lovir::ContrastRatio;
using lovir::ReadableContrast;
using lovir::ReadableOn;

namespace {

struct Shade {
    const char* what;
    QColor text, back;
    bool kept;   // the colour itself reads
};

// Hue kept: the channels keep their order.
bool SameHue(const QColor& a, const QColor& b)
{
    auto order = [](const QColor& c) {
        return std::array<bool, 3>{c.red() >= c.green(), c.green() >= c.blue(), c.red() >= c.blue()};
    };
    return order(a) == order(b);
}

} // namespace

TEST(ReadableColour, ShadedInItsOwnHueJustEnough)
{
    const QColor silver(192, 192, 192), teal(0x1A, 0xBD, 0x8C), navy(0, 0x6A, 0xAF);
    const Shade cases[] = {
        {"silver on silver", silver, silver, false},
        {"silver on the selected panel", silver, teal, false},
        {"green pouring on silver", QColor(0, 128, 0), silver, false},
        {"yellow highlight on silver", QColor(0xF4, 0xFB, 0x04), silver, false},
        {"red on the login's blue", Qt::red, navy, false},
        {"white on white", Qt::white, Qt::white, false},
        {"black on silver", Qt::black, silver, true},
        {"yellow on navy", Qt::yellow, QColor(0, 0, 128), true},
    };
    for (const Shade& c : cases) {
        SCOPED_TRACE(c.what);
        const QColor shown = ReadableOn(c.text, c.back);
        EXPECT_GE(ContrastRatio(shown, c.back), ReadableContrast);
        if (c.kept) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        EXPECT_TRUE(SameHue(shown, c.text)) << shown.name().toStdString();
        // Just enough: a step back towards the colour asked for would not read.
        const QColor closer((shown.red() * 9 + c.text.red()) / 10, (shown.green() * 9 + c.text.green()) / 10,
                            (shown.blue() * 9 + c.text.blue()) / 10);
        EXPECT_LT(ContrastRatio(closer, c.back), ReadableContrast) << shown.name().toStdString();
    }
    // A light text on a dark ground is lightened, not darkened.
    const QColor lightened = ReadableOn(Qt::red, QColor(0, 0x6A, 0xAF));
    EXPECT_GT(lightened.green(), 0);
}

class PanelColours : public PanelStation {
protected:
    // The number of dispenser Num as it is drawn, and what is drawn behind it.
    QLabel* Number(int Num) const
    {
        for (QLabel* l : Pump(Num)->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (l->text() == QString::number(Num)) return l;
        return nullptr;
    }
    double Contrast(int Num) const
    {
        QLabel* l = Number(Num);
        return ContrastRatio(l->palette().color(QPalette::WindowText), Pump(Num)->palette().color(QPalette::Window));
    }
};

// The emulated controller reports an idle dispenser in the panel's own silver.
TEST_F(PanelColours, EveryDispensersNumberReadsInEveryState)
{
    ASSERT_TRUE(MakeFrame());
    for (TPump* p : frame->Pumps()) {
        SCOPED_TRACE(p->Num());
        ASSERT_NE(Number(p->Num()), nullptr);
        EXPECT_EQ(p->StateText()->text(), QStringLiteral("Свободно"));
        EXPECT_GE(Contrast(p->Num()), ReadableContrast) << (p == frame->CurrentPump() ? "the selected one" : "idle");
    }
    // Selected and not, busy elsewhere, disabled, loaded and pouring.
    TPump* two = Pump(2);
    frame->CursorToPumpName(2);
    EXPECT_EQ(frame->CurrentPump(), two);
    EXPECT_GE(Contrast(2), ReadableContrast) << "selected";
    EXPECT_GE(Contrast(1), ReadableContrast) << "no longer selected";
    two->SetBusy(QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
    EXPECT_GE(Contrast(2), ReadableContrast) << "busy";
    two->SetDisable();
    EXPECT_GE(Contrast(2), ReadableContrast) << "disabled";
    OrderOn(3, "5");
    EXPECT_NE(Pump(3)->StateText()->text(), QStringLiteral("Свободно"));
    EXPECT_GE(Contrast(3), ReadableContrast) << Pump(3)->StateText()->text().toStdString();
}
