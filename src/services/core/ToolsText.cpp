/*
 * Formats and reads the program's integers and reals in the notation set by the two separator
 * globals, and searches, splits, trims and case-folds Windows-1252 byte texts with 1-based
 * positions. Case folding goes through two 256-entry tables built at compile time; the lower table
 * is derived by inverting the upper one. Every case-insensitive search upper-cases copies of both
 * pattern and text, and positions stay aligned because the mapping is byte for byte. FindText and
 * FieldOf share findFrom and let it search exactly when the pattern holds no letter. TextToInt
 * clamps its results through RoundHalfAway.
 */
#include "ToolsText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

// IntToGrouped, RealToText and TextToInt read these on every call, so a change applies to all of
// them at once. TextToInt drops every ThousandsSeparator before reading, so the two must differ:
// with both set to ',', "1,5" would read as 15.
char ThousandsSeparator = '.';
char DecimalSeparator = ',';

namespace {

// Clamp used by RoundHalfAway and TextToInt. The negative clamp is -kMaxValue, so INT64_MIN is
// never returned.
constexpr std::int64_t kMaxValue = std::numeric_limits<std::int64_t>::max();

// Every byte starts as itself. ASCII a-z and the range 0xE0-0xFE, except 0xF7, are then shifted
// down by 32, and three letters get capitals in 0x80-0x9F. A byte without a pair, such as 0xDF,
// keeps mapping to itself.
constexpr std::array<unsigned char, 256> makeUpperTable() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = static_cast<unsigned char>(c - 32);
    for (int c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7)
            table[c] = static_cast<unsigned char>(c - 32);
    table[0x9A] = 0x8A; // š
    table[0x9C] = 0x8C; // œ
    table[0xFF] = 0x9F; // ÿ
    return table;
}
constexpr auto kUpper = makeUpperTable();

// Inverts kUpper: each byte that upper-cases to a different byte becomes the lower form of that
// capital. This keeps the two tables exact inverses, so a new pair only needs adding in
// makeUpperTable.
constexpr std::array<unsigned char, 256> makeLowerTable() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 256; ++i)
        if (kUpper[i] != i)
            table[kUpper[i]] = static_cast<unsigned char>(i);
    return table;
}
constexpr auto kLower = makeLowerTable();

// True when some byte has a case partner in either table. Callers use it to search exactly,
// without upper-cased copies, when the pattern has no letters.
bool containsLetter(const std::string& text) {
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (kUpper[u] != u || kLower[u] != u)
            return true;
    }
    return false;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Position (0-based) of `pattern` in `text` from `from`, or npos; letters case-folded
// unless `exact`.
std::size_t findFrom(const std::string& pattern, const std::string& text, std::size_t from, bool exact) {
    if (pattern.empty() || from >= text.size())
        return std::string::npos;
    if (exact)
        return text.find(pattern, from);
    // Each call upper-cases the whole text anew. Folding maps byte to byte, so a position in the
    // copy is the same position in the original.
    std::string upperPattern = UpperCopy(pattern);
    std::string upperText = UpperCopy(text);
    return upperText.find(upperPattern, from);
}

} // namespace

std::string IntToPadded(int width, char pad, std::int64_t value) {
    // A width of 0 returns the plain digits. A text longer than |width| is never cut.
    std::string text = std::to_string(value);
    if (width < 0) {
        if (static_cast<int>(text.size()) < -width)
            text.append(static_cast<std::size_t>(-width) - text.size(), ' ');
        return text;
    }
    // A zero pad goes between the sign and the digits. Width 5, pad '0', value -42 gives "42",
    // then "00042", then "-00042", six characters.
    bool negativeZeroPadded = value < 0 && pad == '0';
    if (negativeZeroPadded)
        text.erase(0, 1);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), pad == ' ' ? ' ' : pad);
    if (negativeZeroPadded)
        text.insert(0, 1, '-');
    return text;
}

