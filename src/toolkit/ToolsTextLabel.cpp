#include "ToolsTextLabel.h"

#include "ToolsLineFormat.h"
#include "ToolsQtText.h"
#include "ToolsText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

double TextLineSpacing = 1.2;

InlineFont LineFontOf(const std::string& colorCodes, const std::string& sizeCodes, const std::string& styleCodes,
                      const std::string& fontCodes, int line) {
    InlineFont font;
    font.family = ToQString(FontOfCode(CodeForLine(fontCodes, line, 'A')));
    font.pointSize = SizeOfCode(CodeForLine(NormaliseSizeCodes(sizeCodes), line, DefaultSizeLetter));
    font.style = StyleOfCode(CodeForLine(styleCodes, line, 'N'));
    const std::uint32_t rgb = ColorOfCode(CodeForLine(colorCodes, line, 'S'));
    font.color = rgb == SpecialColor ? QColor(Qt::black) : QColor::fromRgb(rgb);
    return font;
}

FormattedLineLabel::FormattedLineLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void FormattedLineLabel::SetLine(const std::string& line, const InlineFont& font, char align) {
    m_line = line;
    m_font = font;
    m_align = AlignOfCode(align);
    setFont(InlineQFont(font));
    setText(ToQString(InlinePlainText(m_line)));
    update();
}

double FormattedLineLabel::Scale() const {
    const QScreen* s = screen();
    const double dpi = s != nullptr ? s->logicalDotsPerInch() : 96.0;
    return dpi / 96.0;
}

int FormattedLineLabel::LineWidth() const {
    return DrawInlineLine(nullptr, m_line, m_font, 0, 0, Scale());
}

int FormattedLineLabel::LineHeight(double spacing) const {
    return static_cast<int>(RoundHalfAway(QFontMetrics(InlineQFont(m_font)).height() * spacing));
}

void FormattedLineLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect()); // a line wider than its area is cut to it
    const int lineWidth = LineWidth();
    int x = 0;
    if (m_align == 'R')
        x = width() - lineWidth;
    else if (m_align == 'Z')
        x = (width() - lineWidth) / 2;
    DrawInlineLine(&painter, m_line, m_font, x, 0, Scale());
}
