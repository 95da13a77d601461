// Our TIME client against a TIME server nobody here wrote: the internal "time" service of
// the system's inetd (openbsd-inetd), started with a configuration of its own on 127.0.0.2
// port 37, and cross-checked with the system's rdate. The inetd runs in a private mount
// namespace with its own /run, so its pid file lands in our temporary folder; it is stopped
// by its process id.

#include "IdTime.h"
#include "TempHome.h"
#include "ToolsDate.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kInetd = "/usr/sbin/inetd";
constexpr const char* kRdate = "/usr/sbin/rdate";
constexpr const char* kServerAddress = "127.0.0.2";
constexpr std::int64_t kSecondsFrom1900To1970 = 2208988800;
constexpr int kChildSetupFailed = 111;

std::int64_t utcSecondsNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

// Whether something accepts TCP connections on 127.0.0.2:37.
bool timePortAnswers() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(37);
    ::inet_pton(AF_INET, kServerAddress, &sa.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

class InetdTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "inetd must run as root to bind port 37";
        if (::access(kInetd, X_OK) != 0 || ::access(kRdate, X_OK) != 0)
            GTEST_SKIP() << kInetd << " or " << kRdate << " missing: install them with scripts/setup --test";
        if (timePortAnswers())
            GTEST_SKIP() << "another server already answers on " << kServerAddress << ":37";

        const std::string dir = testsupport::MakeTempDir("inetd");
        const std::string runDir = dir + "/run";
        ::mkdir(runDir.c_str(), 0755);
        const std::string config = dir + "/inetd.conf";
        testsupport::WriteFileBytes(config, std::string(kServerAddress) + ":time stream tcp nowait root internal\n");
        m_log = dir + "/inetd.log";
        const int logFd = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(logFd, 0);

        m_pid = ::fork();
        ASSERT_GE(m_pid, 0);
        if (m_pid == 0) {
            // Child: only system calls from here to exec.
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(runDir.c_str(), "/run", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(kChildSetupFailed);
            const char* argv[] = {"inetd", "-d", config.c_str(), nullptr};
            ::execv(kInetd, const_cast<char* const*>(argv));
            ::_exit(kChildSetupFailed + 1);
        }
        ::close(logFd);

        for (int attempt = 0; attempt < 100; ++attempt) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                if (WIFEXITED(status) && WEXITSTATUS(status) == kChildSetupFailed)
                    GTEST_SKIP() << "cannot give inetd a private /run (needs a mount namespace)";
                FAIL() << "inetd ended at start:\n" << testsupport::ReadFileBytes(m_log);
            }
            if (timePortAnswers())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "inetd does not answer on " << kServerAddress << ":37:\n" << testsupport::ReadFileBytes(m_log);
    }

    void TearDown() override {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

    // The seconds since 1970 rdate -p reports for our server, or -1.
    static std::int64_t rdateSeconds(std::string& output) {
        FILE* pipe = ::popen("TZ=UTC LC_ALL=C /usr/sbin/rdate -p 127.0.0.2 2>&1", "r");
        if (pipe == nullptr)
            return -1;
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            output += line;
        ::pclose(pipe);
        // "Sun Dec 13 00:49:03 UTC 2026"
        std::tm tm{};
        const char* rest = ::strptime(output.c_str(), "%a %b %d %H:%M:%S %Z %Y", &tm);
        if (rest == nullptr)
            return -1;
        return ::timegm(&tm);
    }

    pid_t m_pid = -1;
    std::string m_log;
};

TEST_F(InetdTimeTest, OurQueryAndRdateAgreeWithTheClock) {
    TIdTime idTime;
    idTime.Host = kServerAddress;
    idTime.Port = 37;
    idTime.Timeout = 2500;
    int connected = 0, disconnected = 0;
    idTime.OnConnected = [&] { ++connected; };
    idTime.OnDisconnected = [&] { ++disconnected; };

    const std::int64_t before = utcSecondsNow();
    const std::int64_t count = idTime.QuerySeconds();
    const std::int64_t after = utcSecondsNow();
    ASSERT_NE(count, 0);
    EXPECT_GE(count - kSecondsFrom1900To1970, before);
    EXPECT_LE(count - kSecondsFrom1900To1970, after);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(idTime.IOHandler(), nullptr); // disconnected and released

    // The local date-time value: whole seconds from the server taken as their middle, so
    // within half a second of the time of the query.
    const double localBefore = LocalNow();
    const double local = idTime.QueryDateTime();
    const double localAfter = LocalNow();
    EXPECT_GE(local, localBefore - 0.5 / 86400);
    EXPECT_LE(local, localAfter + 0.5 / 86400);

    std::string output;
    const std::int64_t rdateBefore = utcSecondsNow();
    const std::int64_t rdate = rdateSeconds(output);
    const std::int64_t rdateAfter = utcSecondsNow();
    ASSERT_GE(rdate, 0) << "unreadable rdate output: " << output;
    EXPECT_GE(rdate, rdateBefore);
    EXPECT_LE(rdate, rdateAfter);
    EXPECT_LE(std::llabs(rdate - (count - kSecondsFrom1900To1970)), 1 + (rdateAfter - before));
}

} // namespace
