#include "KV_Datei.h"

#include "FileSystem.h"
#include "ToolsCodePage.h"
#include "ToolsText.h"

#include <cstdlib>

namespace {

// NBSP "=" NBSP: the only key separator of the file.
const std::string kKeySeparator = "\xA0=\xA0";
constexpr std::size_t kKeyWidth = 13;   // key names are padded to this many characters
constexpr std::size_t kValueWidth = 17; // values followed by a comment are padded to this
const std::string kLineEnd = "\r\n";
const std::string kServerSection = "Timeserver";
const std::string kGeneralSection = "Allgemein";
// The keys the program reads (upper-cased, as key lines compare them).
const char* const kKnownKeys[] = {"POSITION", "SERVER", "OPTIONEN", "AUTOZEITEN", "ZEITKORREKTUR", "SPEAKRESULT"};

struct ParsedLine {
    enum Kind { Empty, Section, Key, Other } kind = Empty;
    std::string name;  // section name, or upper-cased key
    std::string value; // key value, or the whole line for Other
};

// The line rules: comment cut, blanks trimmed, then section header, key line or other.
ParsedLine parseLine(std::string text) {
    ParsedLine line;
    auto apostrophe = text.find('\'');
    if (apostrophe != std::string::npos)
        text.resize(apostrophe);
    text = TrimSet(text);
    if (text.empty())
        return line;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        line.kind = ParsedLine::Section;
        line.name = TrimSet(text.substr(1, text.size() - 2));
        return line;
    }
    auto separator = text.find(kKeySeparator);
    if (separator != std::string::npos) {
        line.kind = ParsedLine::Key;
        line.name = UpperCopy(TrimSet(text.substr(0, separator)));
        line.value = TrimSet(text.substr(separator + kKeySeparator.size()));
        return line;
    }
    line.kind = ParsedLine::Other;
    line.value = text;
    return line;
}

// A line of the general section written by hand with an ordinary "=" (blanks around it or
// none), as people write INI files: a key line when the text before the first "=" names a
// key the program reads. Anything else stays what the line rules made of it.
bool plainKeyLine(const std::string& text, ParsedLine& line) {
    auto equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string blanks = " \t\xA0";
    std::string name = UpperCopy(TrimSet(text.substr(0, equals), blanks));
    for (const char* known : kKnownKeys) {
        if (name == known) {
            line.kind = ParsedLine::Key;
            line.name = name;
            line.value = TrimSet(text.substr(equals + 1), blanks);
            return true;
        }
    }
    return false;
}

// True when the bytes hold nothing but blanks, tabs and line ends.
bool blankText(const std::string& bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Splits at CR LF, LF or a lone CR. A last line without an end is a line too.
std::vector<std::string> splitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines.push_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
    return lines;
}

std::string field(const std::string& value, int n) {
    return FieldOf(value, n, ";", true);
}

std::string number(std::int64_t value) {
    return IntToPadded(0, ' ', value);
}

// A coordinate outside [0, extent - 50] is replaced by the centred one.
int placeCoordinate(std::int64_t wanted, int extent, int windowExtent) {
    std::int64_t limit = static_cast<std::int64_t>(extent) - 50;
    if (wanted < 0 || wanted > limit)
        return (extent - windowExtent) / 2;
    return static_cast<int>(wanted);
}

