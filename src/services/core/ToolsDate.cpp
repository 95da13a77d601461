#include "ToolsDate.h"

#include "LocaleInfo.h"
#include "ToolsCodePage.h"
#include "ToolsText.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string_view>

std::uint8_t LanguageIndex = 1;

namespace {

std::function<double()> g_nowForTesting;

const char* const kWeekdays[2][7] = {
    {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"},
    {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"},
};

// Month abbreviations keep their own endings (full stop, trailing blank or both).
const char* const kMonths[2][12] = {
    {"Jän.", "Febr.", "März ", "Apr.", "Mai ", "Juni ", "Juli ", "Aug.", "Sept.", "Okt.", "Nov.", "Dez. "},
    {"Jan.", "Febr.", "Mar. ", "Apr.", "May ", "June ", "July ", "Aug.", "Sept.", "Oct.", "Nov.", "Dec. "},
};

int languageRow() { return LanguageIndex == 2 ? 1 : 0; }

// Days from 1899-12-30 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 25569; // 25569 = 1970-01-01
}

void civilFromDays(std::int64_t days, int& y, int& m, int& d) {
    std::int64_t z = days - 25569 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

} // namespace

std::uint8_t LanguageIndexForCountry(const std::string& countryCode) {
    if (countryCode.empty())
        return 1;
    std::string code = countryCode.substr(0, 3);
    return (code == "43" || code == "49" || code == "41") ? 1 : 2;
}

void InitLanguageIndex() { LanguageIndex = LanguageIndexForCountry(UserCountryCode()); }

double EncodeDateTime(const LocalDateTime& t) {
    double days = static_cast<double>(daysFromCivil(t.year, t.month, t.day));
    double msOfDay = ((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 1000.0 + t.millisecond;
    return days + msOfDay / 86400000.0;
}

LocalDateTime DecodeDateTime(double value) {
    const std::int64_t totalMs = RoundHalfAway(value * 86400000.0);
    std::int64_t days = totalMs / 86400000;
    std::int64_t ms = totalMs % 86400000;
    if (ms < 0) {
        ms += 86400000;
        --days;
    }
    LocalDateTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.millisecond = static_cast<int>(ms % 1000);
    return t;
}

double LocalNow() {
    if (g_nowForTesting)
        return g_nowForTesting();
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // The clock is read several times a second; the local fields of a second are looked up
    // in the time zone once (again when the zone setting changed).
    thread_local time_t cachedSecond = -1;
    thread_local std::string cachedZone;
    thread_local std::tm cachedLocal{};
    const char* zone = std::getenv("TZ");
    const std::string_view zoneText = zone ? std::string_view(zone) : std::string_view("\n"); // "\n": not set
    if (ts.tv_sec != cachedSecond || zoneText != cachedZone) {
        std::tm fresh{};
        ::localtime_r(&ts.tv_sec, &fresh);
        cachedLocal = fresh;
        cachedSecond = ts.tv_sec;
        cachedZone = zoneText;
    }
    const std::tm& local = cachedLocal;
    LocalDateTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min,        local.tm_sec,      static_cast<int>(ts.tv_nsec / 1000000)};
    return EncodeDateTime(t);
}

void SetLocalNowForTesting(std::function<double()> now) { g_nowForTesting = std::move(now); }

double SecondsOfDay(double start) {
    double now = LocalNow();
    double seconds = (now - FloorWhole(now)) * 86400.0;
    // Milliseconds are what the clock delivers; drop the representation noise.
    seconds = RoundWhole(seconds * 1000.0) / 1000.0;
    if (start > 0) {
        if (seconds < start)
            return seconds + 86400.0 - start;
        return seconds - start;
    }
    return seconds;
}

std::string SecondsToClock(double seconds) {
    std::int64_t total = RoundHalfAway(std::fabs(seconds));
    std::int64_t hours = total / 3600;
    std::int64_t minutes = total % 3600 / 60;
    std::int64_t rest = total % 60;
    if (hours >= 24)
        hours = 0;
    return IntToGrouped(2, '0', hours) + ":" + IntToPadded(2, '0', minutes) + ":" + IntToPadded(2, '0', rest);
}

std::int32_t DayNumber(int year, int month, int day) {
    double g = year + (month - 2.85) / 12.0;
    double r = TruncWhole(TruncWhole(367.0 * g) - TruncWhole(g) - 0.75 * TruncWhole(g) + day);
    return static_cast<std::int32_t>(TruncWhole(r - 0.75 * TruncWhole(g / 100.0)) + 1721115);
}

void DayNumberToDate(std::int32_t number, int& year, int& month, int& day) {
    double b = number - 1721119.0;
    if (b < 0)
        b = 0;
    double c = TruncWhole((b - 0.2) / 36524.25);
    b = b + c - TruncWhole(c / 4.0);
    double y = TruncWhole((b - 0.2) / 365.25);
    double rest = b - TruncWhole(y * 365.25);
    double m = TruncWhole((rest - 0.5) / 30.6);
    day = static_cast<int>(TruncWhole(rest - m * 30.6 + 0.5));
    if (m > 9) {
        month = static_cast<int>(m) - 9;
        year = static_cast<int>(y) + 1;
    } else {
        month = static_cast<int>(m) + 3;
        year = static_cast<int>(y);
    }
}

int WeekdayOf(std::int32_t number) { return ((number % 7) + 7) % 7; }

std::int32_t TodayDayNumber() {
    LocalDateTime t = DecodeDateTime(LocalNow());
    return DayNumber(t.year, t.month, t.day);
}

std::string DateText(std::int32_t number) {
    int year = 0, month = 1, day = 1;
    DayNumberToDate(number, year, month, day);
    if (month < 1 || month > 12)
        month = 1;
    std::string text = IntToPadded(2, ' ', day) + ". " + W(kMonths[languageRow()][month - 1]) + IntToPadded(4, '0', year);
    text = TrimSet(text);
    return std::string(kWeekdays[languageRow()][WeekdayOf(number)]) + ", " + text;
}
