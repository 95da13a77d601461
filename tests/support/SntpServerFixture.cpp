#include "SntpServerFixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {
constexpr std::int64_t kSecondsFrom1900To1970 = 2208988800;

std::int64_t realtimeNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::uint64_t ntpTimestamp(std::int64_t unixNs) {
    const std::int64_t seconds = unixNs / 1000000000;
    const std::int64_t ns = unixNs % 1000000000;
    const auto high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds + kSecondsFrom1900To1970));
    const auto low = static_cast<std::uint32_t>((static_cast<std::uint64_t>(ns) << 32) / 1000000000);
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

void putTimestamp(std::string& packet, std::size_t at, std::uint64_t value) {
    for (int i = 7; i >= 0; --i) {
        packet[at + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
}

std::uint64_t getTimestamp(const std::string& packet, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8 && at + i < packet.size(); ++i)
        value = (value << 8) | static_cast<std::uint8_t>(packet[at + i]);
    return value;
}

int boundSocket(const std::string& address, std::string& error, std::uint16_t& port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!SocketAddressOf(address, port, storage, length)) {
        error = "not an address: " + address;
        return -1;
    }
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        error = std::string("bind: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    port = storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}
} // namespace

SntpServerFixture::SntpServerFixture(SntpResponder responder, const std::string& address, std::uint16_t port)
    : m_address(address), m_port(port), m_responder(std::move(responder)) {
    m_fd = boundSocket(address, m_error, m_port);
    if (m_fd < 0)
        return;
    std::uint16_t otherPort = 0;
    m_otherFd = boundSocket(address, m_error, otherPort);
    if (m_otherFd < 0 || ::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

SntpServerFixture::~SntpServerFixture() {
    if (m_thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const auto written = ::write(m_stopPipe[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_fd, m_otherFd, m_stopPipe[0], m_stopPipe[1]})
        if (fd >= 0)
            ::close(fd);
}

std::string SntpServerFixture::LastRequest() {
    std::lock_guard lock(m_mutex);
    return m_lastRequest;
}

void SntpServerFixture::run() {
    for (;;) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents != 0)
            return;
        char buffer[2048];
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            continue;
        const std::string request(buffer, static_cast<std::size_t>(n));
        {
            std::lock_guard lock(m_mutex);
            m_lastRequest = request;
        }
        ++m_requests;
        for (const SntpDatagram& datagram : m_responder(request)) {
            if (datagram.delayMs > 0) {
                pollfd stop{m_stopPipe[0], POLLIN, 0};
                if (::poll(&stop, 1, datagram.delayMs) > 0)
                    return;
            }
            ::sendto(datagram.fromOtherPort ? m_otherFd : m_fd, datagram.bytes.data(), datagram.bytes.size(), 0,
                     reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }
}

std::string SntpServerFixture::Reply(const std::string& request, const SntpReplyFields& fields) {
    std::string packet(48, '\0');
    packet[0] = static_cast<char>(((fields.leap & 3) << 6) | ((fields.version & 7) << 3) | (fields.mode & 7));
    packet[1] = static_cast<char>(fields.stratum);
    packet[2] = 6;                      // poll
    packet[3] = static_cast<char>(-20); // precision about 1 us
    for (std::size_t i = 0; i < 4 && i < fields.referenceId.size(); ++i)
        packet[12 + i] = fields.referenceId[i];
    const std::int64_t received = fields.serverUnixNs ? *fields.serverUnixNs : realtimeNs() + fields.offsetMs * 1000000;
    const std::int64_t transmitted =
        received + (static_cast<std::int64_t>(fields.processingMs) + fields.claimedTransmitShiftMs) * 1000000;
    for (int i = 0; i < 4; ++i) {
        packet[4 + i] = static_cast<char>(fields.rootDelay >> (24 - 8 * i));
        packet[8 + i] = static_cast<char>(fields.rootDispersion >> (24 - 8 * i));
    }
    putTimestamp(packet, 16, ntpTimestamp(received - 1000000000)); // reference: a second ago
    putTimestamp(packet, 24, fields.originate ? *fields.originate : getTimestamp(request, 40));
    putTimestamp(packet, 32, ntpTimestamp(received));
    putTimestamp(packet, 40, fields.zeroTransmit ? 0 : ntpTimestamp(transmitted));
    packet.resize(fields.length, '\0');
    return packet;
}

SntpResponder SntpServerFixture::Answer(SntpReplyFields fields) {
    return [fields](const std::string& request) {
        // The transmit timestamp is sent when it says: after the processing time.
        return std::vector<SntpDatagram>{{Reply(request, fields), false, fields.processingMs}};
    };
}

} // namespace testsupport
