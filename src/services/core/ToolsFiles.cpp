#include "ToolsFiles.h"

#include "Environment.h"
#include "FileSystem.h"
#include "Ticks.h"
#include "ToolsCodePage.h"
#include "ToolsText.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<LocalVariable> g_localVariables;
double g_monitorInches = 0.0;

constexpr std::size_t kMaxPathLength = 25900;

// The one place where a path text becomes the file system's bytes and back.
std::string native(const std::string& path) {
    return Cp1252ToUtf8(path);
}
std::string program(const std::string& nativeText) {
    return Utf8ToCp1252(nativeText);
}

std::string folderPart(const std::string& path) {
    auto slash = path.rfind(PathDelimiter);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string namePart(const std::string& path) {
    auto slash = path.rfind(PathDelimiter);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Position of the extension's "." in the name, npos when the name has none.
std::size_t extensionDot(const std::string& name) {
    return name.rfind('.');
}

LocalVariable* findLocal(const std::string& upperName) {
    for (auto& v : g_localVariables)
        if (v.name == upperName)
            return &v;
    return nullptr;
}

// EnvironmentValue that also tells whether the variable is known at all.
std::string lookupVariable(const std::string& name, bool& known) {
    if (const LocalVariable* local = findLocal(UpperCopy(name))) {
        known = true;
        return local->value;
    }
    return program(EnvironmentVariable(native(name), &known, true));
}

std::string specialValue(const std::string& value, const std::string& section) {
    std::string upper = UpperCopy(value);
    if (upper == "$$$TEMPPFAD$$$")
        return TempFolder();
    if (upper == "$$$WINDOWSVERSION$$$")
        return program(OperatingSystemText());
    if (upper == "$$$WORKSTATIONNAME$$$")
        return section;
    if (upper == "$$$MONITORSIZE$$$")
        return g_monitorInches > 0 ? RealToText(1, 1, g_monitorInches) : std::string();
    return value;
}

void addLocal(int kind, const std::string& section, const std::string& name, const std::string& value) {
    if (LocalVariable* existing = findLocal(name)) {
        *existing = LocalVariable{kind, section, name, value}; // replaced in place
        return;
    }
    g_localVariables.push_back(LocalVariable{kind, section, name, value});
}

void parseVariablesFile(const std::string& text, const std::string& section) {
    const std::string wanted = UpperCopy(section);
    int kind = 0; // lines before the first section add nothing
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '\'')
            continue;
        auto comment = line.find(";;");
        if (comment != std::string::npos)
            line.resize(comment);
        line = TrimSet(line);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string name = UpperCopy(TrimSet(line.substr(1, line.size() - 2)));
            kind = name == "GLOBAL" ? 1 : (name == wanted ? 2 : 0);
            continue;
        }
        auto equals = line.find('=');
        if (kind == 0 || equals == std::string::npos)
            continue;
        std::string name = UpperCopy(TrimSet(line.substr(0, equals)));
        if (name.empty())
            continue;
        std::string value = TrimSet(line.substr(equals + 1));
        value = specialValue(ExpandVariableReferences(value), section);
        addLocal(kind, section, name, value);
    }
}

// ---- "Registry": one file per key ------------------------------------------------------

std::string registryFolder() {
    std::string home = EnvironmentVariable("XDG_CONFIG_HOME");
    if (home.empty() || home[0] != '/') {
        std::string user = EnvironmentVariable("HOME");
        if (user.empty() || user[0] != '/')
            return {};
        home = user + "/.config";
    }
    return home + "/kelvari/registry";
}

// Key path -> file name: letters upper-cased, everything but [A-Z0-9_-] as %XX, so no key
// can reach outside the folder.
std::string registryFile(const RegLocation& location) {
    std::string folder = registryFolder();
    if (folder.empty() || !location.machine.empty())
        return {};
    std::string key = location.key;
    if (!key.empty() && key.back() == '\\')
        key.pop_back();
    std::string encoded;
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : UpperCopy(key)) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    const char* root = location.root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    return folder + "/" + root + "/" + encoded + ".values";
}

struct RegValue {
    bool expandable = false;
    std::string name;
    std::string data;
};

