#include "ToolsContrast.h"

#include <cmath>

namespace {

double LinearChannel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// `ink` moved towards white by `steps` of 255 (0 = unchanged, 255 = white).
QColor TowardsWhite(const QColor& ink, int steps) {
    auto mix = [steps](int c) { return c + ((255 - c) * steps + 127) / 255; };
    return QColor(mix(ink.red()), mix(ink.green()), mix(ink.blue()), ink.alpha());
}

} // namespace

double RelativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * LinearChannel(rgb.red()) + 0.7152 * LinearChannel(rgb.green()) + 0.0722 * LinearChannel(rgb.blue());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkBackground(const QColor& background) {
    // Where white on it and black on it have the same contrast: (1 + 0.05) / (L + 0.05) = (L + 0.05) / 0.05.
    return RelativeLuminance(background) < 0.1791;
}

QColor ReadableOn(const QColor& ink, const QColor& background, double contrast) {
    if (!IsDarkBackground(background))
        return ink;
    const QColor rgb = ink.toRgb();
    if (ContrastRatio(rgb, background) >= contrast)
        return ink;
    // The contrast grows with every step towards white, and white itself reaches at least 4.58
    // on a dark background: the least step that reaches it is found by halving.
    int low = 0, high = 255;
    while (low + 1 < high) {
        const int middle = (low + high) / 2;
        (ContrastRatio(TowardsWhite(rgb, middle), background) >= contrast ? high : low) = middle;
    }
    return TowardsWhite(rgb, high);
}
