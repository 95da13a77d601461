#pragma once
// The group-box frame picture decoded when the program is built (tools/MakeFramePicture.cpp
// writes the definition): a start then places ready pixels in the pixmap cache, and the PNG
// decoder with its compression library stays untouched. The picture belongs to the Qt the
// program was built with; the bytes of the PNG it came from tell whether the Qt it runs with
// has the same one.

#include <QtGlobal>

struct FramePictureData {
    int width;
    int height;
    int bytesPerLine;
    int format; // QImage::Format
    int dotsPerMeterX;
    int dotsPerMeterY;
    qint64 sourceSize;   // bytes of the PNG
    quint64 sourceHash;  // FramePictureHash of them
    const uchar* pixels; // height * bytesPerLine
};

extern const FramePictureData BuiltFramePicture;

// FNV-1a, 64 bit: tells the picture's PNG apart from any other.
inline quint64 FramePictureHash(const char* data, qint64 size) {
    quint64 hash = 14695981039346656037ull;
    for (qint64 i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Qt's resource of the frame picture, as the Fusion style loads it.
inline constexpr const char* FramePicturePath = ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";
