// The user's focus left alone, on a real desktop (Xvfb with openbox): while another program
// has the keyboard, an automatic interval run shows its result window on top without taking
// the focus; a key typed then still goes to the other program and never reaches Kelvari; the
// window is still modal to the program, and a click on it hands it the focus as usual.
// The other program is xev, which writes every key it receives to its output.

#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_FL.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "TempHome.h"
#include "TimeServerFixture.h"
#include "ToolsModalScript.h"
#include "XDesktop.h"

#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace testsupport;

TEST(DesktopFocus, OnADesktop) {
    RunOnDesktop("DesktopFocusInner.*");
}

// Loopback addresses of this test process, so that two runs at once never meet on port 37.
std::string Host(int last) {
    const int pid = static_cast<int>(::getpid());
    return "127." + std::to_string(100 + pid % 150) + "." + std::to_string(pid / 150 % 250) + "." +
           std::to_string(last);
}

// xev in a window of its own, its output in a file.
struct OtherProgram {
    pid_t pid = 0;
    std::string output;
    unsigned long window = 0;

    OtherProgram() {
        output = MakeTempDir("xev") + "/events.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> argv = {"xev", "-event", "keyboard", "-geometry", "300x200+20+20"};
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        if (::posix_spawnp(&pid, "xev", &actions, nullptr, args.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        WaitUntil([this] {
            std::string found = Shell("xdotool search --onlyvisible --name '^Event Tester$' 2>/dev/null");
            if (!found.empty())
                window = std::stoul(found.substr(0, found.find('\n')));
            return window != 0;
        });
    }
    ~OtherProgram() { StopProgram(pid); }

    // The keys xev has received: lines with "keysym 0x..., NAME)".
    std::string Keys() const { return ReadFileBytes(output); }
};

class DesktopFocusInner : public ClockLogWindowFixture {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        ClockLogWindowFixture::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "the TIME port 37 can only be bound by root";
    }
};

TEST_F(DesktopFocusInner, AnIntervalRunsResultWindowLeavesTheFocusWithTheOtherProgram) {
    // The server is a minute and a half ahead: the run reports the change in a window.
    TimeServerFixture server({TimeServerFixture::SendCount(TimeServerFixture::NowCount() + 90)}, Host(41), 37);
    ASSERT_TRUE(server.Listening()) << server.Error();
    // Sounds off, interval synchronisation on, no automatic end.
    WriteStandardIni("1;1;0;0;0;1;1;1;360", "Lokal : " + Host(41), "Lokal : " + Host(41));
    TFL& fl = OpenWindow();
    ASSERT_TRUE(fl.CheckBoxSyncIntervall->isChecked());
    ASSERT_TRUE(WaitUntil([&fl] { return fl.isVisible() && XActiveWindow() == fl.winId(); }))
        << "the main window did not come up active";

    OtherProgram other;
    ASSERT_NE(other.window, 0u) << "xev did not start";
    Shell("xdotool windowactivate --sync " + std::to_string(other.window));
    ASSERT_TRUE(WaitUntil([&other] { return XActiveWindow() == other.window; }));

    ClearModalScript();
    ScriptModalStrict(false);
    bool looked = false;
    ScriptModalCall([&](QDialog& window) {
        looked = true;
        const unsigned long id = window.winId();
        ASSERT_TRUE(WaitUntil([id] { return XClientGeometry(id).width() > 0 && XFrameExtents(id).top() > 0; }))
            << "the window manager did not frame the result window";
        QTest::qWait(300); // time for a focus change that should not come
        EXPECT_EQ(XUserTime(id), 0) << "shown as if the user had just asked for it";
        EXPECT_EQ(XActiveWindow(), other.window) << "the result window took the focus";
        EXPECT_FALSE(window.isActiveWindow());
        EXPECT_NE(XWindowProperty(id, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos)
            << "not on top: " << XWindowProperty(id, "_NET_WM_STATE");

        // A key typed now goes to the other program; the window stays open.
        Shell("xdotool key --clearmodifiers Return");
        ASSERT_TRUE(WaitUntil([&other] { return other.Keys().find("Return") != std::string::npos; }))
            << "the other program did not get the key";
        QTest::qWait(200);
        EXPECT_TRUE(window.isVisible()) << "the key reached Kelvari";

        // Still modal to the program: the main window's own keys and clicks do nothing.
        const int shownBefore = MessageWindowsShown();
        QTest::keyClick(&fl, Qt::Key_F2);
        QTest::mouseClick(fl.ToolButtonAbgleich, Qt::LeftButton);
        QTest::qWait(100);
        EXPECT_EQ(MessageWindowsShown(), shownBefore);
        EXPECT_FALSE(RunActive);

        // The user clicks the window: now it has the focus, and Enter closes it.
        Shell("xdotool mousemove --window " + std::to_string(id) + " 20 10 click 1");
        EXPECT_TRUE(WaitUntil([id] { return XActiveWindow() == id; })) << "a click did not activate it";
    });
    ScriptModalCall([](QDialog& window) {
        Shell("xdotool key --clearmodifiers Return");
        WaitUntil([&window] { return !window.isVisible(); });
    });

    SynchronizeClock(fl.CheckBoxKorrWin->isChecked(), false);
    ScriptModalStrict(true);
    EXPECT_TRUE(looked);
    EXPECT_EQ(MessageWindowsShown(), 1);
    EXPECT_EQ(ModalScriptLeft(), 0);
    EXPECT_EQ(UnansweredModalWindows(), 0) << "Enter did not close the window";
}

// A window that is to take the focus still takes it from another program, as designed.
TEST_F(DesktopFocusInner, AWindowThatAsksForTheFocusGetsIt) {
    TFL& fl = OpenWindow();
    ASSERT_TRUE(WaitUntil([&fl] { return XActiveWindow() == fl.winId(); }));
    OtherProgram other;
    ASSERT_NE(other.window, 0u);
    Shell("xdotool windowactivate --sync " + std::to_string(other.window));
    ASSERT_TRUE(WaitUntil([&other] { return XActiveWindow() == other.window; }));
    ClearModalScript();
    ScriptModalStrict(false);
    unsigned long active = 0;
    ScriptModalCall([&active](QDialog& window) {
        WaitUntil([&window] { return XActiveWindow() == window.winId(); }, 3000);
        active = XActiveWindow() == window.winId() ? 1 : 0;
        Shell("xdotool key --clearmodifiers Return");
        WaitUntil([&window] { return !window.isVisible(); });
    });
    ShowErrorMessage("Test", "R", "A", "N", false, 1, 0, 5, PosCentre, PosNear29, false, 0, true, true);
    ScriptModalStrict(true);
    EXPECT_EQ(active, 1u) << "the error window did not come to the front";
    EXPECT_EQ(UnansweredModalWindows(), 0);
}

} // namespace
