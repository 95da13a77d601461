#pragma once
// Kelvari's own images, drawn in code so the program carries no image files: the clock of
// the window and tray icon and the toolbar pictures.

// The clock of KelvariIcon() is drawn by KelvariClock.h (DrawKelvariClock, KelvariIconSvg); the
// desktop's icon theme files are made from the same drawing, so the launcher, the window and
// the tray show one picture.
#include "KelvariClock.h"

#include <QColor>
#include <QIcon>

// Each size of these icons is painted when it is first asked for, once for the program.
QIcon KelvariIcon();

// Toolbar pictures by action: "sync", "correction", "info", "help", "tray", "end", to be shown
// on `background` (the toolbar's window colour): on a dark one, their lines are lightened.
QIcon ToolbarIcon(const char* kind, const QColor& background = Qt::white);