std::string IntToGrouped(int width, char pad, std::int64_t value) {
    std::string text = IntToPadded(0, ' ', value);
    int digitsInGroup = 0;
    // Walks leftward from the last digit and inserts a separator left of every third digit; the
    // insertion shifts the rest right, so i lands back on the next digit. 1234567 becomes
    // "1234.567" and then "1.234.567". For -123 the loop stops at the '-' before inserting, so no
    // separator follows the sign.
    for (int i = static_cast<int>(text.size()) - 1; i > 0; --i) {
        ++digitsInGroup;
        char left = text[static_cast<std::size_t>(i) - 1];
        if (left == ' ' || left == '-')
            break;
        if (digitsInGroup == 3) {
            text.insert(static_cast<std::size_t>(i), 1, ThousandsSeparator);
            digitsInGroup = 0;
        }
    }
    if (width < 0) {
        if (static_cast<int>(text.size()) < -width)
            text.append(static_cast<std::size_t>(-width) - text.size(), ' ');
        return text;
    }
    if (static_cast<int>(text.size()) >= width)
        return text;
    std::size_t added = static_cast<std::size_t>(width) - text.size();
    text.insert(0, added, ' ');
    // A non-blank pad carries the grouping into the padding. A position whose distance to the end
    // is a multiple of four gets the separator, or a blank at the very front. Width 9, pad '0',
    // value 1234: "1.234" becomes "0.001.234".
    if (pad != ' ') {
        for (std::size_t p = 0; p < added; ++p) {
            std::size_t toEnd = text.size() - p;
            if (toEnd % 4 == 0)
                text[p] = (p == 0) ? ' ' : ThousandsSeparator;
            else
                text[p] = pad;
        }
    }
    return text;
}

std::string RealToText(int minDecimals, int maxDecimals, double value) {
    if (maxDecimals < 0)
        maxDecimals = 0;
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    // The shortest decimal form that reads back as the same value, in fixed notation: it never
    // depends on the process locale (printf does, once a toolkit has called setlocale), and it
    // is the number the user typed, so that 0.25 rounds up as a half and not down as the
    // binary value 0.2499... would.
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // A conversion error gives an empty text.
    if (error != std::errc())
        return std::string();
    std::string digits(buffer, end);
    bool negative = !digits.empty() && digits[0] == '-';
    if (negative)
        digits.erase(0, 1);
    std::string whole = digits;
    std::string fraction;
    if (auto point = digits.find('.'); point != std::string::npos) {
        whole = digits.substr(0, point);
        fraction = digits.substr(point + 1);
    }
    const auto wanted = static_cast<std::size_t>(maxDecimals);
    // The rounding digit comes from the decimal text after the sign was removed, so a digit of 5
    // or more rounds the magnitude up.
    bool roundUp = fraction.size() > wanted && fraction[wanted] >= '5'; // halves away from zero
    if (fraction.size() > wanted)
        fraction.resize(wanted);
    fraction.append(wanted - fraction.size(), '0');
    std::string number = whole + fraction;
    // Carries through trailing nines, and a number of all nines gains a leading 1. Example, 9.995
    // with two decimals: whole "9", fraction cut to "99" with a round-up, and "999" becomes
    // "1000", which splits into "10" and "00".
    if (roundUp) {
        std::size_t i = number.size();
        while (i > 0 && number[i - 1] == '9')
            number[--i] = '0';
        if (i == 0)
            number.insert(0, 1, '1');
        else
            ++number[i - 1];
    }
    std::string text = number.substr(0, number.size() - wanted);
    // A value that rounds to zero is shown without a sign.
    if (negative && number.find_first_not_of('0') != std::string::npos)
        text.insert(0, 1, '-');
    if (wanted == 0)
        return text;
    text += DecimalSeparator;
    text += number.substr(number.size() - wanted);
    std::size_t separator = text.size() - wanted - 1;
    // Trailing zeros are removed while more than minDecimals decimals remain, and a bare separator
    // goes too. So 9.995 with (0, 2) ends as "10", and with (2, 2) as "10,00".
    while (static_cast<int>(text.size() - separator - 1) > minDecimals && text.back() == '0')
        text.pop_back();
    if (text.back() == DecimalSeparator)
        text.pop_back();
    return text;
}

