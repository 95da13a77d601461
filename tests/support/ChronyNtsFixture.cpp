#include "ChronyNtsFixture.h"

#include "ChildProcess.h"
#include "ChronyPeerFixture.h"
#include "TempHome.h"
#include "TimeServerFixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";

bool tcpAccepts(const std::string& address, std::uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!SocketAddressOf(address, port, storage, length))
        return false;
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
    ::close(fd);
    return ok;
}

bool ntpAnswers(const std::string& address, std::uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!SocketAddressOf(address, port, storage, length))
        return false;
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
        unsigned char request[48] = {0x23};
        request[40] = 0xC0;
        request[47] = 0x5B;
        if (::send(fd, request, sizeof request, 0) == 48) {
            pollfd p{fd, POLLIN, 0};
            unsigned char reply[512];
            ok = ::poll(&p, 1, 100) > 0 && ::recv(fd, reply, sizeof reply, 0) >= 48 && (reply[0] & 7) == 4;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

std::string MakeTestCertificate(const std::string& folder, const std::vector<std::string>& altNames, bool expired,
                                std::string& error) {
    const std::string key = folder + "/key.pem";
    const std::string cert = folder + "/cert.pem";
    std::string names;
    for (const std::string& name : altNames)
        names += (names.empty() ? "" : ",") + name;
    std::string output;
    std::string errors;
    int rc = 0;
    if (!expired) {
        rc = RunToEnd({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=Kelvari NTS test", "-addext",
                       "subjectAltName=" + names},
                      {}, 30000, &output, &errors);
    } else {
        // req -x509 cannot date a certificate back: a request, then signed to end yesterday.
        const std::string request = folder + "/request.pem";
        const std::string extensions = folder + "/extensions.cnf";
        WriteFileBytes(extensions, "subjectAltName=" + names + "\n");
        rc = RunToEnd({kOpenssl, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", key, "-out", request, "-subj", "/CN=Kelvari NTS test"},
                      {}, 30000, &output, &errors);
        if (rc == 0)
            rc = RunToEnd({kOpenssl, "x509", "-req", "-in", request, "-signkey", key, "-days", "-1", "-extfile",
                           extensions, "-out", cert},
                          {}, 30000, &output, &errors);
    }
    if (rc != 0) {
        error = "openssl failed: " + errors;
        return {};
    }
    return cert;
}

bool ChronyNtsFixture::Available(std::string& why) {
    if (!ChronyPeerFixture::Available(why))
        return false;
    if (::access(kOpenssl, X_OK) != 0) {
        why = std::string(kOpenssl) + " missing: install openssl with scripts/setup --test";
        return false;
    }
    std::string version;
    RunToEnd({kChronyd, "--version"}, {}, 10000, &version);
    if (version.find("+NTS") == std::string::npos) {
        why = "this chronyd has no NTS: " + version;
        return false;
    }
    return true;
}

std::uint16_t ChronyNtsFixture::FreeTcpPort(const std::string& address) {
    return FreeLoopbackPort(address, SOCK_STREAM);
}

ChronyNtsFixture::ChronyNtsFixture(const Options& options) : m_options(options) {
    m_dir = MakeTempDir("chronyd-nts");
    std::vector<std::string> names = m_options.altNames;
    if (names.empty())
        names = {"IP:" + m_options.address, "DNS:nts.kelvari.test"};
    m_certificate = MakeTestCertificate(m_dir, names, m_options.expiredCertificate, m_error);
    if (m_certificate.empty())
        return;
    m_key = m_dir + "/key.pem";
    m_ntpPort = ChronyPeerFixture::FreeUdpPort(m_options.address);
    m_kePort = FreeTcpPort(m_options.address);
    std::filesystem::create_directories(m_dir + "/nts");
    start();
}

ChronyNtsFixture::~ChronyNtsFixture() {
    Stop();
}

bool ChronyNtsFixture::start() {
    const std::string config = m_dir + "/chrony.conf";
    const bool ipv6 = m_options.address.find(':') != std::string::npos;
    std::string text =
        "local stratum " + std::to_string(m_options.stratum) + "\n" + (ipv6 ? "allow ::1\n" : "allow 127.0.0.0/8\n") +
        "port " + std::to_string(m_ntpPort) + "\n" + "bindaddress " + m_options.address + "\n" + "ntsport " +
        std::to_string(m_kePort) + "\n" + "ntsserverkey " + m_key + "\n" + "ntsservercert " + m_certificate + "\n" +
        "ntsdumpdir " + m_dir + "/nts\n" + "ntsprocesses 0\n" + "cmdport 0\n" + "bindcmdaddress " + m_dir +
        "/chronyd.sock\n" + "pidfile " + m_dir + "/chronyd.pid\n" + "driftfile " + m_dir + "/drift\n" + "user root\n";
    if (!m_options.ntpServerName.empty())
        text += "ntsntpserver " + m_options.ntpServerName + "\n";
    WriteFileBytes(config, text);
    const std::string log = m_dir + "/chronyd.log";
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0) {
        m_error = "cannot create " + log;
        return false;
    }
    m_pid = ::fork();
    if (m_pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        ::close(logFd);
        return false;
    }
    if (m_pid == 0) {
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
            return false;
        }
        if (tcpAccepts(m_options.address, m_kePort) && ntpAnswers(m_options.address, m_ntpPort))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_error = "chronyd does not serve NTS on " + m_options.address + ":\n" + Log();
    Stop();
    return false;
}

std::string ChronyNtsFixture::Log() const {
    return ReadFileBytes(m_dir + "/chronyd.log");
}

void ChronyNtsFixture::Stop() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

bool ChronyNtsFixture::Restart(bool newKeys) {
    Stop();
    if (newKeys) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir + "/nts", ignored);
        std::filesystem::create_directories(m_dir + "/nts");
    }
    return start();
}

