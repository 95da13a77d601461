#include "ToolsHelp.h"

#include "HelpWindow.h"
#include "Process.h"
#include "ToolsCodePage.h"
#include "ToolsDate.h"
#include "ToolsFiles.h"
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

// A Windows help viewer never exists on this platform (a ".hlp" viewer named by the settings is
// asked only when the ".hlp" is the help file already).
bool windowsHelpViewerPresent() {
    return false;
}

// Starts the ".hlp" viewer `viewer` at `context` ("-n CONTEXT "FILE""), else at `keyword`
// ("-k KEYWORD "FILE""), else at the file's contents, each word an argument of its own (the
// quotes keep a file name with blanks together and are not passed on). -1 when it could not be
// started; 1 when it gave up within its first 100 ms (ended with a failure: the viewer shows no
// normal window, the place asked for does not exist); 0 when it shows the help.
int startHlpViewer(const std::string& viewer, const std::string& file, const std::string& keyword,
                   std::int32_t context) {
    std::string parameters = "\"" + file + "\"";
    if (context != 0)
        parameters = "-n " + IntToPadded(0, ' ', context) + " " + parameters;
    else if (!keyword.empty())
        parameters = "-k " + keyword + " " + parameters;
    SpawnRequest request;
    request.program = Cp1252ToUtf8(viewer);
    for (int n = 1;; ++n) {
        const std::string token = CommandLineToken("x " + parameters, n);
        if (token.empty())
            break;
        request.arguments.push_back(Cp1252ToUtf8(token));
    }
    pid_t pid = 0;
    if (SpawnDetached(request, &pid) != 0)
        return -1;
    WatchStartedPrograms();
    WaitProcessing(100, 2);
    const int exitCode = StartedProgramExitCode(pid);
    return exitCode > 0 ? 1 : 0;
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
    if (extension == ".HLP") {
        // The viewer the settings name; without one, the system's own help call (which this
        // platform does not have) refuses: an open error.
        const std::string viewer = EnvironmentValue("$WinHlp32Pfad$");
        if (isFile(viewer)) {
            const int outcome = startHlpViewer(viewer, file, keyword, context);
            if (outcome != 0 && reportErrors)
                report(outcome < 0 ? HelpErrorKind::Open : HelpErrorKind::Context, file, keyword, context);
            return nullptr;
        }
    }
    // Every other kind of file.
    if (reportErrors)
        report(HelpErrorKind::Open, file, keyword, context);
    return nullptr;
}

namespace {

// The help file the command-line request can show (found like ShowHelp finds it), else "".
std::string commandLineHelpFile(const std::string& helpFile) {
    std::string file = isFile(helpFile) ? helpFile : FindProgramFile(helpFile);
    std::size_t dot = extensionDot(file);
    if (file.empty() || dot == std::string::npos || UpperCopy(file.substr(dot)) != ".CHM")
        return {};
    return file;
}

} // namespace

std::function<int(const std::string& program, const std::vector<std::string>& arguments)> HelpViewerStarter =
    [](const std::string& program, const std::vector<std::string>& arguments) {
        SpawnRequest request;
        request.program = program;
        request.arguments = arguments;
        return SpawnDetached(request);
    };

bool StartHelpViewerProcess(const std::string& helpFile) {
    const std::string file = commandLineHelpFile(helpFile);
    const std::string program = OwnExecutablePath();
    if (file.empty() || program.empty() || !HelpViewerStarter)
        return false;
    return HelpViewerStarter(program, {kHelpViewerSwitch, Cp1252ToUtf8(file)}) == 0;
}

void OpenHelpFileAndWait(const std::string& helpFile) {
    const std::string file = commandLineHelpFile(helpFile);
    if (file.empty())
        return;
    HelpWindow* window = HelpWindow::ForFile(file);
    if (window == nullptr)
        return;
    window->ShowContents();
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}
