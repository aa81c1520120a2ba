/*
 * Draws a round tank gauge from a volume, a water level and a dead residue. The setters clamp and
 * store the values, ask for a repaint when the visible result may differ, and mark the chords as
 * stale when the fuel or residue geometry is affected. On painting, Render recalculates stale
 * chords, builds the whole picture in an image, and paintEvent copies it to the widget. The static
 * geometry functions depend on their arguments alone. Errors in setters are caught and shown, not
 * passed to the caller.
 */
#include "GaugeTank.h"

#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <stdexcept>

using lovir::Currency;

namespace {
constexpr double kPi = 3.14159265358979323846;
double Rad(double Degrees) { return Degrees * kPi / 180.0; }
int Round(double X) { return static_cast<int>(RoundAwayFromZero(X)); }

// Qt's angle of a point seen from the centre of the circle, degrees, counter-clockwise from 3 o'clock.
double AngleOf(double Cx, double Cy, double X, double Y)
{
    // Screen Y grows downwards, so it is subtracted the other way round to get counter-clockwise
    // angles.
    return std::atan2(Cy - Y, X - Cx) * 180.0 / kPi;
}

// A filled chord from the first radial point counter-clockwise to the second, as the system
// draws it; two equal points fill the whole circle.
void DrawChord(QPainter& P, const QRect& Box, QPointF From, QPointF To)
{
    const double cx = Box.left() + Box.width() / 2.0;
    const double cy = Box.top() + Box.height() / 2.0;
    const double a1 = AngleOf(cx, cy, From.x(), From.y());
    const double a2 = AngleOf(cx, cy, To.x(), To.y());
    // The span must be positive to run counter-clockwise. For a chord above the centre, from 135
    // to 45 degrees, -90 becomes 270 and the large lower part is filled; below the centre, from
    // -135 to -45, it is 90 at once.
    double span = a2 - a1;
    while (span <= 0) span += 360.0;
    if (From == To) span = 360.0;
    if (span >= 360.0) {
        P.drawEllipse(Box);
        return;
    }
    // Qt counts arc angles in sixteenths of a degree: 90 degrees go in as 1440.
    P.drawChord(Box, qRound(a1 * 16), qRound(span * 16));
}
} // namespace

TGaugeTank::TGaugeTank(QWidget* Parent) : QWidget(Parent)
{
    resize(100, 100);
}

// Multiplies before dividing and cuts the fraction, so 999 of 1000 gives 99 and 100 appears only
// at a full tank. A capacity of zero or less gives 0 instead of a division by zero.
int TGaugeTank::PercentOf(Currency Value, Currency Max)
{
    if (Max.raw() <= 0) return 0;
    return static_cast<int>(Value.raw() * 100 / Max.raw());
}

int TGaugeTank::Percent() const
{
    return PercentOf(FVolume, FMaxVolume);
}

Currency TGaugeTank::InCapacity(Currency Volume) const
{
    if (Volume.raw() < 0) return Currency();
    return Volume > FMaxVolume ? FMaxVolume : Volume;
}

void TGaugeTank::Repaint()
{
    ++FRepaintCount;
    update();
}

void TGaugeTank::SetMaxVolume(Currency Volume)
{
    try {
        if (Volume == FMaxVolume) return;
        // A capacity of zero would divide every later percentage by zero: keep the last good one.
        if (Volume.raw() <= 0) throw std::invalid_argument("Верхний предел не должен быть ниже нижнего");
        FMaxVolume = Volume;
        // A smaller capacity pulls the stored volume down with it, which keeps the percentage at
        // 100 or below.
        if (FVolume > FMaxVolume) FVolume = FMaxVolume;
        FChordsDirty = true;
    } catch (...) {
        ShowError(ErrorMsg("TGaugeTank.SetMaxVolume", "5B1C0E21"));
    }
}

void TGaugeTank::SetMaxHeight(int Height)
{
    try {
        if (Height == FMaxHeight) return;
        if (Height <= 0) throw std::invalid_argument("Верхний предел не должен быть ниже нижнего");
        FMaxHeight = Height;
        if (FWater > FMaxHeight) FWater = FMaxHeight;
    } catch (...) {
        ShowError(ErrorMsg("TGaugeTank.SetMaxHeight", "5B1C0E22"));
    }
}

void TGaugeTank::SetDiameter(int Diameter)
{
    try {
        try {
            if (Diameter < 1 || Diameter > 500) throw std::invalid_argument("Диаметр должен быть 1..500");
        } catch (...) {
            ShowError(ErrorMsg("TGaugeTank.SetDiameter", "5B1C0E23"));
        }
        resize(qMax(0, Diameter), qMax(0, Diameter));
        // RecalcChords takes the diameter from width(), so a new size makes the stored chords
        // stale.
        FChordsDirty = true;
        Repaint();
    } catch (...) {
        ShowError(ErrorMsg("TGaugeTank.SetDiameter", "5B1C0E23"));
    }
}