std::int64_t RoundHalfAway(double x) {
    if (std::isnan(x))
        return 0;
    double rounded = RoundWhole(x);
    // 9223372036854775807.0 is 2^63 as a double, one above INT64_MAX, so the cast below only
    // receives values in range. Infinities are clamped here as well.
    if (rounded >= 9223372036854775807.0)
        return kMaxValue;
    if (rounded <= -9223372036854775807.0)
        return -kMaxValue;
    return static_cast<std::int64_t>(rounded);
}

std::int64_t TextToInt(const std::string& text, bool* valid) {
    auto setValid = [valid](bool v) {
        if (valid)
            *valid = v;
    };
    // The result starts out invalid, so any return that does not set it reports a failed read,
    // including the clamped results.
    setValid(false);
    if (text.empty())
        return 0;

    // Hexadecimal form: "$1F", "0x1F", "0X1F".
    if (text.size() <= 17) {
        std::size_t prefix = 0;
        if (text[0] == '$')
            prefix = 1;
        else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            prefix = 2;
        if (prefix > 0) {
            std::size_t digits = text.size() - prefix;
            bool allHex = digits >= 1 && digits <= 14;
            for (std::size_t i = prefix; allHex && i < text.size(); ++i)
                allHex = isHexDigit(text[i]);
            if (allHex) {
                std::uint64_t value = 0;
                for (std::size_t i = prefix; i < text.size(); ++i) {
                    char c = static_cast<char>(kUpper[static_cast<unsigned char>(text[i])]);
                    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
                }
                setValid(true);
                return static_cast<std::int64_t>(value);
            }
        }
    }

    // Decimal form.
    std::string cleaned;
    // Blanks, "+" and thousands separators are dropped wherever they stand. Letters are
    // upper-cased so that "e" reads as the exponent mark.
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '+' && c != ThousandsSeparator)
            cleaned += static_cast<char>(kUpper[static_cast<unsigned char>(c)]);

    bool cut = false;
    // Keeps digits, the decimal separator, E, and a minus at the start or right after E. The first
    // other character ends the number and marks it invalid: "12abc" reads as 12 with valid false.
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
        char c = cleaned[i];
        bool allowed = (c >= '0' && c <= '9') || c == DecimalSeparator || c == 'E' ||
                       (c == '-' && (i == 0 || cleaned[i - 1] == 'E'));
        if (!allowed) {
            cleaned.resize(i);
            cut = true;
            break;
        }
    }

    // An exponent of four or more digits reads as the largest value.
    auto e = cleaned.find('E');
    if (e != std::string::npos) {
        std::size_t digits = 0;
        for (std::size_t i = e + 1; i < cleaned.size(); ++i)
            if (cleaned[i] >= '0' && cleaned[i] <= '9')
                ++digits;
        if (digits >= 4)
            return kMaxValue;
    }

    // Whole numbers are read exactly, so that the full 64-bit range keeps every digit.
    if (!cleaned.empty() && cleaned.find_first_not_of("-0123456789") == std::string::npos) {
        std::int64_t whole = 0;
        auto [end, error] = std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), whole);
        if (error == std::errc() && end == cleaned.data() + cleaned.size() && whole != INT64_MIN) {
            setValid(!cut);
            return whole;
        }
    }

    // from_chars expects ".", so the decimal separator is swapped in. "1.234,5" was cleaned to
    // "1234,5" and is now "1234.5", which reads as 1234.5 and rounds to 1235.
    ReplaceChar(cleaned, DecimalSeparator, '.');
    double number = 0.0;
    auto [end, error] = std::from_chars(cleaned.data(), cleaned.data() + cleaned.size(), number);
    bool consumed = error == std::errc() && end == cleaned.data() + cleaned.size();
    // On error from_chars leaves the value untouched, so the clamp or the zero is set here. An
    // out-of-range result means the text was not empty, which makes cleaned[0] readable.
    if (error == std::errc::result_out_of_range)
        number = (cleaned[0] == '-') ? -HUGE_VAL : HUGE_VAL;
    else if (error != std::errc())
        number = 0.0;

    if (number >= 9223372036854775807.0)
        return kMaxValue;
    if (number <= -9223372036854775807.0)
        return -kMaxValue;
    // Valid only when nothing was cut and from_chars consumed the whole text.
    setValid(!cut && consumed);
    return RoundHalfAway(number);
}

