// Clock adjustment with the real time client against a scripted TIME server on loopback and
// the dry clock: the first query of a run adds no millisecond delay, the second adds half
// the waiting time the first measured.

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

using testsupport::TimeServerFixture;

namespace {

// 2026-12-13 10:00:00 UTC as seconds since 1900.
constexpr std::uint32_t kCount = 4006144800u;

std::string localText(double dateTime) {
    LocalDateTime t = DecodeDateTime(dateTime);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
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
    }
    void TearDown() override {
        SetLocalNowForTesting({});
        ::unsetenv("KELVARI_CLOCK_LOG");
        ::unsetenv("TZ");
        ::tzset();
    }
    std::string m_log;
};

TEST_F(AdjustAgainstServer, SecondQueryAddsHalfTheFirstWait) {
    // The server waits 300 ms before it answers, so the client measures a delay of about 150 ms.
    TimeServerFixture server({TimeServerFixture::Pause(300), TimeServerFixture::SendCount(kCount)});
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdTime client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.Timeout = 2500;
    int refreshes = 0;
    const double serverTime = EncodeDateTime({2026, 12, 13, 10, 0, 0, 0});
    const double before = EncodeDateTime({2026, 12, 13, 9, 0, 0, 0});

    ClockAdjustment first = AdjustClock(client, [&] { ++refreshes; });
    const std::uint32_t firstDelay = client.ReceiveDelay;
    ASSERT_TRUE(first.success);
    EXPECT_TRUE(first.clockSet) << first.refusalDetail;
    EXPECT_GE(firstDelay, 150u);
    // Only whole seconds of the query's own delay enter (through the time client).
    const double firstNew = serverTime + (firstDelay / 1000) / 86400.0;
    EXPECT_NEAR(first.difference, firstNew - before, 1e-9);

    ClockAdjustment second = AdjustClock(client, [&] { ++refreshes; });
    const std::uint32_t secondDelay = client.ReceiveDelay;
    ASSERT_TRUE(second.success);
    const double secondNew = serverTime + (secondDelay / 1000) / 86400.0 + firstDelay / 86400000.0;
    EXPECT_NEAR(second.difference, secondNew - before, 1e-9);

    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(testsupport::ReadFileBytes(m_log).substr(0, 30), "local " + localText(firstNew) + " ");
    EXPECT_NE(testsupport::ReadFileBytes(m_log).find("local " + localText(secondNew) + " "), std::string::npos)
        << testsupport::ReadFileBytes(m_log);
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
