#pragma once
// The window a toolkit window belongs to. A message, input or info window opens transient for
// the program's main window while that one is shown: the window manager keeps it above the
// main window, and taskbars give it no entry of its own (left to itself, the toolkit would make
// it transient for its hidden group leader, and taskbars would list it like a main window).
// While the main window is hidden in the tray or minimised, a toolkit window stands on its
// own, so it is never hidden or minimised together with a window the user cannot see.

class QWidget;

// The program's main window (nullptr: none) that toolkit windows opened from now on belong to.
void SetToolkitOwnerWindow(QWidget* window);

// Makes `window`, a toolkit window about to be shown, transient for the main window while
// that is shown, else for none.
void AttachToOwnerWindow(QWidget& window);
