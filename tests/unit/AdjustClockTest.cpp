// Clock adjustment on the dry clock with a stubbed server answer: the millisecond sum with
// the correction and the previous delay, the clamp at the server day's midnight, the carry
// into days, the difference against the reading just before setting, and what happens when
// there is no answer, the query fails or the system refuses the setting.

#include "IdException.h"
#include "KV_Allg.h"
#include "KV_Var.h"
#include "SystemClock.h"
#include "TempHome.h"
#include "Ticks.h"
#include "ToolsDate.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

double at(int y, int mo, int d, int h, int mi, int s, int ms) {
    return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

// The local part of the dry clock's log lines ("2026-12-14 00:00:00.100").
std::vector<std::string> loggedLocalTimes(const std::string& log) {
    std::vector<std::string> times;
    std::string bytes = testsupport::ReadFileBytes(log);
    for (std::size_t pos = 0; (pos = bytes.find("local ", pos)) != std::string::npos; pos += 6)
        times.push_back(bytes.substr(pos + 6, 23));
    return times;
}

class Adjust : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(DryClockSelected());
        m_log = testsupport::MakeTempDir("adjust") + "/clock.log";
        ::setenv("KELVARI_CLOCK_LOG", m_log.c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        CorrectionMs = 0;
        SetLocalNowForTesting([this] { return m_before; });
        // These cases are dated; the build date must not overtake them.
        SetEarliestClockSettingForTesting(at(2000, 1, 1, 0, 0, 0, 0));
    }
    void TearDown() override {
        SetEarliestClockSettingForTesting(0.0);
        SetLocalNowForTesting({});
        ::unsetenv("KELVARI_CLOCK_LOG");
        ::unsetenv("TZ");
        ::tzset();
        CorrectionMs = 0;
    }
    // Every step is confirmed unless the case says otherwise: the cases of the sum reach days.
    ClockAdjustment adjust(double serverTime, std::uint32_t delay, std::int64_t answerInstantNs = 0,
                           LargeStepConfirmation confirm = [](double, std::int64_t) { return true; }) {
        ServerTimeSource source;
        if (answerInstantNs != 0)
            source.answerInstantNs = [answerInstantNs] { return answerInstantNs; };
        source.receiveDelay = [this, delay] {
            m_calls.push_back("delay");
            return delay;
        };
        source.queryDateTime = [this, serverTime] {
            m_calls.push_back("query");
            return serverTime;
        };
        return AdjustClock(
            source, [this] { m_calls.push_back("refresh:" + std::to_string(loggedLocalTimes(m_log).size())); },
            confirm);
    }

    std::string m_log;
    double m_before = at(2026, 12, 13, 12, 0, 0, 0);
    std::vector<std::string> m_calls;
};

struct AdjustCase {
    const char* name;
    double serverTime;
    std::int32_t correctionMs;
    std::uint32_t delayMs;
    const char* newLocal;
    double newTime;
};

TEST_F(Adjust, NewSettingAndDifference) {
    const AdjustCase cases[] = {
        {"past midnight into the next day", at(2026, 12, 13, 23, 59, 59, 900), 200, 0, "2026-12-14 00:00:00.100",
         at(2026, 12, 14, 0, 0, 0, 100)},
        {"clamped at the server day's midnight", at(2026, 12, 13, 0, 0, 0, 300), -500, 0, "2026-12-13 00:00:00.000",
         at(2026, 12, 13, 0, 0, 0, 0)},
        {"most negative correction is clamped", at(2026, 12, 13, 0, 0, 1, 0), -2147483647 - 1, 0,
         "2026-12-13 00:00:00.000", at(2026, 12, 13, 0, 0, 0, 0)},
        {"largest correction carried into days", at(2026, 12, 13, 12, 0, 0, 0), 2147483647, 0,
         "2027-01-07 08:31:23.647", at(2027, 1, 7, 8, 31, 23, 647)},
        {"exactly one day of milliseconds is the next midnight", at(2026, 12, 13, 23, 59, 59, 0), 1000, 0,
         "2026-12-14 00:00:00.000", at(2026, 12, 14, 0, 0, 0, 0)},
        {"previous delay and correction add up", at(2026, 12, 13, 10, 0, 0, 0), -50, 150, "2026-12-13 10:00:00.100",
         at(2026, 12, 13, 10, 0, 0, 100)},
        {"largest delay is carried as well", at(2026, 12, 13, 10, 0, 0, 0), 0, 4294967295u, "2027-02-01 03:02:47.295",
         at(2027, 2, 1, 3, 2, 47, 295)},
        {"a clock that is exactly right", at(2026, 12, 13, 12, 0, 0, 0), 0, 0, "2026-12-13 12:00:00.000",
         at(2026, 12, 13, 12, 0, 0, 0)},
    };
    std::vector<std::string> expectedLog;
    for (const AdjustCase& c : cases) {
        CorrectionMs = c.correctionMs;
        m_calls.clear();
        ClockAdjustment result = adjust(c.serverTime, c.delayMs);
        expectedLog.push_back(c.newLocal);
        EXPECT_TRUE(result.success) << c.name;
        EXPECT_TRUE(result.clockSet) << c.name << ": " << result.refusalDetail;
        EXPECT_EQ(result.refusal, ClockRefusal::None) << c.name;
        EXPECT_NEAR(result.difference, c.newTime - m_before, 1e-9) << c.name; // 1e-9 days < 0.1 ms
        EXPECT_EQ(loggedLocalTimes(m_log), expectedLog) << c.name;
        // The delay is read before the query; the display is refreshed after the setting.
        const std::vector<std::string> order = {"delay", "query", "refresh:" + std::to_string(expectedLog.size())};
        EXPECT_EQ(m_calls, order) << c.name;
    }
    // Exactly right: the result text rounds the difference to zero tenths.
    CorrectionMs = 0;
    ClockAdjustment right = adjust(m_before, 0);
    EXPECT_EQ(DescribeDifference(right.difference, {}).LongText, DescribeDifference(0.0, {}).LongText);
}

