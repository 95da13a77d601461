#include "ToolsFramePicture.h"

#include "ToolsFramePictureData.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>
#include <QResource>

namespace {

// A number as the pixmap cache's file keys write it: byte by byte from the lowest, each
// byte's low digit first.
template <typename T> QString CacheHex(T value) {
    static constexpr char16_t digits[] = u"0123456789abcdef";
    QString text;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        text += QChar(digits[bytes[i] & 0xf]);
        text += QChar(digits[bytes[i] >> 4]);
    }
    return text;
}

// The key under which QPixmap::load keeps a file's picture in the cache.
QString FileCacheKey(const QFileInfo& info) {
    const auto modified = static_cast<unsigned int>(info.lastModified().toSecsSinceEpoch());
    constexpr auto pixmapType = 0u; // QPlatformPixmap::PixmapType
    return QStringLiteral("qt_pixmap") + info.absoluteFilePath() + CacheHex(modified) +
           CacheHex(static_cast<qint64>(info.size())) + CacheHex(pixmapType);
}

class FirstGroupBoxPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<QGroupBox*>(watched) != nullptr) {
            qApp->removeEventFilter(this);
            PrimeGroupBoxFrame();
            deleteLater();
        }
        return false;
    }
};

} // namespace

QImage BuiltFramePictureFor(const QByteArray& png) {
    const FramePictureData& built = BuiltFramePicture;
    if (built.sourceSize != png.size() || built.sourceHash != FramePictureHash(png.constData(), png.size()))
        return QImage();
    // The build's pixels, shared until the pixmap copies them.
    QImage image(built.pixels, built.width, built.height, built.bytesPerLine, static_cast<QImage::Format>(built.format));
    image.setDotsPerMeterX(built.dotsPerMeterX);
    image.setDotsPerMeterY(built.dotsPerMeterY);
    return image;
}

void PrimeGroupBoxFrame() {
    const QFileInfo info(QString::fromLatin1(FramePicturePath));
    const QString key = FileCacheKey(info);
    QPixmap cached;
    if (!info.exists() || QPixmapCache::find(key, &cached))
        return;
    QImage image = BuiltFramePictureFor(QResource(info.absoluteFilePath()).uncompressedData());
    if (image.isNull()) {
        // Another picture than the build's: the built-in PNG reader alone, no plugin asked.
        QImageReader reader(info.absoluteFilePath(), "png");
        reader.setAutoDetectImageFormat(false);
        image = reader.read();
    }
    if (!image.isNull())
        QPixmapCache::insert(key, QPixmap::fromImage(image));
}

void PrimeGroupBoxFrameBeforeFirstPaint() {
    if (qApp != nullptr)
        qApp->installEventFilter(new FirstGroupBoxPaint(qApp));
}