void TGaugeTank::SetVolume(Currency Volume)
{
    try {
        if (Volume == FVolume) return;
        // The new volume is stored in either case, but the gauge is redrawn only when the whole
        // percentage moves. With a capacity of 1000, going from 500 to 504 stays at 50 and costs
        // no repaint; 510 does.
        const int before = Percent();
        FVolume = InCapacity(Volume);
        if (Percent() != before) {
            FChordsDirty = true;
            Repaint();
        }
    } catch (...) {
        ShowError(ErrorMsg("TGaugeTank.SetVolume", "5B1C0E24"));
    }
}

void TGaugeTank::SetWater(int Level)
{
    try {
        if (Level == FWater) return;
        // Works like SetVolume, but by height. FChordsDirty stays untouched because Render
        // computes the water chord anew on each call.
        const int before = FMaxHeight > 0 ? FWater * 100 / FMaxHeight : 0;
        FWater = qBound(0, Level, FMaxHeight);
        const int after = FMaxHeight > 0 ? FWater * 100 / FMaxHeight : 0;
        if (after != before) Repaint();
    } catch (...) {
        ShowError(ErrorMsg("TGaugeTank.SetWater", "5B1C0E25"));
    }
}

void TGaugeTank::SetDeadResidue(Currency Volume)
{
    try {
        if (Volume == FDeadResidue) return;
        auto share = [this](Currency V) {
            return FMaxVolume.raw() > 0 ? Round(V.toDouble() * 100.0 / FMaxVolume.toDouble()) : 0;
        };
        const int before = share(FDeadResidue);
        FDeadResidue = InCapacity(Volume);
        if (share(FDeadResidue) != before) {
            FChordsDirty = true;
            Repaint();
        }
    } catch (...) {
        ShowError(ErrorMsg("TGaugeTank.SetDeadResidue", "5B1C0E26"));
    }
}

void TGaugeTank::SetProblem(bool Flag)
{
    try {
        FProblem = Flag;
        Repaint();
    } catch (...) {
        ShowError(ErrorMsg("TGaugeTank.SetProblem", "5B1C0E27"));
    }
}

// Finds the whole angle at which the circle's segment first exceeds the volume's share of the
// area, then the two points where the radii at that angle meet the surrounding square. With D =
// 100 and 50 percent, Theta is 181, Y is 50 and HalfWidth is 50: a chord through the middle.
TGaugeTank::TChord TGaugeTank::Segment(Currency Volume, Currency MaxVolume, int D)
{
    TChord c;
    const int p = PercentOf(Volume, MaxVolume);
    // Compared in single precision: at exactly half the circle 180 degrees do not yet exceed it.
    const float A = static_cast<float>(p * kPi / 4.0 / 100.0 * double(D) * double(D));
    // The area grows with the angle, so the first hit is the smallest. At 100 percent no angle
    // below 360 exceeds the share and this start value remains; HalfWidth then comes out as 0, and
    // DrawChord fills the circle for two equal points.
    int theta = 360;
    for (int t = 0; t < 360; ++t) {
        const double r = Rad(t);
        const float area = static_cast<float>((r - std::sin(r)) * double(D) * double(D) / 4.0 * 0.5);
        if (area > A) {
            theta = t;
            break;
        }
    }
    c.Theta = theta;
    const int a = theta / 2;
    const double alpha = theta / 2.0;
    const double r = D / 2.0;
    // An empty tank ends here. The width of 1 keeps the two points apart, since equal points would
    // paint the tank full.
    if (a == 0) {
        c.Y = D;
        c.HalfWidth = 1;
    } else if (a <= 45) {
        c.Y = D;
        c.HalfWidth = Round(std::tan(Rad(alpha)) * r);
    } else if (a <= 90) {
        c.Y = Round(std::tan(Rad(90.0 - alpha)) * r + r);
        c.HalfWidth = Round(r);
    } else if (a <= 135) {
        c.Y = Round(r - std::tan(Rad(alpha - 90.0)) * r);
        c.HalfWidth = Round(r);
    } else {
        c.Y = 0;
        c.HalfWidth = Round(std::tan(Rad(180.0 - alpha)) * r);
    }
    return c;
}

// Half the chord at height e is the root of D*e - e*e. With D = 100 and water at 20 of 100, e is
// 20 and the root 40, giving Y = 80, X1 = 10 and X2 = 92. The 2 added to X2 keeps the points
// distinct when the water is 0.
TGaugeTank::TWaterChord TGaugeTank::WaterChord(int D, int Water, int MaxHeight)
{
    TWaterChord w;
    const int e = MaxHeight > 0 ? D * Water / MaxHeight : 0;
    const double r = D / 2.0;
    const double s = std::sqrt(qMax(0.0, double(D) * e - double(e) * e));
    w.Y = D - e;
    w.X1 = Round(r - s);
    w.X2 = Round(s + r) + 2;
    return w;
}

