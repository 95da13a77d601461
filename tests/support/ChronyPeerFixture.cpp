#include "ChronyPeerFixture.h"

#include "TempHome.h"
#include "TimeServerFixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {
// Whether a server-mode datagram comes back for a client request within `ms`.
bool answers(const std::string& address, std::uint16_t port, int ms) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!SocketAddressOf(address, port, storage, length))
        return false;
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
        unsigned char request[48] = {0x23}; // version 4, client
        request[40] = 0xC0;                 // some transmit timestamp
        request[47] = 0x5A;
        if (::send(fd, request, sizeof request, 0) == 48) {
            pollfd p{fd, POLLIN, 0};
            unsigned char reply[512];
            if (::poll(&p, 1, ms) > 0 && ::recv(fd, reply, sizeof reply, 0) >= 48)
                ok = (reply[0] & 7) == 4 && std::memcmp(reply + 24, request + 40, 8) == 0;
        }
    }
    ::close(fd);
    return ok;
}
} // namespace

bool ChronyPeerFixture::Available(std::string& why) {
    if (::access(kChronyd, X_OK) != 0) {
        why = std::string(kChronyd) + " missing: install it with scripts/setup --test";
        return false;
    }
    if (::geteuid() != 0) {
        why = "chronyd needs root to run without its system user";
        return false;
    }
    return true;
}

std::uint16_t ChronyPeerFixture::FreeUdpPort(const std::string& address) {
    return FreeLoopbackPort(address, SOCK_DGRAM);
}

ChronyPeerFixture::ChronyPeerFixture(const std::string& address, std::uint16_t port, int stratum)
    : m_address(address), m_port(port) {
    m_dir = MakeTempDir("chronyd");
    const std::string config = m_dir + "/chrony.conf";
    const bool ipv6 = address.find(':') != std::string::npos;
    WriteFileBytes(config, "local stratum " + std::to_string(stratum) + "\n" +
                               (ipv6 ? "allow ::1\n" : "allow 127.0.0.0/8\n") + "port " + std::to_string(port) + "\n" +
                               "bindaddress " + address + "\n" + "cmdport 0\n" + "bindcmdaddress " + m_dir +
                               "/chronyd.sock\n" + "pidfile " + m_dir + "/chronyd.pid\n" + "driftfile " + m_dir +
                               "/drift\n" + "user root\n");
    const std::string log = m_dir + "/chronyd.log";
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) {
        m_error = "cannot create " + log;
        return;
    }
    m_pid = ::fork();
    if (m_pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        ::close(logFd);
        return;
    }
    if (m_pid == 0) {
        // Child: only system calls from here to exec. -n foreground, -x never touch the clock.
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        const char* argv[] = {"chronyd", "-n", "-x", "-f", config.c_str(), "-L", "0", nullptr};
        ::execv(kChronyd, const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(logFd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "chronyd ended at start:\n" + Log();
            return;
        }
        if (answers(address, port, 100))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // refused until it has bound
    }
    m_error = "chronyd does not answer on " + address + " port " + std::to_string(port) + ":\n" + Log();
    Stop();
}

ChronyPeerFixture::~ChronyPeerFixture() {
    Stop();
}

std::string ChronyPeerFixture::Log() const {
    return ReadFileBytes(m_dir + "/chronyd.log");
}

void ChronyPeerFixture::Stop() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

} // namespace testsupport
