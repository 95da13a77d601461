#include "SntpPacket.h"

namespace {
constexpr std::int64_t kNsPerSecond = 1000000000;
constexpr std::int64_t kEraSeconds = std::int64_t{1} << 32;
// kSntpMaxRootSeconds in the 16.16 fixed-point form of the root delay and dispersion fields.
constexpr std::uint32_t kMaxRootFixed = static_cast<std::uint32_t>(kSntpMaxRootSeconds * 65536.0);

std::uint32_t readUInt32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// A 16.16 fixed-point number of seconds with three decimals ("65536.000").
std::string rootSecondsText(std::uint32_t fixed) {
    const std::uint64_t thousandths = (static_cast<std::uint64_t>(fixed) * 1000 + 32768) >> 16;
    std::string fraction = std::to_string(thousandths % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return std::to_string(thousandths / 1000) + "." + fraction;
}

std::uint64_t readTimestamp(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | p[i];
    return value;
}

void writeTimestamp(std::uint8_t* p, std::uint64_t value) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}
} // namespace

std::int64_t NtpTimestampToUnixNs(std::uint64_t timestamp) {
    const auto seconds = static_cast<std::uint32_t>(timestamp >> 32);
    const auto fraction = static_cast<std::uint32_t>(timestamp & 0xFFFFFFFFu);
    std::int64_t fullSeconds = seconds;
    if ((seconds & 0x80000000u) == 0)
        fullSeconds += kEraSeconds; // era 1, from 2036-02-07 06:28:16 UTC
    const std::int64_t fractionNs = (static_cast<std::int64_t>(fraction) * kNsPerSecond) >> 32;
    return (fullSeconds - kSecondsFrom1900To1970) * kNsPerSecond + fractionNs;
}

std::uint64_t UnixNsToNtpTimestamp(std::int64_t unixNs) {
    std::int64_t seconds = unixNs / kNsPerSecond;
    std::int64_t ns = unixNs % kNsPerSecond;
    if (ns < 0) {
        ns += kNsPerSecond;
        --seconds;
    }
    const auto ntpSeconds = static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds + kSecondsFrom1900To1970));
    const auto fraction = static_cast<std::uint32_t>((static_cast<std::uint64_t>(ns) << 32) / kNsPerSecond);
    return (static_cast<std::uint64_t>(ntpSeconds) << 32) | fraction;
}

std::array<std::uint8_t, kSntpPacketSize> BuildSntpRequest(std::uint64_t transmitTimestamp) {
    std::array<std::uint8_t, kSntpPacketSize> packet{};
    packet[0] = (0 << 6) | (4 << 3) | 3; // no leap warning, version 4, client
    writeTimestamp(packet.data() + 40, transmitTimestamp);
    return packet;
}

SntpReply CheckSntpReply(const std::uint8_t* data, std::size_t size, std::uint64_t ourTransmit) {
    SntpReply reply;
    if (data == nullptr || size < kSntpPacketSize) {
        reply.verdict = SntpVerdict::TooShort;
        return reply;
    }
    reply.leap = data[0] >> 6;
    reply.version = (data[0] >> 3) & 7;
    reply.mode = data[0] & 7;
    reply.stratum = data[1];
    reply.rootDelay = readUInt32(data + 4);
    reply.rootDispersion = readUInt32(data + 8);
    reply.originateTimestamp = readTimestamp(data + 24);
    reply.receiveTimestamp = readTimestamp(data + 32);
    reply.transmitTimestamp = readTimestamp(data + 40);
    if (reply.mode != 4)
        reply.verdict = SntpVerdict::NotServerMode;
    else if (reply.originateTimestamp != ourTransmit)
        reply.verdict = SntpVerdict::NotOurRequest;
    else if (reply.version != 3 && reply.version != 4)
        reply.verdict = SntpVerdict::WrongVersion;
    else if (reply.stratum == 0) {
        reply.verdict = SntpVerdict::KissOfDeath;
        for (int i = 12; i < 16; ++i) {
            const std::uint8_t c = data[i];
            if (c == 0)
                break;
            reply.kissCode += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        }
    } else if (reply.leap == 3)
        reply.verdict = SntpVerdict::Unsynchronised;
    else if (reply.stratum > 15)
        reply.verdict = SntpVerdict::BadStratum;
    else if (reply.transmitTimestamp == 0)
        reply.verdict = SntpVerdict::ZeroTransmit;
    else if (reply.rootDelay > kMaxRootFixed || reply.rootDispersion > kMaxRootFixed)
        reply.verdict = SntpVerdict::BadRootDistance;
    else if (NtpTimestampToUnixNs(reply.transmitTimestamp) < NtpTimestampToUnixNs(reply.receiveTimestamp))
        reply.verdict = SntpVerdict::TransmitBeforeReceive;
    else
        reply.verdict = SntpVerdict::Usable;
    return reply;
}

bool IsForeignDatagram(SntpVerdict verdict) {
    return verdict == SntpVerdict::TooShort || verdict == SntpVerdict::NotServerMode ||
           verdict == SntpVerdict::NotOurRequest;
}

std::string SntpVerdictText(const SntpReply& reply) {
    switch (reply.verdict) {
    case SntpVerdict::Usable:
        return "Reply accepted";
    case SntpVerdict::TooShort:
        return "Reply too short";
    case SntpVerdict::NotServerMode:
        return "Reply not in server mode";
    case SntpVerdict::NotOurRequest:
        return "Reply does not answer our request";
    case SntpVerdict::WrongVersion:
        return "Unsupported protocol version " + std::to_string(reply.version);
    case SntpVerdict::KissOfDeath:
        return "Kiss-o'-Death " + reply.kissCode;
    case SntpVerdict::Unsynchronised:
        return "Server clock not synchronized";
    case SntpVerdict::BadStratum:
        return "Invalid stratum " + std::to_string(reply.stratum);
    case SntpVerdict::ZeroTransmit:
        return "Reply without transmit timestamp";
    case SntpVerdict::BadRootDistance:
        return "Root delay " + rootSecondsText(reply.rootDelay) + " s or dispersion " +
               rootSecondsText(reply.rootDispersion) + " s above 16 s";
    case SntpVerdict::TransmitBeforeReceive:
        return "Server transmit time before its receive time";
    }
    return {};
}

std::int64_t SntpOffsetNs(std::int64_t t1, std::int64_t t2, std::int64_t t3, std::int64_t t4) {
    return ((t2 - t1) + (t3 - t4)) / 2;
}

std::int64_t SntpRoundTripNs(std::int64_t t1, std::int64_t t2, std::int64_t t3, std::int64_t t4) {
    return (t4 - t1) - (t3 - t2);
}