// Below the millisecond nothing is cut: the microseconds of the answer reach the clock layer,
// and so does the time since the answer held, to the nanosecond.
TEST_F(Adjust, FractionsOfAMillisecondReachTheClock) {
    CorrectionMs = 100;
    adjust(at(2026, 12, 13, 10, 0, 0, 0) + 0.123456 / 86400.0, 0); // 123.456 ms into the second
    std::string bytes = testsupport::ReadFileBytes(m_log);
    EXPECT_EQ(bytes, "local 2026-12-13 10:00:00.223456 utc 2026-12-13T10:00:00.223456Z\n");

    // An answer that held 1.5 s ago: the time since is read right before the setting.
    std::remove(m_log.c_str());
    CorrectionMs = 0;
    const std::int64_t answered = MonotonicNs() - 1500 * 1000000LL;
    ClockAdjustment result = adjust(at(2026, 12, 13, 10, 0, 0, 0), 0, answered);
    const std::int64_t after = MonotonicNs();
    ASSERT_TRUE(result.success);
    bytes = testsupport::ReadFileBytes(m_log);
    int micros = 0;
    int second = 0;
    ASSERT_EQ(std::sscanf(bytes.c_str(), "local 2026-12-13 10:00:%d.%6d", &second, &micros), 2) << bytes;
    const double addedNs = (second * 1e6 + micros) * 1e3;
    EXPECT_GE(addedNs, 1500e6 + 333e6);
    EXPECT_LE(addedNs, static_cast<double>(after - answered));
}

// The time since the answer held (the connect handler's pause, this function's own wait) is
// added right before the setting, on top of the correction and the previous delay.
TEST_F(Adjust, TimeSinceTheAnswerIsAdded) {
    CorrectionMs = 100;
    const std::int64_t answered = MonotonicNs() - 1500 * 1000000LL; // 1.5 s ago
    ClockAdjustment result = adjust(at(2026, 12, 13, 12, 0, 0, 500), 20, answered);
    ASSERT_TRUE(result.success);
    const double addedMs = (result.difference - (at(2026, 12, 13, 12, 0, 0, 500) - m_before)) * 86400000.0;
    // 100 + 20 + 1500 ms, plus the 333 ms wait before the query and whatever a loaded machine adds.
    EXPECT_GE(addedMs, 100 + 20 + 1500 + 333 - 1);
    EXPECT_LE(addedMs, 100 + 20 + 1500 + 333 + 5000);
    EXPECT_EQ(loggedLocalTimes(m_log).size(), 1u);
}

// An answer that would put the clock before the program's build date is wrong: no setting.
TEST_F(Adjust, NothingBeforeTheEarliestSetting) {
    SetEarliestClockSettingForTesting(at(2026, 12, 13, 0, 0, 0, 0));
    m_calls.clear();
    ClockAdjustment early = adjust(at(2026, 12, 12, 23, 59, 59, 999), 0);
    EXPECT_FALSE(early.success);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"delay", "query"})) << "no refresh";
    EXPECT_TRUE(loggedLocalTimes(m_log).empty());
    // What counts is the setting: a correction may carry an early answer over the limit.
    CorrectionMs = 1;
    EXPECT_TRUE(adjust(at(2026, 12, 12, 23, 59, 59, 999), 0).success);
    CorrectionMs = 0;
    EXPECT_TRUE(adjust(at(2026, 12, 13, 0, 0, 0, 0), 0).success);
    EXPECT_EQ(loggedLocalTimes(m_log),
              (std::vector<std::string>{"2026-12-13 00:00:00.000", "2026-12-13 00:00:00.000"}));
    // Without the test's limit it is the build date: never later than today.
    SetEarliestClockSettingForTesting(0.0);
    SetLocalNowForTesting({});
    EXPECT_LE(EarliestClockSetting(), LocalNow());
    EXPECT_GT(EarliestClockSetting(), at(2026, 1, 1, 0, 0, 0, 0));
}

