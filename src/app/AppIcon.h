#pragma once
// Kelvari's own images, drawn in code so the program carries no image files: the clock of
// the window and tray icon and the toolbar pictures.

#include <QColor>
#include <QIcon>
#include <QString>

class QPainter;

// Each size of these icons is painted when it is first asked for, once for the program.
QIcon KelvariIcon();

// The clock of KelvariIcon() painted into a square of `size` pixels at the painter's origin,
// and the same drawing as an SVG document: the desktop's icon theme files are made from these
// two, so the launcher, the window and the tray show one picture.
void DrawKelvariClock(QPainter& painter, int size);
QString KelvariIconSvg();

// Toolbar pictures by action: "sync", "correction", "info", "help", "tray", "end", to be shown
// on `background` (the toolbar's window colour): on a dark one, their lines are lightened.
QIcon ToolbarIcon(const char* kind, const QColor& background = Qt::white);
