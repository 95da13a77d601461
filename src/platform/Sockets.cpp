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

std::int64_t monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A connect interrupted by a signal goes on in the background; wait for its outcome so the
// caller still sees one blocking call with one result.
int finishInterruptedConnect(int fd) {
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return failErrno();
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            return failErrno();
        if (error != 0)
            return fail(WinSockErrorFromErrno(error));
        return 0;
    }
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

int SocketLastError() {
    return t_lastError;
}

int WinSockErrorFromErrno(int error) {
    for (const auto& entry : kErrnoToWinSock)
        if (entry.error == error)
            return entry.number;
    return error;
}

int SocketCreateStream() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

int SocketConnect(int fd, std::uint32_t address, std::uint16_t port) {
    int synRetries = kConnectSynRetries;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_SYNCNT, &synRetries, sizeof synRetries) != 0)
        return failErrno();
    sockaddr_in sa = makeAddress(address, port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        return 0;
    if (errno == EINTR)
        return finishInterruptedConnect(fd);
    return failErrno();
}

int SocketWaitReadable(int fd, int limitMs) {
    const std::int64_t deadline = limitMs >= 0 ? monotonicMs() + limitMs : 0;
    for (;;) {
        int wait = -1;
        if (limitMs >= 0) {
            std::int64_t left = deadline - monotonicMs();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, wait);
        if (ready > 0)
            return 1; // input, end of stream or an error state: the receive tells which
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return failErrno();
    }
}

long SocketReceive(int fd, void* buffer, std::size_t size) {
    if (g_receiveForTesting) {
        const long n = g_receiveForTesting(fd, buffer, size);
        return n >= 0 ? n : fail(static_cast<int>(-n));
    }
    for (;;) {
        ssize_t n = ::recv(fd, buffer, size, 0);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
            return failErrno();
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

bool ParseDottedAddress(const std::string& text, std::uint32_t& address) {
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
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}
