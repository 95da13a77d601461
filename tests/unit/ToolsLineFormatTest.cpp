// The toolkit's code languages: line format letters, captions, button lists.

#include "ToolsCodePage.h"
#include "ToolsDate.h"
#include "ToolsLineFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(LineFormat, CodeForLineUsesTheLastLetterBeyondTheEndAndTheDefaultWhenEmpty) {
    EXPECT_EQ(CodeForLine("RN", 1, 'S'), 'R');
    EXPECT_EQ(CodeForLine("RN", 2, 'S'), 'N');
    EXPECT_EQ(CodeForLine("RN", 7, 'S'), 'N');
    EXPECT_EQ(CodeForLine("R", 3, 'S'), 'R');
    EXPECT_EQ(CodeForLine("", 1, 'S'), 'S');
}

TEST(LineFormat, AlignmentLettersAnyOtherIsLeft) {
    EXPECT_EQ(AlignOfCode('z'), 'Z');
    EXPECT_EQ(AlignOfCode('R'), 'R');
    EXPECT_EQ(AlignOfCode('B'), 'B');
    EXPECT_EQ(AlignOfCode('Q'), 'L');
}

TEST(LineFormat, ColourTable) {
    struct Row {
        char letter;
        std::uint32_t rgb;
    };
    for (Row row : {Row{'A', 0x00FFFF}, Row{'k', 0xFFE4C9}, Row{'N', 0x000080}, Row{'R', 0xFF0000}, Row{'S', 0x000000},
                    Row{'X', SpecialColor}, Row{'Z', 0xF8FFD8}, Row{'o', 0xFF7F00}}) {
        bool valid = false;
        EXPECT_EQ(ColorOfCode(row.letter, &valid), row.rgb) << row.letter;
        EXPECT_TRUE(valid) << row.letter;
    }
    bool valid = true;
    EXPECT_EQ(ColorOfCode('5', &valid), 0x000000u);
    EXPECT_FALSE(valid);
}

TEST(LineFormat, SizeLettersAndTheirReverse) {
    struct Row {
        char letter;
        int points;
    };
    for (Row row :
         {Row{'1', 1}, Row{'9', 9}, Row{'A', 10}, Row{'a', 10}, Row{'K', 20}, Row{'k', 20}, Row{'L', 21}, Row{'W', 32},
          Row{'l', 40}, Row{'m', 60}, Row{'w', 260}, Row{'x', 10}, Row{'\001', 10}, Row{'0', 10}}) {
        EXPECT_EQ(SizeOfCode(row.letter), row.points) << int(row.letter);
    }
    EXPECT_EQ(SizeToCode(9), '9');
    EXPECT_EQ(SizeToCode(10), 'A');
    EXPECT_EQ(SizeToCode(32), 'W');
    EXPECT_EQ(SizeToCode(33), 'l');
    EXPECT_EQ(SizeToCode(60), 'm');
    EXPECT_EQ(SizeToCode(260), 'w');
    EXPECT_EQ(SizeToCode(261), 'w');
    EXPECT_EQ(SizeToCode(0), 'A');
    for (int pt : {1, 5, 10, 20, 21, 32, 40, 60, 240, 260})
        EXPECT_EQ(SizeOfCode(SizeToCode(pt)), pt) << pt;
}

TEST(LineFormat, SizeCodesAreNormalised) {
    EXPECT_EQ(NormaliseSizeCodes(""), "A");
    EXPECT_EQ(NormaliseSizeCodes("\001"), "A");
    EXPECT_EQ(NormaliseSizeCodes("C\001m"), "CAm");
}

TEST(LineFormat, StyleLettersIncludingTheUmlauts) {
    EXPECT_EQ(StyleOfCode('N'), 0);
    EXPECT_EQ(StyleOfCode('f'), StyleBold);
    EXPECT_EQ(StyleOfCode('K'), StyleItalic);
    EXPECT_EQ(StyleOfCode('Y'), StyleBold | StyleItalic);
    EXPECT_EQ(StyleOfCode('U'), StyleUnderline);
    EXPECT_EQ(StyleOfCode('B'), StyleBold | StyleUnderline);
    EXPECT_EQ(StyleOfCode(W("Ü")[0]), StyleItalic | StyleUnderline);
    EXPECT_EQ(StyleOfCode(W("ü")[0]), StyleItalic | StyleUnderline);
    EXPECT_EQ(StyleOfCode(W("Ö")[0]), StyleBold | StyleItalic | StyleUnderline);
    EXPECT_EQ(StyleOfCode(W("ö")[0]), StyleBold | StyleItalic | StyleUnderline);
    bool valid = true;
    EXPECT_EQ(StyleOfCode('Q', &valid), 0);
    EXPECT_FALSE(valid);
    for (char letter : std::string("NFKYUB") + W("ÜÖ"))
        EXPECT_EQ(StyleToCode(StyleOfCode(letter)), letter);
}

TEST(LineFormat, FontLetters) {
    EXPECT_EQ(FontOfCode('a'), "Arial");
    EXPECT_EQ(FontOfCode('C'), "Courier New");
    EXPECT_EQ(FontOfCode('T'), "Times New Roman");
    EXPECT_EQ(FontOfCode('G'), "Arial"); // a font variable the program leaves empty
    EXPECT_EQ(FontOfCode('X'), "Arial");
    EXPECT_EQ(FontOfCode('7'), "Arial");
}

