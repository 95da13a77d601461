// Clock adjustment with the real time client against a scripted TIME server on loopback and
// the dry clock: the first query of a run adds no millisecond delay, the second adds half
// the waiting time the first measured; both add the time from the answer to the setting.

#include "IdTime.h"
#include "KV_Allg.h"
#include "KV_Var.h"
#include "SystemClock.h"
#include "TempHome.h"
#include "TimeServerFixture.h"
#include "ToolsDate.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::TimeServerFixture;

namespace {

// 2026-12-13 10:00:00 UTC as seconds since 1900.
constexpr std::uint32_t kCount = 4006144800u;

// The local times of the dry clock's log lines ("local 2026-12-13 10:00:00.500123 ..."), as
// date-time values.
std::vector<double> loggedLocalTimes(const std::string& log) {
    std::vector<double> times;
    for (std::size_t pos = 0; (pos = log.find("local ", pos)) != std::string::npos; pos += 6) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, micros = 0;
        if (std::sscanf(log.c_str() + pos + 6, "%d-%d-%d %d:%d:%d.%6d", &y, &mo, &d, &h, &mi, &sec, &micros) == 7)
            times.push_back(EncodeDateTime({y, mo, d, h, mi, sec, 0}) + micros / 86400e6);
    }
    return times;
}

class AdjustAgainstServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(DryClockSelected());
        m_log = testsupport::MakeTempDir("adjust-server") + "/clock.log";
        ::setenv("KELVARI_CLOCK_LOG", m_log.c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        CorrectionMs = 0;
        SetLocalNowForTesting([] { return EncodeDateTime({2026, 12, 13, 9, 0, 0, 0}); });
        SetEarliestClockSettingForTesting(EncodeDateTime({2000, 1, 1, 0, 0, 0, 0})); // the count is dated
    }
    void TearDown() override {
        SetEarliestClockSettingForTesting(0.0);
        SetLocalNowForTesting({});
        ::unsetenv("KELVARI_CLOCK_LOG");
        ::unsetenv("TZ");
        ::tzset();
    }
    std::string m_log;
};

TEST_F(AdjustAgainstServer, SecondQueryAddsHalfTheFirstWait) {
    // The server starts its 300 ms pause when the connect handler lets it, just before the
    // client starts measuring: the client measures a wait of at most about 300 ms, and less
    // by whatever delays it between the handler and its first tick.
    TimeServerFixture server(
        {TimeServerFixture::WaitForRelease(), TimeServerFixture::Pause(300), TimeServerFixture::SendCount(kCount)});
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.Timeout = 2500;
    client.OnConnected = [&] { server.Release(); };
    int refreshes = 0;
    // The count, taken as the middle of its second.
    const double serverTime = EncodeDateTime({2026, 12, 13, 10, 0, 0, 500});
    const double before = EncodeDateTime({2026, 12, 13, 9, 0, 0, 0});
    constexpr double kMsPerDay = 86400000.0;

    ClockAdjustment first = AdjustClock(client, [&] { ++refreshes; });
    const std::uint32_t firstDelay = client.ReceiveDelay;
    ASSERT_TRUE(first.success);
    EXPECT_TRUE(first.clockSet) << first.refusalDetail;
    // A loaded machine may keep the client from its first tick for a while, or the server
    // from its answer: wide bounds, the exact value is what the second query must add.
    EXPECT_GE(firstDelay, 50u);
    EXPECT_LE(firstDelay, 1500u);
    // Only whole seconds of the query's own delay enter (through the time client); the time
    // from the answer's arrival to the setting is added on top (a few ms here).
    const double firstNew = serverTime + (firstDelay / 1000) / 86400.0;
    const double firstSince = (first.difference - (firstNew - before)) * kMsPerDay;
    // The setting carries the microsecond: "since" cannot come out below 0 by more than that.
    EXPECT_GE(firstSince, -0.01);
    EXPECT_LE(firstSince, 1000.0);

    ClockAdjustment second = AdjustClock(client, [&] { ++refreshes; });
    const std::uint32_t secondDelay = client.ReceiveDelay;
    ASSERT_TRUE(second.success);
    const double secondNew = serverTime + (secondDelay / 1000) / 86400.0 + firstDelay / kMsPerDay;
    const double secondSince = (second.difference - (secondNew - before)) * kMsPerDay;
    EXPECT_GE(secondSince, -0.01);
    EXPECT_LE(secondSince, 1000.0);

    EXPECT_EQ(refreshes, 2);
    // The log holds the two settings, to the microsecond of the differences.
    const std::string log = testsupport::ReadFileBytes(m_log);
    const std::vector<double> logged = loggedLocalTimes(log);
    ASSERT_EQ(logged.size(), 2u) << log;
    EXPECT_NEAR(logged[0], before + first.difference, 3 / 86400e6) << log;
    EXPECT_NEAR(logged[1], before + second.difference, 3 / 86400e6) << log;
}

TEST_F(AdjustAgainstServer, ZeroCountIsNoAnswerAndSetsNothing) {
    TimeServerFixture server({TimeServerFixture::SendCount(0)});
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    bool refreshed = false;
    ClockAdjustment result = AdjustClock(client, [&] { refreshed = true; });
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(refreshed);
    EXPECT_EQ(testsupport::ReadFileBytes(m_log), "");
}

} // namespace
