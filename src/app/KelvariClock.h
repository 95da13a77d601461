#pragma once
// Kelvari's clock, the picture of the window, the tray and the desktop's icon theme: one
// drawing, painted into pixels and written out as SVG. The sizes the program shows are also
// painted when it is built (tools/MakeClockPictures.cpp), so that showing them paints nothing.

#include <QString>

#include <cstddef>

class QPainter;

// The clock painted into a square of `size` pixels at the painter's origin, and the same drawing
// as an SVG document.
void DrawKelvariClock(QPainter& painter, int size);
QString KelvariIconSvg();

// The sizes of the window and tray icon, and of the toolbar pictures (the synchronisation
// picture carries the clock).
inline constexpr int KelvariIconSizes[] = {16, 22, 24, 32, 48, 64};
inline constexpr int ToolbarPictureSizes[] = {16, 20, 24, 32};
// Every size the program shows the clock in, the two lists above together; the build paints
// these.
inline constexpr int BuiltClockSizes[] = {16, 20, 22, 24, 32, 48, 64};

namespace kelvari_clock_detail {
template <std::size_t N> constexpr bool AllBuilt(const int (&sizes)[N]) {
    for (int size : sizes) {
        bool found = false;
        for (int built : BuiltClockSizes)
            found = found || built == size;
        if (!found)
            return false;
    }
    return true;
}
} // namespace kelvari_clock_detail
static_assert(kelvari_clock_detail::AllBuilt(KelvariIconSizes) && kelvari_clock_detail::AllBuilt(ToolbarPictureSizes),
              "a size the program shows the clock in is missing from BuiltClockSizes");

// One size painted at build time: premultiplied ARGB32, `size` rows of `bytesPerLine` bytes,
// the pixels DrawKelvariClock paints onto a transparent image of that size.
struct BuiltClockPicture {
    int size;
    int bytesPerLine;
    const unsigned char* pixels;
};
extern const BuiltClockPicture BuiltClockPictures[];
extern const int BuiltClockPictureCount;
