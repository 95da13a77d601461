// Writes the Fusion style's group-box frame picture, decoded by Qt's PNG reader, as a C++
// source (see src/toolkit/ToolsFramePictureData.h). Usage: MakeFramePicture OUTPUT.cpp
// Without the picture in this Qt, the source holds an empty one and the program reads the
// PNG when it starts, as before.

#include "ToolsFramePictureData.h"

#include <QFile>
#include <QImage>
#include <QStyleFactory>

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: MakeFramePicture OUTPUT.cpp\n";
        return 2;
    }
    // The picture is a resource of Qt Widgets, registered when the library loads: the
    // program asks for the library's styles, so that it is linked.
    if (!QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive))
        std::cerr << "MakeFramePicture: this Qt has no Fusion style\n";
    QFile source(QString::fromLatin1(FramePicturePath));
    QByteArray png;
    QImage image;
    if (source.open(QIODevice::ReadOnly)) {
        png = source.readAll();
        image = QImage::fromData(png, "PNG");
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Written by tools/MakeFramePicture.cpp when the program is built: do not edit.\n"
           "#include \"ToolsFramePictureData.h\"\n\nnamespace {\n\nalignas(4) const uchar pixels[] = {";
    const qsizetype bytes = image.isNull() ? 0 : image.sizeInBytes();
    for (qsizetype i = 0; i < bytes; ++i)
        out << (i % 24 == 0 ? "\n    " : " ") << static_cast<unsigned>(image.constBits()[i]) << ',';
    if (bytes == 0)
        out << "0";
    out << "\n};\n\n} // namespace\n\nconst FramePictureData BuiltFramePicture = {" << image.width() << ", "
        << image.height() << ", " << (image.isNull() ? 0 : image.bytesPerLine()) << ", "
        << static_cast<int>(image.format()) << ", " << image.dotsPerMeterX() << ", " << image.dotsPerMeterY() << ", "
        << (image.isNull() ? -1 : png.size()) << ", " << FramePictureHash(png.constData(), png.size())
        << "ull, pixels};\n";
    out.close();
    if (!out) {
        std::cerr << "MakeFramePicture: cannot write " << argv[1] << '\n';
        return 1;
    }
    if (image.isNull())
        std::cerr << "MakeFramePicture: no frame picture in this Qt; it is read when the program starts\n";
    return 0;
}
