#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstring>

namespace {

QPixmap clockPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(0, 40, 140), s / 14.0));
    p.setBrush(QColor(250, 252, 255));
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    p.setPen(QPen(QColor(0, 40, 140), s / 12.0, Qt::SolidLine, Qt::RoundCap));
    QPointF centre(s / 2, s / 2);
    p.drawLine(centre, QPointF(s / 2, s * 0.22));
    p.drawLine(centre, QPointF(s * 0.72, s * 0.58));
    p.setPen(QPen(QColor(200, 30, 30), s / 24.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, QPointF(s * 0.30, s * 0.70));
    return pixmap;
}

QPixmap symbolPixmap(const char* kind, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QColor blue(0, 60, 170);
    if (std::strcmp(kind, "sync") == 0) {
        p.drawPixmap(0, 0, clockPixmap(size));
        p.setPen(QPen(QColor(20, 140, 40), s / 10.0, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(s * 0.55, s * 0.55, s * 0.4, s * 0.4), 30 * 16, 270 * 16);
    } else if (std::strcmp(kind, "correction") == 0) {
        p.setPen(QPen(blue, s / 12.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
        p.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
        p.drawLine(QPointF(s * 0.2, s * 0.88), QPointF(s * 0.8, s * 0.88));
    } else if (std::strcmp(kind, "info") == 0 || std::strcmp(kind, "help") == 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        p.setPen(Qt::white);
        QFont font("Arial");
        font.setBold(true);
        font.setPixelSize(static_cast<int>(s * 0.62));
        p.setFont(font);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, std::strcmp(kind, "info") == 0 ? "i" : "?");
    } else if (std::strcmp(kind, "tray") == 0) {
        p.setPen(QPen(blue, s / 14.0));
        p.setBrush(QColor(230, 236, 250));
        p.drawRect(QRectF(s * 0.1, s * 0.62, s * 0.8, s * 0.26));
        p.setBrush(blue);
        p.drawRect(QRectF(s * 0.66, s * 0.68, s * 0.14, s * 0.14));
        p.setPen(QPen(blue, s / 10.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.5, s * 0.1), QPointF(s * 0.5, s * 0.48));
        p.drawLine(QPointF(s * 0.34, s * 0.32), QPointF(s * 0.5, s * 0.48));
        p.drawLine(QPointF(s * 0.66, s * 0.32), QPointF(s * 0.5, s * 0.48));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(190, 30, 30));
        p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        p.setPen(QPen(Qt::white, s / 9.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
        p.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
    }
    return pixmap;
}

} // namespace

QIcon KelvariIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(clockPixmap(size));
    return icon;
}

QIcon ToolbarIcon(const char* kind) {
    QIcon icon;
    for (int size : {16, 20, 24, 32})
        icon.addPixmap(symbolPixmap(kind, size));
    return icon;
}
