#include "ToolsLineFormat.h"

#include "ToolsCodePage.h"
#include "ToolsDate.h"
#include "ToolsText.h"

#include <array>

namespace {

struct CaptionPair {
    const char* german; // UTF-8 literal
    const char* english;
};

// In the order of the Caption enumeration.
constexpr std::array<CaptionPair, 16> CaptionPairs{{
    {"Ja", "Yes"},
    {"Nein", "No"},
    {"OK", "OK"},
    {"Abbruch", "Cancel"},
    {"Weiter", "Continue"},
    {"Warnung", "Warning"},
    {"Fehler", "Error"},
    {"Information", "Information"},
    {"Bestätigung", "Confirmation"},
    {"Abbrechen", "Cancel"},
    {"A&lle", "A&ll"},
    {"Hilfe", "Help"},
    {"Frage", "Question"},
    {"Meldung", "Message"},
    {"Eingabe", "Input"},
    {"Bitte warten", "Please wait"},
}};

unsigned char Up(char c) {
    return UpperChar(static_cast<unsigned char>(c));
}

bool IsLetterOrDigit(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    switch (c) {
    case 0x8A:
    case 0x8C:
    case 0x8E:
    case 0x9A:
    case 0x9C:
    case 0x9E:
    case 0x9F:
        return true;
    default:
        return c >= 0xC0 && c != 0xD7 && c != 0xF7;
    }
}

// Removes the marker `marker` from the leading marker run of `caption` when it stands within
// the first `window` characters. Returns true when it took effect (a doubled marker becomes
// the character itself and has none).
bool TakeMarker(std::string& caption, char marker, std::size_t window) {
    static const std::string markerSet = "!#&/~";
    std::size_t run = 0;
    while (run < caption.size() && markerSet.find(caption[run]) != std::string::npos)
        ++run;
    for (std::size_t i = 0; i < run && i < window; ++i) {
        if (caption[i] != marker)
            continue;
        bool doubled = i + 1 < caption.size() && caption[i + 1] == marker;
        caption.erase(i, 1);
        return !doubled;
    }
    return false;
}

bool IsSeparatorCaption(const std::string& caption) {
    return !caption.empty() && caption[0] == '-' && caption.size() <= 6;
}

} // namespace

std::string CaptionText(Caption caption) {
    const CaptionPair& pair = CaptionPairs[static_cast<std::size_t>(caption)];
    return W(LanguageIndex == 2 ? pair.english : pair.german);
}

std::string AcceleratedCaption(Caption caption) {
    // Built by appending: GCC 12 warns (-Wrestrict, a false positive) on "&" + a returned string.
    std::string text(1, '&');
    text += CaptionText(caption);
    return text;
}

std::string IconTitle(int iconKind) {
    switch (iconKind) {
    case 0:
        return CaptionText(Caption::Warnung);
    case 1:
        return CaptionText(Caption::Fehler);
    case 2:
        return CaptionText(Caption::Information);
    case 3:
        return CaptionText(Caption::Bestaetigung);
    default:
        return {};
    }
}

char CodeForLine(const std::string& codes, int line, char defaultLetter) {
    if (codes.empty())
        return defaultLetter;
    if (line < 1)
        line = 1;
    std::size_t index = static_cast<std::size_t>(line) - 1;
    return index < codes.size() ? codes[index] : codes.back();
}

char AlignOfCode(char letter) {
    switch (Up(letter)) {
    case 'R':
        return 'R';
    case 'Z':
        return 'Z';
    case 'B':
        return 'B';
    default:
        return 'L';
    }
}

std::uint32_t ColorOfCode(char letter, bool* valid) {
    static constexpr std::uint32_t table[26] = {
        0x00FFFF, 0x0000FF, 0xFFF2FF, 0x707070, 0xFFEBD9, 0xFF00FF,     0x008000, 0x989898, 0xE0FFE2,
        0xF0F0F0, 0xFFE4C9, 0x00FF00, 0x800000, 0x000080, 0xFF7F00,     0x800080, 0xD0F8EE, 0xFF0000,
        0x000000, 0x008080, 0xE0F0FF, 0x808000, 0xFFFFFF, SpecialColor, 0xFFFF00, 0xF8FFD8};
    unsigned char c = Up(letter);
    bool ok = c >= 'A' && c <= 'Z';
    if (valid != nullptr)
        *valid = ok;
    return ok ? table[c - 'A'] : 0x000000;
}

