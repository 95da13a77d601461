#include "ToolsProg.h"

#include "Process.h"
#include "ToolsCodePage.h"
#include "ToolsFiles.h"
#include "ToolsText.h"
#include "ToolsWait.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Local variables first, then the process environment.
std::string environmentValue(const std::string& name) { return EnvironmentValue(name); }

bool folderListable(const std::string& folder) {
    DIR* dir = ::opendir(Cp1252ToUtf8(folder).c_str());
    if (dir == nullptr)
        return false;
    ::closedir(dir);
    return true;
}

bool regularFile(const std::string& path) {
    struct stat info {};
    return ::stat(Cp1252ToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string workingFolder() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return Utf8ToCp1252(buffer.data());
}

// What a folder that does not start at the root means in a list.
enum class RelativeFolder {
    FromProgramFolder, // read against the program's own folder
    Skipped,           // left out: in PATH such an entry (or an empty one) means the current folder
};

// The ordered folder list: every entry cleaned up, listable and added once. Folders compare
// case-sensitively, as the file system does.
class FolderList {
public:
    void add(std::string folder, RelativeFolder relative = RelativeFolder::FromProgramFolder) {
        std::erase(folder, '"');
        folder = ExpandVariableReferences(TrimSet(folder));
        if (folder.empty())
            return;
        if (folder.front() != '/') {
            // Never the process's current folder: whoever started us chose it, not the user
            // who installed the program.
            if (relative == RelativeFolder::Skipped)
                return;
            const std::string base = ProgramFolder();
            if (base.empty())
                return;
            folder = base + folder;
        }
        if (folder.back() != '/')
            folder += '/';
        for (const std::string& known : m_folders)
            if (known == folder)
                return;
        if (!folderListable(folder))
            return;
        m_folders.push_back(std::move(folder));
    }
    void addList(const std::string& list, char separator, RelativeFolder relative) {
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(separator, start);
            if (end == std::string::npos)
                end = list.size();
            add(list.substr(start, end - start), relative);
            start = end + 1;
        }
    }
    const std::vector<std::string>& folders() const { return m_folders; }

private:
    std::vector<std::string> m_folders;
};

FolderList buildFolders(const std::string& fileName, unsigned places, const std::string& extraFolders) {
    FolderList list;
    std::size_t slash = fileName.rfind('/');
    if (slash != std::string::npos)
        list.add(fileName.substr(0, slash + 1));
    if (places == 0)
        places = DefaultSearchPlaces;
    if (places & SearchWorkingFolder)
        list.add(ProgramFolder());
    if (places & SearchPathVariable)
        list.addList(environmentValue("PATH"), ':', RelativeFolder::Skipped);
    if (places & SearchExtraFolders)
        list.addList(extraFolders, ';', RelativeFolder::FromProgramFolder);
    // SearchAppPaths, SearchSystemFolder and SearchProgramsFolder have no folders here.
    return list;
}

// Collects started programs that have ended while any are still running.
void armReaper() {
    static QTimer* reaper = nullptr;
    if (QCoreApplication::instance() == nullptr)
        return;
    if (reaper == nullptr) {
        reaper = new QTimer(QCoreApplication::instance());
        reaper->setInterval(1000);
        QObject::connect(reaper, &QTimer::timeout, reaper, [] {
            ReapStartedPrograms();
            if (StartedProgramsRunning() == 0)
                reaper->stop();
        });
    }
    if (StartedProgramsRunning() > 0 && !reaper->isActive())
        reaper->start();
}

} // namespace

std::string FindProgramFile(const std::string& fileName, unsigned places, const std::string& extraFolders) {
    std::size_t slash = fileName.rfind('/');
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (name.empty())
        return {};
    FolderList list = buildFolders(fileName, places, extraFolders);
    for (const std::string& folder : list.folders())
        if (regularFile(folder + name))
            return folder + name;
    return {};
}

std::string ProgramSearchFolders(const std::string& fileName, unsigned places, const std::string& extraFolders,
                                 char separator) {
    std::string text;
    FolderList list = buildFolders(fileName, places, extraFolders);
    for (const std::string& folder : list.folders()) {
        if (!text.empty())
            text += separator;
        text += folder;
    }
    return text;
}

int NiceIncrementOfPriority(int priorityLevel) {
    switch (priorityLevel) {
    case 1:
        return 19;
    case 2:
        return 5;
    case 4:
        return -5;
    case 5:
        return -10;
    case 6:
        return -20;
    default:
        return 0;
    }
}

std::int32_t StartProgram(const std::string& programFile, const std::string& parameters,
                          const std::string& workingFolder, int /*showMode*/, int priorityLevel) {
    try {
        ProcessPendingMessages();
        if (programFile.empty() || !regularFile(programFile))
            return StartProgramMissing;
        SpawnRequest request;
        request.program = Cp1252ToUtf8(programFile);
        // A relative name must not be read against the new working folder.
        if (request.program.front() != '/')
            request.program = Cp1252ToUtf8(::workingFolder()) + "/" + request.program;
        if (!parameters.empty())
            request.arguments.push_back(Cp1252ToUtf8(parameters));
        request.workingFolder = Cp1252ToUtf8(workingFolder);
        request.niceIncrement = NiceIncrementOfPriority(priorityLevel);
        int error = SpawnDetached(request);
        if (error != 0)
            return error;
        armReaper();
        ProcessPendingMessages();
        return StartProgramDone;
    } catch (...) {
        return StartProgramException;
    }
}

void WatchStartedPrograms() {
    armReaper();
}

std::string ProgramPath() {
    return Utf8ToCp1252(OwnExecutablePath());
}

namespace {
std::string g_programFolderForTesting;
} // namespace

void SetProgramFolderForTesting(const std::string& folder) {
    g_programFolderForTesting = folder;
}

std::string ProgramFolder() {
    if (!g_programFolderForTesting.empty())
        return g_programFolderForTesting.back() == '/' ? g_programFolderForTesting : g_programFolderForTesting + "/";
    const std::string path = ProgramPath();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string UntrustedProgramReason(const std::string& programFile) {
    struct stat info {};
    if (::stat(Cp1252ToUtf8(programFile).c_str(), &info) != 0)
        return std::string("nicht lesbar (") + std::strerror(errno) + ")";
    if (!S_ISREG(info.st_mode))
        return "keine normale Datei";
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return W("Eigentümer ist weder root noch der Benutzer (uid ") + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & S_IWOTH) != 0)
        return W("für alle beschreibbar");
    if ((info.st_mode & S_IWGRP) != 0)
        return W("für die Gruppe beschreibbar");
    return {};
}

std::string CommandLineToken(const std::string& line, int n) {
    std::size_t pos = 0;
    for (int index = 0;; ++index) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            return {};
        std::size_t end;
        bool quoted = false;
        if (line[pos] == '"') {
            std::size_t close = line.find('"', pos + 1);
            quoted = close != std::string::npos;
            end = quoted ? close + 1 : line.find(' ', pos);
        } else {
            end = line.find(' ', pos);
        }
        if (end == std::string::npos)
            end = line.size();
        if (index == n) {
            std::string token = TrimSet(line.substr(pos, end - pos), " ");
            if (quoted && token.size() >= 2)
                token = token.substr(1, token.size() - 2);
            return token;
        }
        pos = end;
    }
}

void LoadProgramLocalVariables() {
    double inches = 0.0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            inches = DiagonalInches(screen->physicalSize().width(), screen->physicalSize().height());
    }
    SetMonitorSizeForVariables(inches);
    LoadLocalVariables([](const std::string& name) { return FindProgramFile(name); });
}
