#pragma once
// Kelvari's own images, drawn in code so the program carries no image files: the clock of
// the window and tray icon and the toolbar pictures.

#include <QIcon>

QIcon KelvariIcon();

// Toolbar pictures by action: "sync", "correction", "info", "help", "tray", "end".
QIcon ToolbarIcon(const char* kind);
