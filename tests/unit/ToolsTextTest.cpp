// Number formatting and reading, trimming, searching and field extraction.

#include "ToolsCodePage.h"
#include "ToolsText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

struct PaddedCase {
    const char* name;
    int width;
    char pad;
    std::int64_t value;
    const char* expected;
};

// Each row gives width, pad character, value and expected text, and the name labels the failing
// row.
TEST(ToolsText, IntToPaddedAndGrouped) {
    // The width is a minimum and never cuts ("12345" at width 2). A negative width pads on the
    // right with blanks even when pad is '0'. With '0' padding the sign stands before the zeros
    // and is not counted, so -5 at width 4 gives "-0005". With blanks the sign is counted, so "
    // -42" is five characters.
    const PaddedCase padded[] = {
        {"version", 6, '0', 250824, "250824"},    {"zero_padded", 6, '0', 42, "000042"},
        {"negative_zero_pad", 4, '0', -5, "-0005"}, {"left_aligned", -5, '0', 42, "42   "},
        {"plain_negative", 0, ' ', -7, "-7"},      {"never_cut", 2, '0', 12345, "12345"},
        {"space_padded", 5, ' ', -42, "  -42"},
    };
    for (const auto& c : padded)
        EXPECT_EQ(IntToPadded(c.width, c.pad, c.value), c.expected) << c.name;

    // Dots group every three digits and count toward the width, so 5 at width 7 with '0' gives
    // "000.005". Where padding reaches a group position with no digit before it, a blank stands
    // there: 5 at width 4 gives " 005".
    const PaddedCase grouped[] = {
        {"thousand", 0, ' ', 1000, "1.000"},         {"below_thousand", 0, ' ', 999, "999"},
        {"seven_digits", 0, ' ', 1234567, "1.234.567"}, {"negative_six", 0, ' ', -123456, "-123.456"},
        {"negative_three", 0, ' ', -123, "-123"},     {"hours_two_digits", 2, '0', 5, "05"},
        {"padded_groups", 7, '0', 5, "000.005"},       {"left_aligned", -7, ' ', 1234, "1.234  "},
        {"first_position_blank", 4, '0', 5, " 005"},
    };
    for (const auto& c : grouped)
        EXPECT_EQ(IntToGrouped(c.width, c.pad, c.value), c.expected) << c.name;
}

TEST(ToolsText, RealToTextAndRounding) {
    // The arguments are the least and most decimals. The decimal mark is a comma, and trailing
    // zeros are cut down to the least count, so (0, 2, 2.5) gives "2,5" and (0, 2, 2) gives "2". A
    // negative value that rounds to zero prints without a sign.
    EXPECT_EQ(RealToText(1, 1, 3.5), "3,5");
    EXPECT_EQ(RealToText(1, 1, 12), "12,0");
    EXPECT_EQ(RealToText(0, 2, 2.5), "2,5");
    EXPECT_EQ(RealToText(0, 2, 2), "2");
    EXPECT_EQ(RealToText(1, 1, -0.04), "0,0");

    // Halves go away from zero, as the user reads the number, not as its binary value lies.
    const struct {
        const char* name;
        int minDecimals, maxDecimals;
        double value;
        const char* expected;
    } halves[] = {
        {"quarter", 1, 1, 0.25, "0,3"},
        {"negative_quarter", 1, 1, -0.25, "-0,3"},
        {"binary_below_half", 1, 1, 0.15, "0,2"},
        {"two_decimals", 2, 2, 2.675, "2,68"},
        {"carry_into_whole", 1, 1, 9.95, "10,0"},
        {"carry_new_digit", 0, 0, 99.5, "100"},
        {"below_half", 1, 1, 0.24, "0,2"},
        {"negative_zero", 1, 1, -0.04, "0,0"},
        {"nine_decimals", 0, 9, 0.0, "0"},
        {"range", 9, 9, -30000.0, "-30000,000000000"},
        {"large", 1, 1, 1e20, "100000000000000000000,0"},
        {"tiny", 1, 3, 5e-324, "0,0"},
        {"whole", 0, 0, 2.5, "3"},
        {"trailing_zeros_cut", 1, 4, 1.5, "1,5"},
    };
    // 0.15 and 2.675 are held in binary slightly below their written values, yet must round up to
    // "0,2" and "2,68". A carry can add a whole digit, as in 99.5 giving "100".
    for (const auto& c : halves)
        EXPECT_EQ(RealToText(c.minDecimals, c.maxDecimals, c.value), c.expected) << c.name;

    EXPECT_EQ(RoundHalfAway(0.5), 1);
    EXPECT_EQ(RoundHalfAway(-0.5), -1);
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
    EXPECT_EQ(RoundHalfAway(1.49), 1);
    // Values beyond the 64-bit range saturate at the largest signed value instead of wrapping.
    EXPECT_EQ(RoundHalfAway(1e30), 9223372036854775807);
}

