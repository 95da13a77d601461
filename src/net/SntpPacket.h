#pragma once
// The wire side of SNTP (RFC 4330, client mode of RFC 5905): the 48-byte request the client
// sends, the check of a reply against that request, and the 64-bit timestamps (seconds
// since 1900-01-01 UTC in the high 32 bits, the fraction of a second in the low 32).
//
// The checks are pure functions of the bytes and the request, so they can be tested and
// fuzzed without a network.
//
// Eras: a 32-bit seconds field wraps on 2036-02-07 06:28:16 UTC. As for TIME counts, a
// value whose top bit is clear is read as belonging to the era that starts there; values
// with the top bit set belong to 1968-2036.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kSntpPacketSize = 48; // bytes without extension fields
inline constexpr std::uint16_t kSntpPort = 123;
inline constexpr std::int64_t kSecondsFrom1900To1970 = 2208988800;

// Nanoseconds since 1970-01-01 UTC of an NTP timestamp, by the era rule above.
std::int64_t NtpTimestampToUnixNs(std::uint64_t timestamp);
// The NTP timestamp of an instant (ns since 1970-01-01 UTC); the era does not survive.
std::uint64_t UnixNsToNtpTimestamp(std::int64_t unixNs);

// A client request: version 4, mode 3, every field zero but the transmit timestamp.
std::array<std::uint8_t, kSntpPacketSize> BuildSntpRequest(std::uint64_t transmitTimestamp);

// What a received datagram is, judged against the request it may answer.
enum class SntpVerdict {
    Usable,         // a good answer to our request
    TooShort,       // fewer than 48 bytes: not a reply at all
    NotServerMode,  // mode other than 4 (server)
    NotOurRequest,  // originate timestamp differs from our transmit timestamp
    WrongVersion,   // an answer to us, but version other than 3 or 4
    KissOfDeath,    // an answer to us with stratum 0: the server refuses (code in kissCode)
    Unsynchronised, // an answer to us with leap indicator 3: the server has no time
    BadStratum,     // an answer to us with a stratum above 15
    ZeroTransmit,   // an answer to us without a transmit timestamp
    BadRootDistance,       // an answer to us whose root delay or root dispersion exceeds kSntpMaxRootSeconds
    TransmitBeforeReceive, // an answer to us that left the server before our request reached it
};

// Root delay and root dispersion above this (seconds) mark a server too far from any
// reference to be believed (RFC 5905's MAXDISP).
inline constexpr double kSntpMaxRootSeconds = 16.0;

struct SntpReply {
    SntpVerdict verdict = SntpVerdict::TooShort;
    int leap = 0;
    int version = 0;
    int mode = 0;
    int stratum = 0;
    std::string kissCode;                 // stratum 0: the four reference-id characters, printable
    std::uint64_t originateTimestamp = 0; // T1 as echoed
    std::uint64_t receiveTimestamp = 0;   // T2: the request arrived at the server
    std::uint64_t transmitTimestamp = 0;  // T3: the reply left the server
    std::uint32_t rootDelay = 0;          // 16.16 fixed-point seconds
    std::uint32_t rootDispersion = 0;     // 16.16 fixed-point seconds
};

// Judges `size` bytes against the request whose transmit timestamp was `ourTransmit`.
// Datagrams that are not an answer to that request (TooShort, NotServerMode, NotOurRequest)
// say nothing about the server and are to be ignored; the other verdicts but Usable are the
// server's own refusal.
SntpReply CheckSntpReply(const std::uint8_t* data, std::size_t size, std::uint64_t ourTransmit);

// True for the verdicts of datagrams that are not an answer to our request.
bool IsForeignDatagram(SntpVerdict verdict);

// The English detail of a verdict ("Kiss-o'-Death RATE", "Server clock not synchronized").
std::string SntpVerdictText(const SntpReply& reply);

// The clock offset in ns: ((T2 - T1) + (T3 - T4)) / 2, with all four instants in ns since
// 1970 (T1 request sent and T4 reply received, by our clock; T2 and T3 by the server's).
std::int64_t SntpOffsetNs(std::int64_t t1, std::int64_t t2, std::int64_t t3, std::int64_t t4);
// The round trip without the server's processing: (T4 - T1) - (T3 - T2).
std::int64_t SntpRoundTripNs(std::int64_t t1, std::int64_t t2, std::int64_t t3, std::int64_t t4);