void applyKey(const ParsedLine& line, IniSettings& settings, const IniScreen& screen, IniLoadResult& result) {
    const std::string& value = line.value;
    if (line.name == "POSITION") {
        settings.top = placeCoordinate(TextToInt(field(value, 1)), screen.workAreaHeight, screen.windowHeight);
        settings.left = placeCoordinate(TextToInt(field(value, 2)), screen.workAreaWidth, screen.windowWidth);
        result.positionRead = true;
    } else if (line.name == "SERVER") {
        settings.wantedServer = value;
    } else if (line.name == "OPTIONEN") {
        for (int i = 0; i < OptionSyncIntervall; ++i)
            settings.options[static_cast<std::size_t>(i)] = field(value, i + 1) != "0";
        settings.options[OptionSyncIntervall] = field(value, OptionSyncIntervall + 1) == "1";
        bool valid = false;
        std::int64_t minutes = TextToInt(field(value, OptionCount + 1), &valid);
        std::int64_t hours = minutes / 60;
        if (valid && hours >= kMinIntervalHours && hours <= kMaxIntervalHours)
            settings.intervalHours = static_cast<int>(hours);
        result.optionsRead = true;
    } else if (line.name == "AUTOZEITEN") {
        std::int64_t* targets[] = {&settings.firstSyncDelay, &settings.retryDelay, &settings.saveInterval,
                                   &settings.autoEndDelay};
        for (int i = 0; i < 4; ++i) {
            bool valid = false;
            std::int64_t seconds = TextToInt(field(value, i + 1), &valid);
            if (valid && seconds > 0)
                *targets[i] = seconds;
        }
        result.timingsRead = true;
    } else if (line.name == "ZEITKORREKTUR") {
        std::int64_t ms = TextToInt(field(value, 1));
        if (ms > 2147483647)
            ms = 2147483647;
        if (ms < -2147483647)
            ms = -2147483647;
        settings.correctionMs = static_cast<std::int32_t>(ms);
    } else if (line.name == "SPEAKRESULT") {
        settings.speechVoice = UpperCopy(value);
    }
}

std::string keyField(const std::string& key) {
    return key + RepeatChar(static_cast<int>(kKeyWidth) - static_cast<int>(key.size()), ' ') + kKeySeparator;
}

std::string padded(const std::string& value) {
    return value + RepeatChar(static_cast<int>(kValueWidth) - static_cast<int>(value.size()), ' ');
}

void addLine(std::string& out, const std::string& text) {
    out += text + kLineEnd;
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The folder the program's installation lives in, below its prefix (set by the build).
constexpr const char* kInstallFolder = KELVARI_INSTALL_FOLDER;

std::string envText(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config";
    return {};
}

} // namespace

std::string IniMissingMessage(const std::string& iniPath) {
    return "Die INI-Datei \"" + iniPath + "\" existiert nicht!";
}

std::string IniReadErrorMessage(const std::string& iniPath) {
    return "Fehler beim Lesen der INI-Datei \"" + iniPath + "\" !";
}

std::string IniWriteErrorMessage(const std::string& iniPath) {
    return "Fehler beim Schreiben der INI-Datei \"" + iniPath + "\" !";
}

std::string IniNotReplacedMessage(const std::string& iniPath) {
    return "Die INI-Datei \"" + iniPath +
           "\" wird nicht gespeichert, weil sie beim Programmstart nicht gelesen werden konnte !";
}

