// The program's icons paint each size on demand; every answer must be the one of a plain
// QIcon that holds all sizes as pixmaps: the same size picked, scaled the same way, the same
// disabled, active and selected forms, the same sizes listed for the window manager.
#include "AppIcon.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <iterator>

#include <gtest/gtest.h>

namespace {

struct Picture {
    const char* name;
    QIcon (*make)();
    std::vector<int> sizes;
};

QIcon clock() { return KelvariIcon(); }
QIcon info() { return ToolbarIcon("info"); }
QIcon sync() { return ToolbarIcon("sync"); }

// The plain icon, from the painted sizes asked for exactly (no scaling at those).
QIcon plainIcon(const Picture& picture) {
    QIcon icon;
    const QIcon painted = picture.make();
    for (int size : picture.sizes) {
        const QPixmap pixmap = painted.pixmap(QSize(size, size));
        EXPECT_EQ(pixmap.size(), QSize(size, size)) << picture.name;
        icon.addPixmap(pixmap);
    }
    return icon;
}

TEST(AppIconTest, EverySizeAndModeAnswersAsAnIconHoldingAllSizes) {
    const Picture pictures[] = {
        {"clock", clock, {16, 22, 24, 32, 48, 64}},
        {"info", info, {16, 20, 24, 32}},
        {"sync", sync, {16, 20, 24, 32}},
    };
    for (const Picture& picture : pictures) {
        const QIcon plain = plainIcon(picture);
        // Asked first in a fresh order: sizes between, below and above the painted ones.
        const QIcon lazy = picture.make();
        QList<QSize> sizes;
        for (int size : picture.sizes)
            sizes.append(QSize(size, size));
        EXPECT_EQ(lazy.availableSizes(), sizes) << picture.name;
        EXPECT_EQ(lazy.availableSizes(QIcon::Disabled), plain.availableSizes(QIcon::Disabled)) << picture.name;
        EXPECT_FALSE(lazy.isNull());
        for (QSize wanted : {QSize(8, 8), QSize(15, 15), QSize(17, 17), QSize(21, 21), QSize(30, 20), QSize(33, 33),
                             QSize(40, 40), QSize(70, 70), QSize(128, 64)}) {
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
                SCOPED_TRACE(std::string(picture.name) + " " + std::to_string(wanted.width()) + "x" +
                             std::to_string(wanted.height()) + " mode " + std::to_string(mode));
                EXPECT_EQ(lazy.actualSize(wanted, mode), plain.actualSize(wanted, mode));
                const QImage got = lazy.pixmap(wanted, mode).toImage();
                const QImage expected = plain.pixmap(wanted, mode).toImage();
                EXPECT_EQ(got.size(), expected.size());
                EXPECT_TRUE(got.convertToFormat(QImage::Format_ARGB32) ==
                            expected.convertToFormat(QImage::Format_ARGB32));
            }
        }
    }
}

// The clock's sizes are painted when the program is built and shown as they are: each must be
// the clock that the drawing code paints now, on a pixmap as the program paints one.
TEST(AppIconTest, ClockSizesFromTheBuildAreTheClockPaintedNow) {
    ASSERT_EQ(BuiltClockPictureCount, static_cast<int>(std::size(BuiltClockSizes)));
    auto paintedNow = [](int size) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            DrawKelvariClock(painter, size);
        }
        return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    for (int i = 0; i < BuiltClockPictureCount; ++i) {
        const BuiltClockPicture& built = BuiltClockPictures[i];
        SCOPED_TRACE(built.size);
        EXPECT_EQ(built.size, BuiltClockSizes[i]);
        const QImage fromBuild(built.pixels, built.size, built.size, built.bytesPerLine,
                               QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(fromBuild == paintedNow(built.size));
    }
    for (int size : KelvariIconSizes) {
        SCOPED_TRACE(size);
        const QImage shown = KelvariIcon().pixmap(QSize(size, size)).toImage();
        EXPECT_TRUE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied) == paintedNow(size));
    }
}

} // namespace
