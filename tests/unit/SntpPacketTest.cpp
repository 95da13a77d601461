// The SNTP wire rules without a network: timestamps and their eras, the request, the
// verdict on every kind of reply, the offset, and the "ntp://" form of a server entry.

#include "IdSNTP.h"
#include "SntpPacket.h"

#include <ctime>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kNs = 1000000000;

std::int64_t unixSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return ::timegm(&tm);
}

struct EraCase {
    const char* name;
    std::uint32_t seconds;
    std::int64_t unix;
};

class NtpEraTest : public ::testing::TestWithParam<EraCase> {};

TEST_P(NtpEraTest, TopBitClearBelongsToTheEraFrom2036) {
    const EraCase& c = GetParam();
    EXPECT_EQ(NtpTimestampToUnixNs(static_cast<std::uint64_t>(c.seconds) << 32), c.unix * kNs);
}

INSTANTIATE_TEST_SUITE_P(
    Wrap, NtpEraTest,
    ::testing::Values(EraCase{"EarliestOfEraZero", 0x80000000u, unixSeconds(1968, 1, 20, 3, 14, 8)},
                      EraCase{"Today", 3974572800u, unixSeconds(2025, 12, 13, 0, 0, 0)},
                      EraCase{"LastSecondBeforeTheWrap", 0xFFFFFFFFu, unixSeconds(2036, 2, 7, 6, 28, 15)},
                      EraCase{"TheWrap", 0u, unixSeconds(2036, 2, 7, 6, 28, 16)},
                      EraCase{"OneSecondAfterTheWrap", 1u, unixSeconds(2036, 2, 7, 6, 28, 17)},
                      EraCase{"LatestOfEraOne", 0x7FFFFFFFu, unixSeconds(2104, 2, 26, 9, 42, 23)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NtpTimestampTest, FractionAndRoundTripKeepNanoseconds) {
    EXPECT_EQ(NtpTimestampToUnixNs((std::uint64_t{0xE0000000} << 32) | 0x80000000u) % kNs, kNs / 2);
    // Random instants from 1970 to 2100 survive the trip to the wire within a nanosecond
    // (the fraction's unit is 0.23 ns). Replay a failure with the seed printed.
    const unsigned seed = std::random_device{}();
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::int64_t> instant(0, unixSeconds(2100, 1, 1, 0, 0, 0) * kNs);
    for (int i = 0; i < 10000; ++i) {
        const std::int64_t ns = instant(random);
        const std::int64_t back = NtpTimestampToUnixNs(UnixNsToNtpTimestamp(ns));
        ASSERT_LE(std::llabs(back - ns), 1) << "seed " << seed << " instant " << ns;
    }
}

TEST(SntpRequestTest, VersionFourClientModeWithOnlyOurTransmitTimestamp) {
    const auto request = BuildSntpRequest(0x0123456789ABCDEFull);
    ASSERT_EQ(request.size(), 48u);
    EXPECT_EQ(request[0], 0x23); // leap 0, version 4, mode 3
    for (std::size_t i = 1; i < 40; ++i)
        EXPECT_EQ(request[i], 0) << "byte " << i;
    const std::vector<std::uint8_t> transmit(request.begin() + 40, request.end());
    EXPECT_EQ(transmit, (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
}

constexpr std::uint64_t kOurs = 0xEB0A1B2C3D4E5F60ull;

// A good reply to kOurs; the cases spoil one thing each.
std::vector<std::uint8_t> reply(int leap = 0, int version = 4, int mode = 4, int stratum = 2,
                                std::uint64_t originate = kOurs, std::uint64_t transmit = 0xEB0A1B2D00000000ull,
                                const char* refId = "GPS", std::size_t length = 48) {
    std::vector<std::uint8_t> p(48, 0);
    p[0] = static_cast<std::uint8_t>(leap << 6 | version << 3 | mode);
    p[1] = static_cast<std::uint8_t>(stratum);
    for (int i = 0; i < 4 && refId[i] != 0; ++i)
        p[12 + i] = static_cast<std::uint8_t>(refId[i]);
    for (int i = 0; i < 8; ++i) {
        p[24 + i] = static_cast<std::uint8_t>(originate >> (56 - 8 * i));
        p[32 + i] = static_cast<std::uint8_t>(transmit >> (56 - 8 * i));
        p[40 + i] = static_cast<std::uint8_t>(transmit >> (56 - 8 * i));
    }
    p.resize(length); // new bytes are zero
    return p;
}

// reply() with one 32-bit field (at `offset`) or 64-bit timestamp changed.
std::vector<std::uint8_t> with32(std::vector<std::uint8_t> p, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return p;
}
std::vector<std::uint8_t> with64(std::vector<std::uint8_t> p, std::size_t offset, std::uint64_t value) {
    p = with32(std::move(p), offset, static_cast<std::uint32_t>(value >> 32));
    return with32(std::move(p), offset + 4, static_cast<std::uint32_t>(value));
}
constexpr std::size_t kRootDelayAt = 4;
constexpr std::size_t kRootDispersionAt = 8;
constexpr std::size_t kReceiveAt = 32;
constexpr std::size_t kTransmitAt = 40;
constexpr std::uint64_t kSecond = std::uint64_t{1} << 32;

struct VerdictCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    SntpVerdict verdict;
    const char* text;
};

class SntpVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(SntpVerdictTest, JudgesTheReplyAgainstOurRequest) {
    const VerdictCase& c = GetParam();
    const SntpReply r = CheckSntpReply(c.bytes.data(), c.bytes.size(), kOurs);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(SntpVerdictText(r), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SntpVerdictTest,
    ::testing::Values(
        VerdictCase{"Good", reply(), SntpVerdict::Usable, "Reply accepted"},
        VerdictCase{"VersionThree", reply(0, 3), SntpVerdict::Usable, "Reply accepted"},
        VerdictCase{"LeapWarningIsFine", reply(1), SntpVerdict::Usable, "Reply accepted"},
        VerdictCase{"StratumFifteen", reply(0, 4, 4, 15), SntpVerdict::Usable, "Reply accepted"},
        VerdictCase{"WithAuthenticatorAfterIt", reply(0, 4, 4, 2, kOurs, 0xEB0A1B2D00000000ull, "GPS", 68),
                    SntpVerdict::Usable, "Reply accepted"},
        VerdictCase{"Empty", {}, SntpVerdict::TooShort, "Reply too short"},
        VerdictCase{"OneByteShort", reply(0, 4, 4, 2, kOurs, 0xEB0A1B2D00000000ull, "GPS", 47), SntpVerdict::TooShort,
                    "Reply too short"},
        VerdictCase{"ClientMode", reply(0, 4, 3), SntpVerdict::NotServerMode, "Reply not in server mode"},
        VerdictCase{"BroadcastMode", reply(0, 4, 5), SntpVerdict::NotServerMode, "Reply not in server mode"},
        VerdictCase{"OtherOriginate", reply(0, 4, 4, 2, kOurs ^ 1), SntpVerdict::NotOurRequest,
                    "Reply does not answer our request"},
        VerdictCase{"VersionTwo", reply(0, 2), SntpVerdict::WrongVersion, "Unsupported protocol version 2"},
        VerdictCase{"KissRate", reply(0, 4, 4, 0, kOurs, 0, "RATE"), SntpVerdict::KissOfDeath, "Kiss-o'-Death RATE"},
        VerdictCase{"KissDenyBeforeLeapThree", reply(3, 4, 4, 0, kOurs, 0, "DENY"), SntpVerdict::KissOfDeath,
                    "Kiss-o'-Death DENY"},
        VerdictCase{"KissCodeUnprintable", reply(0, 4, 4, 0, kOurs, 0, "A\x01\x7F"), SntpVerdict::KissOfDeath,
                    "Kiss-o'-Death A??"},
        VerdictCase{"LeapThree", reply(3), SntpVerdict::Unsynchronised, "Server clock not synchronized"},
        VerdictCase{"StratumSixteen", reply(0, 4, 4, 16), SntpVerdict::BadStratum, "Invalid stratum 16"},
        VerdictCase{"NoTransmit", reply(0, 4, 4, 2, kOurs, 0), SntpVerdict::ZeroTransmit,
                    "Reply without transmit timestamp"},
        VerdictCase{"RootDelaySixteenSecondsIsFine", with32(reply(), kRootDelayAt, 16u << 16), SntpVerdict::Usable,
                    "Reply accepted"},
        VerdictCase{"RootDelayAboveSixteenSeconds", with32(reply(), kRootDelayAt, (16u << 16) + 1),
                    SntpVerdict::BadRootDistance, "Root delay 16.000 s or dispersion 0.000 s above 16 s"},
        VerdictCase{"RootDispersionAtItsLargest", with32(reply(), kRootDispersionAt, 0xFFFFFFFFu),
                    SntpVerdict::BadRootDistance, "Root delay 0.000 s or dispersion 65536.000 s above 16 s"},
        VerdictCase{"TransmitTenYearsAfterReceiveIsForTheRoundTrip",
                    with64(reply(), kTransmitAt, 0xEB0A1B2D00000000ull + 315569520ull * kSecond), SntpVerdict::Usable,
                    "Reply accepted"},
        VerdictCase{"TransmitBeforeReceive", with64(reply(), kReceiveAt, 0xEB0A1B2D00000000ull + kSecond / 1000),
                    SntpVerdict::TransmitBeforeReceive, "Server transmit time before its receive time"},
        VerdictCase{"TransmitBeforeReceiveAcrossTheEra", with64(reply(), kReceiveAt, 0x0000000100000000ull),
                    SntpVerdict::TransmitBeforeReceive, "Server transmit time before its receive time"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SntpVerdictTest, OnlyDatagramsThatAreNoAnswerToUsAreForeign) {
    // A spoofed refusal that does not echo our request must not end the query.
    const auto spoofedKiss = reply(0, 4, 4, 0, kOurs + 1, 0, "DENY");
    EXPECT_TRUE(IsForeignDatagram(CheckSntpReply(spoofedKiss.data(), spoofedKiss.size(), kOurs).verdict));
    for (SntpVerdict v : {SntpVerdict::TooShort, SntpVerdict::NotServerMode, SntpVerdict::NotOurRequest})
        EXPECT_TRUE(IsForeignDatagram(v));
    for (SntpVerdict v : {SntpVerdict::Usable, SntpVerdict::WrongVersion, SntpVerdict::KissOfDeath,
                          SntpVerdict::Unsynchronised, SntpVerdict::BadStratum, SntpVerdict::ZeroTransmit})
        EXPECT_FALSE(IsForeignDatagram(v));
}

TEST(SntpOffsetTest, HalfTheDifferenceOfBothLegs) {
    // Server 10 s ahead, 40 ms each way, 5 ms in the server: T1 0, T2 10.040, T3 10.045, T4 0.085.
    const std::int64_t ms = 1000000;
    EXPECT_EQ(SntpOffsetNs(0, 10040 * ms, 10045 * ms, 85 * ms), 10000 * ms);
    EXPECT_EQ(SntpRoundTripNs(0, 10040 * ms, 10045 * ms, 85 * ms), 80 * ms);
    // Server 500 ms behind, 10 ms there and 60 ms back: half the asymmetry (-25 ms) goes into
    // the offset (no protocol can know better).
    EXPECT_EQ(SntpOffsetNs(0, -490 * ms, -490 * ms, 70 * ms), -525 * ms);
}

struct EntryCase {
    const char* name;
    const char* entry;
    bool ok;
    const char* host;
    int port;
};

class NtpServerHostTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(NtpServerHostTest, SplitsHostAndPort) {
    const EntryCase& c = GetParam();
    std::string host = "unchanged";
    int port = -1;
    EXPECT_EQ(SplitNtpServerHost(c.entry, host, port), c.ok);
    if (c.ok) {
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, NtpServerHostTest,
    ::testing::Values(EntryCase{"Name", "ntp://ptbtime1.ptb.de", true, "ptbtime1.ptb.de", 123},
                      EntryCase{"NameAndPort", "ntp://time.example:1123", true, "time.example", 1123},
                      EntryCase{"PrefixInCapitals", "NTP://10.1.2.3", true, "10.1.2.3", 123},
                      EntryCase{"BracketedIPv6", "ntp://[2001:db8::1]", true, "2001:db8::1", 123},
                      EntryCase{"BracketedIPv6AndPort", "ntp://[::1]:60123", true, "::1", 60123},
                      EntryCase{"BareIPv6", "ntp://2001:db8::1", true, "2001:db8::1", 123},
                      EntryCase{"PortZero", "ntp://host:0", false, "", 0},
                      EntryCase{"PortTooLarge", "ntp://host:65536", false, "", 0},
                      EntryCase{"PortNotANumber", "ntp://host:ntp", false, "", 0},
                      EntryCase{"EmptyPort", "ntp://host:", false, "", 0}, EntryCase{"NoHost", "ntp://", false, "", 0},
                      EntryCase{"UnclosedBracket", "ntp://[::1", false, "", 0},
                      EntryCase{"JunkAfterBracket", "ntp://[::1]x", false, "", 0},
                      EntryCase{"PathAfterHost", "ntp://host/x", false, "", 0},
                      EntryCase{"TimeServer", "time.example", false, "", 0},
                      EntryCase{"OtherScheme", "http://time.example", false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NtpServerHostTest, OnlyThePrefixMarksAnNtpServer) {
    EXPECT_TRUE(IsNtpServerHost("ntp://x"));
    EXPECT_TRUE(IsNtpServerHost("Ntp://x"));
    EXPECT_FALSE(IsNtpServerHost("ntp:/x"));
    EXPECT_FALSE(IsNtpServerHost(" ntp://x"));
    EXPECT_FALSE(IsNtpServerHost("ptbtime1.ptb.de"));
}

TEST(BuildDateTest, IsAMidnightNotAfterToday) {
    const std::int64_t build = BuildDateUnixSeconds();
    EXPECT_EQ(build % 86400, 0);
    EXPECT_GT(build, unixSeconds(2025, 1, 1, 0, 0, 0));
    EXPECT_LE(build, std::time(nullptr));
}

} // namespace
