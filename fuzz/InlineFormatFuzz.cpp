// The inline format language of the toolkit's texts: any line, measured and drawn into an
// offscreen image, at any display scale. Measuring applies the same rules as drawing, so both
// must give the same width.
#include "FuzzSupport.h"
#include "ToolsInlineFormat.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::EnsureQtApplication();
    FuzzedDataProvider input(data, size);
    InlineFont font;
    font.pointSize = input.ConsumeIntegralInRange(1, 72);
    font.style = input.ConsumeIntegralInRange<std::uint8_t>(0, 7);
    const double scale = input.ConsumeIntegralInRange(4, 40) / 8.0; // 0.5 to 5
    const int left = input.ConsumeIntegralInRange(-50, 50);
    std::string line = InlineCodeText(input.ConsumeRemainingBytesAsString());

    int measured = DrawInlineLine(nullptr, line, font, left, 0, scale);
    static QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    int drawn = DrawInlineLine(&painter, line, font, left, 5, scale);
    painter.end();
    fuzzsupport::Check(measured == drawn, "measured width differs from drawn width");
    // Without a code character there is nothing to remove.
    const std::string plain = InlinePlainText(line);
    if (line.find('|') == std::string::npos)
        fuzzsupport::Check(plain == line, "a line without codes lost or changed characters");
    return 0;
}
