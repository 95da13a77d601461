// Our SNTP client against an NTP server nobody here wrote: Debian's chronyd, serving the
// machine's own clock at a fixed stratum on a random 127.0.0.x (port 123) and on ::1, and
// never touching the clock. The truth is the machine's clock, which chronyd serves; the
// peer itself is cross-checked with Debian's SNTP client ntpdig.

#include "ChronyPeerFixture.h"
#include "IdSNTP.h"
#include "SntpServerFixture.h"
#include "UdpSockets.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using testsupport::ChronyPeerFixture;

namespace {

constexpr const char* kNtpdig = "/usr/bin/ntpdig";
constexpr double kAgreementMs = 50.0;
constexpr int kQueries = 10;

// How far (ms) the query's value, carried forward to now as the run carries it to the
// clock setting, lies from the machine's clock.
double msFromMachineClock(double value, const TIdSNTP& client) {
    std::int64_t realtime = 0;
    std::int64_t monotonic = 0;
    ReadRealtimeAndMonotonicNs(realtime, monotonic);
    const double elapsedDays = static_cast<double>(monotonic - client.AnswerInstantNs) / 86400e9;
    const std::time_t seconds = static_cast<std::time_t>(realtime / 1000000000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const double now = 25569.0 + (static_cast<double>(realtime) / 1e9 + local.tm_gmtoff) / 86400.0;
    return (value + elapsedDays - now) * 86400e3;
}

// ntpdig's view of the server at `address` (port 123): its offset in ms and stratum.
bool ntpdigOffset(const std::string& address, double& offsetMs, int& stratum, std::string& output) {
    const std::string command = std::string(kNtpdig) + " -j -t 2 " + address + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        output += line;
    ::pclose(pipe);
    // {"time":"...","offset":0.000139,"precision":...,"stratum":5,...}
    const auto offset = output.find("\"offset\":");
    const auto strat = output.find("\"stratum\":");
    if (offset == std::string::npos || strat == std::string::npos)
        return false;
    offsetMs = std::atof(output.c_str() + offset + 9) * 1000.0;
    stratum = std::atoi(output.c_str() + strat + 10);
    return true;
}

class ChronySntpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!ChronyPeerFixture::Available(why))
            GTEST_SKIP() << why;
    }

    // Queries the peer kQueries times; returns the largest distance from the machine's clock.
    static double worstOfQueries(const std::string& host, std::uint16_t port, int stratum) {
        double worst = 0.0;
        double sum = 0.0;
        for (int i = 0; i < kQueries; ++i) {
            TIdSNTP client;
            client.Host = host;
            client.Port = port;
            client.Timeout = 2500;
            const double value = client.QueryDateTime();
            const double off = msFromMachineClock(value, client);
            EXPECT_EQ(client.Stratum, stratum);
            EXPECT_LT(client.RoundTripNs, 100 * 1000000LL);
            worst = std::max(worst, std::fabs(off));
            sum += off;
        }
        std::printf("%s: %d queries, mean %.3f ms, worst %.3f ms from the machine's clock\n", host.c_str(), kQueries,
                    sum / kQueries, worst);
        return worst;
    }
};

TEST_F(ChronySntpTest, AgreesWithChronydOnIPv4AndSoDoesNtpdig) {
    const std::string address = testsupport::RandomLoopbackAddress();
    ChronyPeerFixture peer(address, 123, 7);
    ASSERT_TRUE(peer.Running()) << peer.Error();

    const double worst = worstOfQueries(address, 123, 7);
    EXPECT_LT(worst, kAgreementMs);
    ::testing::Test::RecordProperty("worst_ms_ipv4", std::to_string(worst));

    // The peer itself, seen by Debian's SNTP client: it too finds the machine's clock.
    if (::access(kNtpdig, X_OK) != 0)
        GTEST_SKIP() << kNtpdig << " missing: install ntpsec-ntpdig with scripts/setup --test";
    double ntpdigMs = 0.0;
    int ntpdigStratum = 0;
    std::string output;
    ASSERT_TRUE(ntpdigOffset(address, ntpdigMs, ntpdigStratum, output)) << output;
    EXPECT_EQ(ntpdigStratum, 7) << output;
    EXPECT_LT(std::fabs(ntpdigMs), kAgreementMs) << output;
    TIdSNTP client;
    client.Host = address;
    client.QueryDateTime();
    std::printf("ntpdig offset %.3f ms, ours %.3f ms\n", ntpdigMs, static_cast<double>(client.OffsetNs) / 1e6);
    EXPECT_NEAR(static_cast<double>(client.OffsetNs) / 1e6, ntpdigMs, kAgreementMs);
}

TEST_F(ChronySntpTest, AgreesWithChronydOnIPv6Loopback) {
    const std::uint16_t port = ChronyPeerFixture::FreeUdpPort("::1");
    if (port == 0)
        GTEST_SKIP() << "no IPv6 loopback here";
    ChronyPeerFixture peer("::1", port, 3);
    ASSERT_TRUE(peer.Running()) << peer.Error();
    const double worst = worstOfQueries("::1", port, 3);
    EXPECT_LT(worst, kAgreementMs);
    ::testing::Test::RecordProperty("worst_ms_ipv6", std::to_string(worst));
}

TEST_F(ChronySntpTest, StoppedPeerIsRefused) {
    const std::string address = testsupport::RandomLoopbackAddress();
    const std::uint16_t port = ChronyPeerFixture::FreeUdpPort(address);
    ChronyPeerFixture peer(address, port, 5);
    ASSERT_TRUE(peer.Running()) << peer.Error();
    peer.Stop();
    TIdSNTP client;
    client.Host = address;
    client.Port = port;
    try {
        client.QueryDateTime();
        FAIL() << "a stopped peer answered";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10061);
    }
}

} // namespace
