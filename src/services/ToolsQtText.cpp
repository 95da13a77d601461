#include "ToolsQtText.h"

#include "ToolsCodePage.h"

QString ToQString(const std::string& cp1252) {
    // Every Windows-1252 character is one UTF-16 unit: filled in place (the clock and the
    // status lines are converted every second).
    QString out(static_cast<qsizetype>(cp1252.size()), Qt::Uninitialized);
    QChar* units = out.data();
    for (std::size_t i = 0; i < cp1252.size(); ++i)
        units[i] = QChar(static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(cp1252[i]))));
    return out;
}

std::string FromQString(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text)
        out += static_cast<char>(UnicodeToCp1252(c.unicode()));
    return out;
}
