#include "ToolsInlineFormat.h"

#include "ToolsContrast.h"
#include "ToolsLineFormat.h"
#include "ToolsQtText.h"
#include "ToolsText.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr char CodeChar = '|';

enum class Mode { Normal, Superscript, Subscript };

// Walks one line, handing each piece of text with its look to `piece`.
class InlineWalker {
public:
    // `plainOnly`: only the plain text is wanted, so nothing is measured.
    InlineWalker(QPainter* painter, const InlineFont& font, int left, int top, double scale, bool plainOnly = false)
        : m_painter(painter), m_base(font), m_current(font), m_left(left), m_x(left), m_right(left), m_scale(scale),
          m_plainOnly(plainOnly) {
        if (plainOnly)
            return;
        QFontMetrics metrics(InlineQFont(font));
        m_baseline = top + metrics.ascent();
        m_baseAscent = metrics.ascent();
    }

    void Run(const std::string& line) {
        std::string pending;
        std::size_t i = 0;
        while (i < line.size()) {
            char c = line[i];
            if (c != CodeChar) {
                pending += c;
                ++i;
                continue;
            }
            if (i + 1 >= line.size()) { // a code character at the end stands for itself
                pending += c;
                ++i;
                continue;
            }
            char code = line[i + 1];
            if (!m_formatting) {
                if (code == '&') {
                    Flush(pending);
                    m_formatting = true;
                    i += i + 2 < line.size() ? 3 : 2;
                } else {
                    pending += c;
                    ++i;
                }
                continue;
            }
            if (code == CodeChar) {
                pending += c;
                i += 2;
                continue;
            }
            Flush(pending);
            i = ApplyCode(line, i);
        }
        Flush(pending);
    }

    int Width() const { return std::max(0, m_right - m_left); }
    const std::string& Plain() const { return m_plain; }

private:
    // Applies the code at line[i] (the code character) and returns the index after it.
    std::size_t ApplyCode(const std::string& line, std::size_t i) {
        char code = line[i + 1];
        bool hasArgument = i + 2 < line.size();
        char argument = hasArgument ? line[i + 2] : '\0';
        auto toggle = [this](std::uint8_t bits) { m_current.style ^= bits; };
        switch (code) {
        case 'H':
            m_mode = m_mode == Mode::Normal ? Mode::Superscript : Mode::Normal;
            return i + 2;
        case 'T':
            m_mode = m_mode == Mode::Normal ? Mode::Subscript : Mode::Normal;
            return i + 2;
        case 'h':
        case 't':
            if (!hasArgument)
                return i + 2;
            DrawPiece(std::string(1, argument), code == 'h' ? Mode::Superscript : Mode::Subscript);
            return i + 3;
        default:
            break;
        }
        switch (UpperChar(static_cast<unsigned char>(code))) {
        case 'F':
            toggle(StyleBold);
            return i + 2;
        case 'K':
            toggle(StyleItalic);
            return i + 2;
        case 'U':
            toggle(StyleUnderline);
            return i + 2;
        case 'Y':
            toggle(StyleBold | StyleItalic);
            return i + 2;
        case 'B':
            toggle(StyleBold | StyleUnderline);
            return i + 2;
        case 0xDC:
            toggle(StyleItalic | StyleUnderline);
            return i + 2; // Ü
        case 0xD6:
            toggle(StyleBold | StyleItalic | StyleUnderline);
            return i + 2; // Ö
        case 'N':
            m_current.style = 0;
            return i + 2;
        case '$':
            if (hasArgument) {
                std::uint32_t rgb = ColorOfCode(argument);
                m_current.color = rgb == SpecialColor ? m_base.color : QColor::fromRgb(rgb);
                return i + 3;
            }
            return i + 2;
        case '(':
            if (hasArgument) {
                QString family = ToQString(FontOfCode(argument));
                if (family != m_current.family)
                    m_current.family = family;
                return i + 3;
            }
            return i + 2;
        case '[':
            if (hasArgument) {
                m_current.pointSize = SizeOfCode(argument);
                return i + 3;
            }
            return i + 2;
        case '^':
            return ApplyColumn(line, i + 2);
        case '&':
            m_formatting = hasArgument && argument == '+';
            return hasArgument ? i + 3 : i + 2;
        default:
            return i + 2; // unknown code: both characters are dropped
        }
    }

