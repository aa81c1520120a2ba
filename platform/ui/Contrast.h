#pragma once
// Text colours come from the colour settings and from device drivers; some of them melt into
// the background they are painted on (a silver number on a silver panel). The colour chosen is
// kept where it reads, and otherwise shaded in its own hue until it does.
#include <QColor>

class QLabel;
class QWidget;

namespace lovir {

// The contrast ratio of two colours as the accessibility guidelines define it: 1 (the same
// luminance) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// Large bold figures read at 3:1, running text at 4.5:1; the panels' figures get the latter.
constexpr double ReadableContrast = 4.5;

// The text colour itself when it reads on the background; else the same hue darkened (on a
// light background) or lightened (on a dark one) just enough to read.
QColor ReadableOn(const QColor& text, const QColor& background, double minRatio = ReadableContrast);

// The label's text in the wanted colour, made readable on the background the label shows (its
// own or the one it takes from its parent), and made so again whenever that background changes.
void SetReadableTextColor(QLabel* label, const QColor& wanted);

// The widget's text colour and, when valid, its own filled background, by its palette. A style
// sheet does the same but sends the widget and every control under it through the style sheet
// engine, which cost a window more than painting it.
void SetColors(QWidget* widget, const QColor& text, const QColor& background = QColor());

} // namespace lovir
