#pragma once
#include "platform/ui/ColorRef.h"
// TGaugeTank: the cross-section of a horizontal cylindrical tank with its fuel, water and
// dead-residue line and the fill percentage written over it. Painted into an off-screen
// image first and copied in one step, so that frequent gauge updates do not flicker.
#include "platform/sys/Currency.h"

#include <QColor>
#include <QImage>
#include <QWidget>

// Colours are kept as the system stores them: 0x00BBGGRR.
using lovir::ColorFromRef;
using lovir::ColorToRef;

class TGaugeTank : public QWidget {
    Q_OBJECT
public:
    // The radial points of a chord on the square around the circle and the angle found.
    struct TChord {
        int Theta = 0;        // whole degrees, 0..360
        int Y = 0;
        int HalfWidth = 0;
    };
    struct TWaterChord {
        int X1 = 0, X2 = 0, Y = 0;
    };
    struct TLine {
        int X1 = 0, X2 = 0, Y = 0;
    };

    explicit TGaugeTank(QWidget* Parent = nullptr);

    void SetMaxVolume(lovir::Currency Volume);
    void SetMaxHeight(int Height);
    void SetDiameter(int Diameter);
    void SetVolume(lovir::Currency Volume);
    void SetWater(int Level);
    void SetDeadResidue(lovir::Currency Volume);
    void SetProblem(bool Flag);

    lovir::Currency MaxVolume() const { return FMaxVolume; }
    lovir::Currency Volume() const { return FVolume; }
    int MaxHeight() const { return FMaxHeight; }
    int Water() const { return FWater; }
    lovir::Currency DeadResidue() const { return FDeadResidue; }
    bool Problem() const { return FProblem; }

    // Plain properties; a change shows at the next paint.
    quint32 BackColor = 16777215;
    quint32 FuelColor = 0;
    quint32 WaterColor = 0;
    quint32 DRColor = 0;
    quint32 OutlineColor = 0;
    bool ShowText = true;

    // The whole percentage of the volume, as written over the gauge.
    int Percent() const;
    // How many times a setter asked for a repaint (unchanged values ask for none).
    int RepaintCount() const { return FRepaintCount; }
    // The picture as it is painted.
    QImage Render();

    // Geometry, exposed so that it can be checked apart from the painting.
    static TChord Segment(lovir::Currency Volume, lovir::Currency MaxVolume, int D);
    static TWaterChord WaterChord(int D, int Water, int MaxHeight);
    static TLine DeadResidueLine(int D, int DRTheta);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void Repaint();
    // The volume kept within 0..MaxVolume.
    lovir::Currency InCapacity(lovir::Currency Volume) const;
    void RecalcChords();
    static int PercentOf(lovir::Currency Value, lovir::Currency Max);

    lovir::Currency FMaxVolume = lovir::Currency::fromInt(1000);
    lovir::Currency FVolume;
    int FMaxHeight = 100;
    int FWater = 0;
    lovir::Currency FDeadResidue;
    bool FProblem = false;

    bool FChordsDirty = true;
    TChord FFuelChord;
    int FDRTheta = 0;
    int FRepaintCount = 0;
};