// The whole-number rounding done without the maths library answers as the C library's trunc,
// floor and round: halves and the values next to them, negatives, the edge at 2^52 and beyond,
// infinities, NaN, and random bit patterns over every exponent.
TEST(ToolsText, WholeRoundingAnswersAsTheCLibrary) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Values such as 0.49999999999999994 catch rounding done as floor(x + 0.5), because that sum
    // becomes 1.0 in doubles. Values around 2^52 sit where doubles stop holding fractions.
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994,
                                  -0.49999999999999994, std::nextafter(0.5, 1.0), std::nextafter(-0.5, -1.0),
                                  1e-300, -1e-300, 5e-324, 4503599627370495.5, -4503599627370495.5,
                                  4503599627370496.0, -4503599627370497.0, 9007199254740993.0, 1e300, -1e300,
                                  infinity, -infinity, 46000.99999999999, 2.9999999999999996};
    // A fixed seed makes every run draw the same values, so a reported failure replays.
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> dates(-1e7, 1e7);
    for (int i = 0; i < 200000; ++i) {
        // Raw 64-bit patterns reinterpreted as doubles cover every exponent, subnormals and
        // infinities. NaNs are skipped because NaN never compares equal and would always count as
        // wrong; they are checked on their own at the end.
        const double bits = std::bit_cast<double>(random());
        if (!std::isnan(bits))
            values.push_back(bits);
        values.push_back(dates(random));
        // Truncating and adding 0.5 gives exact halves spread over the range.
        values.push_back(std::trunc(dates(random)) + 0.5);
    }
    int wrong = 0;
    for (double x : values) {
        if (TruncWhole(x) != std::trunc(x) || FloorWhole(x) != std::floor(x) || RoundWhole(x) != std::round(x)) {
            // Every mismatch is counted, but only the first five are printed, in hexfloat so the
            // exact bits show.
            if (++wrong <= 5)
                ADD_FAILURE() << std::hexfloat << x << ": " << TruncWhole(x) << " " << FloorWhole(x) << " "
                              << RoundWhole(x);
        }
    }
    EXPECT_EQ(wrong, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(TruncWhole(nan)) && std::isnan(FloorWhole(nan)) && std::isnan(RoundWhole(nan)));
}

struct ReadCase {
    const char* text;
    std::int64_t value;
    bool valid;
};

TEST(ToolsText, TextToIntReadsLeniently) {
    // The hex form is read after "$" or "0x"; a bare "1F" stops at the letter and is invalid. A
    // comma marks decimals rounded half away ("12,5" gives 13) and a dot groups thousands ("1.234"
    // gives 1234). Trailing text keeps the leading number but marks it invalid. Overflow saturates
    // at ±9223372036854775807 and is invalid.
    const ReadCase cases[] = {
        {"", 0, false},
        {"$1F", 31, true},
        {"0x10", 16, true},
        {"0XfF", 255, true},
        {"1F", 1, false},
        {"12,5", 13, true},
        {"-12,5", -13, true},
        {"3,5", 4, true},
        {"1.234", 1234, true},
        {"+ 12", 12, true},
        {"12abc", 12, false},
        {" -1500 ", -1500, true},
        {"9999999999999999999", 9223372036854775807, false},
        {"-9999999999999999999", -9223372036854775807, false},
        {"9223372036854775807", 9223372036854775807, true},
        {"-9223372036854775808", -9223372036854775807, false},
        {"1E3", 1000, true},
        {"1E1000", 9223372036854775807, false},
        {"5E-1", 1, true},
        {"abc", 0, false},
        {"--5", 0, false},
        {"$", 0, false},
        {"$123456789ABCDEF", 0, false}, // 15 hex digits: too long for the hex form
    };
    for (const auto& c : cases) {
        // The flag is preset to the opposite of the expected answer, so the check passes only if
        // TextToInt writes it.
        bool valid = !c.valid;
        EXPECT_EQ(TextToInt(c.text, &valid), c.value) << '"' << c.text << '"';
        EXPECT_EQ(valid, c.valid) << '"' << c.text << '"';
    }
}

