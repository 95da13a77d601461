#pragma once
// Window services: bringing one of the program's windows to the front even when another
// program holds the foreground, giving popup menus one uniform item height, and reading
// which modifier keys are held down right now.
//
// On a Linux desktop the window manager has the last word about the foreground; a program
// can only ask (raise the window and request activation). ForceForeground keeps asking,
// while processing events, until the window is active or its time limit has passed.

#include <cstdint>

class QMenu;
class QWidget;

// Brings `window` to the front and activates it; true when it became the active window.
// A minimised window is restored first; a hidden or disabled window gives false at once.
// `focusTarget` (nullptr = the window itself, keeping its own focus widget) receives the
// keyboard focus afterwards. `limitMs`: how long to keep asking, in ms. A null window
// counts as done (true).
bool ForceForeground(QWidget* window, QWidget* focusTarget = nullptr, std::uint32_t limitMs = 200);

// Gives `widget` the keyboard focus, trying for at most `limitMs` ms while processing events.
// For a top-level window the focus goes to its own focus widget. A null widget counts as done.
bool SetFocusWithin(QWidget* widget, std::uint32_t limitMs);

// Height in pixels of every captioned popup-menu item: the height of "H" in the menu's font
// plus 4; 0 until the first menu needed it, then fixed for the rest of the run.
extern int MenuItemHeight;

// Makes every captioned item of `menu` and of all its sub-menus MenuItemHeight high.
// Separators and items without caption keep the height the style gives them; widths stay.
void PreparePopupMenu(QMenu* menu);

// The modifier keys held down at this moment. Each flag pointer may be null (not asked).
// AltGr is the level-3 shift of the keyboard layout (reported by the system as the group
// switch); left and right Alt are not told apart.
void ModifierKeys(bool* shift, bool* ctrl = nullptr, bool* alt = nullptr, bool* windowsKey = nullptr,
                  bool* altGr = nullptr);
