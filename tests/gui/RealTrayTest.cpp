// The tray icon in a real notification area: an X server (Xvfb) with a small panel (tint2)
// that hosts XEmbed tray icons. The outer test starts both, runs this binary again on that
// display (QT_QPA_PLATFORM=xcb) for the inner tests, and stops both by process id.
// The inner tests click the icon with the pointer (xdotool) as a user would.

#include "KV_Allg.h"
#include "KV_FL.h"
#include "KV_Schedule.h"
#include "KV_Tray.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "TempHome.h"
#include "ToolsHintWin.h"
#include "ToolsQtText.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* InnerSwitch = "KELVARI_REAL_TRAY";

bool Installed(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Environment of this process with some variables replaced.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        for (const auto& change : changes)
            replaced = replaced || text.rfind(change.first + "=", 0) == 0;
        if (!replaced)
            env.push_back(text);
    }
    for (const auto& change : changes)
        env.push_back(change.first + "=" + change.second);
    return env;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd = -1) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

int WaitExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        WaitExit(pid);
    }
}

// Xvfb on a free display number (it reports the number once it accepts clients).
struct XServer {
    pid_t pid = 0;
    std::string display;
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        // -noreset: the root window's properties must survive clients coming and going.
        pid = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                    EnvironmentWith({}), fds[1]);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (pid && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            display = ":" + number;
    }
    ~XServer() { Stop(pid); }
};

// The panel waits for a window manager's desktop properties before it shows; there is no
// window manager here, so the test sets them on the root window.
bool AnnounceDesktop(const std::string& display) {
    std::string prefix = "DISPLAY=" + display + " xprop -root -f ";
    return std::system((prefix + "_NET_NUMBER_OF_DESKTOPS 32c -set _NET_NUMBER_OF_DESKTOPS 1").c_str()) == 0 &&
           std::system((prefix + "_NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 0").c_str()) == 0 &&
           std::system((prefix + "_NET_WORKAREA 32c -set _NET_WORKAREA '0, 0, 1024, 738'").c_str()) == 0;
}

TEST(RealTray, InANotificationAreaOfAPanel) {
    if (std::getenv(InnerSwitch))
        GTEST_SKIP() << "inner run";
    for (const char* program : {"Xvfb", "tint2", "xprop", "xdotool"})
        if (!Installed(program))
            GTEST_SKIP() << program << " is not installed (scripts/setup --test)";
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    ASSERT_TRUE(AnnounceDesktop(x.display));
    pid_t panel = Spawn({"tint2", "-c", std::string(KELVARI_SOURCE_DIR) + "/tests/support/tint2-tray.rc"},
                        EnvironmentWith({{"DISPLAY", x.display}}));
    ASSERT_NE(panel, 0);
    pid_t inner = Spawn({"/proc/self/exe", "--gtest_filter=RealTrayInner.*"},
                        EnvironmentWith({{InnerSwitch, "1"},
                                         {"KELVARI_PANEL_PID", std::to_string(panel)},
                                         {"DISPLAY", x.display},
                                         {"QT_QPA_PLATFORM", "xcb"}}));
    ASSERT_NE(inner, 0);
    EXPECT_EQ(WaitExit(inner), 0) << "the inner tests failed (their output is above)";
    Stop(panel);
}

// ---- Inner tests: run on the display with the panel -------------------------------------

class RealTrayInner : public testsupport::MainWindowFixture {
protected:
    void SetUp() override {
        if (!std::getenv(InnerSwitch))
            GTEST_SKIP() << "runs inside RealTray.InANotificationAreaOfAPanel";
        MainWindowFixture::SetUp();
        ResetScheduleState();
        TFL::SetTerminateForTesting([this](int code) { m_exitCodes.push_back(code); });
        WriteIni("[Allgemein]\n" + testsupport::IniKeyLine("Optionen", "1;1;1;0;0;1;1;0;360") + "\n");
        for (int i = 0; i < 500 && !QSystemTrayIcon::isSystemTrayAvailable(); ++i)
            QTest::qWait(20);
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "the panel offers no notification area";
    }

    template <typename F> static bool WaitFor(F done, int ms = 5000) {
        for (int waited = 0; waited < ms && !done(); waited += 20)
            QTest::qWait(20);
        return done();
    }