std::string RepeatChar(int count, char ch) { return count <= 0 ? std::string() : std::string(count, ch); }

void ReplaceChar(std::string& text, char oldChar, char newChar) {
    for (char& c : text)
        if (c == oldChar)
            c = newChar;
}

std::string TrimSet(const std::string& text, const std::string& set, int maxPerEnd) {
    // A maxPerEnd of 0 or less means no limit. The right end never passes begin, so an all-blank
    // text gives an empty result.
    std::size_t limit = maxPerEnd > 0 ? static_cast<std::size_t>(maxPerEnd) : text.size();
    std::size_t begin = 0;
    while (begin < text.size() && begin < limit && set.find(text[begin]) != std::string::npos)
        ++begin;
    std::size_t end = text.size();
    std::size_t removed = 0;
    while (end > begin && removed < limit && set.find(text[end - 1]) != std::string::npos) {
        --end;
        ++removed;
    }
    return text.substr(begin, end - begin);
}

unsigned char UpperChar(unsigned char ch) { return kUpper[ch]; }

void UpperText(std::string& text) {
    for (char& c : text) {
        auto u = static_cast<unsigned char>(c);
        // Bytes up to 64 map to themselves in kUpper anyway; the test only skips the lookup.
        if (u > 64)
            c = static_cast<char>(kUpper[u]);
    }
}

std::string UpperCopy(std::string text) {
    UpperText(text);
    return text;
}

void CollapsePairs(char ch, std::string& text, int mode) {
    if (text.find(ch) == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size() * (mode == 21 ? 2 : 1));
    // Each `ch` is copied and then doubled (mode 21) or its immediate twin skipped, pairing from
    // the left. "|||" becomes "||", and "a||b" becomes "a|b".
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] != ch)
            continue;
        if (mode == 21)
            out += ch;
        else if (i + 1 < text.size() && text[i + 1] == ch)
            ++i;
    }
    text = std::move(out);
}

void SpliceText(std::string& text, const std::string& insert, int position, int count) {
    if (count < 0)
        count = 0;
    // A position of 0 or less inserts at the front and removes nothing. A position past the end
    // appends, and a count reaching past the end removes only what is there. "abcdef" with "XY" at
    // 3, count 2, gives "abXYef".
    if (position <= 0) {
        position = 1;
        count = 0;
    }
    if (text.empty()) {
        text = insert;
        return;
    }
    auto at = static_cast<std::size_t>(position - 1);
    if (at >= text.size()) {
        text += insert;
        return;
    }
    text.replace(at, static_cast<std::size_t>(count), insert);
}

int FindText(const std::string& pattern, const std::string& text, int start, bool caseSensitive, int n) {
    if (pattern.empty() || text.empty() || n < 0)
        return 0;
    bool exact = caseSensitive || !containsLetter(pattern);
    // After each hit the search resumes behind it, so hits never overlap: "aa" in "aaaa" counts 2.
    std::size_t from = start <= 0 ? 0 : static_cast<std::size_t>(start - 1);
    int found = 0;
    while (true) {
        std::size_t at = findFrom(pattern, text, from, exact);
        if (at == std::string::npos)
            return n == 0 ? found : 0;
        ++found;
        if (n != 0 && found == n)
            return static_cast<int>(at) + 1;
        from = at + pattern.size();
    }
}

