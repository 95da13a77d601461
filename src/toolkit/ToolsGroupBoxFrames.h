#pragma once
// Group boxes made for a window that is not shown yet, without the font. The style asks for
// the font's height whenever a group box is made (the room its title takes above the
// contents), and the first such question loads the whole font machinery: fontconfig and its
// configuration, FreeType, the font file. A program that starts in the tray builds a main
// window that may never be seen; while its group boxes are made, the application's style
// answers that one question without the font, and the room is measured when the window
// first shows. Everything else the style does, it does unchanged.

class QStyle;
class QWidget;

// Group boxes made inside `window` from now on get their contents room only from
// MeasureGroupBoxFrames(window). Installs the application style that can do this, once per
// program: the desktop's style with nothing else changed.
void DeferGroupBoxFrames(QWidget* window);

// Measures the contents room of every group box in `window` and ends its deferral.
void MeasureGroupBoxFrames(QWidget* window);

// The style that does the drawing for `style`: the desktop's style behind the one installed
// above, else `style` itself.
const QStyle* DrawingStyle(const QStyle* style);
