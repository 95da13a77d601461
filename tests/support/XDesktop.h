#pragma once
// A real desktop for the tests that look where the user looks: an X server (Xvfb) with a
// window manager (openbox) and, when asked, a panel with a notification area (tint2).
//
// A test binary uses it in two halves. The outer test starts the desktop and runs the same
// binary again on that display (QT_QPA_PLATFORM=xcb) with a test filter; the inner tests,
// which skip themselves outside such a run, open the program's windows and read what the X
// server shows: window names, frames, the active window, pixels, typed keys.
//
//   TEST(Titles, OnADesktop) { testsupport::RunOnDesktop("TitlesInner.*"); }
//   TEST(TitlesInner, MainWindow) { SKIP_UNLESS_ON_DESKTOP(); ... XWindowName(id) ... }

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <utility>

class QWidget;
#include <vector>

namespace testsupport {

// True inside a run started by RunOnDesktop.
bool OnDesktop();

#define SKIP_UNLESS_ON_DESKTOP()                                                                                       \
    do {                                                                                                               \
        if (!::testsupport::OnDesktop())                                                                               \
            GTEST_SKIP() << "runs on the test desktop started by its outer test";                                      \
    } while (0)

struct DesktopOptions {
    bool panel = false; // a tint2 panel at the bottom with a notification area
    int width = 1024;
    int height = 768;
};

// Starts the desktop, runs this binary again on it with --gtest_filter=`filter` and expects
// the inner run to pass. Skips (outside an inner run) when a program is not installed.
// `environment`: further variables for the inner run.
void RunOnDesktop(const std::string& filter, const DesktopOptions& options = {},
                  const std::vector<std::pair<std::string, std::string>>& environment = {});

// Xvfb alone on a free display, for a test that needs an X server but no desktop. It is ended
// in order when the object goes (SIGTERM), so the server removes its socket and lock file: a
// killed one leaves them in /tmp, where they hold the display number on the machine's next
// start. `options` are further Xvfb options (e.g. "-dpi", "96").
class XDisplay {
public:
    explicit XDisplay(int width = 1024, int height = 768, const std::vector<std::string>& options = {});
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    // ":N", or "" when Xvfb could not be started.
    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = 0;
    std::string m_name;
};

// ---- Inside the inner run --------------------------------------------------------------

// Runs a shell command on the test display; its standard output (trimmed), or "" on failure.
std::string Shell(const std::string& command);

// Starts a program with arguments (no shell); 0 when it could not be started.
pid_t StartProgram(const std::vector<std::string>& argv);
// Ends a program started by StartProgram (by its id) and waits for it.
void StopProgram(pid_t pid);

// The window that the window manager reports as active (_NET_ACTIVE_WINDOW), 0 for none.
unsigned long XActiveWindow();
// The window holding the keyboard focus as the X server sees it, 0 for none.
unsigned long XFocusWindow();
// The title the window manager shows: _NET_WM_NAME (UTF-8).
std::string XWindowName(unsigned long window);
// _NET_WM_USER_TIME of the window; -1 when it is not set.
long XUserTime(unsigned long window);
// Atoms of _NET_WM_STATE / _NET_WM_ALLOWED_ACTIONS, as xprop names them.
std::string XWindowProperty(unsigned long window, const std::string& property);
// The frame the window manager drew around the window (_NET_FRAME_EXTENTS).
QMargins XFrameExtents(unsigned long window);
// The client area in root coordinates, as the X server has it.
QRect XClientGeometry(unsigned long window);
// The client area grown by the frame: what the user sees as the window.
QRect XFrameGeometry(unsigned long window);
// The work area the window manager reports (_NET_WORKAREA of the first desktop).
QRect XWorkArea();

// What the X server shows of `widget` now, read from the screen.
QImage OnScreen(const QWidget* widget);

// A title bar that a window draws at the top of its client area, as the X server shows it.
struct DrawnTitleBar {
    int height = 0;             // px: rows from the client's top whose left end is the bar's colour
    double fillShare = 0;       // share of the bar's pixels in its colour (the rest is the caption)
    bool plainRightEnd = false; // its right end, where window managers put their buttons, is all fill
    int inkPixels = 0;          // pixels in the caption's colour
};
// Reads the bar of `window` in the colours `fill` and `ink` from the screen.
DrawnTitleBar ReadDrawnTitleBar(unsigned long window, const QColor& fill, const QColor& ink);

// Drags with the left mouse button from `from` to `to` (root coordinates), in small steps.
void DragWithMouse(const QPoint& from, const QPoint& to);

// Calls `done` while processing events until it is true or `ms` have passed.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000);

} // namespace testsupport
