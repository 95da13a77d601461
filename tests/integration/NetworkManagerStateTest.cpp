// NetworkManager's state over D-Bus, against a stand-in NetworkManager on a private
// dbus-daemon that the test starts (and stops by its process id). The stand-in runs on a
// thread of its own, so it can answer while the code under test blocks in its call.

#include "Connectivity.h"
#include "NetworkManagerState.h"
#include "TempHome.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A dbus-daemon of our own with a permissive configuration on a socket in a temp folder.
class PrivateBus {
public:
    PrivateBus() {
        std::string dir = testsupport::MakeTempDir("bus");
        m_socket = dir + "/bus";
        std::string config = dir + "/bus.conf";
        testsupport::WriteFileBytes(
            config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:path=" +
                        m_socket +
                        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                        "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        std::string configArg = "--config-file=" + config;
        const char* argv[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile", nullptr};
        if (::posix_spawnp(&m_pid, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = 0;
        for (int i = 0; i < 500 && m_pid != 0 && !std::filesystem::exists(m_socket); ++i)
            ::usleep(10000);
    }
    ~PrivateBus() {
        if (m_pid != 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    bool Running() const { return m_pid != 0 && std::filesystem::exists(m_socket); }
    std::string Address() const { return "unix:path=" + m_socket; }

private:
    pid_t m_pid = 0;
    std::string m_socket;
};

// Answers org.freedesktop.DBus.Properties.Get(NetworkManager, "State") with `state`.
class NetworkManagerStandIn : public QDBusVirtualObject {
public:
    std::atomic<uint> state{70};
    std::atomic<int> calls{0};

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.DBus.Properties" || message.member() != "Get")
            return false;
        ++calls;
        QList<QVariant> args = message.arguments();
        if (args.size() == 2 && args[0].toString() == "org.freedesktop.NetworkManager" && args[1].toString() == "State")
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(state.load()))));
        else
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, "no such property"));
        return true;
    }
};

class NetworkManagerStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_bus = new PrivateBus;
        // The program asks the system bus; here that is the private one.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", s_bus->Address().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override {
        if (!s_bus->Running())
            GTEST_SKIP() << "dbus-daemon could not be started";
    }
    void TearDown() override { StopStandIn(); }

    void StartStandIn() {
        m_thread = new QThread;
        m_thread->start();
        m_standIn = new NetworkManagerStandIn;
        m_standIn->moveToThread(m_thread);
        QDBusConnection service = QDBusConnection::connectToBus(QString::fromStdString(s_bus->Address()), "standin");
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/NetworkManager", m_standIn));
        ASSERT_TRUE(service.registerService("org.freedesktop.NetworkManager"));
    }
    void StopStandIn() {
        if (!m_thread)
            return;
        {
            QDBusConnection service("standin");
            service.unregisterService("org.freedesktop.NetworkManager");
            service.unregisterObject("/org/freedesktop/NetworkManager");
        }
        QDBusConnection::disconnectFromBus("standin");
        m_thread->quit();
        m_thread->wait();
        delete m_standIn;
        delete m_thread;
        m_standIn = nullptr;
        m_thread = nullptr;
    }

    static QDBusConnection Client() {
        return QDBusConnection::connectToBus(QString::fromStdString(s_bus->Address()), "client");
    }

    static PrivateBus* s_bus;
    QThread* m_thread = nullptr;
    NetworkManagerStandIn* m_standIn = nullptr;
};

PrivateBus* NetworkManagerStateTest::s_bus = nullptr;

TEST_F(NetworkManagerStateTest, NotRunningMeansCannotTell) {
    NetworkManagerState nm(Client(), 0);
    EXPECT_FALSE(nm.State().has_value());
    EXPECT_FALSE(nm.Online().has_value());
}

TEST_F(NetworkManagerStateTest, StatesAreReadAndMapped) {
    StartStandIn();
    NetworkManagerState nm(Client(), 0);
    struct Case {
        uint state;
        std::optional<bool> online;
    } cases[] = {{70, true}, {60, true}, {50, false}, {20, false}, {0, std::nullopt}};
    for (const Case& c : cases) {
        m_standIn->state = c.state;
        EXPECT_EQ(nm.State(), std::optional<std::uint32_t>(c.state)) << c.state;
        EXPECT_EQ(nm.Online(), c.online) << c.state;
    }
}

TEST_F(NetworkManagerStateTest, AnswerIsReusedWithinTheCacheTime) {
    StartStandIn();
    NetworkManagerState nm(Client(), 60000);
    m_standIn->state = 70;
    EXPECT_EQ(nm.Online(), std::optional<bool>(true));
    m_standIn->state = 20;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(nm.Online(), std::optional<bool>(true));
    EXPECT_EQ(m_standIn->calls.load(), 1);
}

TEST_F(NetworkManagerStateTest, IsOnlineAsksTheSystemBus) {
    StartStandIn();
    m_standIn->state = 20; // disconnected, whatever the routes of this machine say
    UseNetworkManagerForConnectivity();
    EXPECT_FALSE(IsOnline());
    SetConnectivityProvider({});
}

} // namespace
