// The group boxes' frame picture is placed in the pixmap cache ahead of the style, decoded
// when the program was built (or read by the built-in PNG reader): the style then draws the
// same pixels without loading any image plugin.
#include "ToolsFramePicture.h"
#include "ToolsFramePictureData.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QPixmapCache>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <vector>

namespace {

bool ImagePluginLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    return maps.readAll().contains("/imageformats/");
}

QImage Drawn(const QString& title) {
    QGroupBox box(title);
    box.resize(240, 120);
    box.setAttribute(Qt::WA_DontShowOnScreen);
    box.show();
    return box.grab().toImage();
}

TEST(FramePictureTest, PrimedFrameDrawsTheStylesPixelsWithoutImagePlugins) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_FALSE(ImagePluginLoaded()) << "an image plugin was loaded before the test";
    const QString titles[] = {QStringLiteral("  Programmoptionen  "), QString()};
    std::vector<QImage> primed;
    for (const QString& title : titles) {
        PrimeGroupBoxFrame();
        primed.push_back(Drawn(title));
    }
    EXPECT_FALSE(ImagePluginLoaded()) << "the style loaded the frame picture itself";
    // The style's own load of the same picture, through the plugins.
    QPixmapCache::clear();
    for (size_t i = 0; i < primed.size(); ++i)
        EXPECT_EQ(primed[i], Drawn(titles[i])) << "title: \"" << titles[i].toStdString() << '"';
    EXPECT_TRUE(ImagePluginLoaded()) << "the comparison did not exercise the style's own load";
}

TEST(FramePictureTest, TheBuildsPictureIsThePngDecodedAndOnlyForThatPng) {
    QFile file(QString::fromLatin1(FramePicturePath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    QImageReader reader(QString::fromLatin1(FramePicturePath), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage decoded = reader.read();
    ASSERT_FALSE(decoded.isNull());

    // The Qt the tests run with is the one the program was built with.
    const QImage built = BuiltFramePictureFor(png);
    ASSERT_FALSE(built.isNull());
    EXPECT_EQ(built.format(), decoded.format());
    EXPECT_EQ(built, decoded);
    EXPECT_EQ(built.dotsPerMeterX(), decoded.dotsPerMeterX());

    // Any other PNG (another Qt's picture) is read, not answered with the build's pixels.
    QByteArray other = png;
    other[other.size() / 2] = static_cast<char>(other[other.size() / 2] ^ 0x01);
    EXPECT_TRUE(BuiltFramePictureFor(other).isNull());
    EXPECT_TRUE(BuiltFramePictureFor(png.left(png.size() - 1)).isNull());
    EXPECT_TRUE(BuiltFramePictureFor(QByteArray()).isNull());
}

} // namespace
