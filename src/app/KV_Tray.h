#pragma once
// The program in the notification area: the tray icon (QSystemTrayIcon) with its tip and
// the menu MenuSystray, going there (GoToTray) and coming back (RestoreFromTray, declared
// in KV_Allg.h with the rest of the program's operations).
//
// Many Linux desktops have no notification area. There "going to the tray" minimises the
// window to the taskbar instead; TrayMode is set all the same, so every other rule of tray
// mode holds, and un-minimising the window (taskbar, window manager) restores it like a
// click on the icon would. While in tray mode the program follows what the desktop
// announces about a notification area that appears or disappears, and moves between icon
// and taskbar accordingly.

#include <string>

class QMenu;
class QSystemTrayIcon;

// The tip of the tray icon: " Kelvari (V-250824)", a line break, a blank and status line 1
// (trimmed, without one final "."), or the server host in double quotes when the status
// line is empty; at most 63 characters.
std::string TrayTipText(const std::string& status1, const std::string& serverHost);

// The icon's current tip. Where the icon is an X11 tray window the tip is handed to it when
// it is about to show (nobody else sees it); elsewhere as soon as it changes.
const std::string& LastTrayTip();

// The icon's menu (MenuSystray of the main window), made on the first call; an X11 tray
// window asks for it when it is first right-clicked, a StatusNotifier icon when it first
// shows. Its items follow the shared actions from the start.
QMenu* TrayMenu();

// The icon while the program shows one, else nullptr.
QSystemTrayIcon* TrayIcon();

// True while the program is in tray mode without an icon (minimised to the taskbar).
bool TrayFallbackActive();

// Whether a notification area is there; tests may decide it (nullptr restores the query)
// and then announce a change with TrayAvailabilityChanged, as the desktop would.
bool TrayAvailable();
void SetTrayAvailableForTesting(bool (*available)());
void TrayAvailabilityChanged();

// The left click and the menu request of the icon, as the icon reports them.
void TrayIconLeftClick();
