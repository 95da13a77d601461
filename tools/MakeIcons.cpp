// Writes Kelvari's clock into an icon theme folder: <folder>/hicolor/scalable/apps/NAME.svg
// and <folder>/hicolor/NxN/apps/NAME.png, from the same drawing the window and tray use.
//
//     kv_makeicons FOLDER NAME

#include "AppIcon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>

// Checks for exactly two arguments (exit 2 otherwise), then writes the SVG text as UTF-8 over any
// existing file and renders each of eight sizes, 16 to 256, into a transparent image of that size;
// size 48, for instance, lands in hicolor/48x48/apps. The painter lives in its own block so
// drawing is finished before the image is saved. The first folder, open, write or save failure
// prints the path and exits 1, leaving files already written in place.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kv_makeicons FOLDER NAME\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]) + "/hicolor";
    const QString name = QString::fromLocal8Bit(argv[2]);

    const QString scalable = root + "/scalable/apps";
    QFile svg(scalable + "/" + name + ".svg");
    if (!QDir().mkpath(scalable) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(KelvariIconSvg().toUtf8()) < 0) {
        std::fprintf(stderr, "kv_makeicons: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    svg.close();

    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = root + QStringLiteral("/%1x%1/apps").arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            DrawKelvariClock(painter, size);
        }
        const QString file = folder + "/" + name + ".png";
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "kv_makeicons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