    // "^", optionally L/R/Z, blanks, digits, blanks, "^". `i` is the index after the first "^".
    std::size_t ApplyColumn(const std::string& line, std::size_t i) {
        std::size_t close = line.find('^', i);
        if (close == std::string::npos)
            return i; // no closing "^": no effect
        std::string argument = line.substr(i, close - i);
        char kind = 'L';
        if (!argument.empty()) {
            char first = static_cast<char>(UpperChar(static_cast<unsigned char>(argument[0])));
            if (first == 'L' || first == 'R' || first == 'Z') {
                kind = first;
                argument.erase(0, 1);
            }
        }
        argument = TrimSet(argument, " ");
        bool digits = !argument.empty() &&
                      std::all_of(argument.begin(), argument.end(), [](char d) { return d >= '0' && d <= '9'; });
        if (digits && argument.size() <= 9) {
            m_columnKind = kind;
            m_columnTarget = m_left + static_cast<int>(RoundHalfAway(std::stoi(argument) * m_scale));
            m_columnPending = true;
        }
        return close + 1;
    }

    QFont PieceFont(Mode mode) const {
        QFont font = InlineQFont(m_current);
        if (mode != Mode::Normal)
            font.setPointSizeF(std::max(1.0, m_current.pointSize * 0.65));
        return font;
    }

    void Flush(std::string& pending) {
        if (!pending.empty())
            DrawPiece(pending, m_mode);
        pending.clear();
    }

    void DrawPiece(const std::string& text, Mode mode) {
        // A column stop reads as a blank in the plain text.
        if (m_columnPending && !m_plain.empty() && m_plain.back() != ' ' && text.front() != ' ')
            m_plain += ' ';
        m_plain += text;
        if (m_plainOnly) {
            m_columnPending = false;
            return;
        }
        QString piece = ToQString(text);
        QFont font = PieceFont(mode);
        QFontMetrics metrics(font);
        int width = metrics.horizontalAdvance(piece);
        if (m_columnPending) {
            int target = m_columnTarget;
            if (m_columnKind == 'R')
                target -= width;
            else if (m_columnKind == 'Z')
                target -= width / 2;
            if (target >= m_x)
                m_x = target;
            m_columnPending = false;
        }
        int baseline = m_baseline;
        if (mode == Mode::Superscript)
            baseline -= static_cast<int>(RoundHalfAway(m_baseAscent * 0.4));
        else if (mode == Mode::Subscript)
            baseline += static_cast<int>(RoundHalfAway(m_baseAscent * 0.2));
        if (m_painter != nullptr) {
            m_painter->setFont(font);
            m_painter->setPen(ReadableOn(m_current.color, m_painter->background().color()));
            m_painter->drawText(QPoint(m_x, baseline), piece);
        }
        m_right = std::max(m_right, m_x + width);
        m_x += width + 1 + ((m_current.style & StyleItalic) != 0 ? 1 : 0);
    }

    QPainter* m_painter;
    InlineFont m_base;
    InlineFont m_current;
    int m_left;
    int m_x;
    int m_right;
    int m_baseline = 0;
    int m_baseAscent = 0;
    double m_scale;
    Mode m_mode = Mode::Normal;
    bool m_formatting = true;
    bool m_columnPending = false;
    char m_columnKind = 'L';
    int m_columnTarget = 0;
    std::string m_plain;
    bool m_plainOnly = false;
};

} // namespace

std::string InlineCodeText(std::string text) {
    ReplaceChar(text, '\xA6', CodeChar);
    return text;
}

QFont InlineQFont(const InlineFont& font) {
    QFont qfont(font.family);
    qfont.setPointSize(std::max(1, font.pointSize));
    qfont.setBold((font.style & StyleBold) != 0);
    qfont.setItalic((font.style & StyleItalic) != 0);
    qfont.setUnderline((font.style & StyleUnderline) != 0);
    return qfont;
}

int DrawInlineLine(QPainter* painter, const std::string& line, const InlineFont& font, int left, int top,
                   double scale) {
    InlineWalker walker(painter, font, left, top, scale);
    walker.Run(line);
    return walker.Width();
}

std::string InlinePlainText(const std::string& line) {
    // Without a code character there is nothing to remove (the tray tip, which changes every
    // second, comes through here); otherwise the codes are walked without measuring anything.
    if (line.find(CodeChar) == std::string::npos)
        return line;
    InlineWalker walker(nullptr, InlineFont(), 0, 0, 1.0, true);
    walker.Run(line);
    return walker.Plain();
}