TEST(LineFormat, CaptionsFollowTheLanguageIndex) {
    std::uint8_t saved = LanguageIndex;
    LanguageIndex = 1;
    EXPECT_EQ(CaptionText(Caption::Abbruch), "Abbruch");
    EXPECT_EQ(IconTitle(3), W("Bestätigung"));
    EXPECT_EQ(IconTitle(7), "");
    LanguageIndex = 2;
    EXPECT_EQ(CaptionText(Caption::Abbruch), "Cancel");
    EXPECT_EQ(IconTitle(1), "Error");
    LanguageIndex = saved;
}

TEST(ButtonList, SeparatorsRowsAndLiteralSemicolons) {
    auto buttons = ParseButtonList("A;B|;C\nD;-", "xyz");
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].caption, "A");
    EXPECT_EQ(buttons[1].caption, "B;C");
    EXPECT_EQ(buttons[2].caption, "D");
    EXPECT_EQ(buttons[0].row, 0);
    EXPECT_EQ(buttons[1].row, 0);
    EXPECT_EQ(buttons[2].row, 1);
    EXPECT_TRUE(buttons[3].separator);
    EXPECT_EQ(buttons[0].answer, 'x');
    EXPECT_EQ(buttons[2].answer, 'z');
    EXPECT_EQ(buttons[3].answer, 0); // beyond the answer letters
}

TEST(ButtonList, MarkersInTheirWindowsAndDoubledMarkers) {
    struct Row {
        const char* entry;
        const char* caption;
        bool disabled, cancel, focus, pointer;
    };
    const Row rows[] = {
        {"/&OK", "&OK", false, true, false, false},
        {"&/Nein", "&Nein", false, true, false, false},
        {"&~Abbruch", "&Abbruch", false, true, true, false}, // cancel by its text
        {"#&Weiter", "&Weiter", true, false, false, false},
        {"!Go", "Go", false, false, false, true},
        {"&!Go", "&Go", false, false, false, true},     // "!" at position 2: inside its window
        {"&&!Go", "&&!Go", false, false, false, false}, // "!" at position 3: outside
        {"&&~X", "&&X", false, false, true, false},
        {"//Slash", "/Slash", false, false, false, false}, // doubled: the character itself
        {"##Hash", "#Hash", false, false, false, false},
        {"&&&&~X", "&&&&~X", false, false, false, false}, // "~" beyond its window of 3
        {"x/y", "x/y", false, false, false, false},       // not in the leading run
    };
    for (const Row& row : rows) {
        auto b = ParseButtonList(row.entry, "").at(0);
        SCOPED_TRACE(row.entry);
        EXPECT_EQ(b.caption, row.caption);
        EXPECT_EQ(b.disabled, row.disabled);
        EXPECT_EQ(b.IsCancel(), row.cancel);
        EXPECT_EQ(b.focus, row.focus);
        EXPECT_EQ(b.pointer, row.pointer);
    }
}

TEST(ButtonList, EscAnswersTakeTheCancelRoleFromCaptionText) {
    auto buttons = ParseButtonList("&Abbrechen;&Weiter", std::string("O") + '\x1b');
    EXPECT_FALSE(buttons[0].IsCancel());
    EXPECT_TRUE(buttons[1].IsCancel());
    auto byText = ParseButtonList("&Ja;Abbruch", "JX");
    EXPECT_TRUE(byText[1].cancelByText);
}

TEST(ButtonList, AtMost1024Buttons) {
    std::string entry;
    for (int i = 0; i < 1100; ++i)
        entry += "B;";
    EXPECT_EQ(ParseButtonList(entry, "").size(), 1024u);
}

TEST(ButtonList, AutomaticAcceleratorsAvoidLettersInUse) {
    auto buttons = ParseButtonList("Nein;#Off;&Neu;Ja;12;&&x", "");
    AddAutomaticAccelerators(buttons);
    EXPECT_EQ(buttons[0].caption, "N&ein"); // "N" belongs to "&Neu"
    EXPECT_EQ(buttons[1].caption, "Off");   // disabled: none
    EXPECT_EQ(buttons[2].caption, "&Neu");
    EXPECT_EQ(buttons[3].caption, "&Ja");
    EXPECT_EQ(buttons[4].caption, "&12");
    EXPECT_EQ(buttons[5].caption, "&&&x"); // "&&" is a literal, not an accelerator
    EXPECT_EQ(AcceleratorOf("&&&x"), 'x');
    EXPECT_EQ(StripAccelerators("A&&B&c"), "A&Bc");
}

TEST(Titles, HashTitlesAreLetterSpaced) {
    EXPECT_EQ(SpacedTitle("#Fehler"), "   F e h l e r");
    EXPECT_EQ(SpacedTitle("# ab"), "   a b");
    EXPECT_EQ(SpacedTitle("Zeitkorrektur"), " Zeitkorrektur");
    EXPECT_EQ(SpacedTitle(" Kelvari"), " Kelvari");
}

} // namespace
