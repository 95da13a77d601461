// The system clock: local time to UTC across daylight-saving changes, the dry clock and its
// log, and the route of a real setting (direct call, authority on EPERM) with the direct
// call replaced, so no test ever touches this machine's clock.

#include "SystemClock.h"
#include "TempHome.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

class ViennaZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (m_hadTz)
            m_oldTz = tz;
        ::setenv("TZ", "Europe/Vienna", 1);
        ::tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            ::setenv("TZ", m_oldTz.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_hadTz = false;
    std::string m_oldTz;
};

SystemTimeRecord record(int y, int mo, int d, int h, int mi, int s, int ms, int ns = 0) {
    SystemTimeRecord t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.milliseconds = ms;
    t.nanoseconds = ns;
    return t;
}

struct LogCase {
    const char* name;
    SystemTimeRecord local;
    const char* line;
};

class DryClock : public ViennaZone {
protected:
    void SetUp() override {
        ViennaZone::SetUp();
        ASSERT_TRUE(DryClockSelected());
        m_log = testsupport::MakeTempDir("drylog") + "/clock.log";
        ::setenv("KELVARI_CLOCK_LOG", m_log.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KELVARI_CLOCK_LOG");
        ViennaZone::TearDown();
    }
    std::string m_log;
};

TEST_F(DryClock, LogsLocalTimeAndUtcInstantOneLinePerSetting) {
    const LogCase cases[] = {
        {"winter", record(2026, 12, 13, 1, 2, 3, 456),
         "local 2026-12-13 01:02:03.456000 utc 2026-12-13T00:02:03.456000Z\n"},
        {"summer", record(2026, 7, 1, 12, 0, 0, 0), "local 2026-07-01 12:00:00.000000 utc 2026-07-01T10:00:00.000000Z\n"},
        {"local midnight is the UTC day before", record(2027, 1, 1, 0, 0, 0, 100),
         "local 2027-01-01 00:00:00.100000 utc 2026-12-31T23:00:00.100000Z\n"},
        {"last second before summer time", record(2026, 3, 29, 1, 59, 59, 999),
         "local 2026-03-29 01:59:59.999000 utc 2026-03-29T00:59:59.999000Z\n"},
        {"first moment of summer time", record(2026, 3, 29, 3, 0, 0, 0),
         "local 2026-03-29 03:00:00.000000 utc 2026-03-29T01:00:00.000000Z\n"},
        {"nanoseconds below the millisecond, cut to the microsecond in both times",
         record(2026, 12, 13, 1, 2, 3, 456, 789999), "local 2026-12-13 01:02:03.456789 utc 2026-12-13T00:02:03.456789Z\n"},
        {"the last nanosecond of a second", record(2026, 12, 31, 23, 59, 59, 999, 999999),
         "local 2026-12-31 23:59:59.999999 utc 2026-12-31T22:59:59.999999Z\n"},
    };
    std::string expected;
    for (const LogCase& c : cases) {
        ClockSetResult result = SetLocalTime(c.local);
        EXPECT_TRUE(result.set) << c.name << ": " << result.detail;
        EXPECT_EQ(result.refusal, ClockRefusal::None) << c.name;
        expected += c.line;
    }
    EXPECT_EQ(testsupport::ReadFileBytes(m_log), expected);
}

TEST_F(DryClock, UnwritableLogIsAFailureNotASilentSuccess) {
    ::setenv("KELVARI_CLOCK_LOG", (m_log + ".missing/clock.log").c_str(), 1);
    ClockSetResult result = SetLocalTime(record(2026, 12, 13, 1, 2, 3, 0));
    EXPECT_FALSE(result.set);
    EXPECT_EQ(result.refusal, ClockRefusal::Other);
    EXPECT_NE(result.detail.find("dry clock log"), std::string::npos) << result.detail;
}

TEST_F(DryClock, WithoutLogSetsNothingAndSucceeds) {
    ::unsetenv("KELVARI_CLOCK_LOG");
    EXPECT_TRUE(SetLocalTime(record(2026, 12, 13, 1, 2, 3, 0)).set);
}

TEST_F(DryClock, InvalidRecordIsRefused) {
    const SystemTimeRecord bad[] = {record(2026, 13, 1, 0, 0, 0, 0), record(2026, 1, 0, 0, 0, 0, 0),
                                    record(2026, 1, 1, 24, 0, 0, 0), record(2026, 1, 1, 0, 0, 0, 1000),
                                    record(2026, 1, 1, 0, 0, 0, 0, 1000000), record(2026, 1, 1, 0, 0, 0, 0, -1)};
    for (const SystemTimeRecord& t : bad) {
        ClockSetResult result = SetLocalTime(t);
        EXPECT_FALSE(result.set);
        EXPECT_EQ(result.refusal, ClockRefusal::Other);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(m_log), "");
}

TEST_F(ViennaZone, ConvertsLocalRecordsToUtcMicroseconds) {
    std::int64_t micros = 0;
    ASSERT_TRUE(LocalRecordToUtcMicros(record(1970, 1, 1, 1, 0, 0, 1), micros));
    EXPECT_EQ(micros, 1000);
    ASSERT_TRUE(LocalRecordToUtcMicros(record(2026, 12, 13, 1, 2, 3, 456), micros));
    EXPECT_EQ(micros, 1797120123456000LL);
    std::int64_t ns = 0;
    ASSERT_TRUE(LocalRecordToUtcNs(record(2026, 12, 13, 1, 2, 3, 456, 789123), ns));
    EXPECT_EQ(ns, 1797120123456789123LL);
    // Before 1970 the microseconds are cut towards the past, like the seconds.
    ASSERT_TRUE(LocalRecordToUtcMicros(record(1970, 1, 1, 0, 59, 59, 999, 999500), micros));
    EXPECT_EQ(micros, -1);
}

// The real route with clock_settime replaced: the environment is switched away from the dry
// clock only while the replacement is in place.
class RealRoute : public ViennaZone {
protected:
    void SetUp() override {
        ViennaZone::SetUp();
        SetClockSetterForTesting([this](const timespec& ts) {
            ++m_calls;
            m_last = ts;
            return m_answer;
        });
        ::unsetenv("KELVARI_CLOCK");
    }
    void TearDown() override {
        ::setenv("KELVARI_CLOCK", "dry", 1);
        SetClockSetterForTesting({});
        SetClockAuthority({});
        ViennaZone::TearDown();
    }
    int m_answer = 0;
    int m_calls = 0;
    timespec m_last{};
};

TEST_F(RealRoute, DirectSettingGetsTheUtcInstantToTheNanosecond) {
    ClockSetResult result = SetLocalTime(record(2026, 12, 13, 1, 2, 3, 456, 789123));
    EXPECT_TRUE(result.set);
    EXPECT_EQ(m_calls, 1);
    EXPECT_EQ(m_last.tv_sec, 1797120123);
    EXPECT_EQ(m_last.tv_nsec, 456789123);
}

TEST_F(RealRoute, RefusalsAreReportedWithTheirReason) {
    struct Case {
        const char* name;
        int answer;
        bool authority;
        ClockRefusal authorityAnswer;
        ClockRefusal expected;
        int authorityCalls;
    };
    const Case cases[] = {
        {"no rights, no authority", EPERM, false, ClockRefusal::None, ClockRefusal::NoRights, 0},
        {"no rights, authority sets it", EPERM, true, ClockRefusal::None, ClockRefusal::None, 1},
        {"no rights, authority refuses: time sync on", EPERM, true, ClockRefusal::TimeSyncActive,
         ClockRefusal::TimeSyncActive, 1},
        {"no rights, authority denies", EPERM, true, ClockRefusal::NoRights, ClockRefusal::NoRights, 1},
        {"invalid value is not a rights problem", EINVAL, true, ClockRefusal::None, ClockRefusal::Other, 0},
    };
    for (const Case& c : cases) {
        m_answer = c.answer;
        int authorityCalls = 0;
        std::int64_t handed = 0;
        if (c.authority)
            SetClockAuthority([&](std::int64_t utcMicros) {
                ++authorityCalls;
                handed = utcMicros;
                return ClockSetResult{c.authorityAnswer == ClockRefusal::None, c.authorityAnswer, "stand-in"};
            });
        else
            SetClockAuthority({});
        ClockSetResult result = SetLocalTime(record(2026, 12, 13, 1, 2, 3, 456));
        EXPECT_EQ(result.set, c.expected == ClockRefusal::None) << c.name;
        EXPECT_EQ(result.refusal, c.expected) << c.name;
        EXPECT_EQ(authorityCalls, c.authorityCalls) << c.name;
        if (c.authorityCalls > 0) {
            EXPECT_EQ(handed, 1797120123456000LL) << c.name;
        }
        if (!result.set) {
            EXPECT_FALSE(result.detail.empty()) << c.name;
        }
    }
}

} // namespace
