// Coloured texts and toolbar pictures in a dark colour theme, read as pixels from a real X
// server (Xvfb with openbox): every coloured text line of a message window, of the info window
// and of the input window reaches a WCAG contrast of 4.5:1 on what is behind it, keeps its hue
// and is lightened no more than needed; with the light theme, the same lines keep their design
// colours exactly; every toolbar picture keeps a part that stands out from the toolbar (3:1,
// WCAG's measure for pictures), also when the theme turns dark while the window is open.

#include "FormMsg.h"
#include "KV_FL.h"
#include "MainWindowFixture.h"
#include "ToolsContrast.h"
#include "ToolsLineFormat.h"
#include "ToolsModalScript.h"
#include "ToolsTitleBar.h"
#include "XDesktop.h"

#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

namespace {

using namespace testsupport;

TEST(DesktopDarkTheme, OnADesktop) {
    RunOnDesktop("*DesktopDarkThemeInner*");
}

// A dark theme as the desktop would hand it over: dark grey windows, white text.
QPalette DarkPalette() {
    return QPalette(QColor(0x35, 0x35, 0x35));
}

// The colour most pixels of `area` have: the background there.
QColor MostFrequent(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The pixel of `rows` x `area`'s columns that stands out most from `background`.
QColor StrongestInk(const QImage& image, const QRect& area, const QColor& background) {
    QColor strongest = background;
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y));
            if (const double c = ContrastRatio(pixel, background); c > best) {
                best = c;
                strongest = pixel;
            }
        }
    return strongest;
}

// The row ranges of `area` that show something on `background`: the text lines, top down.
std::vector<QRect> TextBands(const QImage& image, const QRect& area, const QColor& background) {
    std::vector<QRect> bands;
    int start = -1;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        bool ink = false;
        for (int x = area.left(); y <= area.bottom() && x <= area.right() && !ink; ++x)
            ink = ContrastRatio(QColor::fromRgb(image.pixel(x, y)), background) > 1.3;
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            bands.emplace_back(area.left(), start, area.width(), y - start);
            start = -1;
        }
    }
    return bands;
}

// The colour the text of `area` is drawn in: the one most of its pixels off `background` have
// (the cores of the strokes; their smoothed edges are each a little different).
QColor TextColour(const QImage& image, const QRect& area, const QColor& background) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QRgb pixel = image.pixel(x, y) | 0xFF000000u; pixel != background.rgb())
                ++counts[pixel];
    QRgb best = background.rgb();
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

std::string Describe(const QColor& color) {
    return color.name().toStdString();
}

class DesktopDarkThemeInner : public MainWindowFixture {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        MainWindowFixture::SetUp();
        WriteStandardIni("0;0;0;0;0;0;0;0;360", "Lokal : 127.0.0.1", "Lokal : 127.0.0.1");
        m_light = QApplication::palette();
        Shell("xdotool mousemove 1000 740"); // no button under the pointer is highlighted
    }
    void TearDown() override {
        if (!OnDesktop())
            return;
        MainWindowFixture::TearDown();
        QApplication::setPalette(m_light);
    }

    // Waits until the window manager shows `window` and the program has painted it.
    static void WaitShown(QWidget& window) {
        const unsigned long id = window.winId();
        ASSERT_TRUE(WaitUntil([id] { return XClientGeometry(id).width() > 0; })) << "the window was not mapped";
        QTest::qWait(300);
    }

    QPalette m_light;
};

// ---- Message window texts --------------------------------------------------------------------

// One line per colour letter of the format codes: the design's dark colours (navy, red, dark red,
// black ...) and one (orange) that reads well on a dark grey already.
const std::string Colours = "NRMSBGPTDO";

class DesktopDarkThemeInnerMessage : public DesktopDarkThemeInner, public ::testing::WithParamInterface<bool> {};

