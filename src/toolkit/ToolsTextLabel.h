#pragma once
// One line of toolkit text as a widget: drawn with its line format (font, size, style,
// colour, alignment) and its inline format codes, exactly as the message window draws its
// lines, while screen readers get the line's plain text (codes removed) as the label's text.
// The input and info windows build their prompt and text blocks from these.

#include "ToolsInlineFormat.h"

#include <QLabel>
#include <string>

// The toolkit's text line spacing: a text line's pitch is round(text height x this factor).
// 1.2 normally; the info window raises it while it is open.
extern double TextLineSpacing;

// The start font of line `line` (1-based) of a text with these code strings (the line
// format letters: colour, size, style, font; empty strings give the defaults).
InlineFont LineFontOf(const std::string& colorCodes, const std::string& sizeCodes, const std::string& styleCodes,
                      const std::string& fontCodes, int line);

class FormattedLineLabel : public QLabel {
public:
    explicit FormattedLineLabel(QWidget* parent = nullptr);

    // `line`: Windows-1252, may hold inline codes (introduced by "|"); `align`: "L", "R",
    // "Z" ("B" and anything else count as "L").
    void SetLine(const std::string& line, const InlineFont& font, char align);
    const std::string& Line() const { return m_line; }
    const InlineFont& LineFont() const { return m_font; }

    // Width of the line with its codes applied, in pixels.
    int LineWidth() const;
    // round(text height x spacing): the pitch of this line in a block with that line spacing.
    int LineHeight(double spacing) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double Scale() const;

    std::string m_line;
    InlineFont m_font;
    char m_align = 'L';
};
