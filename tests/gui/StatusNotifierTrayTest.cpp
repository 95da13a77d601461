// The tray on a desktop whose notification area is a StatusNotifier host on the session bus
// (KDE Plasma, GNOME with an AppIndicator extension). The outer test starts a private session
// bus and an X server; the inner test plays the desktop's StatusNotifier watcher on that bus.
// When the watcher goes away (the panel restarts) the window takes the icon's place in the
// taskbar, and when it is back the icon returns: the program follows the watcher's name on
// the bus, it does not poll.

#include "KV_FL.h"
#include "KV_Tray.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "PrivateSessionBus.h"
#include "TempHome.h"
#include "XDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

#include <filesystem>
#include <thread>


namespace {

using namespace testsupport;

constexpr const char* WatcherService = "org.kde.StatusNotifierWatcher";

TEST(StatusNotifierTray, OnADesktop) {
    const testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.Running()) << bus.Error();
    RunOnDesktop("StatusNotifierTrayInner.*", {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}});
}

} // namespace

// The desktop's side: the watcher the tray icon registers with, and a host that is there.
class StatusNotifierWatcherStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
public:
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList RegisteredStatusNotifierItems() const {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    bool HasItems() const {
        QMutexLocker lock(&m_mutex);
        return !m_items.isEmpty();
    }

public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        QMutexLocker lock(&m_mutex);
        m_items << service;
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

namespace {

class StatusNotifierTrayInner : public MainWindowFixture {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        MainWindowFixture::SetUp();
        // The program asks the watcher with blocking calls: it answers from a thread of its own.
        m_thread.start();
        m_watcher.moveToThread(&m_thread);
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "watcher-stand-in");
        ASSERT_TRUE(m_bus.isConnected()) << m_bus.lastError().message().toStdString();
        ASSERT_TRUE(m_bus.registerObject("/StatusNotifierWatcher", &m_watcher,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(m_bus.registerService(WatcherService));
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("watcher-stand-in");
        m_thread.quit();
        m_thread.wait();
    }

    QDBusConnection m_bus{QString()};
    QThread m_thread;
    StatusNotifierWatcherStandIn m_watcher;
};

TEST_F(StatusNotifierTrayInner, TheWindowStandsInWhileTheWatcherIsAway) {
    TFL& window = OpenWindow({"/SysTray"});
    window.Timer->stop();
    ASSERT_TRUE(TrayMode);
    ASSERT_NE(TrayIcon(), nullptr) << "the StatusNotifier tray was not taken as a notification area";
    ASSERT_TRUE(WaitUntil([this] { return m_watcher.HasItems(); })) << "the icon did not register";
    EXPECT_FALSE(window.isVisible());
    // The desktop draws the icon's menu itself: the item offers it from its first showing.
    // (Asked without waiting: the item answers from this thread.)
    QDBusMessage get = QDBusMessage::createMethodCall(m_watcher.RegisteredStatusNotifierItems().value(0),
                                                      "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.kde.StatusNotifierItem") << QString("Menu");
    QDBusPendingCall asked = m_bus.asyncCall(get);
    ASSERT_TRUE(WaitUntil([&asked] { return asked.isFinished(); }));
    QDBusPendingReply<QDBusVariant> menu = asked;
    ASSERT_TRUE(menu.isValid()) << menu.error().message().toStdString();
    EXPECT_EQ(qvariant_cast<QDBusObjectPath>(menu.value().variant()).path().toStdString(), "/MenuBar");
    EXPECT_EQ(TrayIcon()->contextMenu(), window.MenuSystray);

    // The panel goes away: its watcher's name leaves the bus.
    ASSERT_TRUE(m_bus.unregisterService(WatcherService));
    ASSERT_TRUE(WaitUntil([] { return TrayIcon() == nullptr; }, 5000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(TrayMode);

    // And comes back.
    ASSERT_TRUE(m_bus.registerService(WatcherService));
    ASSERT_TRUE(WaitUntil([] { return TrayIcon() != nullptr; }, 5000));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(TrayMode);
}

} // namespace

#include "StatusNotifierTrayTest.moc"
