#include "ToolsHelp.h"

#include "HelpWindow.h"
#include "ToolsCodePage.h"
#include "ToolsDate.h"
#include "ToolsProg.h"
#include "ToolsQtText.h"
#include "ToolsText.h"
#include "ToolsWait.h"

#include <QEventLoop>
#include <QMessageBox>

#include <sys/stat.h>

std::string ApplicationHelpFile;

std::function<void(const std::string& text)> HelpErrorReporter = [](const std::string& text) {
    QMessageBox::critical(nullptr, "Fehler", ToQString(text));
};

namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(Cp1252ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Position of the extension's "." in the file-name part of `path`, or npos.
std::size_t extensionDot(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

std::string withoutExtension(const std::string& path) {
    std::size_t dot = extensionDot(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string fileNameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The help file of one kind: beside the program under `base`, else found by name in the
// usual places. `extension` in lower case ("chm"); the file may spell it in either case.
struct FoundHelp {
    bool exists = false;
    std::string base;
    std::string extension;
};

FoundHelp findHelp(const std::string& base, const std::string& name, const std::string& extension) {
    const std::string spellings[] = {extension, UpperCopy(extension)};
    for (const std::string& spelling : spellings)
        if (isFile(base + "." + spelling))
            return {true, base, spelling};
    for (const std::string& spelling : spellings) {
        std::string found = FindProgramFile(name + "." + spelling);
        if (!found.empty())
            return {true, withoutExtension(found), spelling};
    }
    return {false, base, extension};
}

// A Windows help viewer never exists on this platform.
bool windowsHelpViewerPresent() {
    return false;
}

void report(HelpErrorKind kind, const std::string& file, const std::string& keyword, std::int32_t context) {
    if (HelpErrorReporter)
        HelpErrorReporter(HelpErrorText(kind, file, keyword, context));
}

} // namespace

std::string HelpFileName(const std::string& programPath) {
    const std::string base = withoutExtension(programPath);
    const std::string name = fileNameOf(base);
    FoundHelp chm = findHelp(base, name, "chm");
    FoundHelp hlp = findHelp(base, name, "hlp");
    if (chm.exists && !hlp.exists)
        return chm.base + "." + chm.extension;
    if (hlp.exists && (!chm.exists || windowsHelpViewerPresent()))
        return hlp.base + "." + hlp.extension;
    return chm.base + "." + chm.extension;
}

std::string HelpErrorText(HelpErrorKind kind, const std::string& helpFile, const std::string& keyword,
                          std::int32_t context) {
    const bool german = LanguageIndex != 2;
    if (kind == HelpErrorKind::Open)
        return (german ? W("Fehler beim Öffnen der Hilfedatei") : std::string("Error opening help file")) + "\n\"" +
               helpFile + "\"";
    std::string text = "\"" + helpFile + "\":\n" +
                       (german ? std::string("Es wurde keine Hilfe zum angeforderten Kontext gefunden")
                               : std::string("No help was found for the requested context"));
    if (!keyword.empty())
        text += "\n(Help keyword: \"" + keyword + "\")";
    else if (context != 0)
        text += "\n(Help context: \"" + IntToPadded(0, ' ', context) + "\")";
    return text;
}

QWidget* ShowHelp(const std::string& keyword, std::int32_t context, const std::string& helpFile, bool reportErrors,
                  int /*popupX*/, int /*popupY*/, bool /*popup*/, QWidget* /*owner*/) {
    std::string file = helpFile.empty() ? ApplicationHelpFile : helpFile;
    if (!isFile(file)) {
        std::string found = FindProgramFile(file);
        if (found.empty()) {
            if (reportErrors)
                report(HelpErrorKind::Open, file, keyword, context);
            return nullptr;
        }
        file = found;
    }
    ProcessPendingMessages();

    std::size_t dot = extensionDot(file);
    std::string extension = dot == std::string::npos ? std::string() : UpperCopy(file.substr(dot));
    if (extension == ".CHM") {
        HelpWindow* window = HelpWindow::ForFile(file);
        if (window == nullptr)
            return nullptr; // HTML help failures are silent
        if (context != 0)
            window->ShowContext(static_cast<std::uint32_t>(context));
        else if (!keyword.empty())
            window->ShowKeyword(keyword);
        else
            window->ShowContents();
        return window;
    }
    // ".hlp" (no Windows help viewer here) and every other kind of file.
    if (reportErrors)
        report(HelpErrorKind::Open, file, keyword, context);
    return nullptr;
}

void OpenHelpFileAndWait(const std::string& helpFile) {
    std::string file = isFile(helpFile) ? helpFile : FindProgramFile(helpFile);
    std::size_t dot = extensionDot(file);
    if (file.empty() || dot == std::string::npos || UpperCopy(file.substr(dot)) != ".CHM")
        return;
    HelpWindow* window = HelpWindow::ForFile(file);
    if (window == nullptr)
        return;
    window->ShowContents();
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}
