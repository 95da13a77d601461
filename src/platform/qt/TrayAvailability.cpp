#include "TrayAvailability.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

TrayAvailability::TrayAvailability(QObject* parent) : QObject(parent) {
    // The X11 platform announces a tray manager that appears or goes away, through a signal
    // of its native interface (the one Qt's own tray icon follows). Its tracker exists once
    // the tray was looked for (QSystemTrayIcon::isSystemTrayAvailable). The interface is a
    // QObject and nothing else, so its address is that of its QObject.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface()))
            connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SIGNAL(Changed()));
    }
    // A StatusNotifier tray is there while its watcher owns its name on the session bus.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayAvailability::Changed);
    }
}
