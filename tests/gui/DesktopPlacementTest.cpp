// Where the program's windows open on a real desktop (Xvfb with openbox), measured on the
// frames the window manager drew: in tray mode the run's windows are centred on the whole
// screen, at 29 % of its free height, frame included.

#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_FL.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "TimeServerFixture.h"
#include "ToolsModalScript.h"
#include "XDesktop.h"

#include <QDialog>
#include <QTest>

#include <cmath>
#include <unistd.h>

namespace {

using namespace testsupport;

TEST(DesktopPlacement, OnADesktop) {
    DesktopOptions options;
    options.panel = true; // a notification area: in tray mode the main window is hidden, the icon shown
    RunOnDesktop("DesktopPlacementInner.*", options);
}

// A loopback address of this test process where nothing listens on port 37.
std::string Host(int last) {
    const int pid = static_cast<int>(::getpid());
    return "127." + std::to_string(100 + pid % 150) + "." + std::to_string(pid / 150 % 250) + "." +
           std::to_string(last);
}

int RoundHalfAway(double value) {
    return static_cast<int>(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5));
}

class DesktopPlacementInner : public MainWindowFixture {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        MainWindowFixture::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "the TIME port 37 can only be bound by root";
    }
};

TEST_F(DesktopPlacementInner, InTrayModeTheRunsWindowsAreCentredOnTheWholeScreen) {
    struct Case {
        const char* name;
        bool answers; // the server answers (a result window) or refuses (an error window)
    };
    for (const Case& c : {Case{"result", true}, Case{"error", false}}) {
        SCOPED_TRACE(c.name);
        ResetApplicationState();
        ResetMessageWindowRecord();
        std::unique_ptr<TimeServerFixture> server;
        if (c.answers) {
            server = std::make_unique<TimeServerFixture>(
                std::vector<TimeServerStep>{TimeServerFixture::SendCount(TimeServerFixture::NowCount() + 90)}, Host(51),
                37);
            ASSERT_TRUE(server->Listening()) << server->Error();
        }
        // Sounds off, window for the correction on, no automatic end; interval runs.
        WriteStandardIni("0;1;0;0;0;1;1;1;360", "Lokal : " + Host(51), "Lokal : " + Host(51));
        TFL& fl = OpenWindow({"/SysTray"});
        ASSERT_TRUE(TrayMode);

        ClearModalScript();
        ScriptModalStrict(false);
        QRect seen;
        ScriptModalCall([&seen](QDialog& window) {
            const unsigned long id = window.winId();
            WaitUntil([id] { return XFrameExtents(id).top() > 0 && XClientGeometry(id).width() > 0; });
            QTest::qWait(100);
            seen = XFrameGeometry(id);
            window.done(0);
        });
        SynchronizeClock(true, true);
        ScriptModalStrict(true);
        ASSERT_EQ(MessageWindowsShown(), 1);
        ASSERT_TRUE(seen.isValid());
        const QRect screen(0, 0, 1024, 768);
        EXPECT_NEAR(seen.left(), RoundHalfAway((screen.width() - seen.width()) / 2.0), 1)
            << "frame at " << seen.left() << "," << seen.top() << " size " << seen.width() << "x" << seen.height();
        EXPECT_NEAR(seen.top(), RoundHalfAway(0.58 * (screen.height() - seen.height()) / 2.0), 1)
            << "frame at " << seen.left() << "," << seen.top() << " size " << seen.width() << "x" << seen.height();
        m_window.reset();
        (void)fl;
    }
}

} // namespace