// A step above 15 hours either way is set only when the confirmation agrees, and is then
// carried to the moment of setting; up to 15 hours nobody is asked.
TEST_F(Adjust, LargeStepsNeedAConfirmation) {
    struct Case {
        const char* name;
        double serverTime;
        std::int32_t correctionMs;
        bool asked;
    };
    const Case cases[] = {
        {"exactly 15 hours ahead", at(2026, 12, 14, 3, 0, 0, 0), 0, false},
        {"15 hours and a millisecond ahead", at(2026, 12, 14, 3, 0, 0, 1), 0, true},
        {"exactly 15 hours behind", at(2026, 12, 12, 21, 0, 0, 0), 0, false},
        {"15 hours and a millisecond behind", at(2026, 12, 12, 20, 59, 59, 999), 0, true},
        {"the correction counts too", at(2026, 12, 14, 2, 0, 0, 0), 3600001, true},
        {"decades ahead", at(2056, 12, 13, 12, 0, 0, 0), 0, true},
    };
    for (const Case& c : cases) {
        CorrectionMs = c.correctionMs;
        for (bool agree : {false, true}) {
            std::vector<double> askedWith;
            const auto logged = loggedLocalTimes(m_log).size();
            // No answer instant: the setting is the answer itself, to the millisecond.
            ClockAdjustment result = adjust(c.serverTime, 0, 0, [&](double serverTime, std::int64_t instant) {
                askedWith.push_back(serverTime);
                EXPECT_EQ(instant, 0) << c.name;
                return agree;
            });
            EXPECT_EQ(askedWith, c.asked ? std::vector<double>{c.serverTime} : std::vector<double>{}) << c.name;
            const bool set = !c.asked || agree;
            EXPECT_EQ(result.success, set) << c.name << (agree ? " agreed" : " not agreed");
            EXPECT_EQ(result.unconfirmedStep, !set) << c.name;
            EXPECT_EQ(loggedLocalTimes(m_log).size(), logged + (set ? 1 : 0)) << c.name;
            // Set or not, the difference is the step.
            const double expectedMs = (c.serverTime - m_before) * 86400000.0 + c.correctionMs;
            EXPECT_NEAR(result.difference * 86400000.0, expectedMs, 0.01) << c.name;
        }
    }
    // No confirmation at hand: nobody agrees.
    ClockAdjustment alone = adjust(at(2036, 2, 7, 6, 28, 17, 0), 0, 0, {});
    EXPECT_FALSE(alone.success);
    EXPECT_TRUE(alone.unconfirmedStep);
}

TEST_F(Adjust, NoUsableAnswerLeavesTheClockAlone) {
    for (double serverTime : {0.0, -1.0, std::nan("")}) {
        m_calls.clear();
        ClockAdjustment result = adjust(serverTime, 0);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(m_calls, (std::vector<std::string>{"delay", "query"}));
    }
    EXPECT_TRUE(loggedLocalTimes(m_log).empty());
}

TEST_F(Adjust, QueryExceptionsPassThroughUntouched) {
    ServerTimeSource source;
    source.receiveDelay = [] { return 0u; };
    source.queryDateTime = []() -> double { throw EIdReadTimeout(); };
    bool refreshed = false;
    EXPECT_THROW(AdjustClock(source, [&] { refreshed = true; }), EIdReadTimeout);
    EXPECT_FALSE(refreshed);
    EXPECT_TRUE(loggedLocalTimes(m_log).empty());
}

// The system refuses: the difference is still computed and handed back, together with the
// fact that the clock was not set and why.
TEST_F(Adjust, RefusedSettingIsReportedWithTheDifference) {
    SetClockSetterForTesting([](const timespec&) { return EPERM; });
    SetClockAuthority({});
    ::unsetenv("KELVARI_CLOCK");
    ClockAdjustment noRights = adjust(at(2026, 12, 13, 12, 0, 2, 500), 0);
    ::setenv("KELVARI_CLOCK", "dry", 1);
    SetClockSetterForTesting({});

    EXPECT_TRUE(noRights.success);
    EXPECT_FALSE(noRights.clockSet);
    EXPECT_EQ(noRights.refusal, ClockRefusal::NoRights);
    EXPECT_FALSE(noRights.refusalDetail.empty());
    EXPECT_NEAR(noRights.difference * 86400.0, 2.5, 1e-6);

    ::setenv("KELVARI_CLOCK_LOG", (m_log + ".missing/clock.log").c_str(), 1);
    ClockAdjustment other = adjust(at(2026, 12, 13, 11, 59, 0, 0), 0);
    EXPECT_TRUE(other.success);
    EXPECT_FALSE(other.clockSet);
    EXPECT_EQ(other.refusal, ClockRefusal::Other);
    EXPECT_NEAR(other.difference * 86400.0, -60.0, 1e-6);
}

} // namespace
