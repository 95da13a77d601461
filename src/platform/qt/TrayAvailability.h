#pragma once
// Tells when a notification area may have come or gone, from what the desktop announces:
// on X11 the tray manager's selection (the X connection's own tray tracker), and on the
// session bus the StatusNotifier watcher's owner. Nothing is polled.

#include <QObject>

class QDBusServiceWatcher;

class TrayAvailability : public QObject {
    Q_OBJECT
public:
    explicit TrayAvailability(QObject* parent = nullptr);

    // Whether any announcement can arrive here (an X connection or a session bus).
    bool Announced() const { return m_x11 || m_bus; }

signals:
    void Changed();

private slots:
    void Notify();

private:
    bool m_x11 = false;
    bool m_bus = false;
    QDBusServiceWatcher* m_watcher = nullptr;
};
