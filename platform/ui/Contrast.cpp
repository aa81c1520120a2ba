#include "platform/ui/Contrast.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace lovir {

namespace {

double Linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c)
{
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

// t = 0 gives c, t = 1 gives the end colour.
QColor Towards(const QColor& c, const QColor& end, double t)
{
    auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(mix(c.red(), end.red()), mix(c.green(), end.green()), mix(c.blue(), end.blue()));
}

const char* const WantedProperty = "lovirReadableWanted";
const char* const KeptProperty = "lovirReadableKept";

// Puts the wanted colour, made readable, on the label whenever the background it shows changes.
class ReadableKeeper : public QObject {
public:
    using QObject::QObject;

    static void Apply(QLabel* label)
    {
        const QColor wanted = label->property(WantedProperty).value<QColor>();
        QPalette p = label->palette();
        const QColor shown = ReadableOn(wanted, p.color(QPalette::Window));
        if (p.color(QPalette::WindowText) == shown && p.color(QPalette::Text) == shown) return;
        p.setColor(QPalette::WindowText, shown);
        p.setColor(QPalette::Text, shown);
        label->setPalette(p);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::PaletteChange)
            if (auto* label = qobject_cast<QLabel*>(watched)) Apply(label);
        return false;
    }
};

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& text, const QColor& background, double minRatio)
{
    const QColor c = text.toRgb();
    if (ContrastRatio(c, background) >= minRatio) return c;
    // Towards whichever end stands further from the background: black on a light panel.
    const QColor end = ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background) ? QColor(Qt::black)
                                                                                                    : QColor(Qt::white);
    if (ContrastRatio(end, background) < minRatio) return end;
    double lo = 0, hi = 1;   // lo does not read, hi does
    for (int i = 0; i < 16; ++i) {
        const double mid = (lo + hi) / 2;
        (ContrastRatio(Towards(c, end, mid), background) >= minRatio ? hi : lo) = mid;
    }
    // Rounding to whole channels may fall short by a hair: step on until it reads.
    QColor out = Towards(c, end, hi);
    for (double t = hi; ContrastRatio(out, background) < minRatio && t < 1;) {
        t = std::min(1.0, t + 1.0 / 255);
        out = Towards(c, end, t);
    }
    return out;
}

void SetReadableTextColor(QLabel* label, const QColor& wanted)
{
    if (!label) return;
    label->setProperty(WantedProperty, wanted);
    if (!label->property(KeptProperty).toBool()) {
        label->setProperty(KeptProperty, true);
        label->installEventFilter(new ReadableKeeper(label));
    }
    ReadableKeeper::Apply(label);
}

void SetColors(QWidget* widget, const QColor& text, const QColor& background)
{
    QPalette p = widget->palette();
    if (text.isValid()) p.setColor(QPalette::WindowText, text);
    if (background.isValid()) p.setColor(QPalette::Window, background);
    widget->setPalette(p);
    // A window paints its background anyway; a control only when asked to.
    if (background.isValid() && !widget->isWindow()) widget->setAutoFillBackground(true);
}

} // namespace lovir
