// The group boxes' frame picture is read by the built-in PNG reader into the pixmap cache
// ahead of the style: the style then draws the same pixels without loading any image plugin.
#include "ToolsFramePicture.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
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

} // namespace
