#pragma once
// TColorStateIndicator: a round or rectangular lamp whose colour tells a tank's state; the
// alarm types blink against silver, one step per call of Blink.
#include <QImage>
#include <QWidget>

class TColorStateIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr quint32 Silver = 12632256;

    explicit TColorStateIndicator(QWidget* Parent = nullptr);

    void SetDiameter(int Diameter);
    void SetIndicColor(quint32 Color);
    // Colour types 0..8 of the tank states; another type keeps the colour.
    void SetColorType(int Type);
    void Blink();

    quint32 IndicColor() const { return FIndicColor; }
    int ColorType() const { return FColorType; }
    int Diameter() const { return FDiameter; }

    // The colour of a type and whether it blinks; false for a type without a colour.
    static bool TypeColor(int Type, quint32& Color, bool& Blinks);

    quint32 BorderColor = 0;
    bool Border = false;
    int Shape = 0;   // 0 rectangle, 1 circle

    QImage Render();

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    quint32 FIndicColor = 0;
    int FDiameter = 10;
    int FColorType = -1;
};
