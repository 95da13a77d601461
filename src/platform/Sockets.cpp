#include "Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <utility>

namespace {
thread_local int t_lastError = 0;
std::function<long(int, void*, std::size_t)> g_receiveForTesting;

int fail(int error) {
    t_lastError = error;
    return -1;
}

int failErrno() {
    return fail(WinSockErrorFromErrno(errno));
}

sockaddr_in makeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

std::int64_t clockNs(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

SocketEventWait g_eventWait;

// One look at the socket, waiting up to `waitMs` (negative: without limit). 1, 0 or -1.
int pollOnce(int fd, short events, int waitMs) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready >= 0)
            return ready > 0 ? 1 : 0;
        if (errno != EINTR)
            return failErrno();
    }
}

// The outcome of a connect under way: 0 when it stands, else -1 with the failure's number.
int awaitConnect(int fd, const SocketWaitSlice& slice) {
    const int ready = SocketWaitReady(fd, SocketReadiness::Output, kConnectLimitMs, slice);
    if (ready < 0)
        return -1;
    if (ready == 0)
        return fail(WinSockErrorFromErrno(ETIMEDOUT));
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        return failErrno();
    if (error != 0)
        return fail(WinSockErrorFromErrno(error));
    return 0;
}

bool readAddress(int fd, bool peer, std::uint32_t& address, std::uint16_t& port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                  : ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc != 0) {
        failErrno();
        return false;
    }
    address = ntohl(sa.sin_addr.s_addr);
    port = ntohs(sa.sin_port);
    return true;
}
// errno values and the WinSock numbers that mean the same thing.
constexpr struct {
    int error;
    int number;
} kErrnoToWinSock[] = {
    {EINTR, 10004},           {EBADF, 10009},           {EACCES, 10013},        {EPERM, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},          {EMFILE, 10024},        {ENFILE, 10024},
    {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},     {EALREADY, 10037},      {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
    {ENETUNREACH, 10051},     {ENETRESET, 10052},       {ECONNABORTED, 10053},  {ECONNRESET, 10054},
    {ENOBUFS, 10055},         {ENOMEM, 10055},          {EISCONN, 10056},       {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {EPIPE, 10058},           {ETOOMANYREFS, 10059},  {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},    {ELOOP, 10062},           {ENAMETOOLONG, 10063},  {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
};
} // namespace

void SetSocketEventWait(SocketEventWait wait) {
    g_eventWait = std::move(wait);
}

int SocketWaitReady(int fd, SocketReadiness readiness, int limitMs, const SocketWaitSlice& slice) {
    const short events = readiness == SocketReadiness::Output ? POLLOUT : POLLIN;
    // In nanoseconds: whole milliseconds would let the wait end up to 1 ms before its limit.
    const std::int64_t deadline = limitMs >= 0 ? clockNs(CLOCK_MONOTONIC) + std::int64_t{limitMs} * 1000000 : 0;
    for (;;) {
        int wait = -1;
        if (limitMs >= 0) {
            const std::int64_t left = deadline - clockNs(CLOCK_MONOTONIC);
            wait = left > 0 ? static_cast<int>((left + 999999) / 1000000) : 0;
        }
        if (slice && (wait < 0 || wait > kSocketWaitSliceMs))
            wait = kSocketWaitSliceMs;
        // The window layer waits on the socket and on its own event sources together, so the
        // window answers at once; what it woke for is read from the socket right after.
        const bool eventWait = slice && wait > 0 && g_eventWait && g_eventWait(fd, readiness, wait);
        const int ready = pollOnce(fd, events, eventWait ? 0 : wait);
        if (ready != 0)
            return ready;
        // A slice function that took longer than the rest of the limit still got one last
        // look at the socket above before the wait reports the limit.
        if (limitMs >= 0 && clockNs(CLOCK_MONOTONIC) >= deadline)
            return 0;
        if (slice)
            slice();
    }
}

int SocketLastError() {
    return t_lastError;
}

int WinSockErrorFromErrno(int error) {
    for (const auto& entry : kErrnoToWinSock)
        if (entry.error == error)
            return entry.number;
    return error;
}

int SocketCreateStream(bool ipv6) {
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failErrno();
    return fd;
}

int SocketBind(int fd, std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa = makeAddress(address, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return failErrno();
    return 0;
}

int SocketSetNoDelay(int fd, bool noDelay) {
    int value = noDelay ? 1 : 0;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0)
        return failErrno();
    return 0;
}

int SocketConnect(int fd, std::uint32_t address, std::uint16_t port, const SocketWaitSlice& slice) {
    return SocketConnectAddress(fd, NetAddressFromIPv4(address, port), slice);
}

int SocketConnectAddress(int fd, const NetAddress& peer, const SocketWaitSlice& slice) {
    int synRetries = kConnectSynRetries;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_SYNCNT, &synRetries, sizeof synRetries) != 0)
        return failErrno();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return failErrno();
    sockaddr_storage sa{};
    const auto length = static_cast<socklen_t>(NetAddressToSockaddr(peer, sa));
    int result = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0) {
        // Under way (or interrupted, which goes on in the background): wait for the outcome.
        result = errno == EINPROGRESS || errno == EINTR ? awaitConnect(fd, slice) : failErrno();
    }
    // Blocking again, so the receive calls behave as they always have.
    if (::fcntl(fd, F_SETFL, flags) != 0 && result == 0)
        result = failErrno();
    return result;
}

