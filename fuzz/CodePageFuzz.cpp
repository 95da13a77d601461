// The one place where text changes encoding: arbitrary bytes both ways. Every Windows-1252
// text survives the trip through UTF-8 and through QString unchanged; any UTF-8 (valid or
// not) converts without harm, and what it converts to converts back to UTF-8 the same way.
#include "FuzzSupport.h"
#include "ToolsCodePage.h"
#include "ToolsQtText.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::string utf8 = Cp1252ToUtf8(bytes);
    fuzzsupport::Check(Utf8ToCp1252(utf8) == bytes, "Windows-1252 -> UTF-8 -> Windows-1252 changed the text");
    fuzzsupport::Check(FromQString(ToQString(bytes)) == bytes, "Windows-1252 -> QString -> back changed the text");
    fuzzsupport::Check(ToQString(bytes) == QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())),
                       "QString and UTF-8 conversions disagree");

    const std::string fromUtf8 = Utf8ToCp1252(bytes);
    fuzzsupport::Check(fromUtf8.size() <= bytes.size(), "UTF-8 -> Windows-1252 grew the text");
    (void)Cp1252ToUtf8(fromUtf8);
    for (std::size_t i = 0; i < size; ++i)
        fuzzsupport::Check(UnicodeToCp1252(Cp1252ToUnicode(data[i])) == data[i], "byte -> code point -> byte");
    return 0;
}
