#pragma once
// The toolkit's small code languages, free of any widget: the per-line format letters
// (alignment, colour, size, style, font), the caption pairs chosen by the language index,
// and the button list of the message window. Texts are Windows-1252.

#include <cstdint>
#include <string>
#include <vector>

// ---- Caption pairs -----------------------------------------------------------------------

enum class Caption {
    Ja,
    Nein,
    OK,
    Abbruch,
    Weiter,
    Warnung,
    Fehler,
    Information,
    Bestaetigung,
    Abbrechen,
    Alle,
    Hilfe,
    Frage,
    Meldung,
    Eingabe,
    BitteWarten
};
// The caption in the language of LanguageIndex (1 German, 2 English).
std::string CaptionText(Caption caption);
// The caption with "&" in front: its first letter is the button's Alt key.
std::string AcceleratedCaption(Caption caption);
// Default title of an icon kind (0..3): "Warnung", "Fehler", "Information", "Bestätigung";
// empty for any other kind.
std::string IconTitle(int iconKind);

// ---- Line format codes -------------------------------------------------------------------

// The middle entry of the size table "789ABCD": 10 pt.
inline constexpr char DefaultSizeLetter = 'A';
// The special colour value of letter "X" (RGB values are 0xRRGGBB).
inline constexpr std::uint32_t SpecialColor = 0x0FFFFFFF;

// Style bits of a style letter.
inline constexpr std::uint8_t StyleBold = 1;
inline constexpr std::uint8_t StyleItalic = 2;
inline constexpr std::uint8_t StyleUnderline = 4;

// Letter n of `codes` for line n (1-based); lines past the end use the last letter;
// an empty string gives `defaultLetter`.
char CodeForLine(const std::string& codes, int line, char defaultLetter);

// "L", "R", "Z" or "B"; any other letter counts as "L".
char AlignOfCode(char letter);
// RGB of a colour letter (either case); unknown letters give black and valid = false.
std::uint32_t ColorOfCode(char letter, bool* valid = nullptr);
// Point size of a size letter ("1".."9", "A".."K" either case, "L".."W", "l".."w" = 40..260);
// any other character gives the default letter's size.
int SizeOfCode(char letter);
// Size letter of a point size (the reverse of SizeOfCode).
char SizeToCode(int pointSize);
// An empty string becomes the default letter; every "\001" becomes the default letter.
std::string NormaliseSizeCodes(std::string codes);
// Style bits of a style letter (N F K Y U B Ü Ö, either case); others: normal, valid = false.
std::uint8_t StyleOfCode(char letter, bool* valid = nullptr);
char StyleToCode(std::uint8_t style);
// Font family of a font letter; empty names, "X" and unknown letters give "Arial".
std::string FontOfCode(char letter);

// ---- Button list ----------------------------------------------------------------

inline constexpr int MaxMessageButtons = 1024;

struct ButtonEntry {
    std::string caption;         // markers removed; "&" accelerator marks kept
    int row = 0;                 // 0-based row
    bool separator = false;      // "-" and up to five code characters: a separator line, no button
    bool disabled = false;       // "#"
    bool cancelMarked = false;   // "/"
    bool cancelByText = false;   // contains "ABBRUCH" / "ABBRECHEN" (upper case compare)
    bool cancelByAnswer = false; // its answer letter is Esc
    bool focus = false;          // "~"
    bool pointer = false;        // "!"
    char answer = 0;             // its answer letter, 0 beyond the end of the answer letters
    bool IsCancel() const { return cancelMarked || cancelByText || cancelByAnswer; }
};

// Splits `entry` (";" between buttons, "|;" a literal ";", "\n" a new row), applies the
// leading markers and the answer letters. At most MaxMessageButtons entries.
std::vector<ButtonEntry> ParseButtonList(const std::string& entry, const std::string& answers);

// The accelerator character of a caption ("&x" -> x, "&&" is a literal), 0 when none.
char AcceleratorOf(const std::string& caption);
// Gives every enabled, non-separator button without an accelerator one, before its first
// letter or digit that no earlier button uses (compared in upper case).
void AddAutomaticAccelerators(std::vector<ButtonEntry>& buttons);
// A caption without its "&" marks ("&&" -> "&").
std::string StripAccelerators(const std::string& caption);

// ---- Titles ------------------------------------------------------------------------------

// A title "#xyz" letter-spaced as shown in the caption bar: every character preceded by a
// blank, two more leading blanks unless the second character is a blank. Other titles get
// one leading blank unless they start with one.
std::string SpacedTitle(const std::string& title);
