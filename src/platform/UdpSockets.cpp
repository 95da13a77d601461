#include "UdpSockets.h"

#include "Sockets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
thread_local int t_lastError = 0;

int fail(int error) {
    t_lastError = error;
    return -1;
}

int failErrno(int error) {
    return fail(WinSockErrorFromErrno(error));
}

std::int64_t readNs(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

int UdpSocketLastError() {
    return t_lastError;
}

void ReadRealtimeAndMonotonicNs(std::int64_t& realtimeNs, std::int64_t& monotonicNs) {
    // Bracket the wall-clock reading with two monotonic ones and pair it with their middle.
    const std::int64_t before = readNs(CLOCK_MONOTONIC);
    realtimeNs = readNs(CLOCK_REALTIME);
    const std::int64_t after = readNs(CLOCK_MONOTONIC);
    monotonicNs = before + (after - before) / 2;
}

int UdpSocketOpen(const NetAddress& peer) {
    const int fd = ::socket(peer.ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failErrno(errno);
    // Kernel arrival stamps; without them the receive falls back to the reading time.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_storage storage{};
    const auto length = static_cast<socklen_t>(NetAddressToSockaddr(peer, storage));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
        const int error = errno;
        ::close(fd);
        return failErrno(error);
    }
    return fd;
}

int UdpSocketSend(int fd, const void* data, std::size_t size, std::int64_t& sentAtRealtimeNs) {
    for (;;) {
        sentAtRealtimeNs = readNs(CLOCK_REALTIME);
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(size))
            return 0;
        if (sent >= 0)
            return fail(10040); // a datagram goes out whole or not at all
        if (errno != EINTR)
            return failErrno(errno);
    }
}

int UdpSocketWaitReadable(int fd, int limitMs) {
    const std::int64_t deadline = readNs(CLOCK_MONOTONIC) + static_cast<std::int64_t>(limitMs) * 1000000;
    for (;;) {
        const std::int64_t left = deadline - readNs(CLOCK_MONOTONIC);
        const int wait = left > 0 ? static_cast<int>((left + 999999) / 1000000) : 0;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready > 0)
            return 1; // a datagram or a pending error: the receive tells which
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return failErrno(errno);
    }
}

int UdpSocketWaitReadable(int fd, int limitMs, const SocketWaitSlice& slice) {
    const int ready = SocketWaitReady(fd, SocketReadiness::Input, std::max(limitMs, 0), slice);
    return ready >= 0 ? ready : fail(SocketLastError());
}

long UdpSocketReceive(int fd, void* buffer, std::size_t size, UdpArrival& arrival) {
    sockaddr_storage from{};
    iovec io{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + 64];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = -1;
    for (;;) {
        received = ::recvmsg(fd, &message, MSG_DONTWAIT);
        if (received >= 0)
            break;
        if (errno != EINTR)
            return failErrno(errno);
    }
    std::int64_t nowRealtime = 0;
    std::int64_t nowMonotonic = 0;
    ReadRealtimeAndMonotonicNs(nowRealtime, nowMonotonic);
    arrival.from = NetAddressFromSockaddr(from);
    arrival.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    arrival.realtimeNs = nowRealtime;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            const std::int64_t stampNs = static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
            // A stamp from the future (the wall clock stepped back meanwhile) is no better than now.
            if (stampNs <= nowRealtime)
                arrival.realtimeNs = stampNs;
        }
    }
    arrival.monotonicNs = nowMonotonic - (nowRealtime - arrival.realtimeNs);
    return static_cast<long>(received);
}

int UdpSocketClose(int fd) {
    if (::close(fd) != 0)
        return failErrno(errno);
    return 0;
}