TEST_P(DesktopDarkThemeInnerMessage, EveryColouredLineIsReadable) {
    const bool dark = GetParam();
    if (dark)
        QApplication::setPalette(DarkPalette());
    std::string text;
    for (std::size_t i = 0; i < Colours.size(); ++i)
        text += (i == 0 ? "" : "\n") + std::string("HHMMHH MHMHM");

    ClearModalScript();
    ScriptModalStrict(true);
    bool looked = false;
    ScriptModalCall([&](QDialog& window) {
        looked = true;
        WaitShown(window);
        const QImage shown = OnScreen(&window);
        ASSERT_FALSE(shown.isNull());
        // The text area: right of the information icon (10 + 32 px from the left), below the
        // window's own title bar where it draws one, above the buttons.
        const int textTop = ToolkitContentTop(window);
        int textBottom = window.height();
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->isVisible())
                textBottom = std::min(textBottom, button->y());
        const QRect area(46, textTop, shown.width() - 46, textBottom - 4 - textTop);
        const QColor background = MostFrequent(shown, area);
        EXPECT_EQ(IsDarkBackground(background), dark) << Describe(background);
        const std::vector<QRect> bands = TextBands(shown, area, background);
        ASSERT_EQ(bands.size(), Colours.size()) << "text lines found on " << Describe(background);
        for (std::size_t i = 0; i < Colours.size(); ++i) {
            SCOPED_TRACE(std::string("colour letter ") + Colours[i]);
            const QColor design = QColor::fromRgb(ColorOfCode(Colours[i]));
            const QColor ink = TextColour(shown, bands[i], background);
            const double contrast = ContrastRatio(ink, background);
            if (!dark || ContrastRatio(design, background) >= TextContrast) {
                EXPECT_EQ(Describe(ink), Describe(design)) << "on " << Describe(background);
                continue;
            }
            EXPECT_GE(contrast, TextContrast) << Describe(ink) << " on " << Describe(background);
            EXPECT_LE(contrast, 5.0) << "lightened more than needed: " << Describe(ink);
            if (design.hsvSaturation() > 0) {
                const int turn = std::abs(ink.hsvHue() - design.hsvHue());
                EXPECT_LE(std::min(turn, 360 - turn), 12) << Describe(ink) << " for " << Describe(design);
            }
        }
        window.done(0);
    });
    ShowMessageWindow("Farben", text, "L", Colours, "D", "F", false, 0, 0, PosCentre, PosCentre, false, 0, false, true);
    EXPECT_TRUE(looked);
    EXPECT_EQ(UnansweredModalWindows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Themes, DesktopDarkThemeInnerMessage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

// ---- The info and input windows -------------------------------------------------------------

struct WindowCase {
    const char* name;
    QAction* TFL::*action;
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

class DesktopDarkThemeInnerWindow : public DesktopDarkThemeInner, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(DesktopDarkThemeInnerWindow, EveryTextLineIsReadable) {
    QApplication::setPalette(DarkPalette());
    TFL& fl = OpenWindow();
    ClearModalScript();
    ScriptModalStrict(true);
    int lines = 0;
    ScriptModalCall([&](QDialog& window) {
        WaitShown(window);
        const QImage shown = OnScreen(&window);
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().trimmed().isEmpty() || label->width() < 4)
                continue;
            SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
            const QRect area = QRect(label->mapTo(&window, QPoint(0, 0)), label->size()).intersected(shown.rect());
            const QColor background = MostFrequent(shown, area);
            const QColor ink = StrongestInk(shown, area, background);
            EXPECT_GE(ContrastRatio(ink, background), TextContrast) << Describe(ink) << " on " << Describe(background);
            ++lines;
        }
        window.done(0);
    });
    (fl.*GetParam().action)->trigger();
    EXPECT_GE(lines, 2) << "the window's text lines";
    EXPECT_EQ(UnansweredModalWindows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, DesktopDarkThemeInnerWindow,
                         ::testing::Values(WindowCase{"Info", &TFL::AcInfo}, WindowCase{"Input", &TFL::AcKorrektur}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// ---- Toolbar pictures ------------------------------------------------------------------------

class DesktopDarkThemeInnerToolbar : public DesktopDarkThemeInner, public ::testing::WithParamInterface<bool> {};

TEST_P(DesktopDarkThemeInnerToolbar, EveryPictureStandsOut) {
    const bool switchedLater = GetParam();
    if (!switchedLater)
        QApplication::setPalette(DarkPalette());
    TFL& fl = OpenWindow();
    WaitShown(fl);
    if (switchedLater) {
        QApplication::setPalette(DarkPalette());
        QTest::qWait(300);
    }
    int pictures = 0;
    for (QToolButton* button : fl.ToolBar->findChildren<QToolButton*>()) {
        if (!button->isVisible())
            continue;
        SCOPED_TRACE(button->objectName().toStdString());
        const QImage shown = OnScreen(button);
        // The picture sits above the caption, in the upper half of the button.
        const QRect picture(0, 0, shown.width(), shown.height() / 2);
        const QColor background = MostFrequent(shown, picture);
        ASSERT_TRUE(IsDarkBackground(background)) << Describe(background);
        const QColor ink = StrongestInk(shown, picture, background);
        EXPECT_GE(ContrastRatio(ink, background), GraphicsContrast) << Describe(ink) << " on " << Describe(background);
        ++pictures;
    }
    EXPECT_EQ(pictures, 6);
}

INSTANTIATE_TEST_SUITE_P(Themes, DesktopDarkThemeInnerToolbar, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SwitchedWhileOpen" : "FromTheStart";
                         });

} // namespace