int FindLast(const std::string& pattern, const std::string& text) {
    if (pattern.empty())
        return 0;
    // Always case-sensitive. An empty text gives 0.
    auto at = text.rfind(pattern);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

int FindFirstOf(const std::string& text, int start, const std::string& set) {
    if (text.empty())
        return 0;
    std::size_t i = start <= 0 ? 0 : static_cast<std::size_t>(start - 1);
    // Only spaces are skipped, not tabs, and a skipped space never matches even when `set`
    // contains one. "  a,b" with set "," gives 4.
    while (i < text.size() && text[i] == ' ')
        ++i;
    for (; i < text.size(); ++i)
        if (set.find(text[i]) != std::string::npos)
            return static_cast<int>(i) + 1;
    return static_cast<int>(text.size()) + 1;
}

std::string FieldOf(const std::string& text, int n, const std::string& separator, bool trim) {
    if (text.empty() || n <= 0 || separator.empty())
        return {};
    bool exact = !containsLetter(separator);
    bool skipBlanks = !isBlank(separator[0]);
    std::size_t fieldStart = 0;
    std::size_t searchFrom = 0;
    // Field n starts after the (n-1)-th separator and runs to the next separator or to the end;
    // too few separators give an empty field. ("a;b;c", 2, ";") gives "b". A field keeps its own
    // leading blanks unless trim is set, and a separator containing letters matches in any letter
    // case.
    for (int i = 1; i < n; ++i) {
        std::size_t at = findFrom(separator, text, searchFrom, exact);
        if (at == std::string::npos)
            return {};
        fieldStart = at + separator.size();
        searchFrom = fieldStart;
        if (skipBlanks)
            while (searchFrom < text.size() && isBlank(text[searchFrom]))
                ++searchFrom;
    }
    std::size_t end = findFrom(separator, text, searchFrom, exact);
    if (end == std::string::npos)
        end = text.size();
    std::string field = text.substr(fieldStart, end - fieldStart);
    return trim ? TrimSet(field) : field;
}

std::string TakeField(std::string& text, int n, char delimiter, unsigned options) {
    if (n == 0)
        return {};
    bool toEnd = n < 0;
    // Wider than int: the field number -2147483648 has no int counterpart.
    std::int64_t index = toEnd ? -static_cast<std::int64_t>(n) : n;
    bool unquote = (options & TakeUnquote) != 0;

    // Without TakeUnquote, spaces are passed over before the next delimiter is searched for, so a
    // remainder of only spaces counts as having no delimiter. With ' ' as the delimiter, a run of
    // spaces counts once: field 2 of "a  b" is " b", and there is no field 3.
    auto nextDelimiter = [&](std::size_t from) {
        if (!unquote)
            while (from < text.size() && text[from] == ' ')
                ++from;
        return from >= text.size() ? std::string::npos : text.find(delimiter, from);
    };

    std::size_t fieldStart = 0;
    std::size_t delimiterBefore = std::string::npos;
    for (std::int64_t i = 1; i < index; ++i) {
        std::size_t at = nextDelimiter(fieldStart);
        if (at == std::string::npos)
            return {};
        delimiterBefore = at;
        fieldStart = at + 1;
    }
    std::size_t fieldEnd = toEnd ? std::string::npos : nextDelimiter(fieldStart);
    if (fieldEnd == std::string::npos)
        fieldEnd = text.size();

    std::string field = text.substr(fieldStart, fieldEnd - fieldStart);
    if (options & TakeTrim)
        field = TrimSet(field);
    if (unquote)
        Unquote(field);

    // When an earlier delimiter exists, that delimiter and the field are erased and the following
    // delimiter stays; the first field takes its following delimiter with it. "a;b;c" becomes
    // "a;c" without field 2, "b;c" without field 1, and "a" with n = -2.
    if (options & TakeRemove) {
        if (delimiterBefore != std::string::npos)
            text.erase(delimiterBefore, fieldEnd - delimiterBefore);
        else
            text.erase(0, fieldEnd < text.size() ? fieldEnd + 1 : fieldEnd);
        if (options & TakeTrimRest)
            text = TrimSet(text);
    }
    return field;
}

void Unquote(std::string& text) {
    // A text without a surrounding quote pair is left exactly as it was, blanks included, and so
    // is a lone '"'.
    std::string trimmed = TrimSet(text);
    if (trimmed.size() > 1 && trimmed.front() == '"' && trimmed.back() == '"')
        text = trimmed.substr(1, trimmed.size() - 2);
}
