#include "XDesktop.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QElapsedTimer>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

constexpr const char* InnerSwitch = "KELVARI_TEST_DESKTOP";

bool Installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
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

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd = -1,
            bool quiet = false) {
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
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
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

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::vector<unsigned long> Numbers(const std::string& text) {
    std::vector<unsigned long> out;
    std::size_t eq = text.find('=');
    if (eq == std::string::npos)
        eq = text.find(':');
    if (eq == std::string::npos)
        return out;
    std::string rest = text.substr(eq + 1);
    for (char& c : rest)
        if (c == ',')
            c = ' ';
    std::istringstream in(rest);
    std::string word;
    while (in >> word) {
        try {
            out.push_back(std::stoul(word, nullptr, 0));
        } catch (...) {
        }
    }
    return out;
}

std::string Hex(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

} // namespace

// Xvfb reports its display number once it accepts clients.
XDisplay::XDisplay(int width, int height, const std::vector<std::string>& options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24",
                                     "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), options.begin(), options.end());
    m_pid = Spawn(argv, EnvironmentWith({}), fds[1]);
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (m_pid != 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (!number.empty())
        m_name = ":" + number;
}

XDisplay::~XDisplay() {
    Stop(m_pid);
}

bool OnDesktop() {
    return std::getenv(InnerSwitch) != nullptr;
}

void RunOnDesktop(const std::string& filter, const DesktopOptions& options,
                  const std::vector<std::pair<std::string, std::string>>& environment) {
    if (OnDesktop())
        GTEST_SKIP() << "inner run";
    std::vector<std::string> needed = {"Xvfb", "openbox", "xprop", "xdotool", "xwininfo"};
    if (options.panel)
        needed.push_back("tint2");
    for (const std::string& program : needed)
        if (!Installed(program))
            GTEST_SKIP() << program << " is not installed (scripts/setup --test)";
    XDisplay x(options.width, options.height);
    ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";
    const auto onDisplay = EnvironmentWith({{"DISPLAY", x.Name()}});
    // The window manager with its own settings folder, so no user's configuration counts.
    const std::string config = MakeTempDir("openbox");
    pid_t wm = Spawn({"openbox", "--sm-disable"},
                     EnvironmentWith({{"DISPLAY", x.Name()}, {"XDG_CONFIG_HOME", config}}), -1, true);
    ASSERT_NE(wm, 0);
    // Ready once it announces itself on the root window.
    bool ready = false;
    for (int i = 0; i < 250 && !ready; ++i) {
        ready =
            Capture("DISPLAY=" + x.Name() + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
            std::string::npos;
        if (!ready)
            ::usleep(20000);
    }
    ASSERT_TRUE(ready) << "openbox did not start";
    pid_t panel = 0;
    if (options.panel) {
        panel = Spawn({"tint2", "-c", std::string(KELVARI_SOURCE_DIR) + "/tests/support/tint2-tray.rc"}, onDisplay, -1,
                      true);
        ASSERT_NE(panel, 0);
    }
    std::vector<std::pair<std::string, std::string>> inner = {
        {InnerSwitch, "1"}, {"DISPLAY", x.Name()}, {"QT_QPA_PLATFORM", "xcb"}};
    if (panel != 0)
        inner.push_back({"KELVARI_PANEL_PID", std::to_string(panel)});
    for (const auto& change : environment)
        inner.push_back(change);
    pid_t run = Spawn({"/proc/self/exe", "--gtest_filter=" + filter}, EnvironmentWith(inner));
    ASSERT_NE(run, 0);
    EXPECT_EQ(WaitExit(run), 0) << "the tests on the desktop failed (their output is above)";
    Stop(panel);
    Stop(wm);
}

std::string Shell(const std::string& command) {
    return Capture(command);
}

pid_t StartProgram(const std::vector<std::string>& argv) {
    return Spawn(argv, EnvironmentWith({}));
}

void StopProgram(pid_t pid) {
    Stop(pid);
}

unsigned long XActiveWindow() {
    std::vector<unsigned long> n = Numbers(Capture("xprop -root -notype _NET_ACTIVE_WINDOW 2>/dev/null"));
    return n.empty() ? 0 : n.front();
}

unsigned long XFocusWindow() {
    std::string out = Capture("xdotool getwindowfocus 2>/dev/null");
    try {
        return out.empty() ? 0 : std::stoul(out);
    } catch (...) {
        return 0;
    }
}

std::string XWindowName(unsigned long window) {
    std::string out = Capture("xprop -id " + Hex(window) + " -notype _NET_WM_NAME 2>/dev/null");
    std::size_t open = out.find('"');
    std::size_t close = out.rfind('"');
    if (open == std::string::npos || close <= open)
        return "<none>";
    // xprop writes a quote inside the value as \" and a backslash as \\.
    std::string value;
    for (std::size_t i = open + 1; i < close; ++i) {
        if (out[i] == '\\' && i + 1 < close)
            ++i;
        value += out[i];
    }
    return value;
}

long XUserTime(unsigned long window) {
    std::vector<unsigned long> n =
        Numbers(Capture("xprop -id " + Hex(window) + " -notype _NET_WM_USER_TIME 2>/dev/null"));
    return n.empty() ? -1 : static_cast<long>(n.front());
}

std::string XWindowProperty(unsigned long window, const std::string& property) {
    return Capture("xprop -id " + Hex(window) + " -notype " + property + " 2>/dev/null");
}

QMargins XFrameExtents(unsigned long window) {
    std::vector<unsigned long> n =
        Numbers(Capture("xprop -id " + Hex(window) + " -notype _NET_FRAME_EXTENTS 2>/dev/null"));
    if (n.size() != 4)
        return {};
    // left, right, top, bottom
    return QMargins(static_cast<int>(n[0]), static_cast<int>(n[2]), static_cast<int>(n[1]), static_cast<int>(n[3]));
}

QRect XClientGeometry(unsigned long window) {
    std::string out = Capture("xwininfo -id " + Hex(window) + " 2>/dev/null");
    auto value = [&out](const std::string& label) {
        std::size_t at = out.find(label);
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + label.size());
    };
    return QRect(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:"));
}

QRect XFrameGeometry(unsigned long window) {
    return XClientGeometry(window).marginsAdded(XFrameExtents(window));
}

QRect XWorkArea() {
    std::vector<unsigned long> n = Numbers(Capture("xprop -root -notype _NET_WORKAREA 2>/dev/null"));
    if (n.size() < 4)
        return {};
    return QRect(static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]), static_cast<int>(n[3]));
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

QImage OnScreen(const QWidget* widget) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return screen->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

DrawnTitleBar ReadDrawnTitleBar(unsigned long window, const QColor& fill, const QColor& ink) {
    const QRect client = XClientGeometry(window);
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, client.x(), client.y(), client.width(), client.height())
                             .toImage();
    auto is = [&shown](int x, int y, const QColor& colour) {
        return (shown.pixel(x, y) & 0xFFFFFFu) == (colour.rgb() & 0xFFFFFFu);
    };
    DrawnTitleBar bar;
    // The bar's left edge, left of its caption, is its colour alone.
    while (bar.height < shown.height() && is(1, bar.height, fill))
        ++bar.height;
    if (bar.height == 0 || shown.width() == 0)
        return bar;
    constexpr int RightEnd = 64; // px: wider than the buttons of the usual window manager themes
    int filled = 0;
    bar.plainRightEnd = true;
    for (int y = 0; y < bar.height; ++y)
        for (int x = 0; x < shown.width(); ++x) {
            filled += is(x, y, fill) ? 1 : 0;
            bar.inkPixels += is(x, y, ink) ? 1 : 0;
            if (x >= shown.width() - RightEnd && !is(x, y, fill))
                bar.plainRightEnd = false;
        }
    bar.fillShare = static_cast<double>(filled) / (static_cast<double>(bar.height) * shown.width());
    return bar;
}

void DragWithMouse(const QPoint& from, const QPoint& to) {
    auto at = [](const QPoint& point) { return std::to_string(point.x()) + " " + std::to_string(point.y()); };
    Shell("xdotool mousemove " + at(from) + " mousedown 1");
    QTest::qWait(100);
    for (int step = 1; step <= 4; ++step) {
        Shell("xdotool mousemove " + at(from + (to - from) * step / 4));
        QTest::qWait(50);
    }
    Shell("xdotool mouseup 1");
    QTest::qWait(100);
}

} // namespace testsupport
