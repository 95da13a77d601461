// Date and clock texts, day numbers and the language chosen from the user's country.

#include "ToolsCodePage.h"
#include "ToolsDate.h"

#include <gtest/gtest.h>

namespace {

class LanguageGuard {
public:
    explicit LanguageGuard(std::uint8_t language) : m_saved(LanguageIndex) { LanguageIndex = language; }
    ~LanguageGuard() { LanguageIndex = m_saved; }

private:
    std::uint8_t m_saved;
};

class NowGuard {
public:
    explicit NowGuard(double now) {
        SetLocalNowForTesting([now] { return now; });
    }
    ~NowGuard() { SetLocalNowForTesting({}); }
};

TEST(ToolsDate, SecondsToClock) {
    const std::pair<double, const char*> cases[] = {
        {45296.4, "12:34:56"}, {45296.5, "12:34:57"}, {86399.6, "00:00:00"},
        {59.6, "00:01:00"},    {5, "00:00:05"},       {-5, "00:00:05"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(SecondsToClock(seconds), text) << seconds;
}

TEST(ToolsDate, DayNumbersAndWeekdays) {
    EXPECT_EQ(DayNumber(2000, 1, 1), 2451545);
    EXPECT_EQ(WeekdayOf(2451545), 5); // Saturday
    EXPECT_EQ(WeekdayOf(DayNumber(2026, 12, 6)), 6);
    EXPECT_EQ(DayNumber(2026, 12, 6) % 7, 6);

    // Every day of four centuries comes back unchanged.
    for (std::int32_t n = DayNumber(1901, 1, 1); n < DayNumber(2300, 1, 1); ++n) {
        int y = 0, m = 0, d = 0;
        DayNumberToDate(n, y, m, d);
        ASSERT_EQ(DayNumber(y, m, d), n) << y << "-" << m << "-" << d;
    }
}

TEST(ToolsDate, DateTextInBothLanguages) {
    {
        LanguageGuard german(1);
        EXPECT_EQ(DateText(DayNumber(2026, 12, 6)), W("So, 6. Dez. 2026"));
        EXPECT_EQ(DateText(DayNumber(2026, 1, 6)), W("Di, 6. Jän.2026"));
        EXPECT_EQ(DateText(DayNumber(2026, 3, 3)), W("Di, 3. März 2026"));
        EXPECT_EQ(DateText(DayNumber(2026, 12, 16)), W("Mi, 16. Dez. 2026"));
    }
    {
        LanguageGuard english(2);
        EXPECT_EQ(DateText(DayNumber(2026, 12, 6)), "Su, 6. Dec. 2026");
        EXPECT_EQ(DateText(DayNumber(2026, 1, 6)), "Tu, 6. Jan.2026");
    }
}

TEST(ToolsDate, LanguageFromCountryCode) {
    EXPECT_EQ(LanguageIndexForCountry("43"), 1);
    EXPECT_EQ(LanguageIndexForCountry("49"), 1);
    EXPECT_EQ(LanguageIndexForCountry("41"), 1);
    EXPECT_EQ(LanguageIndexForCountry("44"), 2);
    EXPECT_EQ(LanguageIndexForCountry("0"), 2);
    EXPECT_EQ(LanguageIndexForCountry(""), 1);
}

TEST(ToolsDate, SecondsOfDayAcrossMidnight) {
    double day = EncodeDateTime({2026, 12, 13, 0, 0, 0, 0});
    {
        NowGuard now(day + 10.0 / 86400.0);
        EXPECT_NEAR(SecondsOfDay(86000), 410, 0.01);
        EXPECT_NEAR(SecondsOfDay(), 10, 0.01);
        EXPECT_NEAR(SecondsOfDay(5), 5, 0.01);
    }
    {
        NowGuard now(day + 0.5 + 0.25 / 86400.0);
        EXPECT_NEAR(SecondsOfDay(), 43200.25, 0.001);
    }
}

TEST(ToolsDate, DateTimeValues) {
    EXPECT_DOUBLE_EQ(EncodeDateTime({1900, 1, 1, 0, 0, 0, 0}), 2.0);
    LocalDateTime t = DecodeDateTime(EncodeDateTime({2026, 1, 6, 23, 59, 59, 900}));
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 6);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 59);
    EXPECT_EQ(t.millisecond, 900);
}

} // namespace
