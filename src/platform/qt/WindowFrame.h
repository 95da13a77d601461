#pragma once
// The frame the window manager draws around a top-level window, and what the window asks of it.
// The frame is asked for before the window is shown, so that a window can be placed by its outer
// edges (what the user sees) from the start: on X11 the desktop's _NET_REQUEST_FRAME_EXTENTS
// request, which the window manager answers by setting _NET_FRAME_EXTENTS on the not yet mapped
// window. The decorations are asked for with Motif window-manager hints. Some window managers
// draw their theme's buttons on every title bar they draw, whatever those hints say; a window
// that must not offer buttons then draws its own title bar and asks for a border only. Which
// managers do that is known here: by name, or from what the manager offers on a mapped window.

#include <QMargins>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWindow;

// The frame of `window` (left, top, right, bottom in pixels), asking the window manager and
// waiting at most `limitMs` ms for its answer; nullopt where there is no X server, no window
// manager that answers, or no answer in time.
std::optional<QMargins> RequestFrameExtents(QWindow* window, int limitMs = 200);

// The frame the window manager has put around `window` now (_NET_FRAME_EXTENTS), without asking
// it; nullopt where it is not known.
std::optional<QMargins> FrameExtents(QWindow* window);

// Asks the window manager for a title bar without buttons on `window` (a top-level whose native
// window exists): Motif window-manager hints with the decorations named, border and title only,
// and the functions move and resize. Qt's own hints for a title bar without buttons leave the
// decorations unnamed, which window managers such as openbox take as "all of them". Nothing
// happens without an X server.
void SetTitleBarWithoutButtons(QWindow* window);

// Asks the window manager for a border only on `window` (which draws its own title bar): the
// Motif decorations border alone, the functions move and resize. Nothing happens without an X
// server.
void SetBorderWithoutTitleBar(QWindow* window);

// Tells the window manager to stop a move of `window` that the window asked for with the mouse
// button held (_NET_WM_MOVERESIZE), when the button was released before the manager took over.
// Nothing happens without an X server.
void CancelSystemMove(QWindow* window);

// Whether a window manager keeps buttons on the title bar it draws although the Motif hints ask
// for none: true when `managerName` (as the manager names itself) is one known to do so, or when
// `allowedActions` (the atom names of _NET_WM_ALLOWED_ACTIONS on a mapped window that asked for a
// title bar without buttons; empty = not known) still offer closing or minimising.
bool KeepsTitleBarButtons(std::string_view managerName, const std::vector<std::string>& allowedActions);

// The name the running window manager gives itself (_NET_WM_NAME of the window that
// _NET_SUPPORTING_WM_CHECK names on the root window); "" without an X server or such a manager.
std::string WindowManagerName();

// The atom names of _NET_WM_ALLOWED_ACTIONS on `window`; nullopt without an X server or while
// the window manager has not set them (the window is not managed yet).
std::optional<std::vector<std::string>> AllowedActions(QWindow* window);

// Whether the running window manager keeps buttons on a title bar it draws: it is one of the
// managers known to, or a window of this process has shown it (RememberManagerKeepsButtons).
// False without an X server.
bool ManagerKeepsButtons();

// Records, for the rest of the process, that the running window manager keeps buttons.
void RememberManagerKeepsButtons();

// Replaces the names of the managers known to keep buttons and forgets what was remembered, so
// that a test on one window manager can see the check made on a mapped window decide.
void SetManagersKeepingButtons(std::vector<std::string> names);
