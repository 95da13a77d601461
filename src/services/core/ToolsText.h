#pragma once
// Text and number helpers. Texts are Windows-1252 byte strings; positions are 1-based and
// 0 means "not found". Numbers are shown and read the German way: "." groups thousands,
// "," separates decimals, and reals are rounded with halves away from zero everywhere.

#include <cstdint>
#include <string>

extern char ThousandsSeparator; // default '.'
extern char DecimalSeparator;   // default ','

// The blank set every trimming step removes: TAB and space.
inline constexpr const char* Blanks = "\t ";

// Decimal text of `value`. width > 0: right-aligned to width, leading blanks replaced by
// `pad` (a zero-padded negative number keeps its "-" in front, one character wider);
// width < 0: left-aligned with spaces to |width|. Never cut.
std::string IntToPadded(int width, char pad, std::int64_t value);

// Like IntToPadded, with ThousandsSeparator between groups of three digits.
std::string IntToGrouped(int width, char pad, std::int64_t value);

// Fixed-point text with at most maxDecimals and at least minDecimals decimals.
std::string RealToText(int minDecimals, int maxDecimals, double value);

// Nearest integer, exact halves away from zero (2.5 -> 3, -2.5 -> -3).
std::int64_t RoundHalfAway(double x);

// A double rounded to a whole number toward zero, downward and to the nearest (halves away
// from zero), exactly as the C library's trunc, floor and round do (a zero may lose its sign;
// NaN and infinities come back as they are). Computed here because the clock and the date
// round every second: the maths library's code pages would be mapped for nothing else in a
// program that waits in the tray.
inline double TruncWhole(double x) {
    constexpr double kAllWhole = 4503599627370496.0; // 2^52: every double from here on is whole
    return x > -kAllWhole && x < kAllWhole ? static_cast<double>(static_cast<std::int64_t>(x)) : x;
}
inline double FloorWhole(double x) {
    const double whole = TruncWhole(x);
    return whole > x ? whole - 1.0 : whole;
}
inline double RoundWhole(double x) {
    const double whole = TruncWhole(x);
    const double rest = x - whole; // exact: below 2^52 the fraction is representable
    return rest >= 0.5 ? whole + 1.0 : (rest <= -0.5 ? whole - 1.0 : whole);
}

// Lenient number reading: hex forms "$1F"/"0x1F", blanks, "+" and thousands separators
// ignored, cut at the first foreign character, clamped to +-9223372036854775807.
// `valid` (optional) tells whether the whole text was a number in range.
std::int64_t TextToInt(const std::string& text, bool* valid = nullptr);

std::string RepeatChar(int count, char ch);
void ReplaceChar(std::string& text, char oldChar, char newChar);

// Removes characters of `set` from both ends (at most maxPerEnd per end; 0 = no limit).
std::string TrimSet(const std::string& text, const std::string& set = Blanks, int maxPerEnd = 0);

// Upper-cases through the 256-entry Windows-1252 table (ß and ž stay as they are).
void UpperText(std::string& text);
std::string UpperCopy(std::string text);
unsigned char UpperChar(unsigned char ch);

// Mode 21 doubles every `ch`; any other mode makes each pair of `ch` one.
void CollapsePairs(char ch, std::string& text, int mode);

// Replaces `count` characters at `position` by `insert`.
void SpliceText(std::string& text, const std::string& insert, int position, int count);

// n = 1: first occurrence at or after `start`; n > 1: n-th occurrence; n = 0: number of
// occurrences. Letters compare case-insensitively unless `caseSensitive`.
int FindText(const std::string& pattern, const std::string& text, int start = 1, bool caseSensitive = false,
             int n = 1);

int FindLast(const std::string& pattern, const std::string& text);

// Position of the first character of `set` at or after `start` (leading spaces skipped);
// length + 1 when there is none, 0 for an empty text.
int FindFirstOf(const std::string& text, int start, const std::string& set);

// The n-th field between occurrences of `separator`, optionally trimmed of blanks.
std::string FieldOf(const std::string& text, int n, const std::string& separator, bool trim);

// Options of TakeField.
enum TakeFieldOption : unsigned {
    TakeTrim = 1,     // trim the field of blanks
    TakeUnquote = 2,  // remove one pair of surrounding double quotes
    TakeRemove = 4,   // delete the field (and its delimiter) from the text
    TakeTrimRest = 8, // trim what remains of the text
};

// The n-th `delimiter`-separated field of `text` (n < 0: from field |n| to the end).
std::string TakeField(std::string& text, int n, char delimiter, unsigned options);

// Trims blanks and removes one pair of surrounding double quotes, if there is one.
void Unquote(std::string& text);
