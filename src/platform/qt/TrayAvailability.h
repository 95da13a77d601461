#pragma once
// Tells when a notification area may have come or gone, from what the desktop announces:
// on X11 the tray manager's selection (the X connection's own tray tracker), and on the
// session bus the StatusNotifier watcher's owner. Nothing is polled.

#include <QObject>

class TrayAvailability : public QObject {
    Q_OBJECT
public:
    explicit TrayAvailability(QObject* parent = nullptr);

signals:
    void Changed();
};