bool ChronyNtsFixture::ChronydOffset(double& seconds, std::string& output) const {
    const std::string dir = MakeTempDir("chronyd-q");
    std::filesystem::create_directories(dir + "/nts");
    const std::string config = dir + "/chrony.conf";
    WriteFileBytes(config, "server " + m_options.address + " port " + std::to_string(m_ntpPort) + " nts ntsport " +
                               std::to_string(m_kePort) + " iburst minpoll -6 maxpoll -6\n" + "ntstrustedcerts " +
                               m_certificate + "\n" + "nosystemcert\n" + "ntsdumpdir " + dir + "/nts\n" + "port 0\n" +
                               "cmdport 0\n" + "bindcmdaddress " + dir + "/chronyd.sock\n" + "pidfile " + dir +
                               "/chronyd.pid\n" + "user root\n");
    // -Q: ask the server, print the offset, never set the clock; -t bounds it.
    std::string errors;
    RunToEnd({kChronyd, "-Q", "-f", config, "-t", "20", "-L", "0", "-d"}, {}, 30000, &output, &errors);
    output += errors;
    const std::string marker = "wrong by ";
    const auto at = output.rfind(marker);
    if (at == std::string::npos)
        return false;
    seconds = std::strtod(output.c_str() + at + marker.size(), nullptr);
    return true;
}

long ChronyNtsFixture::ServerStat(const std::string& name) const {
    std::string output;
    RunToEnd({"/usr/bin/chronyc", "-h", m_dir + "/chronyd.sock", "serverstats"}, {}, 10000, &output);
    // "NTS-KE connections accepted : 1"
    const auto at = output.find(name);
    if (at == std::string::npos)
        return -1;
    const auto colon = output.find(':', at);
    return colon == std::string::npos ? -1 : std::strtol(output.c_str() + colon + 1, nullptr, 10);
}

} // namespace testsupport
