#include "TimeServerFixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {
constexpr std::uint32_t kSecondsFrom1900To1970 = 2208988800u;

std::string systemError(const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
}
} // namespace

bool SocketAddressOf(const std::string& text, std::uint16_t port, sockaddr_storage& storage, socklen_t& length) {
    std::memset(&storage, 0, sizeof storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
        return true;
    }
    return false;
}

TimeServerFixture::TimeServerFixture(std::vector<TimeServerStep> script, const std::string& address, std::uint16_t port)
    : m_address(address), m_script(std::move(script)) {
    // IPv4, or IPv6 for an address with a colon ("::1").
    sockaddr_storage sa{};
    socklen_t len = 0;
    if (!SocketAddressOf(address, port, sa, len)) {
        m_error = "not an address: " + address;
        return;
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&sa);
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&sa);
    int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = systemError("socket");
        return;
    }
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(fd, 16) != 0) {
        m_error = systemError("bind/listen");
        ::close(fd);
        return;
    }
    len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.ss_family == AF_INET6 ? v6->sin6_port : v4->sin_port);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0) {
        m_error = systemError("eventfd");
        ::close(fd);
        return;
    }
    m_listenFd = fd;
    m_thread = std::thread([this] { run(); });
}

TimeServerFixture::~TimeServerFixture() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_stopFd >= 0) {
        std::uint64_t one = 1;
        (void)!::write(m_stopFd, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

void TimeServerFixture::SetScript(std::vector<TimeServerStep> script) {
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

int TimeServerFixture::WaitServed(int count, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_served >= count; });
    return m_served;
}

int TimeServerFixture::Served() {
    std::lock_guard lock(m_mutex);
    return m_served;
}

void TimeServerFixture::Release() {
    {
        std::lock_guard lock(m_mutex);
        ++m_releases;
    }
    m_changed.notify_all();
}

void TimeServerFixture::run() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::vector<TimeServerStep> script;
        {
            std::lock_guard lock(m_mutex);
            script = m_script;
        }
        serve(fd, script);
        {
            std::lock_guard lock(m_mutex);
            ++m_served;
        }
        m_changed.notify_all();
    }
}

// Sleeps `ms`, cut short when the fixture stops (then false).
bool TimeServerFixture::pause(int ms) {
    pollfd p{m_stopFd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

void TimeServerFixture::serve(int fd, const std::vector<TimeServerStep>& script) {
    for (const auto& step : script) {
        switch (step.kind) {
        case TimeServerStep::Kind::Send:
        case TimeServerStep::Kind::SendNow: {
            const std::string bytes = step.kind == TimeServerStep::Kind::Send ? step.bytes : CountBytes(static_cast<std::uint32_t>(NowCount() + step.aheadSeconds));
            (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            break;
        }
        case TimeServerStep::Kind::Pause:
            if (!pause(step.ms)) {
                ::close(fd);
                return;
            }
            break;
        case TimeServerStep::Kind::WaitForRelease: {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_releases > 0 || m_stopping; });
            if (m_releases > 0)
                --m_releases;
            break;
        }
        case TimeServerStep::Kind::Close:
            ::close(fd);
            return;
        case TimeServerStep::Kind::Reset: {
            linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            ::close(fd);
            return;
        }
        case TimeServerStep::Kind::HoldUntilPeerCloses: {
            char sink[256];
            for (;;) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                    break;
                if (fds[1].revents != 0)
                    break;
                if (fds[0].revents != 0 && ::recv(fd, sink, sizeof sink, 0) <= 0)
                    break;
            }
            break;
        }
        }
    }
    ::close(fd);
}

TimeServerStep TimeServerFixture::Send(std::string bytes) {
    return {TimeServerStep::Kind::Send, std::move(bytes), 0};
}
TimeServerStep TimeServerFixture::SendCount(std::uint32_t seconds) {
    return Send(CountBytes(seconds));
}
TimeServerStep TimeServerFixture::SendNow(std::int64_t aheadSeconds) {
    return {TimeServerStep::Kind::SendNow, {}, 0, aheadSeconds};
}
TimeServerStep TimeServerFixture::Pause(int ms) {
    return {TimeServerStep::Kind::Pause, {}, ms};
}
TimeServerStep TimeServerFixture::WaitForRelease() {
    return {TimeServerStep::Kind::WaitForRelease, {}, 0};
}
TimeServerStep TimeServerFixture::Close() {
    return {TimeServerStep::Kind::Close, {}, 0};
}
TimeServerStep TimeServerFixture::Reset() {
    return {TimeServerStep::Kind::Reset, {}, 0};
}
TimeServerStep TimeServerFixture::HoldUntilPeerCloses() {
    return {TimeServerStep::Kind::HoldUntilPeerCloses, {}, 0};
}

std::string TimeServerFixture::CountBytes(std::uint32_t seconds) {
    std::string bytes(4, '\0');
    bytes[0] = static_cast<char>(seconds >> 24);
    bytes[1] = static_cast<char>(seconds >> 16);
    bytes[2] = static_cast<char>(seconds >> 8);
    bytes[3] = static_cast<char>(seconds);
    return bytes;
}

std::uint32_t TimeServerFixture::NowCount() {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)) + kSecondsFrom1900To1970);
}

RefusingLoopbackPort::RefusingLoopbackPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return;
    socklen_t len = sizeof sa;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
}

RefusingLoopbackPort::~RefusingLoopbackPort() {
    if (m_fd >= 0)
        ::close(m_fd);
}

FullAcceptQueue::FullAcceptQueue(const std::string& address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        m_error = "not an IPv4 address: " + address;
        return;
    }
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        m_error = systemError("bind");
        return;
    }
    if (::listen(m_listen, 0) != 0) {
        m_error = systemError("listen");
        return;
    }
    socklen_t len = sizeof sa;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
    m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(m_filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        m_error = systemError("connect");
        return;
    }
    m_port = ntohs(sa.sin_port);
}

FullAcceptQueue::~FullAcceptQueue() {
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listen >= 0)
        ::close(m_listen);
}

std::string RandomLoopbackAddress() {
    std::random_device random;
    std::uniform_int_distribution<int> part(1, 254);
    return "127." + std::to_string(part(random)) + "." + std::to_string(part(random)) + "." +
           std::to_string(part(random));
}

int OpenDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

std::uint16_t FreeLoopbackPort(const std::string& address, int socketType) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!SocketAddressOf(address, 0, storage, length))
        return 0;
    const int fd = ::socket(storage.ss_family, socketType | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0)
        port = storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace testsupport
