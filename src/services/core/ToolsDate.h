#pragma once
// Date and clock texts, and the date-time value the program computes with: days since
// 1899-12-30 00:00 as a double, the time of day as the fraction (2.0 = 1900-01-01 00:00,
// one second = 1/86400). "Now" is read through one seam the tests can replace.

#include <cstdint>
#include <functional>
#include <string>

// Language of the toolkit captions and date texts: 1 German, 2 English.
extern std::uint8_t LanguageIndex;

// Sets LanguageIndex from the user's country code: "43", "49", "41" -> German, any other
// readable code -> English, unreadable -> German (the value stays 1).
void InitLanguageIndex();
// The same rule for a given country code ("" = unreadable).
std::uint8_t LanguageIndexForCountry(const std::string& countryCode);

struct LocalDateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Date-time value of a local calendar time, and back (milliseconds rounded).
double EncodeDateTime(const LocalDateTime& t);
LocalDateTime DecodeDateTime(double value);

// The local date-time now, as a date-time value.
double LocalNow();
// Replaces LocalNow() (tests); an empty function restores the real clock.
void SetLocalNowForTesting(std::function<double()> now);

// Local time of day in seconds (ms as fraction); with start > 0 the seconds since start,
// taking one midnight into account.
double SecondsOfDay(double start = 0.0);

// hh:mm:ss of |seconds| rounded to whole seconds; 24 hours and more wrap to 00.
std::string SecondsToClock(double seconds);

// Julian day number (2000-01-01 is 2451545) and its inverse.
std::int32_t DayNumber(int year, int month, int day);
void DayNumberToDate(std::int32_t number, int& year, int& month, int& day);

// Weekday index of a day number, Monday = 0 ... Sunday = 6.
int WeekdayOf(std::int32_t number);

// Today's day number from the local date.
std::int32_t TodayDayNumber();

// "So, 6. Dez. 2026" / "Su, 6. Dec. 2026" by LanguageIndex.
std::string DateText(std::int32_t number);
