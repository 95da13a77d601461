#include "KelvariClock.h"

#include <QColor>
#include <QPainter>
#include <QPen>

namespace {

// The clock in fractions of the icon's size: one description, painted by DrawKelvariClock and
// written out as SVG by KelvariIconSvg().
struct ClockHand {
    qreal toX, toY; // the tip; every hand starts at the centre
    QRgb colour;
    qreal width; // pen width as a fraction of the size
};
constexpr QRgb kClockInk = qRgb(0, 40, 140);
constexpr QRgb kClockFace = qRgb(250, 252, 255);
constexpr qreal kClockRimInset = 0.06; // the face: a circle inset this much on every side
constexpr qreal kClockRimWidth = 1.0 / 14.0;
constexpr ClockHand kClockHands[] = {
    {0.50, 0.22, kClockInk, 1.0 / 12.0},         // minute hand
    {0.72, 0.58, kClockInk, 1.0 / 12.0},         // hour hand
    {0.30, 0.70, qRgb(200, 30, 30), 1.0 / 24.0}, // second hand
};

QString svgColour(QRgb rgb) {
    return QColor(rgb).name(QColor::HexRgb);
}

} // namespace

void DrawKelvariClock(QPainter& p, int size) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(kClockInk), s * kClockRimWidth));
    p.setBrush(QColor(kClockFace));
    p.drawEllipse(
        QRectF(s * kClockRimInset, s * kClockRimInset, s * (1 - 2 * kClockRimInset), s * (1 - 2 * kClockRimInset)));
    const QPointF centre(s / 2, s / 2);
    for (const ClockHand& hand : kClockHands) {
        p.setPen(QPen(QColor(hand.colour), s * hand.width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre, QPointF(s * hand.toX, s * hand.toY));
    }
    p.restore();
}

QString KelvariIconSvg() {
    constexpr qreal s = 256; // the SVG's own unit square
    auto n = [](qreal v) { return QString::number(v, 'f', 3); };
    QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                                 "viewBox=\"0 0 256 256\">\n");
    svg += QStringLiteral("  <circle cx=\"%1\" cy=\"%1\" r=\"%2\" fill=\"%3\" stroke=\"%4\" stroke-width=\"%5\"/>\n")
               .arg(n(s / 2), n(s * (0.5 - kClockRimInset)), svgColour(kClockFace), svgColour(kClockInk),
                    n(s * kClockRimWidth));
    for (const ClockHand& hand : kClockHands)
        svg += QStringLiteral("  <line x1=\"%1\" y1=\"%1\" x2=\"%2\" y2=\"%3\" stroke=\"%4\" stroke-width=\"%5\" "
                              "stroke-linecap=\"round\"/>\n")
                   .arg(n(s / 2), n(s * hand.toX), n(s * hand.toY), svgColour(hand.colour), n(s * hand.width));
    svg += QStringLiteral("</svg>\n");
    return svg;
}
