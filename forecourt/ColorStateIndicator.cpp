/*
 * Draws a small lamp in one colour and keeps that colour in step with a numeric type. SetColorType
 * looks the colour up through TypeColor and stores it, Blink swaps it with Silver for the types
 * that blink, and a changed colour triggers a repaint through Render. There is no timer here: the
 * lamp blinks only as often as Blink is called.
 */
#include "ColorStateIndicator.h"

#include "GaugeTank.h"
#include "core/ErrorUnit.h"

#include <QPainter>
#include <stdexcept>

TColorStateIndicator::TColorStateIndicator(QWidget* Parent) : QWidget(Parent)
{
    resize(FDiameter, FDiameter);
}

// Some types share a colour and differ only in blinking: 4 and 5 both give 255, 0 and 6 both give
// 32768. For an unknown type Color is left untouched.
bool TColorStateIndicator::TypeColor(int Type, quint32& Color, bool& Blinks)
{
    Blinks = false;
    switch (Type) {
    case 0: Color = 32768; return true;
    case 1: Color = 65535; return true;
    case 2: Color = 8421504; return true;
    case 3: Color = 16711935; return true;
    case 4: Color = 255; return true;
    case 5: Color = 255; Blinks = true; return true;
    case 6: Color = 32768; Blinks = true; return true;
    case 7: Color = 16711680; Blinks = true; return true;
    case 8: Color = 33023; return true;
    default: return false;
    }
}

void TColorStateIndicator::SetDiameter(int Diameter)
{
    try {
        try {
            if (Diameter < 1 || Diameter > 500) throw std::invalid_argument("Диаметр должен быть 1..500");
        } catch (...) {
            ShowError(ErrorMsg("TColorStateIndicator.SetDiameter", "6C2D1F31"));
        }
        FDiameter = Diameter;
        resize(qMax(0, Diameter), qMax(0, Diameter));
    } catch (...) {
        ShowError(ErrorMsg("TColorStateIndicator.SetDiameter", "6C2D1F31"));
    }
}

void TColorStateIndicator::SetIndicColor(quint32 Color)
{
    try {
        if (Color == FIndicColor) return;
        FIndicColor = Color;
        update();
    } catch (...) {
        ShowError(ErrorMsg("TColorStateIndicator.SetIndicColor", "6C2D1F32"));
    }
}

void TColorStateIndicator::SetColorType(int Type)
{
    try {
        quint32 color = 0;
        bool blinks = false;
        if (TypeColor(Type, color, blinks)) SetIndicColor(color);
        // A type without a colour is stored too, which makes Blink do nothing.
        FColorType = Type;
    } catch (...) {
        ShowError(ErrorMsg("TColorStateIndicator.SetColorType", "6C2D1F33"));
    }
}

void TColorStateIndicator::Blink()
{
    try {
        quint32 color = 0;
        bool blinks = false;
        if (!TypeColor(FColorType, color, blinks) || !blinks) return;
        // For type 5 the calls give 255, Silver, 255 and so on.
        SetIndicColor(FIndicColor == color ? Silver : color);
    } catch (...) {
        ShowError(ErrorMsg("TColorStateIndicator.Blink", "6C2D1F34"));
    }
}

QImage TColorStateIndicator::Render()
{
    // At least one pixel each way, so that a widget of zero size still gives a valid image to
    // paint on.
    QImage pic(qMax(1, width()), qMax(1, height()), QImage::Format_ARGB32_Premultiplied);
    pic.fill(Qt::transparent);
    QPainter p(&pic);
    const QColor fill = ColorFromRef(FIndicColor);
    // A one-pixel pen draws past the box's width by one, so a 10-pixel lamp needs a box of 9.
    const QRect box(0, 0, width() - 1, height() - 1);
    p.setBrush(fill);
    if (Shape == 0) {
        // Without a border the pen takes the fill colour, or the last row and column would stay
        // unfilled.
        p.setPen(QPen(Border ? ColorFromRef(BorderColor) : fill, 1));
        p.drawRect(box);
    } else {
        p.fillRect(pic.rect(), palette().color(QPalette::Window));
        if (Border) p.setPen(QPen(ColorFromRef(BorderColor), 1));
        else p.setPen(Qt::NoPen);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.drawEllipse(box);
    }
    return pic;
}

void TColorStateIndicator::paintEvent(QPaintEvent*)
{
    try {
        const QImage pic = Render();
        QPainter p(this);
        p.drawImage(0, 0, pic);
    } catch (...) {
        ShowError(ErrorMsg("TColorStateIndicator.Paint", "6C2D1F35"));
    }
}