TGaugeTank::TLine TGaugeTank::DeadResidueLine(int D, int DRTheta)
{
    TLine l;
    const double alpha = Rad(DRTheta / 2.0);
    const double r = D / 2.0;
    const double sn = std::sin(alpha);
    // Subtracting 0.99999 lifts the line by almost a pixel: with D = 100 and an angle of 1 it
    // lands on row 99, the last one inside the picture, not on 100.
    l.Y = Round(D - (1.0 - std::cos(alpha)) * r - 0.99999);
    l.X1 = Round((D - D * sn) / 2.0) + 2;
    l.X2 = Round(D * sn + (D - D * sn) / 2.0);
    return l;
}

void TGaugeTank::RecalcChords()
{
    const int D = width();
    FFuelChord = Segment(FVolume, FMaxVolume, D);
    FDRTheta = Segment(FDeadResidue, FMaxVolume, D).Theta;
    FChordsDirty = false;
}

QImage TGaugeTank::Render()
{
    const int D = width();
    QImage pic(qMax(1, width()), qMax(1, height()), QImage::Format_RGB32);
    pic.fill(palette().color(QPalette::Window));
    if (D <= 0) return pic;
    if (FChordsDirty) RecalcChords();

    const double r = D / 2.0;
    // A one-pixel outline reaches one pixel past its rectangle, so D - 1 makes the circle fit the
    // image.
    const QRect box(0, 0, D - 1, D - 1);
    QPainter p(&pic);

    p.setPen(QPen(ColorFromRef(OutlineColor), 1));
    p.setBrush(ColorFromRef(BackColor));
    p.drawEllipse(box);

    const QColor fuel = ColorFromRef(FuelColor);
    p.setPen(QPen(fuel, 1));
    p.setBrush(fuel);
    DrawChord(p, box, QPointF(r - FFuelChord.HalfWidth, FFuelChord.Y), QPointF(r + FFuelChord.HalfWidth, FFuelChord.Y));

    // Water goes over the fuel, as both chords are measured from the bottom. The outline is drawn
    // again at the end because the fills cover it.
    const QColor water = ColorFromRef(WaterColor);
    const TWaterChord w = WaterChord(D, FWater, FMaxHeight);
    p.setPen(QPen(water, 1));
    p.setBrush(water);
    DrawChord(p, box, QPointF(w.X1, w.Y), QPointF(w.X2, w.Y));

    const TLine dr = DeadResidueLine(D, FDRTheta);
    p.setPen(QPen(ColorFromRef(DRColor), 1));
    p.drawLine(dr.X1, dr.Y, dr.X2, dr.Y);

    p.setPen(QPen(ColorFromRef(OutlineColor), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box);
    // The painter is closed before another one opens on the same image; Qt allows one at a time.
    p.end();

    if (ShowText) {
        QImage sheet(pic.size(), QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter s(&sheet);
        QFont f(QStringLiteral("Arial"));
        QString text;
        if (FProblem) {
            // Qt needs a positive point size, and the division gives 0 on a very small gauge.
            f.setPointSize(qMax(1, D / 2));
            f.setBold(true);
            s.setPen(Qt::red);
            text = QStringLiteral("!");
        } else {
            f.setPointSize(qMax(1, D / 8));
            s.setPen(Qt::black);
            text = QString::asprintf("%d%%", Percent());
        }
        s.setFont(f);
        const QFontMetrics fm(f, &sheet);
        const int tw = fm.horizontalAdvance(text);
        const int th = fm.height();
        const int left = (sheet.width() - tw + 1) / 2;
        const int top = (sheet.height() - th + 1) / 2;
        s.drawText(left, top + fm.ascent(), text);
        s.end();
        // Picture OR NOT sheet: black text turns white over the fuel.
        QPainter m(&pic);
        // The white of the sheet inverts to 0 and leaves the picture as it was, so only the glyphs
        // change pixels.
        m.setCompositionMode(QPainter::RasterOp_NotSourceOrDestination);
        m.drawImage(0, 0, sheet);
    }
    return pic;
}

void TGaugeTank::paintEvent(QPaintEvent*)
{
    // Exceptions must not travel through Qt's event loop, so they end here.
    try {
        const QImage pic = Render();
        QPainter p(this);
        p.drawImage(0, 0, pic);
    } catch (...) {
        ShowError(ErrorMsg("TGaugeTank.Paint", "5B1C0E28"));
    }
}