int SizeOfCode(char letter) {
    auto c = static_cast<unsigned char>(letter);
    if (c >= '1' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'K')
        return 10 + (c - 'A');
    if (c >= 'a' && c <= 'k')
        return 10 + (c - 'a');
    if (c >= 'L' && c <= 'W')
        return 21 + (c - 'L');
    if (c >= 'l' && c <= 'w')
        return 40 + 20 * (c - 'l');
    return SizeOfCode(DefaultSizeLetter);
}

char SizeToCode(int pointSize) {
    if (pointSize > 260)
        return 'w';
    if (pointSize < 1)
        return DefaultSizeLetter;
    if (pointSize <= 9)
        return static_cast<char>('0' + pointSize);
    if (pointSize <= 32)
        return static_cast<char>('A' + (pointSize - 10));
    return static_cast<char>(RoundHalfAway((pointSize + 2120) / 20.0));
}

std::string NormaliseSizeCodes(std::string codes) {
    if (codes.empty())
        return std::string(1, DefaultSizeLetter);
    ReplaceChar(codes, '\001', DefaultSizeLetter);
    return codes;
}

std::uint8_t StyleOfCode(char letter, bool* valid) {
    bool ok = true;
    std::uint8_t style = 0;
    switch (Up(letter)) {
    case 'N':
        style = 0;
        break;
    case 'F':
        style = StyleBold;
        break;
    case 'K':
        style = StyleItalic;
        break;
    case 'Y':
        style = StyleBold | StyleItalic;
        break;
    case 'U':
        style = StyleUnderline;
        break;
    case 'B':
        style = StyleBold | StyleUnderline;
        break;
    case 0xDC:
        style = StyleItalic | StyleUnderline;
        break; // Ü
    case 0xD6:
        style = StyleBold | StyleItalic | StyleUnderline;
        break; // Ö
    default:
        ok = false;
        break;
    }
    if (valid != nullptr)
        *valid = ok;
    return style;
}

char StyleToCode(std::uint8_t style) {
    switch (style) {
    case StyleBold:
        return 'F';
    case StyleItalic:
        return 'K';
    case StyleBold | StyleItalic:
        return 'Y';
    case StyleUnderline:
        return 'U';
    case StyleBold | StyleUnderline:
        return 'B';
    case StyleItalic | StyleUnderline:
        return '\xDC';
    case StyleBold | StyleItalic | StyleUnderline:
        return '\xD6';
    default:
        return 'N';
    }
}

std::string FontOfCode(char letter) {
    const char* name = "";
    switch (Up(letter)) {
    case 'A':
        name = "Arial";
        break;
    case 'B':
        name = "Blippo-Heavy";
        break;
    case 'C':
        name = "Courier New";
        break;
    case 'D':
        name = "Dixieland";
        break;
    case 'E':
        name = "Technical";
        break;
    case 'F':
        name = "Calibri";
        break;
    case 'H':
        name = "Handschrift";
        break;
    case 'I':
        name = "Comic Sans MS";
        break;
    case 'J':
        name = "Blippo-Hollow";
        break;
    case 'K':
        name = "Arial Black";
        break;
    case 'M':
        name = "Stamp";
        break;
    case 'N':
        name = "Arial Narrow";
        break;
    case 'O':
        name = "LineDraw";
        break;
    case 'P':
        name = "Penguin";
        break;
    case 'R':
        name = "OCR-B";
        break;
    case 'S':
        name = "Symbol";
        break;
    case 'T':
        name = "Times New Roman";
        break;
    case 'U':
        name = "BrushScript-Normal-Italic";
        break;
    case 'V':
        name = "Editor";
        break;
    case 'W':
        name = "WingDings";
        break;
    case 'Y':
        name = "Sonderzeichen Allgemein";
        break;
    case 'Z':
        name = "ZurichCalligraphic";
        break;
    default:
        break; // "G", "L", "Q" name fonts the program leaves empty; "X" and others
    }
    return *name != '\0' ? std::string(name) : std::string("Arial");
}