    // The window of the icon that the panel has embedded (Qt's own X11 tray icon widget).
    static QWidget* IconWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (std::string(widget->metaObject()->className()) == "QSystemTrayIconSys" && widget->isVisible())
                return widget;
        return nullptr;
    }

    // Moves the pointer into the icon and clicks `button` (1 left, 3 right). The icon's
    // own geometry is not known to Qt once the panel has reparented it, so the pointer is
    // placed relative to the icon's window.
    static void ClickIcon(int button) {
        QWidget* icon = IconWindow();
        ASSERT_NE(icon, nullptr);
        std::string command = "xdotool mousemove --window " + std::to_string(icon->winId()) + " " +
                              std::to_string(icon->width() / 2) + " " + std::to_string(icon->height() / 2) + " click " +
                              std::to_string(button);
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Rests the pointer on the icon until the program's tip window shows; the tip's text
    // ("" when none showed).
    static std::string HoverTip() {
        QWidget* icon = IconWindow();
        if (icon == nullptr)
            return "";
        std::system("xdotool mousemove 500 300"); // away first, so the tip shows afresh
        WaitFor([] { return !HintWindow()->isVisible(); }, 3000);
        // Into the icon and a step within it: the tip follows a pointer that moved and rests.
        for (int step = 0; step < 2; ++step) {
            std::string command = "xdotool mousemove --window " + std::to_string(icon->winId()) + " " +
                                  std::to_string(icon->width() / 2 + step) + " " + std::to_string(icon->height() / 2);
            std::system(command.c_str());
            QTest::qWait(50);
        }
        if (!WaitFor([] { return HintWindow()->isVisible(); }, 5000))
            return "";
        return HintWindow()->Caption();
    }

    // Clicks until `done`: the panel may still be re-embedding the icon right after it
    // appeared (it briefly takes it out and puts it back), and a click then goes nowhere.
    template <typename F> static bool ClickIconUntil(int button, F done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!WaitFor([] { return IconWindow() != nullptr; }))
                return false;
            ClickIcon(button);
            if (WaitFor(done, 1500))
                return true;
        }
        return false;
    }

    std::vector<int> m_exitCodes;
};

TEST_F(RealTrayInner, ClicksOnTheIcon) {
    TFL& window = OpenWindow({"/SysTray"});
    window.Timer->stop();
    ASSERT_TRUE(TrayMode);
    ASSERT_NE(TrayIcon(), nullptr);
    // The panel embeds the icon.
    ASSERT_TRUE(WaitFor([] { return IconWindow() != nullptr; }));
    EXPECT_FALSE(window.isVisible());
    // The tip the user sees is status line 1 as it is when the pointer rests on the icon,
    // however often it changed in between.
    const std::string tip = HoverTip();
    EXPECT_EQ(tip, TrayTipText(FromQString(window.LabelMeldung1->text()), ServerHost));
    EXPECT_EQ(tip.substr(0, 22), " Kelvari (V-250824)\n S"); // the countdown
    for (int second = 0; second < 5; ++second)
        window.SetStatus(1, "Synchronisation nach 00:00:0" + std::to_string(second));
    EXPECT_EQ(HoverTip(), " Kelvari (V-250824)\n Synchronisation nach 00:00:04");
    std::system("xdotool mousemove 500 300");

    // Right click: the tray menu in its tray captions.
    ASSERT_TRUE(ClickIconUntil(3, [&] { return window.MenuSystray->isVisible(); }));
    EXPECT_EQ(window.MenuSystray->actions().first()->text(), QString::fromUtf8("&Fenster wiederherstellen"));
    window.MenuSystray->hide();
    QTest::qWait(50);

    // Left click: back to the window.
    ASSERT_TRUE(ClickIconUntil(1, [] { return !TrayMode; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(TrayIcon(), nullptr);

    // And into the tray again by the action; ending there removes the icon.
    window.AcMinimize->trigger();
    ASSERT_TRUE(WaitFor([] { return TrayIcon() != nullptr && IconWindow() != nullptr; }));
    EXPECT_FALSE(window.isVisible());
    window.EndProgram(false, false, false);
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
    EXPECT_EQ(TrayIcon(), nullptr);
}

TEST_F(RealTrayInner, ThePanelGoesAwayAndTheWindowStaysReachable) {
    TFL& window = OpenWindow({"/SysTray"});
    window.Timer->stop();
    ASSERT_TRUE(WaitFor([] { return TrayIcon() != nullptr && IconWindow() != nullptr; }));
    const char* panel = std::getenv("KELVARI_PANEL_PID");
    ASSERT_NE(panel, nullptr);
    // The panel is the outer test's own child; it is stopped by its process id.
    ::kill(static_cast<pid_t>(std::atoi(panel)), SIGTERM);
    ASSERT_TRUE(WaitFor([] { return TrayIcon() == nullptr; }, 10000));
    EXPECT_TRUE(TrayMode);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());

    // A panel that starts later takes the window's place again: the program follows what
    // the X server announces (no polling), so the icon is there as soon as the panel is.
    pid_t again = Spawn({"tint2", "-c", std::string(KELVARI_SOURCE_DIR) + "/tests/support/tint2-tray.rc"},
                        EnvironmentWith({}));
    ASSERT_NE(again, 0);
    EXPECT_TRUE(WaitFor([] { return TrayIcon() != nullptr && IconWindow() != nullptr; }, 10000));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(TrayMode);
    Stop(again);
}

} // namespace
