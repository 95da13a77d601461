// The toolkit windows' title bar on a real desktop (Xvfb with openbox). openbox draws its theme's
// buttons on every title bar it draws, whatever the window asks for, so the message, input and
// info windows ask it for a border only and draw a title bar of their own. Read from the screen:
// a bar in the colours of an active title bar with the caption and no buttons, the frame placed
// by the position codes as before, the window moved by dragging the bar, the keyboard focus left
// on the control that had it. A manager that is not known to keep buttons is found out on the
// first window it maps.

#include "FormInfo.h"
#include "FormInp1.h"
#include "FormMsg.h"
#include "ToolsModalScript.h"
#include "ToolsTitleBar.h"
#include "WindowFrame.h"
#include "XDesktop.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QTest>

#include <cmath>
#include <functional>
#include <sstream>

namespace {

using namespace testsupport;

TEST(DesktopTitleBar, OnADesktop) {
    RunOnDesktop("*DesktopTitleBarInner*");
}

// In a process of its own: what it learns about the window manager lasts as long as the process.
TEST(DesktopTitleBar, LearnedOnADesktop) {
    RunOnDesktop("DesktopTitleBarLearning.*");
}

int RoundHalfAway(double value) {
    return static_cast<int>(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5));
}

// The Motif hints of a window: flags, functions, decorations, input mode, status.
std::vector<unsigned long> MotifHints(unsigned long window) {
    const std::string text = XWindowProperty(window, "_MOTIF_WM_HINTS");
    std::vector<unsigned long> values;
    std::istringstream in(text.substr(text.find('=') + 1));
    for (std::string value; std::getline(in, value, ',');)
        values.push_back(std::strtoul(value.c_str(), nullptr, 0));
    return values;
}

// The window asks for a border only: functions move and resize (no close, minimise, maximise),
// decorations named and the border alone; the frame's top is that border, no title.
void ExpectBorderOnly(unsigned long window) {
    const std::vector<unsigned long> hints = MotifHints(window);
    ASSERT_EQ(hints.size(), 5u) << XWindowProperty(window, "_MOTIF_WM_HINTS");
    EXPECT_EQ(hints[0], 1u | 2u);
    EXPECT_EQ(hints[1], 2u | 4u);
    EXPECT_EQ(hints[2], 2u);
    const QMargins frame = XFrameExtents(window);
    EXPECT_GT(frame.left(), 0);
    EXPECT_EQ(frame.top(), frame.left()) << "the frame's top is more than its border";
}

// The drawn bar as the user sees it on an active window: the highlight colour across its width
// but for the caption, nothing else at its right end, the caption visible.
void ExpectActiveTitleBar(QDialog& window) {
    const QPalette colours = window.palette();
    const DrawnTitleBar bar = ReadDrawnTitleBar(window.winId(), colours.color(QPalette::Active, QPalette::Highlight),
                                                colours.color(QPalette::Active, QPalette::HighlightedText));
    EXPECT_EQ(bar.height, ToolkitContentTop(window));
    EXPECT_GE(bar.height, window.fontMetrics().height()) << "lower than a line of text";
    EXPECT_GT(bar.fillShare, 0.8);
    EXPECT_TRUE(bar.plainRightEnd) << "something drawn where window managers put their buttons";
    EXPECT_GT(bar.inkPixels, 20) << "no caption";
}

// Waits until the window manager shows `window` framed and active, and the window is painted.
void WaitShownActive(QDialog& window) {
    const unsigned long id = window.winId();
    ASSERT_TRUE(WaitUntil([id] {
        return XClientGeometry(id).width() > 0 && XFrameExtents(id).left() > 0 && XActiveWindow() == id;
    })) << "not shown framed and active";
    QTest::qWait(200);
}

void ExpectCentredOnScreen(const QRect& frame) {
    EXPECT_NEAR(frame.left(), RoundHalfAway((1024 - frame.width()) / 2.0), 1)
        << "frame at " << frame.left() << "," << frame.top() << " size " << frame.width() << "x" << frame.height();
    EXPECT_NEAR(frame.top(), RoundHalfAway((768 - frame.height()) / 2.0), 1)
        << "frame at " << frame.left() << "," << frame.top() << " size " << frame.width() << "x" << frame.height();
}

// ---- The three windows on openbox --------------------------------------------------------------

