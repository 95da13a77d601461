#pragma once
// Where a toolkit window opens and what happens to the foreground around it: position codes
// (centred, 29 %, 14 % ... of the free space, or pixel offsets) over the active window or the
// whole screen, kept on the desktop; transparency in per cent; and handing the foreground back
// to the window that had it before the toolkit window opened.

#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cstdint>

// Left or top edge for one axis. areaStart/areaExtent: the reference area along this axis;
// pixelBase: where a plain pixel offset counts from (the client top of a reference window for
// the top edge, else areaStart); windowExtent: the window's extent along this axis.
int PlaceAxis(std::int32_t code, int areaStart, int areaExtent, int pixelBase, int windowExtent);

// Top-left of a window of `size` placed by the codes `left` and `top`. `reference` is the
// frame of the active window (null rectangle = none), `referenceClientTop` the top of its client
// area; `screen` the whole screen and `desktop` its work area, which the result is kept inside.
QPoint PlaceByCodes(QSize size, std::int32_t left, std::int32_t top, bool wholeScreen, const QRect& reference,
                    int referenceClientTop, const QRect& screen, const QRect& desktop);

// The frame the window manager will put around `window` (a top-level not yet shown, with
// its final flags): asked of the window manager; without an answer, the frame of another
// shown window of the program; else none.
QMargins ToolkitFrameMargins(QWidget& window);

// Moves `window` (a top-level of its final size, not yet shown) by the codes, with the window
// that is active now as the reference; a window larger than twice the screen is cut first.
// The codes place the window as the user sees it: its frame included.
void PlaceToolkitWindow(QWidget& window, std::int32_t left, std::int32_t top, bool wholeScreen);

// Window flags of every toolkit window: a dialog with a title bar and no buttons (with its
// fixed size, window managers are told it can only be moved). Stay-on-top is added by the
// caller.
Qt::WindowFlags ToolkitWindowFlags();

// Window opacity of a transparency in per cent: 0 = opaque; above 100 counts as 50.
double OpacityOfTransparency(int transparency);

// The display's scale r: logical pixels per inch / 96 of the widget's screen (1.0 without one).
double DisplayScale(const QWidget* widget);
// How the toolkit's buttons grow on a scaled display: width and height factors for r.
double HorizontalButtonFactor(double r);
double VerticalButtonFactor(double r);

// The window that holds the foreground now (one of the program's), remembered by a toolkit
// window before it opens.
QPointer<QWidget> CurrentForeground();

// Gives the foreground back to `previous`; when that fails, to the program's main window.
void HandBackForeground(const QPointer<QWidget>& previous);
