/*
 * Paints a push button whose face has its own colour. The setters store a new value and request a
 * repaint only if it differs from the old one. The paint works from the outside in on one
 * shrinking rectangle: focus or default frame, then bevel, then the coloured face, with the
 * caption and the focus rectangle drawn over it last.
 */
#include "core/ColorBtn.h"

#include "core/ErrorUnit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

namespace {
// The raised or sunken two-line bevel of a classic button, as qDrawWinButton paints it, in
// solid one-pixel strips: its polylines go through the general stroker at every paint.
void DrawBevel(QPainter& p, const QRect& r, const QPalette& pal, bool sunken)
{
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // On a face this small the inner strips, up to three pixels shorter than the side, have almost
    // no length left, so Qt draws it.
    if (w < 5 || h < 5) {
        qDrawWinButton(&p, r, pal, sunken);
        return;
    }
    // Sunken swaps the light and shadow sides, so the top and left edges turn dark and the face
    // seems pushed in.
    const QColor outerLight = sunken ? pal.shadow().color() : pal.light().color();
    const QColor outerDark = sunken ? pal.light().color() : pal.shadow().color();
    const QColor innerLight = sunken ? pal.dark().color() : pal.button().color();
    const QColor innerDark = sunken ? pal.button().color() : pal.dark().color();
    // The light strips stop one pixel short, leaving the top right and bottom left corners to the
    // dark ones. In a height of 10 the left strip covers rows 0 to 8 and the bottom strip takes
    // row 9.
    p.fillRect(x, y, 1, h - 1, outerLight);
    p.fillRect(x, y, w - 1, 1, outerLight);
    p.fillRect(x, y + h - 1, w, 1, outerDark);
    p.fillRect(x + w - 1, y, 1, h, outerDark);
    p.fillRect(x + 1, y + 1, 1, h - 3, innerLight);
    p.fillRect(x + 1, y + 1, w - 3, 1, innerLight);
    p.fillRect(x + 1, y + h - 2, w - 2, 1, innerDark);
    p.fillRect(x + w - 2, y + 1, 1, h - 2, innerDark);
}
} // namespace

TColorBtn::TColorBtn(QWidget* parent) : QPushButton(parent)
{
    // The starting face colour is copied from the palette as it is at construction.
    FButtonColor = palette().color(QPalette::Button);
}

TColorBtn::TColorBtn(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    FButtonColor = palette().color(QPalette::Button);
}

TColorBtn::~TColorBtn() = default;

void TColorBtn::SetButtonColor(const QColor& Value)
{
    if (Value == FButtonColor)
        return;
    FButtonColor = Value;
    update();
}

void TColorBtn::SetFrame3D(bool Value)
{
    if (Value == FFrame3D)
        return;
    FFrame3D = Value;
    update();
}

void TColorBtn::paintEvent(QPaintEvent*)
{
    // Qt does not support exceptions leaving an event handler, so a failure is caught and reported
    // here.
    try {
        QPainter p(this);
        const QPalette& pal = palette();
        const bool pressed = isDown();
        const bool isDefault = this->isDefault();
        const bool focused = hasFocus();
        const bool disabled = !isEnabled();
        QRect r = rect();
        p.setBrush(Qt::NoBrush);

        auto frameRect = [&p](const QRect& box, const QColor& c) {
            p.setPen(QPen(c, 1));
            // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so
            // the box is shrunk to keep the frame inside it.
            p.drawRect(box.adjusted(0, 0, -1, -1));
        };
        if (focused) {
            // The button the keys go to, seen from across the desk: a frame in the selection colour.
            p.setPen(QPen(pal.color(QPalette::Highlight), FocusFrameWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            // The pen is centred on its path; moving the path in by half its width keeps the whole
            // stroke within the button.
            p.drawRect(QRectF(r).adjusted(FocusFrameWidth / 2.0, FocusFrameWidth / 2.0, -FocusFrameWidth / 2.0, -FocusFrameWidth / 2.0));
            r.adjust(FocusFrameWidth, FocusFrameWidth, -FocusFrameWidth, -FocusFrameWidth);
        } else if (isDefault) {
            frameRect(r, pal.color(QPalette::Shadow));   // window-frame colour
            r.adjust(1, 1, -1, -1);
        }
        if (pressed) {
            frameRect(r, pal.color(QPalette::Dark));
            r.adjust(1, 1, -1, -1);
            // FFrame3D counts only while the button is down; the raised state has its bevel either
            // way.
            if (FFrame3D) {
                DrawBevel(p, r, pal, true);
                r.adjust(2, 2, -2, -2);
            }
        } else {
            DrawBevel(p, r, pal, false);
            r.adjust(2, 2, -2, -2);
        }
        p.fillRect(r, FButtonColor);

        // From here r serves only to centre the caption; the face is already filled.
        r.adjust(-1, -1, 1, 1);
        // For an unfocused default button the caption is centred on the full face less one pixel,
        // whatever bevel was drawn.
        if (isDefault && !focused)
            r = rect().adjusted(1, 1, -1, -1);
        if (pressed)
            r.translate(1, 1);

        p.setFont(font());
        // Measured with the same mnemonic flag as it is drawn with, so an ampersand marking the
        // shortcut adds no width.
        const QSize size = p.fontMetrics().size(Qt::TextShowMnemonic, text());
        // Floor halves, so a caption taller than the face still moves with the press.
        auto half = [](int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
        // When the caption is larger than the face the difference is negative: half(-3) gives -2,
        // where plain division would give -1.
        const QRect textRect(r.left() + half(r.width() - size.width()),
                             r.top() + half(r.height() - size.height()), size.width(), size.height());
        // The disabled caption looks etched: a light copy one pixel down and right, then the dark
        // text, which must come second to stay on top.
        if (disabled) {
            p.setPen(pal.color(QPalette::Light));
            p.drawText(textRect.translated(1, 1), Qt::TextShowMnemonic, text());
            p.setPen(pal.color(QPalette::Dark));
            p.drawText(textRect, Qt::TextShowMnemonic, text());
        } else {
            p.setPen(pal.color(QPalette::ButtonText));
            p.drawText(textRect, Qt::TextShowMnemonic, text());
        }

        if (focused) {
            QStyleOptionFocusRect opt;
            opt.initFrom(this);
            // Measured from rect() and not from r, which the press has shifted, so the focus
            // rectangle stays still while the caption moves.
            opt.rect = rect().adjusted(FocusFrameWidth + 3, FocusFrameWidth + 3, -FocusFrameWidth - 3, -FocusFrameWidth - 3);
            opt.backgroundColor = FButtonColor;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
        }
    } catch (...) {
        ShowError(ErrorMsg("TColorBtn.Paint", "C01B7001"));
    }
}