TEST(ToolsText, TrimUpperCollapseSplice) {
    EXPECT_EQ(TrimSet(" \t a b \t"), "a b");
    EXPECT_EQ(TrimSet(" \t "), "");
    // With 1 as the third argument, one "x" is taken from each end.
    EXPECT_EQ(TrimSet("xxaxx", "x", 1), "xax");

    EXPECT_EQ(UpperCopy(W("jänner")), W("JÄNNER"));
    EXPECT_EQ(UpperCopy(W("ß")), W("ß"));
    // š, œ and ÿ are raised to their capitals in the code page, while ß and ÷ stay.
    EXPECT_EQ(UpperCopy(W("šœÿž÷")), W("ŠŒŸž÷"));

    std::string text = "a  b   c";
    // With 22 each pair of blanks becomes one, so three blanks leave two. With 21 a single blank
    // is doubled.
    CollapsePairs(' ', text, 22);
    EXPECT_EQ(text, "a b  c");
    text = "a b";
    CollapsePairs(' ', text, 21);
    EXPECT_EQ(text, "a  b");

    text = "a, b, c";
    // The position is 1-based and the count is how many characters are replaced. A position past
    // the end appends, position 0 inserts before the start and removes nothing, and an empty text
    // only deletes.
    SpliceText(text, " und", 5, 1);
    EXPECT_EQ(text, "a, b und c");
    text = "";
    SpliceText(text, "x", 3, 1);
    EXPECT_EQ(text, "x");
    text = "ab";
    SpliceText(text, "x", 9, 1);
    EXPECT_EQ(text, "abx");
    text = "ab";
    SpliceText(text, "x", 0, 5);
    EXPECT_EQ(text, "xab");
    text = "abc";
    SpliceText(text, "", 2, 1);
    EXPECT_EQ(text, "ac");

    EXPECT_EQ(RepeatChar(3, '-'), "---");
    // A negative count yields an empty string rather than failing.
    EXPECT_EQ(RepeatChar(-1, '-'), "");
    text = "1,5;2,5";
    ReplaceChar(text, ',', '\x01');
    EXPECT_EQ(text, "1\x01" "5;2\x01" "5");
}

TEST(ToolsText, Searching) {
    // Positions are 1-based and 0 means not found. The third argument is where searching starts
    // and the last is which occurrence to find. With the flag false, "b" also matches "B"; with it
    // true, only exact case counts, so a second "b" is not found.
    EXPECT_EQ(FindText("\n", "a\nb\nc", 1, false, 0), 2);
    EXPECT_EQ(FindText("b", "abcABC", 1, false, 1), 2);
    EXPECT_EQ(FindText("b", "abcABC", 1, false, 2), 5);
    EXPECT_EQ(FindText("b", "abcABC", 1, true, 2), 0);
    EXPECT_EQ(FindText("b", "abcABC", 3, false, 1), 5);
    EXPECT_EQ(FindText("x", "abc", 0, false, 1), 0);
    // Case folding also pairs code-page letters such as Ä and ä.
    EXPECT_EQ(FindText(W("Ä"), W("mär"), 1, false, 1), 2);

    EXPECT_EQ(FindLast(",", "a, b, c"), 5);
    EXPECT_EQ(FindLast(",", "abc"), 0);

    EXPECT_EQ(FindFirstOf("  key:value", 1, ":="), 6);
    // When no character of the set occurs, the result is one past the end ("key" gives 4), but an
    // empty text gives 0.
    EXPECT_EQ(FindFirstOf("key", 1, ":="), 4);
    EXPECT_EQ(FindFirstOf("", 1, ":="), 0);
}

