// The result sentences for a clock difference: the three forms chosen by what fits the
// status line (a fixed-width measure of one pixel per character here), the rounding
// boundaries of the tenths, the agreement sentence, and the speech rewrites and command text.

#include "KV_Allg.h"
#include "ToolsCodePage.h"

#include <gtest/gtest.h>
#include <string>

namespace {

int oneColumnPerCharacter(const std::string& text) {
    return static_cast<int>(text.size());
}

constexpr double kSecond = 1.0 / 86400.0;

const std::string kForward = W("vor`´gestellt");
const std::string kBack = W("zurückgestellt");
const std::string kAgreement = W("Die PC-Zeit stimmt mit der Server-Zeit überein");

struct SentenceCase {
    const char* name;
    double difference; // days
    int width;         // px available
    std::string longText;
    std::string shortText;
    bool moved;
};

class Sentences : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(Sentences, LongShortAndMoved) {
    const SentenceCase& c = GetParam();
    DifferenceDescription d = DescribeDifference(c.difference, oneColumnPerCharacter, c.width);
    EXPECT_EQ(Cp1252ToUtf8(d.LongText), Cp1252ToUtf8(c.longText));
    EXPECT_EQ(Cp1252ToUtf8(d.ShortText), Cp1252ToUtf8(c.shortText));
    EXPECT_EQ(d.Moved, c.moved);
}

const std::string kThreeDaysLong = "Die PC-Uhr wurde um 3 Tage, 4 Stunden, 5 Minuten und 6,7 Sekunden " + kBack;
const std::string kThreeDaysCompact = "Die PC-Uhr wurde um 3 d, 4 h, 5 min und 6,7 s " + kBack;
const double kThreeDays = -(3.0 + (4 * 3600 + 5 * 60 + 6.7) * kSecond);

INSTANTIATE_TEST_SUITE_P(
    Table, Sentences,
    ::testing::Values(
        SentenceCase{"fast_2_5s", -2.5 * kSecond, 431, "Die PC-Uhr wurde um 2,5 Sekunden " + kBack,
                     "Die PC-Uhr wurde um 2,5 Sekunden " + kBack, true},
        SentenceCase{"slow_1h_2min_3_4s", (3600 + 120 + 3.4) * kSecond, 431,
                     "Die PC-Uhr wurde um 1 Stunde, 2 Minuten und 3,4 Sekunden " + kForward,
                     "Die PC-Uhr wurde um 1 Stunde, 2 Minuten und 3,4 Sekunden " + kForward, true},
        SentenceCase{"slow_exactly_1min", 60 * kSecond, 431, "Die PC-Uhr wurde um 1 Minute " + kForward,
                     "Die PC-Uhr wurde um 1 Minute " + kForward, true},
        SentenceCase{"long_too_wide_compact", kThreeDays, static_cast<int>(kThreeDaysCompact.size()), kThreeDaysLong,
                     kThreeDaysCompact, true},
        SentenceCase{"compact_too_wide_clock", kThreeDays, static_cast<int>(kThreeDaysCompact.size()) - 1,
                     kThreeDaysLong, "Die PC-Uhr wurde um 3 Tage, 04:05:06,7 " + kBack, true},
        SentenceCase{"clock_form_without_days", -(5 * 3600 + 6.1) * kSecond, 10,
                     "Die PC-Uhr wurde um 5 Stunden und 6,1 Sekunden " + kBack,
                     "Die PC-Uhr wurde um 05:00:06,1 " + kBack, true},
        SentenceCase{"tenths_0_04s_agree", 0.04 * kSecond, 431, kAgreement, kAgreement, false},
        SentenceCase{"tenths_0_06s_one_tenth", 0.06 * kSecond, 431, "Die PC-Uhr wurde um 0,1 Sekunden " + kForward,
                     "Die PC-Uhr wurde um 0,1 Sekunden " + kForward, false},
        SentenceCase{"tenths_0_96s_moved", -0.96 * kSecond, 431, "Die PC-Uhr wurde um 1,0 Sekunden " + kBack,
                     "Die PC-Uhr wurde um 1,0 Sekunden " + kBack, true},
        SentenceCase{"s_59_96_is_a_minute", 59.96 * kSecond, 431, "Die PC-Uhr wurde um 1 Minute " + kForward,
                     "Die PC-Uhr wurde um 1 Minute " + kForward, true},
        SentenceCase{"zero", 0.0, 431, kAgreement, kAgreement, false},
        SentenceCase{"thousands_of_days", 1234.0 + 2 * 3600 * kSecond, 431,
                     "Die PC-Uhr wurde um 1.234 Tage und 2 Stunden " + kForward,
                     "Die PC-Uhr wurde um 1.234 Tage und 2 Stunden " + kForward, true},
        SentenceCase{"singular_units", -(1.0 + (3600 + 60 + 1) * kSecond), 431,
                     "Die PC-Uhr wurde um 1 Tag, 1 Stunde, 1 Minute und 1,0 Sekunden " + kBack,
                     "Die PC-Uhr wurde um 1 Tag, 1 Stunde, 1 Minute und 1,0 Sekunden " + kBack, true},
        // A clock off by whole days is named and counts as moved (not "in agreement").
        SentenceCase{"exactly_one_day", 1.0, 431, "Die PC-Uhr wurde um 1 Tag " + kForward,
                     "Die PC-Uhr wurde um 1 Tag " + kForward, true},
        SentenceCase{"one_day_and_0_04s", -(1.0 + 0.04 * kSecond), 431, "Die PC-Uhr wurde um 1 Tag " + kBack,
                     "Die PC-Uhr wurde um 1 Tag " + kBack, true},
        // The rest of a day that rounds up to a whole day is carried, never "24 Stunden".
        SentenceCase{"carry_to_two_days", 1.0 + (86400 - 0.02) * kSecond, 431, "Die PC-Uhr wurde um 2 Tage " + kForward,
                     "Die PC-Uhr wurde um 2 Tage " + kForward, true}),
    [](const ::testing::TestParamInfo<SentenceCase>& info) { return std::string(info.param.name); });

TEST(SentenceParts, ForwardEndingIsThirteenBytesWithBothAccents) {
    ASSERT_EQ(kForward.size(), 13u);
    EXPECT_EQ(kForward, std::string("vor\x60\xB4gestellt"));
    EXPECT_EQ(WrapSentence("x", false), "Die PC-Uhr wurde um x vor\x60\xB4gestellt");
    EXPECT_EQ(WrapSentence("x", true), "Die PC-Uhr wurde um x zur\xFC"
                                       "ckgestellt");
}

TEST(SentenceParts, AppendPartAndJoinLast) {
    std::string text;
    AppendPart(text, 0, "Tag", false, "e");
    AppendPart(text, -3, "Tag", false, "e");
    EXPECT_EQ(text, "");
    AppendPart(text, 12, "Stunde", false, "n");
    AppendPart(text, 125, "Sekunde", true, "n");
    EXPECT_EQ(text, "12 Stunden, 12\x01"
                    "5 Sekunden");
    // Only the list comma becomes " und", never the decimal one.
    EXPECT_EQ(JoinLast(text), "12 Stunden und 12,5 Sekunden");
    EXPECT_EQ(JoinLast("5 Sekunden"), "5 Sekunden");
}

TEST(SentenceParts, FitsComparesWithTheAvailableWidth) {
    EXPECT_TRUE(Fits("abc", oneColumnPerCharacter, 3));
    EXPECT_FALSE(Fits("abcd", oneColumnPerCharacter, 3));
}

TEST(Speech, SentenceRewritesForTheVoice) {
    const std::string sentence = "Die PC-Uhr wurde um 2,5 Sekunden " + kBack;
    EXPECT_EQ(SpeechSentence("DW1", sentence), "Die P.C.-Uhr wurde um 2,5 Sekunden " + kBack);
    EXPECT_EQ(SpeechSentence("DM1", sentence), "Die P.C.-Uhr wurde um 2,5 Sekunden " + kBack);
    EXPECT_EQ(SpeechSentence("DM3", sentence), "Die  Uhr wurde um 2,5 Sekunden " + kBack);
    EXPECT_EQ(SpeechSentence("DW1", kAgreement), kAgreement);
    EXPECT_EQ(SpeechSentence("DW1", "pc-uhr"), "pc-uhr"); // the search is case-sensitive
}

TEST(Speech, CommandText) {
    EXPECT_EQ(SpeechCommand("DW1", "Die P.C.-Uhr wurde um 2,5 Sekunden " + kBack),
              "RunStr:\"Echo off#10Speak DW1 #34Die P.C.-Uhr wurde um 2,5 Sekunden " + kBack + "#34 /WW\"");
}

TEST(Speech, OnlyPlainVoiceCodesAreSpoken) {
    EXPECT_TRUE(PlainVoiceCode("DM1"));
    EXPECT_TRUE(PlainVoiceCode("DW1"));
    EXPECT_FALSE(PlainVoiceCode(""));
    EXPECT_FALSE(PlainVoiceCode("DW1 #34x#34#10Run"));
    EXPECT_FALSE(PlainVoiceCode("DW1\""));
    EXPECT_FALSE(PlainVoiceCode("D#10W"));

    // National letters of the code page are letters; signs and blanks of that page are not.
    EXPECT_TRUE(PlainVoiceCode("D\xDC"
                               "1"));            // DÜ1
    EXPECT_TRUE(PlainVoiceCode("\xC9\x8A\xDF")); // ÉŠß
    for (const char* sign : {"D\xD7", "D\xF7", "D\xA0", "D\xB4", "D\x84", "D\x93", "D\xAB", "D\x80"})
        EXPECT_FALSE(PlainVoiceCode(sign)) << static_cast<unsigned>(static_cast<unsigned char>(sign[1]));
}

} // namespace
