#include "AppIcon.h"

#include "KelvariClock.h"
#include "ToolsContrast.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The sizes painted when the program was built are shown as they are: painting a clock strokes
// its rim and hands, and a program in the tray would load the stroker and the maths library's
// tables for nothing else.
QPixmap clockPixmap(int size) {
    for (int i = 0; i < BuiltClockPictureCount; ++i) {
        const BuiltClockPicture& built = BuiltClockPictures[i];
        if (built.size == size)
            return QPixmap::fromImage(
                QImage(built.pixels, size, size, built.bytesPerLine, QImage::Format_ARGB32_Premultiplied));
    }
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    DrawKelvariClock(p, size);
    return pixmap;
}

// `background`: what the picture is shown on. Lines drawn straight on it are lightened on a
// dark one; filled shapes keep their colours (their white signs stand out on any background).
QPixmap symbolPixmap(const char* kind, int size, const QColor& background) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QColor blue(0, 60, 170);
    // Thin lines lose contrast to smoothing: they get the contrast of text, not just of pictures.
    const QColor lineBlue = ReadableOn(blue, background, TextContrast);
    if (std::strcmp(kind, "sync") == 0) {
        p.drawPixmap(0, 0, clockPixmap(size));
        p.setPen(
            QPen(ReadableOn(QColor(20, 140, 40), background, TextContrast), s / 10.0, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(s * 0.55, s * 0.55, s * 0.4, s * 0.4), 30 * 16, 270 * 16);
    } else if (std::strcmp(kind, "correction") == 0) {
        p.setPen(QPen(lineBlue, s / 12.0, Qt::SolidLine, Qt::RoundCap));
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
        p.setPen(QPen(lineBlue, s / 14.0));
        p.setBrush(QColor(230, 236, 250));
        p.drawRect(QRectF(s * 0.1, s * 0.62, s * 0.8, s * 0.26));
        p.setBrush(blue);
        p.drawRect(QRectF(s * 0.66, s * 0.68, s * 0.14, s * 0.14));
        p.setPen(QPen(lineBlue, s / 10.0, Qt::SolidLine, Qt::RoundCap));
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

namespace {

// One picture in several sizes, each painted the first time it is asked for and then kept
// for the whole program (a window needs only one or two of them, most only later). Every
// answer is the one a QIcon holding all sizes as pixmaps gives: the size picked is the
// smallest one at least as large as the request (else the largest), and that one pixmap is
// handed to a QIcon of its own, which scales it and derives the disabled and active forms.
class PaintedPicture {
public:
    PaintedPicture(std::string kind, std::vector<int> sizes, const QColor& background)
        : m_kind(std::move(kind)), m_sizes(std::move(sizes)), m_background(background) {}

    const std::vector<int>& Sizes() const { return m_sizes; }

    int SizeFor(const QSize& wanted) const {
        const qint64 area = qint64(wanted.width()) * wanted.height();
        int best = 0;
        for (int size : m_sizes)
            if (qint64(size) * size >= area && (best == 0 || size < best))
                best = size;
        if (best == 0)
            for (int size : m_sizes)
                best = std::max(best, size);
        return best;
    }

    const QIcon& IconOf(int size) {
        auto found = m_painted.find(size);
        if (found == m_painted.end())
            found = m_painted.emplace(size, QIcon(m_kind == "clock" ? clockPixmap(size)
                                                                    : symbolPixmap(m_kind.c_str(), size, m_background)))
                        .first;
        return found->second;
    }

private:
    std::string m_kind;
    std::vector<int> m_sizes;
    QColor m_background;
    std::map<int, QIcon> m_painted;
};

class PaintedIconEngine : public QIconEngine {
public:
    explicit PaintedIconEngine(std::shared_ptr<PaintedPicture> picture) : m_picture(std::move(picture)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qGuiApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int picked = m_picture->SizeFor(size);
        QSize actual(picked, picked);
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return m_picture->IconOf(m_picture->SizeFor(size)).pixmap(size, 1.0, mode, state);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override {
        return pixmap(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off)
            for (int size : m_picture->Sizes())
                sizes.append(QSize(size, size));
        return sizes;
    }

    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("KelvariPainted"); }
    QIconEngine* clone() const override { return new PaintedIconEngine(m_picture); }

private:
    std::shared_ptr<PaintedPicture> m_picture;
};

// One picture per kind for the program's life; let go with the application object, whose
// pixmaps they are.
std::map<std::string, std::shared_ptr<PaintedPicture>>* g_pictures = nullptr;

void releasePictures() {
    delete g_pictures;
    g_pictures = nullptr;
}

QIcon paintedIcon(const char* kind, std::vector<int> sizes, const QColor& background = Qt::white) {
    if (g_pictures == nullptr) {
        g_pictures = new std::map<std::string, std::shared_ptr<PaintedPicture>>;
        qAddPostRoutine(releasePictures);
    }
    std::shared_ptr<PaintedPicture>& picture =
        (*g_pictures)[std::string(kind) + '/' + background.name(QColor::HexArgb).toStdString()];
    if (!picture)
        picture = std::make_shared<PaintedPicture>(kind, std::move(sizes), background);
    return QIcon(new PaintedIconEngine(picture));
}

} // namespace

QIcon KelvariIcon() {
    return paintedIcon("clock", {std::begin(KelvariIconSizes), std::end(KelvariIconSizes)});
}

QIcon ToolbarIcon(const char* kind, const QColor& background) {
    return paintedIcon(kind, {std::begin(ToolbarPictureSizes), std::end(ToolbarPictureSizes)}, background);
}
