// The main window's toolbar and the info window's logo as the X server shows them (Xvfb with
// openbox), read from the screen's pixels: the "Info ..." caption keeps its ellipsis, the
// accelerator letters are underlined, and the info window shows the program's clock.

#include "AppIcon.h"
#include "FormInfo.h"
#include "KV_FL.h"
#include "MainWindowFixture.h"
#include "ToolsModalScript.h"
#include "XDesktop.h"

#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <cmath>

namespace {

using namespace testsupport;

TEST(DesktopToolbar, OnADesktop) {
    RunOnDesktop("DesktopToolbarInner.*");
}

class DesktopToolbarInner : public MainWindowFixture {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        MainWindowFixture::SetUp();
    }
};

bool Dark(QRgb pixel) {
    return qGray(pixel) < 110;
}

// Columns and rows of the dark pixels in the lower half of a toolbar button (its caption).
struct Ink {
    int left = -1, right = -1;
    int longestRun = 0; // the longest horizontal run of dark pixels in one row
};

Ink CaptionInk(const QImage& image) {
    Ink ink;
    for (int y = image.height() / 2; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            if (Dark(image.pixel(x, y))) {
                ink.left = ink.left < 0 ? x : std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.longestRun = std::max(ink.longestRun, ++run);
            } else {
                run = 0;
            }
        }
    }
    return ink;
}

TEST_F(DesktopToolbarInner, CaptionsKeepTheirEllipsisAndUnderlineTheirKeys) {
    WriteIni("[Allgemein]\n" + IniKeyLine("Optionen", "0;1;0;0;0;1;1;0;360") + "\n");
    TFL& fl = OpenWindow();
    ASSERT_TRUE(WaitUntil([&fl] { return XActiveWindow() == fl.winId(); }));
    QTest::qWait(200);

    QToolButton* info = fl.ToolButtonInfo;
    const Ink ink = CaptionInk(OnScreen(info));
    ASSERT_GE(ink.left, 0) << "no caption on the button";
    const QFontMetrics metrics(info->font());
    const int shown = ink.right - ink.left + 1;
    const int withEllipsis = metrics.horizontalAdvance(QStringLiteral("Info ..."));
    const int without = metrics.horizontalAdvance(QStringLiteral("Info"));
    EXPECT_NEAR(shown, withEllipsis, 4) << "caption " << shown << " px wide; \"Info\" is " << without << " px";

    // The accelerator's underline: a dark run under the first letter, longer than any stroke of
    // the letters themselves ("I" is a vertical stroke, the dots are single dots).
    EXPECT_GE(ink.longestRun, 4) << "no underlined letter";
}

TEST_F(DesktopToolbarInner, TheInfoWindowShowsTheProgramsClock) {
    TFL& fl = OpenWindow();
    ASSERT_TRUE(WaitUntil([&fl] { return XActiveWindow() == fl.winId(); }));
    ClearModalScript();
    ScriptModalStrict(false);
    double difference = -1;
    ScriptModalCall([&difference](QDialog& window) {
        WaitUntil([&window] { return XActiveWindow() == window.winId(); });
        QTest::qWait(200);
        auto* image = window.findChild<QLabel*>("Image");
        ASSERT_NE(image, nullptr);
        const QImage seen = OnScreen(image);
        // The clock as the window should show it: centred on the logo panel's colour.
        QImage expected(image->size(), QImage::Format_RGB32);
        expected.fill(image->parentWidget()->palette().color(QPalette::Window));
        QPainter painter(&expected);
        const QPixmap clock = KelvariIcon().pixmap(QSize(32, 32));
        painter.drawPixmap((expected.width() - clock.width()) / 2, (expected.height() - clock.height()) / 2, clock);
        painter.end();
        double sum = 0;
        for (int y = 0; y < seen.height() && y < expected.height(); ++y)
            for (int x = 0; x < seen.width() && x < expected.width(); ++x)
                sum += std::abs(qGray(seen.pixel(x, y)) - qGray(expected.pixel(x, y)));
        difference = sum / (seen.width() * seen.height());
        window.done(1);
    });
    fl.AcInfo->trigger();
    ScriptModalStrict(true);
    ASSERT_GE(difference, 0) << "no info window";
    EXPECT_LT(difference, 8.0) << "the logo is not the program's clock (mean grey difference " << difference << ")";
}

} // namespace
