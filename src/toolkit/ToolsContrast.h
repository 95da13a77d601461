#pragma once
// Coloured text that stays readable in any colour theme. The toolkit's texts and the program's
// pictures carry colours of their own (navy, red, dark red ... from the format codes), chosen
// for a light window. On a light background they are drawn exactly as chosen; on a dark one
// (a dark theme's) a colour too dark to read there is mixed with white, which keeps its hue,
// just enough to reach the contrast WCAG 2 asks of text.

#include <QColor>

// The contrast WCAG 2 (level AA) asks of normal text, and of pictures and large text.
inline constexpr double TextContrast = 4.5;
inline constexpr double GraphicsContrast = 3.0;

// WCAG 2 relative luminance of an opaque colour: 0 for black .. 1 for white.
double RelativeLuminance(const QColor& color);

// WCAG 2 contrast ratio of two opaque colours: 1 (the same) .. 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// True for a background on which white text reads better than black: a dark theme's.
bool IsDarkBackground(const QColor& background);

// `ink` as drawn on `background`: unchanged on a light background and wherever it reaches
// `contrast` already; otherwise the least mix of it with white that reaches `contrast`.
QColor ReadableOn(const QColor& ink, const QColor& background, double contrast = TextContrast);
