#pragma once
// The inline format language of the toolkit's texts: codes embedded in a line switch bold,
// italic, underline, colour, font and size, move the drawing position to a column, and raise
// or lower pieces. A code is the code character "|" followed by one letter and, for some
// codes, an argument ("¦" in a text is turned into "|" first, see InlineCodeText). Measuring
// a line applies exactly the same rules as drawing it, without drawing.

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <string>

class QPainter;

// The font a line starts with.
struct InlineFont {
    QString family = QStringLiteral("Arial");
    int pointSize = 10;
    std::uint8_t style = 0; // StyleBold | StyleItalic | StyleUnderline
    QColor color = Qt::black;
};

// The text with every "¦" (code 166) turned into the code character "|".
std::string InlineCodeText(std::string text);

// QFont of an InlineFont (point size, bold, italic, underline).
QFont InlineQFont(const InlineFont& font);

// Draws `line` (Windows-1252, no line breaks, codes introduced by "|") with its top edge at
// `top`, starting at x = `left`; with painter == nullptr only measures. `scale` is the
// display's pixels per inch / 96 (column codes are multiplied by it). Returns the line's
// width in pixels: the right edge of its last drawn piece minus `left`.
// Coloured pieces stay readable on the painter's background (a painter opened on a widget
// takes it from the widget's palette): see ReadableOn.
int DrawInlineLine(QPainter* painter, const std::string& line, const InlineFont& font, int left, int top, double scale);

// The characters a line shows, every code removed (for screen readers and the clipboard).
std::string InlinePlainText(const std::string& line);
