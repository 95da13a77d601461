// Placement of the input and info windows by position codes, kept on the desktop, and the
// opacity of a transparency.

#include "ToolsPlacement.h"

#include <gtest/gtest.h>

namespace {

const QRect Screen(0, 0, 1000, 800);
const QRect Desktop(0, 0, 1000, 760); // a panel of 40 px at the bottom
const QRect Reference(100, 100, 400, 300);
constexpr int ReferenceClientTop = 125;
const QSize Window(200, 100);

struct PlaceCase {
    const char* name;
    std::int32_t left;
    std::int32_t top;
    bool wholeScreen;
    bool withReference;
    QPoint expected;
};

TEST(PlaceByCodes, CodesOverTheReferenceAndTheWholeScreen) {
    const PlaceCase cases[] = {
        // d = 200 and 200 over the reference: centred, 29 % (0.58 d / 2 = 58)
        {"centred over the reference", 2147483631, 2147483631, false, true, {200, 200}},
        {"29 % over the reference", 2147483631, 2147483630, false, true, {200, 158}},
        {"14 % / far 29 %", 2147483629, 2147483628, false, true, {129, 242}},
        {"far 14 %", 2147483627, 2147483627, false, true, {271, 271}},
        // d = 800 and 700 on the screen
        {"negative codes use the screen", -2147483631, -2147483630, false, true, {400, 203}},
        {"whole-screen flag", 2147483631, 2147483631, true, true, {400, 350}},
        {"no active window", 2147483631, 2147483630, false, false, {400, 203}},
        // pixel offsets: the top counts from the reference's client area
        {"pixel offsets over the reference", 30, 210, false, true, {130, 335}},
        {"negative pixel offsets on the screen", -30, -210, false, true, {30, 210}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceByCodes(Window, c.left, c.top, c.wholeScreen, c.withReference ? Reference : QRect(),
                               ReferenceClientTop, Screen, Desktop),
                  c.expected);
    }
}

TEST(PlaceByCodes, TheWindowStaysOnTheDesktop) {
    // Would stick out on the right and below the work area: ends flush with both.
    EXPECT_EQ(PlaceByCodes(Window, -900, -700, false, QRect(), 0, Screen, Desktop), QPoint(800, 660));
    // A reference partly off the desktop's left and top edges.
    const QRect offLeft(-300, -200, 300, 250);
    EXPECT_EQ(PlaceByCodes(Window, 2147483631, 2147483631, false, offLeft, -180, Screen, Desktop), QPoint(0, 0));
}

TEST(OpacityOfTransparency, PerCentToOpacity) {
    EXPECT_DOUBLE_EQ(OpacityOfTransparency(0), 1.0);
    EXPECT_DOUBLE_EQ(OpacityOfTransparency(-5), 1.0);
    EXPECT_DOUBLE_EQ(OpacityOfTransparency(10), 230.0 / 255.0);
    EXPECT_DOUBLE_EQ(OpacityOfTransparency(100), 0.0);
    EXPECT_DOUBLE_EQ(OpacityOfTransparency(101), 128.0 / 255.0); // above 100 counts as 50
}

} // namespace
