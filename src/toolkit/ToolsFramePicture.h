#pragma once
// The group-box frame without the image plugins. The Fusion style draws a group box's frame
// from a PNG in Qt's resources, which it loads by file name; such a load asks every image
// plugin installed whether it can read the file (JPEG, GIF, ICO ... each loaded with its
// library) before the built-in PNG reader gets it. Here the same file is read once by the
// built-in reader alone, and the result is placed in the pixmap cache under the key the
// style's load looks for, so the style finds it there: the same pixels, no plugin loaded.
// Where the key does not match (another Qt), the style loads the file as before.
//
// The picture is decoded when the program is built (ToolsFramePictureData.h), so a start
// needs no PNG decoder either; a Qt with another picture has it read as above.

#include <QImage>

class QByteArray;

// The build's decoded picture if `png` is the picture it was decoded from, else a null image.
QImage BuiltFramePictureFor(const QByteArray& png);

// Places the frame picture in the pixmap cache unless it is there; from the GUI thread.
void PrimeGroupBoxFrame();

// Primes the frame picture just before the first group box of the program is painted.
void PrimeGroupBoxFrameBeforeFirstPaint();
