// Writes the clock in every size the program shows it, painted by the program's own drawing
// code, as a C++ source (see src/app/KelvariClock.h). Usage: MakeClockPictures OUTPUT.cpp

#include "KelvariClock.h"

#include <QImage>
#include <QPainter>

#include <fstream>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: MakeClockPictures OUTPUT.cpp\n";
        return 2;
    }
    std::vector<QImage> images;
    for (int size : BuiltClockSizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            DrawKelvariClock(painter, size);
        }
        images.push_back(image);
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Written by tools/MakeClockPictures.cpp when the program is built: do not edit.\n"
           "#include \"KelvariClock.h\"\n\nnamespace {\n";
    for (const QImage& image : images) {
        out << "\nalignas(4) const unsigned char pixels" << image.width() << "[] = {";
        for (qsizetype i = 0; i < image.sizeInBytes(); ++i)
            out << (i % 24 == 0 ? "\n    " : " ") << static_cast<unsigned>(image.constBits()[i]) << ',';
        out << "\n};\n";
    }
    out << "\n} // namespace\n\nconst BuiltClockPicture BuiltClockPictures[] = {\n";
    for (const QImage& image : images)
        out << "    {" << image.width() << ", " << image.bytesPerLine() << ", pixels" << image.width() << "},\n";
    out << "};\nconst int BuiltClockPictureCount = " << images.size() << ";\n";
    out.close();
    if (!out) {
        std::cerr << "MakeClockPictures: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
