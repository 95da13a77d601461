// Setting the clock through timedated, against a stand-in org.freedesktop.timedate1 on a
// private bus: a dbus-daemon of the test's own (session configuration) stands in for the
// system bus through DBUS_SYSTEM_BUS_ADDRESS, and a small object in this process answers
// SetTime the way timedated does: accept, refuse while automatic time synchronisation is
// on, or deny the authorisation. The direct clock call is replaced throughout, so nothing
// here can touch this machine's clock.

#include "SystemClock.h"
#include "TempHome.h"
#include "Ticks.h"
#include "TimedatedClient.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// What the stand-in answers to SetTime.
enum class Answer { Accept, TimeSyncEnabled, Denied, AuthorisationRequired };

} // namespace

class TimedatedStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.timedate1")
public:
    Answer answer = Answer::Accept;
    int calls = 0;
    qlonglong usecUtc = 0;
    bool relative = true;
    bool interactive = false;
    bool interactiveAuthorisationAllowed = false;

public Q_SLOTS:
    void SetTime(qlonglong usec_utc, bool relative_, bool interactive_) {
        ++calls;
        usecUtc = usec_utc;
        relative = relative_;
        interactive = interactive_;
        interactiveAuthorisationAllowed = message().isInteractiveAuthorizationAllowed();
        switch (answer) {
        case Answer::Accept:
            return;
        case Answer::TimeSyncEnabled:
            sendErrorReply(QStringLiteral("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"),
                           QStringLiteral("Automatic time synchronization is enabled"));
            return;
        case Answer::Denied:
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                           QStringLiteral("Permission denied"));
            return;
        case Answer::AuthorisationRequired:
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
                           QStringLiteral("Interactive authentication required."));
            return;
        }
    }
};

namespace {

class PrivateSystemBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = testsupport::MakeTempDir("bus");
        const std::string socket = s_dir + "/system_bus_socket";
        s_address = "unix:path=" + socket;
        std::string addressArg = "--address=" + s_address;
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", addressArg.c_str(), nullptr};
        ASSERT_EQ(::posix_spawnp(&s_daemon, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ), 0)
            << "dbus-daemon is needed (package dbus)";
        const std::uint32_t start = TickCount();
        while (!std::filesystem::exists(socket) && TickCount() - start < 20000)
            SleepMs(10);
        ASSERT_TRUE(std::filesystem::exists(socket)) << "private bus did not come up";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", s_address.c_str(), 1);

        s_standIn = new TimedatedStandIn;
        QDBusConnection service =
            QDBusConnection::connectToBus(QString::fromStdString(s_address), "timedated-stand-in");
        ASSERT_TRUE(service.isConnected()) << service.lastError().message().toStdString();
        ASSERT_TRUE(service.registerObject("/org/freedesktop/timedate1", s_standIn, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.timedate1"));
    }
    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus("timedated-stand-in");
        delete s_standIn;
        s_standIn = nullptr;
        if (s_daemon > 0) {
            ::kill(s_daemon, SIGTERM);
            int status = 0;
            ::waitpid(s_daemon, &status, 0);
            s_daemon = 0;
        }
    }
    void SetUp() override {
        ASSERT_NE(s_standIn, nullptr);
        s_standIn->answer = Answer::Accept;
        s_standIn->calls = 0;
        s_standIn->usecUtc = 0;
        s_standIn->relative = true;
        s_standIn->interactive = false;
        s_standIn->interactiveAuthorisationAllowed = false;
    }

    static TimedatedStandIn& standIn() { return *s_standIn; }

    static inline pid_t s_daemon = 0;
    static inline std::string s_dir;
    static inline std::string s_address;
    static inline TimedatedStandIn* s_standIn = nullptr;
};

TEST_F(PrivateSystemBus, AcceptedSettingIsAbsoluteAndInteractive) {
    ClockSetResult result = TimedatedSetTime(1797120123456000LL);
    EXPECT_TRUE(result.set) << result.detail;
    EXPECT_EQ(result.refusal, ClockRefusal::None);
    EXPECT_EQ(standIn().calls, 1);
    EXPECT_EQ(standIn().usecUtc, 1797120123456000LL);
    EXPECT_FALSE(standIn().relative);
    EXPECT_TRUE(standIn().interactive);
    EXPECT_TRUE(standIn().interactiveAuthorisationAllowed);
}

TEST_F(PrivateSystemBus, RefusalsCarryTheirReason) {
    struct Case {
        const char* name;
        Answer answer;
        ClockRefusal expected;
        const char* detail;
    };
    const Case cases[] = {
        {"time synchronisation on", Answer::TimeSyncEnabled, ClockRefusal::TimeSyncActive,
         "Automatic time synchronization is enabled"},
        {"authorisation denied", Answer::Denied, ClockRefusal::NoRights, "AccessDenied"},
        {"authorisation needed", Answer::AuthorisationRequired, ClockRefusal::NoRights,
         "InteractiveAuthorizationRequired"},
    };
    for (const Case& c : cases) {
        standIn().answer = c.answer;
        ClockSetResult result = TimedatedSetTime(1797120123456000LL, false);
        EXPECT_FALSE(result.set) << c.name;
        EXPECT_EQ(result.refusal, c.expected) << c.name;
        EXPECT_NE(result.detail.find(c.detail), std::string::npos) << c.name << ": " << result.detail;
    }
    EXPECT_FALSE(standIn().interactiveAuthorisationAllowed);
}

TEST_F(PrivateSystemBus, NoTimeServiceIsAnotherFailure) {
    QDBusConnection service = QDBusConnection(QStringLiteral("timedated-stand-in"));
    ASSERT_TRUE(service.unregisterService("org.freedesktop.timedate1"));
    ClockSetResult result = TimedatedSetTime(1797120123456000LL, false);
    ASSERT_TRUE(service.registerService("org.freedesktop.timedate1"));
    EXPECT_FALSE(result.set);
    EXPECT_EQ(result.refusal, ClockRefusal::Other);
    EXPECT_EQ(standIn().calls, 0);
}

// SetLocalTime on its real route: the process is refused (EPERM from the replaced direct
// call) and asks timedated, which gets the UTC instant of the local record.
TEST_F(PrivateSystemBus, RefusedProcessAsksTimedatedWithTheUtcInstant) {
    SetClockSetterForTesting([](const timespec&) { return EPERM; });
    UseTimedatedAuthority();
    ::setenv("TZ", "Europe/Vienna", 1);
    ::tzset();
    ::unsetenv("KELVARI_CLOCK");

    SystemTimeRecord local;
    local.year = 2026;
    local.month = 12;
    local.day = 13;
    local.hour = 1;
    local.minute = 2;
    local.second = 3;
    local.milliseconds = 456;
    ClockSetResult accepted = SetLocalTime(local);
    standIn().answer = Answer::TimeSyncEnabled;
    ClockSetResult refused = SetLocalTime(local);

    ::setenv("KELVARI_CLOCK", "dry", 1);
    ::unsetenv("TZ");
    ::tzset();
    SetClockAuthority({});
    SetClockSetterForTesting({});

    EXPECT_TRUE(accepted.set) << accepted.detail;
    EXPECT_FALSE(refused.set);
    EXPECT_EQ(refused.refusal, ClockRefusal::TimeSyncActive);
    EXPECT_EQ(standIn().calls, 2);
    EXPECT_EQ(standIn().usecUtc, 1797120123456000LL);
    EXPECT_TRUE(standIn().interactive);
}

} // namespace

#include "TimedatedClockTest.moc"