std::vector<ButtonEntry> ParseButtonList(const std::string& entry, const std::string& answers) {
    std::vector<ButtonEntry> buttons;
    ButtonEntry current;
    int row = 0;
    auto finish = [&](int nextRow) {
        if (buttons.size() < static_cast<std::size_t>(MaxMessageButtons)) {
            current.row = row;
            buttons.push_back(current);
        }
        current = ButtonEntry();
        row = nextRow;
    };
    for (std::size_t i = 0; i < entry.size(); ++i) {
        char c = entry[i];
        if (c == '|' && i + 1 < entry.size() && entry[i + 1] == ';') {
            current.caption += ';';
            ++i;
        } else if (c == ';') {
            finish(row);
        } else if (c == '\n') {
            finish(row + 1);
        } else {
            current.caption += c;
        }
    }
    finish(row);

    bool anyEscAnswer = false;
    for (std::size_t n = 0; n < buttons.size(); ++n) {
        ButtonEntry& b = buttons[n];
        b.answer = n < answers.size() ? answers[n] : '\0';
        if (IsSeparatorCaption(b.caption)) {
            b.separator = true;
            continue;
        }
        b.disabled = TakeMarker(b.caption, '#', 5);
        b.cancelMarked = TakeMarker(b.caption, '/', 4);
        b.focus = TakeMarker(b.caption, '~', 3);
        b.pointer = TakeMarker(b.caption, '!', 2);
        std::string upper = UpperCopy(b.caption);
        b.cancelByText = upper.find("ABBRUCH") != std::string::npos || upper.find("ABBRECHEN") != std::string::npos;
        b.cancelByAnswer = b.answer == '\x1b';
        anyEscAnswer = anyEscAnswer || b.cancelByAnswer;
    }
    // An Esc position takes the cancel role from captions that had it by their text only.
    if (anyEscAnswer)
        for (ButtonEntry& b : buttons)
            if (!b.cancelByAnswer)
                b.cancelByText = false;
    return buttons;
}

char AcceleratorOf(const std::string& caption) {
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return caption[i + 1];
    }
    return '\0';
}

std::string StripAccelerators(const std::string& caption) {
    std::string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        else if (caption[i] == '&')
            continue;
        out += caption[i];
    }
    return out;
}

void AddAutomaticAccelerators(std::vector<ButtonEntry>& buttons) {
    std::string used;
    for (const ButtonEntry& b : buttons)
        if (!b.separator)
            if (char a = AcceleratorOf(b.caption); a != '\0')
                used += static_cast<char>(Up(a));
    for (ButtonEntry& b : buttons) {
        if (b.separator || b.disabled || AcceleratorOf(b.caption) != '\0')
            continue;
        for (std::size_t i = 0; i < b.caption.size(); ++i) {
            auto c = static_cast<unsigned char>(b.caption[i]);
            if (c == '&') { // a literal "&&"
                ++i;
                continue;
            }
            if (!IsLetterOrDigit(c) || used.find(static_cast<char>(Up(b.caption[i]))) != std::string::npos)
                continue;
            used += static_cast<char>(Up(b.caption[i]));
            b.caption.insert(i, 1, '&');
            break;
        }
    }
}

std::string SpacedTitle(const std::string& title) {
    if (!title.empty() && title[0] == '#') {
        std::string out;
        if (!(title.size() > 1 && title[1] == ' '))
            out = "  ";
        for (std::size_t i = 1; i < title.size(); ++i) {
            out += ' ';
            out += title[i];
        }
        return out;
    }
    if (!title.empty() && title[0] == ' ')
        return title;
    return " " + title;
}
