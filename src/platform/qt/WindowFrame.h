#pragma once
// The frame the window manager will draw around a top-level window, asked for before the
// window is shown, so that a window can be placed by its outer edges (what the user sees)
// from the start. On X11 this is the desktop's _NET_REQUEST_FRAME_EXTENTS request, which the
// window manager answers by setting _NET_FRAME_EXTENTS on the not yet mapped window.

#include <QMargins>
#include <optional>

class QWindow;

// The frame of `window` (left, top, right, bottom in pixels), asking the window manager and
// waiting at most `limitMs` ms for its answer; nullopt where there is no X server, no window
// manager that answers, or no answer in time.
std::optional<QMargins> RequestFrameExtents(QWindow* window, int limitMs = 200);

// Asks the window manager for a title bar without buttons on `window` (a top-level whose native
// window exists): Motif window-manager hints with the decorations named, border and title only,
// and the functions move and resize. Qt's own hints for a title bar without buttons leave the
// decorations unnamed, which window managers such as openbox take as "all of them". Nothing
// happens without an X server.
void SetTitleBarWithoutButtons(QWindow* window);