class DesktopTitleBarInner : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        ClearModalScript();
        ScriptModalStrict(true);
    }
};

struct WindowCase {
    const char* name;
    std::function<void(MessagePosition*)> open; // opens the window modally, centred on the screen
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

class DesktopTitleBarInnerWindow : public DesktopTitleBarInner, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(DesktopTitleBarInnerWindow, DrawsItsTitleWithoutButtonsAndMovesByIt) {
    const bool message = std::string(GetParam().name) == "Message";
    bool looked = false;
    QPoint movedTo;
    ScriptModalCall([&](QDialog& window) {
        looked = true;
        WaitShownActive(window);
        const unsigned long id = window.winId();
        ExpectBorderOnly(id);
        ExpectActiveTitleBar(window);
        // Placed by its frame, as the codes ask: centred on the screen.
        const QRect placed = XFrameGeometry(id);
        ExpectCentredOnScreen(placed);

        // Screen readers meet a title bar named like the window, which never takes the focus.
        auto* bar = window.findChild<QWidget*>("TitleBar");
        ASSERT_NE(bar, nullptr);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::TitleBar);
        EXPECT_EQ(accessible->text(QAccessible::Name), window.accessibleName());
        EXPECT_FALSE(accessible->state().focusable);

        // Dragged by its right end (clear of the caption): the window follows, the focus stays.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        const QRect client = XClientGeometry(id);
        const QPoint grip(client.right() - 20, client.top() + ToolkitContentTop(window) / 2);
        DragWithMouse(grip, grip + QPoint(-60, 40));
        movedTo = placed.topLeft() + QPoint(-60, 40);
        EXPECT_TRUE(WaitUntil([id, movedTo] { return XFrameGeometry(id).topLeft() == movedTo; }, 3000))
            << "frame at " << XFrameGeometry(id).left() << "," << XFrameGeometry(id).top();
        EXPECT_EQ(QApplication::focusWidget(), focused);
        EXPECT_EQ(XActiveWindow(), id);
        if (message) { // the caption shows the countdown: a click on the title pauses it
            EXPECT_TRUE(static_cast<TFormMsg&>(window).CountdownPaused());
        }

        // The keyboard still works the focused control: Enter closes the window.
        Shell("xdotool key --clearmodifiers Return");
        EXPECT_TRUE(WaitUntil([&window] { return !window.isVisible(); })) << "Enter did not close the window";
    });
    MessagePosition position;
    GetParam().open(&position);
    EXPECT_TRUE(looked);
    EXPECT_EQ(UnansweredModalWindows(), 0);
    if (message) { // where it stood last: its frame's place, as before
        EXPECT_EQ(QPoint(position.left, position.top), movedTo);
        EXPECT_FALSE(position.leftKept || position.topKept);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DesktopTitleBarInnerWindow,
    ::testing::Values(
        WindowCase{"Message",
                   [](MessagePosition* position) {
                       // A countdown of a minute in the caption that a click on the title pauses.
                       OpenMessageWindow("#Hinweis", "Ein Hinweis.", "Z", "S", "", "N", "A", IconInformation, "&OK",
                                         "O", true, 0, 0, 0, 0, PosCentre, PosCentre, true, 0, true, true, position,
                                         false, -60000, 8, 0, NoCountdownColors);
                   }},
        WindowCase{"Input",
                   [](MessagePosition*) {
                       std::string value = "5";
                       ShowInputWindow(value, 10, "#Wert", 1, "", "Ein Wert:", "Z", "S", "", "N", "A", 0, 0, 0,
                                       FieldNoCheck, 0, 100, 1, 0, PosCentre, PosCentre, true, true, true, 0);
                   }},
        WindowCase{"Info",
                   [](MessagePosition*) {
                       ShowInfoWindow(250824, false, "Kelvari", "Gleicht die Uhr des Rechners mit einem Zeitserver ab",
                                      "Z", "Ein Autor", "", "", "", "", "", 0, 0, 0, "", PosCentre, PosCentre, true, 0,
                                      true, true);
                   }}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// A window shown without taking the focus from another one has the bar of an inactive window; a
// click on it makes the window active, and the bar follows.
TEST_F(DesktopTitleBarInner, TheBarOfAnInactiveWindowIsMutedUntilItIsClicked) {
    QWidget other;
    other.setWindowTitle(QStringLiteral("Ein anderes Fenster"));
    other.setGeometry(20, 20, 200, 100);
    other.show();
    ASSERT_TRUE(WaitUntil([&other] { return XActiveWindow() == other.winId(); })) << "the other window is not active";
    bool looked = false;
    ScriptModalCall([&](QDialog& window) {
        looked = true;
        const unsigned long id = window.winId();
        ASSERT_TRUE(WaitUntil([id] { return XClientGeometry(id).width() > 0 && XFrameExtents(id).left() > 0; }));
        QTest::qWait(300);
        ASSERT_NE(XActiveWindow(), id) << "shown without the focus, yet active";
        const QPalette colours = window.palette();
        const DrawnTitleBar inactive = ReadDrawnTitleBar(id, colours.color(QPalette::Inactive, QPalette::Mid),
                                                         colours.color(QPalette::Inactive, QPalette::WindowText));
        EXPECT_EQ(inactive.height, ToolkitContentTop(window));
        EXPECT_GT(inactive.inkPixels, 20) << "no caption";

        const QRect client = XClientGeometry(id);
        Shell("xdotool mousemove " + std::to_string(client.right() - 20) + " " + std::to_string(client.top() + 5) +
              " click 1");
        ASSERT_TRUE(WaitUntil([id] { return XActiveWindow() == id; })) << "a click did not activate it";
        QTest::qWait(200);
        ExpectActiveTitleBar(window);
        Shell("xdotool key --clearmodifiers Return");
        EXPECT_TRUE(WaitUntil([&window] { return !window.isVisible(); })) << "Enter did not close the window";
    });
    ShowErrorMessage("Im Hintergrund", "R", "A", "N", false, 1, 0, 0, PosCentre, PosCentre, true, 0, true, false);
    EXPECT_TRUE(looked);
    EXPECT_EQ(UnansweredModalWindows(), 0);
}

// ---- A window manager the program does not know ------------------------------------------------

class DesktopTitleBarLearning : public DesktopTitleBarInner {};

TEST_F(DesktopTitleBarLearning, AManagerThatKeepsButtonsIsFoundOutOnItsFirstWindow) {
    // openbox as if it were not known to keep its buttons: the first window shows what it offers.
    SetManagersKeepingButtons({});
    ASSERT_FALSE(ManagerKeepsButtons());
    ScriptModalCall([](QDialog& window) {
        const unsigned long id = window.winId();
        ASSERT_TRUE(WaitUntil([&window] { return window.findChild<QWidget*>("TitleBar") != nullptr; }))
            << "the window kept the manager's title bar: " << XWindowProperty(id, "_NET_WM_ALLOWED_ACTIONS");
        ASSERT_TRUE(WaitUntil([id] { return XFrameExtents(id).top() == XFrameExtents(id).left(); }));
        WaitShownActive(window);
        ExpectBorderOnly(id);
        ExpectActiveTitleBar(window);
        window.done(0);
    });
    MessagePosition first;
    OpenMessageWindow("#Erstes", "Das erste Fenster.", "Z", "S", "", "N", "A", IconInformation, "&OK", "O", true, 0, 0,
                      0, 0, PosCentre, PosCentre, true, 0, true, true, &first, false, 0, 0, 0, NoCountdownColors);
    EXPECT_EQ(UnansweredModalWindows(), 0);
    // Its frame stayed where it was placed, though the window grew by its own title bar.
    EXPECT_TRUE(first.leftKept && first.topKept) << "frame at " << first.left << "," << first.top;

    // Remembered: the next window draws its title bar from the start.
    EXPECT_TRUE(ManagerKeepsButtons());
    ScriptModalCall([](QDialog& window) {
        EXPECT_NE(window.findChild<QWidget*>("TitleBar"), nullptr);
        WaitShownActive(window);
        ExpectBorderOnly(window.winId());
        ExpectActiveTitleBar(window);
        ExpectCentredOnScreen(XFrameGeometry(window.winId()));
        window.done(0);
    });
    ShowMessageWindow("Zweites", "Das zweite Fenster.", "Z", "S", "", "N", false, 0, 0, PosCentre, PosCentre, true, 0,
                      true, true);
    EXPECT_EQ(UnansweredModalWindows(), 0);
}

} // namespace