TEST(ToolsText, Fields) {
    EXPECT_EQ(FieldOf("a; b ;c", 1, ";", true), "a");
    EXPECT_EQ(FieldOf("a; b ;c", 2, ";", true), "b");
    EXPECT_EQ(FieldOf("a; b ;c", 3, ";", true), "c");
    // A field number past the last field gives an empty string, and true trims blanks around the
    // field.
    EXPECT_EQ(FieldOf("a; b ;c", 4, ";", true), "");
    EXPECT_EQ(FieldOf("x;y", 3, ";", true), "");
    EXPECT_EQ(FieldOf("", 1, ";", true), "");
    EXPECT_EQ(FieldOf("a; b ;c", 2, ";", false), " b ");
    EXPECT_EQ(FieldOf("0;;5", 2, ";", true), "");
    // The separator matches in any case, so "UND" splits as well as "und".
    EXPECT_EQ(FieldOf("aUNDbundc", 3, "und", false), "c");

    std::string lines = "first\nsecond\nthird";
    EXPECT_EQ(TakeField(lines, 1, '\n', TakeRemove), "first");
    EXPECT_EQ(lines, "second\nthird");
    // Taking the last field also removes the separator before it, leaving "second".
    EXPECT_EQ(TakeField(lines, 2, '\n', TakeRemove), "third");
    EXPECT_EQ(lines, "second");

    std::string folders = " \"/opt/a b\" ; /usr/bin ;";
    // The flags trim and unquote the taken field, remove it and its separator, and trim blanks at
    // the start of what remains; the trailing " ;" stays.
    EXPECT_EQ(TakeField(folders, 1, ';', TakeTrim | TakeUnquote | TakeRemove | TakeTrimRest), "/opt/a b");
    EXPECT_EQ(folders, "/usr/bin ;");

    std::string rest = "a;b;c;d";
    // A negative number returns the text from that field to the end. Flags of 0 leave the text
    // unchanged, and an absent field removes nothing.
    EXPECT_EQ(TakeField(rest, -2, ';', 0), "b;c;d");
    EXPECT_EQ(TakeField(rest, 6, ';', TakeRemove), "");
    EXPECT_EQ(rest, "a;b;c;d");

    std::string quoted = "  \"x\"  ";
    // Blanks are trimmed, then one enclosing pair of quotes is removed; a lone quote is left as it
    // is.
    Unquote(quoted);
    EXPECT_EQ(quoted, "x");
    std::string single = "\"";
    Unquote(single);
    EXPECT_EQ(single, "\"");
}

TEST(ToolsCodePage, RoundTripsEveryByteWithReplayableSeed) {
    // The seed is printed with any failure, and setting KELVARI_TEST_SEED to it replays that run.
    unsigned seed = std::random_device{}();
    if (const char* fixed = std::getenv("KELVARI_TEST_SEED"))
        seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    std::mt19937 random(seed);
    for (int round = 0; round < 200; ++round) {
        // Random lengths of 0 to 63 bytes, each byte any of the 256 values, must convert to UTF-8
        // and back unchanged.
        std::string bytes(static_cast<std::size_t>(random() % 64), '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() % 256);
        ASSERT_EQ(Utf8ToCp1252(Cp1252ToUtf8(bytes)), bytes) << "KELVARI_TEST_SEED=" << seed;
    }
    // W yields code-page 1252 bytes, as the escaped expected string shows.
    EXPECT_EQ(W("€ „ä“ ¯ ¦ ´"), "\x80 \x84\xE4\x93 \xAF \xA6 \xB4");
    EXPECT_EQ(Utf8ToCp1252("\xE2\x82"), "?");      // cut-off sequence
    EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");  // no such character in the code page
}

} // namespace
