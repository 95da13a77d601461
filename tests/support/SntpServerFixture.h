#pragma once
// A scripted SNTP server on a loopback address (IPv4 or ::1), for the client's tests: on its
// own thread it takes each request and sends what the test's responder returns: good replies
// with a chosen clock offset, replies with any field spoiled, junk, datagrams from another
// port, or nothing at all.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TimeServerFixture.h" // RandomLoopbackAddress, OpenDescriptorCount, SocketAddressOf

namespace testsupport {

struct SntpDatagram {
    std::string bytes;
    bool fromOtherPort = false; // sent from a second socket on the same address
    int delayMs = 0;            // pause before this datagram
};

// What to send for one request (the request's bytes as received).
using SntpResponder = std::function<std::vector<SntpDatagram>(const std::string& request)>;

// The fields of a reply; the defaults make a good one.
struct SntpReplyFields {
    int leap = 0;
    int version = 4;
    int mode = 4;
    int stratum = 2;
    std::string referenceId = "GPS";          // up to four characters (the kiss code at stratum 0)
    std::int64_t offsetMs = 0;                // the server's clock minus the machine's
    int processingMs = 0;                     // between the receive and the transmit timestamp
    std::optional<std::uint64_t> originate;   // default: the request's transmit timestamp
    std::optional<std::int64_t> serverUnixNs; // a fixed server time instead of clock + offset
    bool zeroTransmit = false;
    std::int64_t claimedTransmitShiftMs = 0; // added to the transmit timestamp only (no wait)
    std::uint32_t rootDelay = 0;             // 16.16 fixed-point seconds
    std::uint32_t rootDispersion = 0;        // 16.16 fixed-point seconds
    std::size_t length = 48; // bytes sent: shorter cuts the reply, longer pads it with zeros
};

class SntpServerFixture {
public:
    // Listens on `address` (a 127/8 address or "::1") at `port` (0 = a free one). Check
    // Listening().
    explicit SntpServerFixture(SntpResponder responder, const std::string& address = "127.0.0.1",
                               std::uint16_t port = 0);
    ~SntpServerFixture();
    SntpServerFixture(const SntpServerFixture&) = delete;
    SntpServerFixture& operator=(const SntpServerFixture&) = delete;

    bool Listening() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }
    const std::string& Address() const { return m_address; }
    std::uint16_t Port() const { return m_port; }
    // Requests received so far.
    int Requests() const { return m_requests.load(); }
    std::string LastRequest();

    // A reply to `request` with `fields`.
    static std::string Reply(const std::string& request, const SntpReplyFields& fields = {});
    // A responder that answers every request with one reply of `fields`.
    static SntpResponder Answer(SntpReplyFields fields = {});

private:
    void run();

    std::string m_address;
    std::uint16_t m_port = 0;
    std::string m_error;
    int m_fd = -1;
    int m_otherFd = -1;
    int m_stopPipe[2] = {-1, -1};
    SntpResponder m_responder;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_lastRequest;
    std::atomic<int> m_requests{0};
};

} // namespace testsupport