std::string escapeField(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescapeField(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Each line: "SZ" or "EXPAND_SZ", TAB, value name, TAB, data (TAB, line ends, "\" escaped).
bool readKey(const std::string& file, std::vector<RegValue>& values) {
    values.clear();
    std::string bytes;
    if (!PathIsFile(file) || !ReadWholeFile(file, bytes))
        return false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        auto tab1 = line.find('\t');
        auto tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos)
            continue;
        values.push_back(RegValue{line.substr(0, tab1) == "EXPAND_SZ",
                                  unescapeField(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                                  unescapeField(line.substr(tab2 + 1))});
    }
    return true;
}

bool writeKey(const std::string& file, const std::vector<RegValue>& values) {
    std::string bytes;
    for (const auto& v : values)
        bytes += std::string(v.expandable ? "EXPAND_SZ" : "SZ") + "\t" + escapeField(v.name) + "\t" +
                 escapeField(v.data) + "\n";
    auto slash = file.rfind('/');
    return MakeFolders(file.substr(0, slash)) && ReplaceFileContents(file, bytes);
}

RegValue* findValue(std::vector<RegValue>& values, const std::string& name) {
    std::string upper = UpperCopy(name);
    for (auto& v : values)
        if (UpperCopy(v.name) == upper)
            return &v;
    return nullptr;
}

} // namespace

std::string ExpandVariableReferences(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find('%', at);
        if (open == std::string::npos)
            break;
        std::size_t close = text.find('%', open + 1);
        if (close == std::string::npos)
            break;
        out += text.substr(at, open - at);
        std::string name = text.substr(open + 1, close - open - 1);
        bool known = false;
        std::string value = name.empty() ? std::string() : lookupVariable(name, known);
        if (known) {
            out += value;
            at = close + 1;
        } else {
            out += '%'; // the closing "%" may open the next reference
            at = open + 1;
        }
    }
    out += text.substr(std::min(at, text.size()));
    return out;
}

void EnsureTrailingBackslash(std::string& path) {
    if (!path.empty() && path.back() != PathDelimiter)
        path += PathDelimiter;
}

void StripTrailingBackslash(std::string& path, bool force) {
    if (path.empty() || path.back() != PathDelimiter)
        return;
    if (force || path.size() > 1)
        path.pop_back();
}

bool FileThere(const std::string& path) {
    if (TrimSet(path).empty())
        return false;
    std::string folder = folderPart(path);
    if (!folder.empty() && !PathIsDirectory(native(folder)))
        return false;
    return PathIsFile(native(path));
}

std::string CurrentFolder() {
    std::string folder = program(WorkingFolder());
    if (!folder.empty())
        folder[0] = static_cast<char>(UpperChar(static_cast<unsigned char>(folder[0])));
    return folder;
}

std::string PathPart(int part, const std::string& path) {
    if (path.empty() || path.size() > kMaxPathLength)
        return {};
    std::string folder = folderPart(path);
    std::string name = namePart(path);
    std::size_t dot = extensionDot(name);
    std::string bareName = dot == std::string::npos ? name : name.substr(0, dot);
    switch (part) {
    case PathNameWithExtension:
        return name;
    case PathNameOnly:
        return bareName;
    case PathExtension:
        return dot == std::string::npos ? std::string() : name.substr(dot + 1);
    case PathFolder:
        return folder;
    case PathFolderAndName:
        return folder + bareName;
    default:
        return {};
    }
}

std::string TempFolder() {
    std::string candidates[] = {EnvironmentValue("Temp"), program(EnvironmentVariable("TMPDIR")), "/tmp",
                                CurrentFolder()};
    for (std::string folder : candidates) {
        if (folder.empty() || !PathIsDirectory(native(folder)))
            continue;
        StripTrailingBackslash(folder, false);
        return folder;
    }
    return {};
}

std::string TempFileName(bool inTemp) {
    std::string folder;
    if (inTemp) {
        folder = TempFolder();
        if (folder.empty())
            return {};
        EnsureTrailingBackslash(folder);
    }
    for (int n = 0; n < 100000; ++n) {
        std::string candidate = folder + "$$$$$$$" + std::to_string(n) + ".tmp";
        if (CreateFileExclusive(native(candidate)))
            return candidate;
        if (!PathExists(native(candidate)))
            return {}; // not a taken name: the folder refuses new files
    }
    return {};
}