std::string InstalledPrefixOf(const std::string& programPath) {
    const std::string tail = std::string("/") + kInstallFolder;
    std::string folder = folderOf(programPath);
    if (programPath.empty() || programPath[0] != '/' || folder.size() <= tail.size() ||
        folder.compare(folder.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    return folder.substr(0, folder.size() - tail.size());
}

std::vector<std::string> DefaultIniFiles(const std::string& prefix, const std::string& name) {
    std::vector<std::string> files;
    std::string dirs = envText("XDG_CONFIG_DIRS");
    if (dirs.empty())
        dirs = "/etc/xdg";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') // relative entries name no fixed place: skipped
            files.push_back(withoutTrailingSlash(dir) + "/kelvari/" + name);
        start = end + 1;
    }
    if (!prefix.empty())
        files.push_back(prefix + "/etc/xdg/kelvari/" + name);
    return files;
}

std::string ResolveIniFilePath(const std::string& programPath, bool folderWritable) {
    std::string program = programPath.empty() ? WorkingFolder() + "/Kelvari" : programPath;
    std::string folder = folderOf(program);
    std::string name = program.substr(program.rfind('/') == std::string::npos ? 0 : program.rfind('/') + 1);
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    name += ".ini";
    std::string beside = (folder == "/" ? folder : folder + "/") + name;

    // Installed, the program writes nothing below its prefix, whoever runs it: every user
    // (root included) has a file of their own, first copied from the shipped defaults.
    const std::string prefix = InstalledPrefixOf(program);
    const bool installed = !prefix.empty();
    if (folderWritable && !installed)
        return beside;

    // Otherwise the user's own copy, as the original platform redirects a legacy program's writes.
    std::string home = configHome();
    if (home.empty())
        return installed ? std::string() : beside;
    std::string ownFolder = home + "/kelvari";
    std::string own = ownFolder + "/" + name;
    if (!PathExists(own)) {
        std::vector<std::string> seeds = installed ? DefaultIniFiles(prefix, name) : std::vector<std::string>{beside};
        for (const std::string& seed : seeds) {
            if (!PathIsFile(seed))
                continue;
            std::string bytes;
            if (ReadWholeFile(seed, bytes) && MakeFolders(ownFolder, 0700))
                ReplaceFileContents(own, bytes);
            break;
        }
    }
    return own;
}

namespace {
std::string g_iniPathForTesting;
}

void SetIniFilePathForTesting(const std::string& path) { g_iniPathForTesting = path; }

const std::string& IniFilePath() {
    if (!g_iniPathForTesting.empty())
        return g_iniPathForTesting;
    static const std::string path = [] {
        std::string program = ExecutablePath();
        return ResolveIniFilePath(program, FolderWritable(folderOf(program)));
    }();
    return path;
}

const std::string& IniPathText() {
    static std::string text;
    text = Utf8ToCp1252(IniFilePath());
    return text;
}

IniLoadResult LoadIniFile(IniSettings& settings, const IniScreen& screen, const std::string& path) {
    IniLoadResult result;
    const std::string shownPath = Utf8ToCp1252(path);
    if (TrimSet(path).empty() || !PathIsFile(path)) {
        result.message = IniMissingMessage(shownPath);
        return result;
    }
    result.fileFound = true;
    settings.wantedServer.clear();

    std::string bytes;
    bool readError = !ReadWholeFile(path, bytes);
    if (readError) {
        // Only the lines that arrived complete count.
        auto lastEnd = bytes.find_last_of("\r\n");
        bytes.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
    }

    bool inSection = false; // lines before the first section header are ignored
    bool collecting = false;
    bool general = false;
    bool structured = false; // a section header or a key line was seen
    for (const std::string& raw : splitLines(bytes)) {
        ParsedLine line = parseLine(raw);
        if (line.kind == ParsedLine::Other && general)
            plainKeyLine(line.value, line);
        switch (line.kind) {
        case ParsedLine::Empty:
            break;
        case ParsedLine::Section:
            inSection = true;
            structured = true;
            collecting = UpperCopy(line.name) == UpperCopy(kServerSection);
            general = UpperCopy(line.name) == UpperCopy(kGeneralSection);
            break;
        case ParsedLine::Key:
            structured = true;
            if (inSection)
                applyKey(line, settings, screen, result);
            break;
        case ParsedLine::Other:
            if (collecting)
                AddServerEntry(settings.servers, line.value);
            break;
        }
    }

    // Text with something in it but not one section or key is no settings file this program
    // can read (saved as UTF-16, say, or not text at all): kept as it is, like an unreadable one.
    if (!structured && !blankText(bytes))
        readError = true;

    SelectWantedServer(settings.servers, settings.wantedServer);
    if (readError) {
        result.readFailed = true;
        result.message = IniReadErrorMessage(shownPath);
    }
    return result;
}

std::string IniFileText(const IniSettings& settings) {
    std::string out;
    addLine(out, "[Allgemein]");
    addLine(out, keyField("Position") + number(settings.top) + ";" + number(settings.left));

    const ServerList& servers = settings.servers;
    std::string server;
    if (servers.selected >= 0 && static_cast<std::size_t>(servers.selected) < servers.entries.size())
        server = TrimSet(servers.entries[static_cast<std::size_t>(servers.selected)]);
    addLine(out, keyField("Server") + server);

    std::string options;
    for (bool checked : settings.options)
        options += checked ? "1;" : "0;";
    addLine(out, keyField("Optionen") + options + number(static_cast<std::int64_t>(settings.intervalHours) * 60));

    std::string timings = number(settings.firstSyncDelay) + ";" + number(settings.retryDelay) + ";" +
                          number(settings.saveInterval) + ";" + number(settings.autoEndDelay);
    std::string defaults = number(kDefaultFirstSyncDelay) + ";" + number(kDefaultRetryDelay) + ";" +
                           number(kDefaultSaveInterval) + ";" + number(kDefaultAutoEndDelay);
    addLine(out, keyField("AutoZeiten") + padded(timings) + "'Standardwerte: " + defaults +
                     " (siehe Programmhilfe: \"Aufbau der INI-Datei\")");

    addLine(out, keyField("Zeitkorrektur") + padded(number(settings.correctionMs)) +
                     W("'Korrekturwert für die vom Timeserver übernommene Zeit (± Millisekunden)"));

    if (!settings.speechVoice.empty())
        addLine(out, keyField("SpeakResult") + padded(settings.speechVoice) +
                         "'Stimme der Sprachausgabe des gefundenen Zeitunterschieds (sofern \"Taloq.exe\" gefunden "
                         "wird). \"Stimme\" ist \"DM1\", \"DM2\", \"DW1\", \"DM2\", usw.");

    WriteServerSection(servers, out);
    return out;
}

std::string SaveIniFile(const IniSettings& settings, const std::string& path) {
    std::string folder = folderOf(path);
    bool written = MakeFolders(folder) && ReplaceFileContents(path, IniFileText(settings));
    return written ? std::string() : IniWriteErrorMessage(Utf8ToCp1252(path));
}

void AddServerEntry(ServerList& list, const std::string& line) {
    list.entries.push_back(" " + line);
}

void SelectWantedServer(ServerList& list, const std::string& wanted) {
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (TrimSet(list.entries[i]) == wanted) {
            list.selected = static_cast<int>(i);
            ApplyServerEntry(list.entries[i], list.host, list.label);
            return;
        }
    }
    list.host.clear();
    list.label.clear();
    list.selected = list.entries.empty() ? -1 : 0;
}

void ApplyServerEntry(const std::string& text, std::string& host, std::string& label) {
    int at = FindFirstOf(text, 1, ":=");
    if (at >= 1 && static_cast<std::size_t>(at) <= text.size()) {
        label = TrimSet(text.substr(0, static_cast<std::size_t>(at - 1)));
        host = TrimSet(text.substr(static_cast<std::size_t>(at)));
    } else {
        label = TrimSet(text);
        host.clear();
    }
}

void WriteServerSection(const ServerList& list, std::string& out) {
    std::string rule = "'"; // appended, not "'" + ...: GCC 12 misreads that form at -O2 (-Wrestrict)
    rule += RepeatChar(80, '-');
    addLine(out, "");
    addLine(out, "[" + kServerSection + "]");
    addLine(out, rule);
    addLine(out, W("'An dieser Stelle können Adressen von Internet-Zeitservern eingetragen werden."));
    addLine(out, "'Sie erscheinen in der Combobox 'Verwendeter Zeitserver' in der gleichen");
    addLine(out, "'Reihenfolge wie in der folgenden Liste.");
    addLine(out, rule);
    for (const std::string& entry : list.entries) {
        std::string text = TrimSet(entry);
        if (!text.empty())
            addLine(out, text);
    }
}
