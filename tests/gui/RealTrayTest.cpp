// The tray icon in a real notification area: the test desktop (Xvfb, openbox) with a small
// panel (tint2) that hosts XEmbed tray icons. The inner tests click the icon and rest the
// pointer on it (xdotool) as a user would.

#include "KV_Allg.h"
#include "KV_FL.h"
#include "KV_Schedule.h"
#include "KV_Tray.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "TempHome.h"
#include "ToolsHintWin.h"
#include "ToolsQtText.h"
#include "XDesktop.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace {

using namespace testsupport;

TEST(RealTray, InANotificationAreaOfAPanel) {
    DesktopOptions options;
    options.panel = true;
    RunOnDesktop("RealTrayInner.*", options);
}

// ---- Inner tests: run on the display with the panel -------------------------------------

class RealTrayInner : public testsupport::MainWindowFixture {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        MainWindowFixture::SetUp();
        ResetScheduleState();
        TFL::SetTerminateForTesting([this](int code) { m_exitCodes.push_back(code); });
        WriteIni("[Allgemein]\n" + testsupport::IniKeyLine("Optionen", "1;1;1;0;0;1;1;0;360") + "\n");
        for (int i = 0; i < 500 && !QSystemTrayIcon::isSystemTrayAvailable(); ++i)
            QTest::qWait(20);
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "the panel offers no notification area";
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
        WaitUntil([] { return !HintWindow()->isVisible(); }, 3000);
        // Into the icon and a step within it: the tip follows a pointer that moved and rests.
        for (int step = 0; step < 2; ++step) {
            std::string command = "xdotool mousemove --window " + std::to_string(icon->winId()) + " " +
                                  std::to_string(icon->width() / 2 + step) + " " + std::to_string(icon->height() / 2);
            std::system(command.c_str());
            QTest::qWait(50);
        }
        if (!WaitUntil([] { return HintWindow()->isVisible(); }, 5000))
            return "";
        return HintWindow()->Caption();
    }

    // Clicks until `done`: the panel may still be re-embedding the icon right after it
    // appeared (it briefly takes it out and puts it back), and a click then goes nowhere.
    template <typename F> static bool ClickIconUntil(int button, F done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!WaitUntil([] { return IconWindow() != nullptr; }))
                return false;
            ClickIcon(button);
            if (WaitUntil(done, 1500))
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
    ASSERT_TRUE(WaitUntil([] { return IconWindow() != nullptr; }));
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

    // Right click: the tray menu in its tray captions, made by that first click.
    EXPECT_EQ(window.MenuSystray, nullptr);
    ASSERT_TRUE(ClickIconUntil(3, [&] { return window.MenuSystray && window.MenuSystray->isVisible(); }));
    EXPECT_EQ(TrayIcon()->contextMenu(), window.MenuSystray);
    EXPECT_EQ(window.MenuSystray->actions().first()->text(), QString::fromUtf8("&Fenster wiederherstellen"));
    window.MenuSystray->hide();
    QTest::qWait(50);

    // Left click: back to the window.
    ASSERT_TRUE(ClickIconUntil(1, [] { return !TrayMode; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(TrayIcon(), nullptr);

    // And into the tray again by the action; ending there removes the icon.
    window.AcMinimize->trigger();
    ASSERT_TRUE(WaitUntil([] { return TrayIcon() != nullptr && IconWindow() != nullptr; }));
    EXPECT_FALSE(window.isVisible());
    window.EndProgram(false, false, false);
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
    EXPECT_EQ(TrayIcon(), nullptr);
}

// The font files and fontconfig's caches the process has mapped (the kernel's list of its
// mappings): FreeType reads a font by mapping its file, fontconfig its caches.
std::vector<std::string> MappedFontFiles(pid_t pid) {
    std::vector<std::string> found;
    std::istringstream maps(testsupport::ReadFileBytes("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path == std::string::npos)
            continue;
        const std::string file = line.substr(path);
        for (const char* kind : {".ttf", ".otf", ".pfb", ".pcf", ".ttc", "/fontconfig/"})
            if (file.find(kind) != std::string::npos && std::find(found.begin(), found.end(), file) == found.end())
                found.push_back(file);
    }
    return found;
}

// The program started in the tray builds its main window hidden and loads no font for it: not
// for the group boxes' title room, the check boxes' captions or the tips. The fonts come when
// the window first shows.
TEST_F(RealTrayInner, TheProgramInTheTrayLoadsNoFontUntilItsWindowShows) {
    const std::string folder = testsupport::MakeTempDir("tray-program");
    const std::string program = folder + "/Kelvari";
    std::filesystem::copy_file(KELVARI_PROGRAM, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    testsupport::WriteFileBytes(program + ".ini", testsupport::kQuietProgramIni);
    const pid_t pid = StartProgram({program, "/SysTray"});
    ASSERT_GT(pid, 0);
    const std::string visible = "xdotool search --onlyvisible --pid " + std::to_string(pid);
    // The only window of the program that shows is its icon, once the panel has embedded it.
    unsigned long icon = 0;
    EXPECT_TRUE(WaitUntil([&] {
        std::istringstream ids(Shell(visible));
        return static_cast<bool>(ids >> icon);
    }, 10000)) << "the program's icon did not appear in the panel";
    QTest::qWait(1500); // the first idle moment, the schedule's first ticks
    EXPECT_EQ(MappedFontFiles(pid), std::vector<std::string>{});

    // A click on the icon brings the window: it shows with its texts, and now the fonts are there.
    const std::string click = "xdotool mousemove --window " + std::to_string(icon) + " 5 5 click 1";
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        Shell(click);
        shown = WaitUntil([&] { return Shell(visible + " --name 'K e l v a r i'").size() > 0; }, 2000);
    }
    EXPECT_TRUE(shown) << "the window did not come back";
    EXPECT_FALSE(MappedFontFiles(pid).empty());
    StopProgram(pid);
}

TEST_F(RealTrayInner, ThePanelGoesAwayAndTheWindowStaysReachable) {
    TFL& window = OpenWindow({"/SysTray"});
    window.Timer->stop();
    ASSERT_TRUE(WaitUntil([] { return TrayIcon() != nullptr && IconWindow() != nullptr; }));
    const char* panel = std::getenv("KELVARI_PANEL_PID");
    ASSERT_NE(panel, nullptr);
    // The panel is the outer test's own child; it is stopped by its process id.
    ::kill(static_cast<pid_t>(std::atoi(panel)), SIGTERM);
    ASSERT_TRUE(WaitUntil([] { return TrayIcon() == nullptr; }, 10000));
    EXPECT_TRUE(TrayMode);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());

    // A panel that starts later takes the window's place again: the program follows what
    // the X server announces (no polling), so the icon is there as soon as the panel is.
    pid_t again = StartProgram({"tint2", "-c", std::string(KELVARI_SOURCE_DIR) + "/tests/support/tint2-tray.rc"});
    ASSERT_NE(again, 0);
    EXPECT_TRUE(WaitUntil([] { return TrayIcon() != nullptr && IconWindow() != nullptr; }, 10000));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(TrayMode);
    StopProgram(again);
}

} // namespace