int SocketWaitReadable(int fd, int limitMs, const SocketWaitSlice& slice) {
    // Ready means input, end of stream or an error state: the receive tells which.
    return SocketWaitReady(fd, SocketReadiness::Input, limitMs, slice);
}

int SocketWaitWritable(int fd, int limitMs, const SocketWaitSlice& slice) {
    return SocketWaitReady(fd, SocketReadiness::Output, limitMs, slice);
}

int SocketSetNonBlocking(int fd, bool nonBlocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0)
        return failErrno();
    return 0;
}

long SocketReceive(int fd, void* buffer, std::size_t size, std::int64_t* arrivalNs) {
    if (g_receiveForTesting) {
        const long n = g_receiveForTesting(fd, buffer, size);
        if (arrivalNs != nullptr)
            *arrivalNs = clockNs(CLOCK_MONOTONIC);
        return n >= 0 ? n : fail(static_cast<int>(-n));
    }
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failErrno();
        }
        if (arrivalNs != nullptr) {
            // TCP keeps the age of the last data segment it took in (ms, on the kernel's own
            // tick, so no wall-clock change can touch it); where it cannot tell, it is now.
            const std::int64_t now = clockNs(CLOCK_MONOTONIC);
            *arrivalNs = now;
            tcp_info info{};
            socklen_t len = sizeof info;
            if (n > 0 && ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
                len >= offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv)
                *arrivalNs = now - static_cast<std::int64_t>(info.tcpi_last_data_recv) * 1000000;
        }
        return static_cast<long>(n);
    }
}

void SetSocketReceiveForTesting(std::function<long(int, void*, std::size_t)> receive) {
    g_receiveForTesting = std::move(receive);
}

int SocketShutdownSend(int fd) {
    if (::shutdown(fd, SHUT_WR) != 0)
        return failErrno();
    return 0;
}

int SocketClose(int fd) {
    // Linux releases the descriptor even when close reports an error: never retry.
    if (::close(fd) != 0)
        return failErrno();
    return 0;
}

bool SocketLocalAddress(int fd, std::uint32_t& address, std::uint16_t& port) {
    return readAddress(fd, false, address, port);
}

bool SocketPeerAddress(int fd, std::uint32_t& address, std::uint16_t& port) {
    return readAddress(fd, true, address, port);
}

int SocketBindAddress(int fd, const NetAddress& local) {
    sockaddr_storage sa{};
    const auto length = static_cast<socklen_t>(NetAddressToSockaddr(local, sa));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0)
        return failErrno();
    return 0;
}

namespace {
bool readNetAddress(int fd, bool peer, NetAddress& address) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc != 0) {
        failErrno();
        return false;
    }
    address = NetAddressFromSockaddr(sa);
    return true;
}
} // namespace

bool SocketLocalNetAddress(int fd, NetAddress& address) {
    return readNetAddress(fd, false, address);
}

bool SocketPeerNetAddress(int fd, NetAddress& address) {
    return readNetAddress(fd, true, address);
}

bool ParseDottedAddress(const std::string& text, std::uint32_t& address) {
    // The usual form "a.b.c.d" (decimal parts 0-255, no leading zeros) is read here; every
    // other form inet_aton knows (fewer parts, octal, hex, trailing blanks) goes to it.
    std::uint32_t value = 0;
    std::uint32_t part = 0;
    std::size_t digits = 0;
    int dots = 0;
    bool plain = !text.empty();
    for (std::size_t i = 0; plain && i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '.';
        if (c >= '0' && c <= '9') {
            if ((digits == 1 && part == 0) || digits == 3)
                plain = false;
            part = part * 10 + static_cast<std::uint32_t>(c - '0');
            ++digits;
        } else if (c == '.' && digits > 0 && part <= 255 && dots < 4) {
            value = (value << 8) | part;
            part = 0;
            digits = 0;
            ++dots;
        } else {
            plain = false;
        }
    }
    if (plain && dots == 4) {
        address = value;
        return true;
    }
    in_addr a{};
    if (text.find('\0') != std::string::npos || ::inet_aton(text.c_str(), &a) == 0)
        return false;
    address = ntohl(a.s_addr);
    return true;
}

int ResolveIPv4Host(const std::string& name, std::uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (name.find('\0') != std::string::npos || ::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 ||
        result == nullptr) {
        if (result)
            ::freeaddrinfo(result);
        fail(kSocketErrorHostNotFound);
        return kSocketErrorHostNotFound;
    }
    const auto* sa = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    address = ntohl(sa->sin_addr.s_addr);
    ::freeaddrinfo(result);
    return 0;
}

std::string AddressToText(std::uint32_t address) {
    char text[16];
    char* out = text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned part = (address >> shift) & 0xFF;
        if (part >= 100)
            *out++ = static_cast<char>('0' + part / 100);
        if (part >= 10)
            *out++ = static_cast<char>('0' + part / 10 % 10);
        *out++ = static_cast<char>('0' + part % 10);
        if (shift > 0)
            *out++ = '.';
    }
    return std::string(text, out);
}
