// Every synchronisation run leaves one line in the system log through syslog(3). The real
// program runs in a mount namespace of its own where /dev/log is a datagram socket of this
// test, so the test reads exactly what journald or rsyslog would receive: the identifier
// "kelvari" with the process id, the priority, the server and the outcome.

#include "ChildProcess.h"
#include "TempHome.h"
#include "TimeServerFixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using testsupport::ChildProcess;
using testsupport::TimeServerFixture;

// Inside the new namespace: a fresh /dev holding the usual devices of the real one, and our
// socket as /dev/log. Exit code 77: this machine allows no mount namespace.
constexpr const char* kNamespaceScript = R"(
saved=$1; socket=$2; shift 2
mount --make-rprivate / || exit 77
mount --rbind /dev "$saved" || exit 77
mount -t tmpfs -o mode=755 kelvari-dev /dev || exit 77
for name in null zero full random urandom tty; do
    touch "/dev/$name" && mount --bind "$saved/$name" "/dev/$name" || exit 77
done
mkdir /dev/shm /dev/pts && mount --rbind "$saved/shm" /dev/shm && mount --rbind "$saved/pts" /dev/pts || exit 77
touch /dev/log && mount --bind "$socket" /dev/log || exit 77
exec "$@"
)";

std::string LoopbackAddress(int last) {
    const int pid = static_cast<int>(::getpid());
    return "127.39." + std::to_string(pid % 250) + "." + std::to_string(last);
}

class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a mount namespace and the TIME port 37 need root";
        m_folder = testsupport::MakeTempDir("journal");
        m_socketPath = m_folder + "/log.sock";
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_socketPath.c_str());
        ASSERT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    // The program in a folder of its own, with automatic runs 2 s after the start against
    // `server` and the automatic end after a successful run.
    std::unique_ptr<ChildProcess> Start(const std::string& server) {
        const std::string program = m_folder + "/Kelvari";
        std::filesystem::copy_file(KELVARI_PROGRAM, program, std::filesystem::copy_options::overwrite_existing);
        const std::string eq = "\xA0=\xA0";
        testsupport::WriteFileBytes(m_folder + "/Kelvari.ini",
                                    "[Allgemein]\r\nServer       " + eq + "Test : " + server + "\r\nOptionen     " +
                                        eq + "1;1;1;0;0;0;1;0;360\r\nAutoZeiten   " + eq +
                                        "2;1200;3600;10\r\n\r\n[Timeserver]\r\nTest : " + server + "\r\n");
        const std::string saved = testsupport::MakeTempDir("dev");
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{"unshare", "-m", "sh", "-c", kNamespaceScript, "sh", saved, m_socketPath, program,
                                     "/SysTray"},
            std::vector<std::string>{"KELVARI_CLOCK=dry", "KELVARI_CLOCK_LOG=" + m_folder + "/clock.log"});
    }

    // The next datagram, waiting up to `limitMs`; empty when none came.
    std::string Receive(int limitMs) {
        timeval wait{limitMs / 1000, (limitMs % 1000) * 1000};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

    // Skips the test when the namespace could not be made.
    bool NoNamespace(ChildProcess& child) { return child.WaitExit(0) && child.ExitCode() == 77; }

    std::string m_folder, m_socketPath;
    int m_socket = -1;
};

// "<PRI>Mmm dd hh:mm:ss kelvari[PID]: TEXT" as syslog(3) sends it to /dev/log.
std::smatch ParseRecord(const std::string& record, std::string& storage) {
    storage = record;
    std::smatch match;
    std::regex_match(storage, match, std::regex(R"(<(\d+)>\w{3} [ \d]\d \d\d:\d\d:\d\d kelvari\[(\d+)\]: (.*))"));
    return match;
}

TEST_F(Journal, ASuccessfulRunLogsTheServerAndTheDifferenceInMilliseconds) {
    const std::string address = LoopbackAddress(1);
    // The server is 90 s ahead (its count is taken now, a few seconds before the query).
    TimeServerFixture server({TimeServerFixture::SendCount(TimeServerFixture::NowCount() + 90)}, address, 37);
    ASSERT_TRUE(server.Listening()) << server.Error();
    auto kelvari = Start(address);
    ASSERT_TRUE(kelvari->WaitExit(60000)) << "the program did not end itself after the run";
    if (kelvari->ExitCode() == 77)
        GTEST_SKIP() << "no mount namespace here: " << kelvari->Errors();
    EXPECT_EQ(kelvari->ExitCode(), 0) << kelvari->Errors();

    std::string storage;
    const std::smatch record = ParseRecord(Receive(2000), storage);
    ASSERT_FALSE(record.empty()) << storage;
    EXPECT_EQ(record[1], "14"); // user.info
    std::smatch text;
    const std::string message = record[3];
    ASSERT_TRUE(
        std::regex_match(message, text, std::regex(R"re(Abgleich mit "([\d.]+)": Uhr um \+([\d.]+) ms gestellt)re")))
        << message;
    EXPECT_EQ(text[1], address);
    std::string digits = text[2];
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const long ms = std::stol(digits);
    EXPECT_GT(ms, 75000);
    EXPECT_LT(ms, 91000);
    EXPECT_EQ(Receive(300), "") << "one run, one line";
}

TEST_F(Journal, FailedRunsLogTheReason) {
    // refused: nobody listens; silent: the server never answers; closed: it hangs up at once.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"refused", "Socket-Fehler 10061: Connection refused."},
        {"silent", "keine Antwort (Read Timeout)"},
        {"closed", "Verbindung ohne Antwort geschlossen (Connection Closed Gracefully.)"},
    };
    int last = 10;
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        const std::string address = LoopbackAddress(++last);
        std::unique_ptr<TimeServerFixture> server;
        if (name == "silent")
            server = std::make_unique<TimeServerFixture>(
                std::vector<testsupport::TimeServerStep>{TimeServerFixture::Pause(6000)}, address, 37);
        else if (name == "closed")
            server = std::make_unique<TimeServerFixture>(
                std::vector<testsupport::TimeServerStep>{TimeServerFixture::Close()}, address, 37);
        if (server) {
            ASSERT_TRUE(server->Listening()) << server->Error();
        }

        auto kelvari = Start(address);
        const std::string record = Receive(40000);
        if (NoNamespace(*kelvari))
            GTEST_SKIP() << "no mount namespace here: " << kelvari->Errors();
        kelvari->Stop();
        std::string storage;
        const std::smatch match = ParseRecord(record, storage);
        ASSERT_FALSE(match.empty()) << "no log line: " << storage << kelvari->Errors();
        EXPECT_EQ(match[1], "12"); // user.warning
        EXPECT_EQ(match[3], "Abgleich mit \"" + address + "\" fehlgeschlagen: " + reason);
    }
}

} // namespace
