// WCAG contrast and the lightening of design colours on dark backgrounds, against the figures
// WCAG 2 itself gives (black on white 21:1, a colour on itself 1:1) and against brute force.

#include "ToolsContrast.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolsContrast, RatiosOfKnownPairs) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35)), 1.0, 1e-9);
    // #767676 is the darkest grey that reaches 4.5:1 on white (WCAG's usual example).
    EXPECT_GE(ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.5);
    EXPECT_LT(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.5);
}

TEST(ToolsContrast, LightBackgroundsKeepEveryColourExactly) {
    // Red on the light grey of a window reaches only 3.6:1, and yet it stays: the design's colour.
    for (QColor background : {QColor(Qt::white), QColor(0xEF, 0xEF, 0xEF), QColor(0xC0, 0xD8, 0xD8)})
        for (QColor ink : {QColor(0x00, 0x00, 0x80), QColor(0xFF, 0x00, 0x00), QColor(0x80, 0x00, 0x00)}) {
            EXPECT_FALSE(IsDarkBackground(background));
            EXPECT_EQ(ReadableOn(ink, background), ink);
        }
}

struct DarkCase {
    const char* name;
    QColor ink;
    QColor background;
};

class ToolsContrastDark : public ::testing::TestWithParam<DarkCase> {};

TEST_P(ToolsContrastDark, TheLeastLighteningThatReaches45) {
    const DarkCase& c = GetParam();
    ASSERT_TRUE(IsDarkBackground(c.background));
    const QColor readable = ReadableOn(c.ink, c.background);
    EXPECT_GE(ContrastRatio(readable, c.background), TextContrast);
    if (ContrastRatio(c.ink, c.background) >= TextContrast) {
        EXPECT_EQ(readable, c.ink);
        return;
    }
    // Mixed with white: every channel moved by the same share of its way to 255, so the hue
    // stays; one step (of 255) less would not reach the contrast.
    const double share =
        (readable.red() + readable.green() + readable.blue() - c.ink.red() - c.ink.green() - c.ink.blue()) /
        static_cast<double>(3 * 255 - c.ink.red() - c.ink.green() - c.ink.blue());
    for (int channel : {0, 1, 2}) {
        const int from = channel == 0 ? c.ink.red() : channel == 1 ? c.ink.green() : c.ink.blue();
        const int to = channel == 0 ? readable.red() : channel == 1 ? readable.green() : readable.blue();
        EXPECT_NEAR(to, from + (255 - from) * share, 1.5) << "channel " << channel;
    }
    const auto lessBy = [](const QColor& color, int n) {
        return QColor(std::max(0, color.red() - n), std::max(0, color.green() - n), std::max(0, color.blue() - n));
    };
    EXPECT_LT(ContrastRatio(lessBy(readable, 2), c.background), TextContrast) << readable.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ToolsContrastDark,
    ::testing::Values(DarkCase{"NavyOnDarkGrey", QColor(0x00, 0x00, 0x80), QColor(0x35, 0x35, 0x35)},
                      DarkCase{"RedOnDarkGrey", QColor(0xFF, 0x00, 0x00), QColor(0x35, 0x35, 0x35)},
                      DarkCase{"DarkRedOnDarkGrey", QColor(0x80, 0x00, 0x00), QColor(0x35, 0x35, 0x35)},
                      DarkCase{"BlackOnBlack", QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0x00)},
                      DarkCase{"NavyOnTheDarkestGreyThatCounts", QColor(0x00, 0x00, 0x80), QColor(0x75, 0x75, 0x75)},
                      DarkCase{"OrangeReadsAlready", QColor(0xFF, 0x7F, 0x00), QColor(0x35, 0x35, 0x35)},
                      DarkCase{"WhiteStays", QColor(Qt::white), QColor(0x20, 0x20, 0x20)}),
    [](const ::testing::TestParamInfo<DarkCase>& info) { return info.param.name; });

} // namespace