std::string RenameFile(unsigned options, const std::string& oldPath, const std::string& newPath) {
    if (!FileThere(oldPath))
        return {};
    std::string target;
    if (options & RenameFullPath) {
        target = newPath;
    } else if (options & RenameNewExtension) {
        std::string extension = newPath;
        if (extension.empty() || extension[0] != '.')
            extension = "." + extension;
        target = PathPart(PathFolderAndName, oldPath) + extension;
    } else {
        target = folderPart(oldPath) + newPath;
    }
    if (target.empty() || target == oldPath)
        return {};

    // A target that differs only in letter case is another file here: never replace it.
    bool replace = !(options & RenameKeepTarget) && UpperCopy(target) != UpperCopy(oldPath);
    std::string folder = folderPart(target);
    if (!folder.empty() && !MakeFolders(native(folder)))
        return {};
    if (!MovePath(native(oldPath), native(target), replace))
        return {};
    if (options & RenameNormalAttributes)
        MakeOwnerWritable(native(target));
    return target;
}

std::string EnvironmentValue(const std::string& name) {
    bool known = false;
    return lookupVariable(name, known);
}

const std::vector<LocalVariable>& LocalVariableTable() {
    return g_localVariables;
}

void SetMonitorSizeForVariables(double inches) {
    g_monitorInches = inches;
}

double DiagonalInches(double widthMm, double heightMm) {
    if (!(widthMm > 0) || !(heightMm > 0))
        return 0.0;
    return std::sqrt(widthMm * widthMm + heightMm * heightMm) / 25.4;
}

void LoadLocalVariables(const std::function<std::string(const std::string&)>& findProgramFile) {
    g_localVariables.clear();
    const std::string setting = TrimSet(EnvironmentValue("LocalEnvirVar"));
    if (setting.empty())
        return;

    std::string section = FieldOf(setting, 1, ";", true);
    if (section.empty()) {
        if (setting != ";")
            return;
        section = program(HostName());
    }
    std::string file = FieldOf(setting, 2, ";", true);
    Unquote(file);
    if (file.empty() || !FileThere(file)) {
        file = findProgramFile ? findProgramFile("LocalEnvirVar.ini") : std::string();
        std::string stored = file.empty() ? std::string() : section + ";" + file;
        RegLocation userEnvironment{"", RegRoot::CurrentUser, "Environment", "LocalEnvirVar"};
        if (stored.empty()) {
            RemoveEnvironmentVariable("LocalEnvirVar");
            if (!RegReadValueText(userEnvironment, true).empty())
                RegDeleteValueAt(userEnvironment);
        } else {
            SetEnvironmentVariable("LocalEnvirVar", native(stored));
            if (RegReadValueText(userEnvironment, true) != stored)
                RegWriteValueText(userEnvironment, false, stored);
        }
        if (file.empty())
            return;
    }

    std::string bytes;
    bool read = false;
    for (int attempt = 0; attempt < 10 && !read; ++attempt) {
        if (attempt > 0)
            SleepMs(9);
        read = ReadWholeFile(native(file), bytes);
    }
    if (read)
        parseVariablesFile(bytes, section);
}

std::string RegReadValueText(const RegLocation& location, bool plain) {
    std::string file = registryFile(location);
    std::vector<RegValue> values;
    if (file.empty() || !readKey(file, values))
        return {};
    const RegValue* value = findValue(values, location.valueName);
    if (!value)
        return {};
    return plain ? value->data : "\"" + value->data + "\"";
}

bool RegWriteValueText(const RegLocation& location, bool expandable, const std::string& data) {
    std::string file = registryFile(location);
    if (file.empty())
        return false;
    std::vector<RegValue> values;
    readKey(file, values);
    if (RegValue* existing = findValue(values, location.valueName)) {
        existing->expandable = expandable;
        existing->data = data;
    } else {
        values.push_back(RegValue{expandable, location.valueName, data});
    }
    return writeKey(file, values);
}

bool RegDeleteValueAt(const RegLocation& location) {
    std::string valueName = TrimSet(location.valueName);
    if (TrimSet(location.key).empty() && valueName.empty())
        return false;
    std::string file = registryFile(location);
    std::vector<RegValue> values;
    if (file.empty() || !readKey(file, values))
        return false;
    if (valueName.empty())
        return RemoveFile(file);
    std::string upper = UpperCopy(location.valueName);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (UpperCopy(it->name) == upper) {
            values.erase(it);
            return writeKey(file, values);
        }
    }
    return false;
}
