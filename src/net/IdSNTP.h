#pragma once
// The SNTP client (RFC 4330 / client mode of RFC 5905 over UDP), the counterpart of TIdTime
// for servers written "ntp://HOST[:PORT]": send one request, take the server's answer, and
// hand back the server's time as a local date-time value (days since 1899-12-30, see
// ToolsDate.h) together with the monotonic instant at which that value was right, so the
// caller can add the time that passes until it sets the clock.
//
// Only an answer to our own request counts: it must come from the server's address and
// port, be at least 48 bytes, in server mode and echo our transmit timestamp. Anything else
// that arrives meanwhile is ignored and does not extend the wait. An answer that refuses
// (stratum 0, "kiss-o'-death", with its code in the message), has no time to give (leap
// indicator 3, stratum above 15, no transmit timestamp, a version other than 3 or 4), fails
// the sanity checks of RFC 5905 (root delay or dispersion above 16 s, a transmit time before
// its receive time, a round trip that is negative or longer than the wait) or gives a time
// before this program was built ends the query at once. Every failure leaves
// as an exception of the network layer (IdException.h), with the socket already closed.

#include "IdException.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct NetAddress;
struct SntpReply;

// A server answered our request but its answer cannot be used; the message says why
// ("Kiss-o'-Death RATE", "Server clock not synchronized", ...).
class EIdSNTPReplyRejected : public EIdException {
public:
    explicit EIdSNTPReplyRejected(const std::string& detail, std::string kissCode = {})
        : EIdException(detail), KissCode(std::move(kissCode)) {}
    // The code of a kiss-o'-death ("RATE", "DENY", ...), empty for every other refusal.
    std::string KissCode;
};

class TIdSNTP {
public:
    TIdSNTP();
    ~TIdSNTP();
    TIdSNTP(const TIdSNTP&) = delete;
    TIdSNTP& operator=(const TIdSNTP&) = delete;

    std::string Host;   // server name, dotted IPv4 address or IPv6 address (no brackets)
    int Port = 123;     // UDP port
    int Timeout = 2500; // ms, limit of the wait for the answer (one request, one wait)
    // Longest single wait (ms) before OnWaitSlice runs again.
    int WaitSliceMs = 50;
    // Runs between the slices of the wait (the main window processes its messages here);
    // given, the wait is also the window layer's event wait (Sockets.h), so the window
    // answers at once while the answer is awaited.
    std::function<void()> OnWaitSlice;
    // Raised once a usable answer has arrived, before QueryDateTime returns.
    std::function<void()> OnConnected;
    // Answers before this instant (seconds since 1970-01-01 UTC) are not believed: by
    // default BuildDateUnixSeconds().
    std::int64_t EarliestValidUnixSeconds;
    // What follows the 48 bytes of a request (NTS extension fields): called with the header
    // built for this request. Empty function: a plain SNTP request.
    std::function<std::vector<std::uint8_t>(const std::uint8_t* header)> ExtendRequest;
    // Asked about every datagram that answers our request (right sender, server mode, our
    // transmit timestamp) before anything in it is believed, refusals included: false ignores
    // it like a foreign datagram (NTS: not authenticated). Empty function: all are taken.
    std::function<bool(const std::uint8_t* data, std::size_t size, const SntpReply& reply)> AcceptReply;

    // The server's time at the moment its answer arrived, as a local date-time value.
    // Raises the exceptions of the network layer; never returns 0.0.
    double QueryDateTime();

    // Results of the last successful query.
    std::int64_t AnswerInstantNs = 0; // CLOCK_MONOTONIC ns at which the returned value held
    std::int64_t ServerUnixNs = 0;    // the server's time then, ns since 1970-01-01 UTC
    std::int64_t OffsetNs = 0;        // server clock minus ours
    std::int64_t RoundTripNs = 0;     // network round trip without the server's own time
    std::string PeerAddress;          // the address that answered ("127.0.0.1", "::1")
    int Stratum = 0;

    // Closes the socket of a query still open (only after an interrupted query); harmless
    // when none is.
    void Disconnect();

    // Replaces the instant (UTC, seconds since 1970) at which the time-zone bias is read
    // (tests); an empty function uses the server's time.
    void SetBiasInstantForTesting(std::function<std::time_t()> instant);

private:
    double queryAddress(const NetAddress& address);

    int m_fd = -1;
    std::function<std::time_t()> m_biasInstant;
};

// Seconds since 1970-01-01 UTC of 00:00 UTC on the day this program was built (the date
// EarliestClockSetting() of the run uses as well).
std::int64_t BuildDateUnixSeconds();

// True when a server entry's host begins with `prefix` (lower case, e.g. "ntp://"), in any
// letter case.
bool HasServerScheme(const std::string& entryHost, const std::string& prefix);

// True when a server entry's host asks for SNTP: it begins with "ntp://" (any letter case).
bool IsNtpServerHost(const std::string& entryHost);

// Splits "ntp://HOST", "ntp://HOST:PORT", "ntp://[IPV6]" or "ntp://[IPV6]:PORT" into the host
// (brackets removed) and the port (123 when none is given). An IPv6 address may also stand
// without brackets when no port follows. false when `entryHost` is not of this form or the
// port is not a number from 1 to 65535.
bool SplitNtpServerHost(const std::string& entryHost, std::string& host, int& port);
