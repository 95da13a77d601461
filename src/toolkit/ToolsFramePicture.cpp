#include "ToolsFramePicture.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>

namespace {

constexpr const char* kFramePicture = ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";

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

void PrimeGroupBoxFrame() {
    const QFileInfo info(QString::fromLatin1(kFramePicture));
    const QString key = FileCacheKey(info);
    QPixmap cached;
    if (!info.exists() || QPixmapCache::find(key, &cached))
        return;
    // The built-in PNG reader alone: no plugin is asked.
    QImageReader reader(info.absoluteFilePath(), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull())
        QPixmapCache::insert(key, QPixmap::fromImage(image));
}

void PrimeGroupBoxFrameBeforeFirstPaint() {
    if (qApp != nullptr)
        qApp->installEventFilter(new FirstGroupBoxPaint(qApp));
}
