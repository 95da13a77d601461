#include "AutostartStore.h"

#include "FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder above `path` ("/" above "/a"); empty for a relative name without a folder part.
std::string parentFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

constexpr const char* EntryName = "Kelvari.desktop";

std::string envValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// XDG base directories: only absolute paths count; empty or relative ones fall back.
std::string userConfigFolder() {
    std::string home = envValue("XDG_CONFIG_HOME");
    if (!home.empty() && home[0] == '/')
        return home;
    return envValue("HOME") + "/.config";
}

std::string systemConfigFolder() {
    std::string dirs = envValue("XDG_CONFIG_DIRS");
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string first = dirs.substr(start, end - start);
        if (!first.empty() && first[0] == '/')
            return first;
        if (end == dirs.size())
            break;
        start = end + 1;
    }
    return "/etc/xdg";
}

// Characters that make the Desktop Entry rules require quoting an argument.
bool needsQuoting(const std::string& arg) {
    if (arg.empty())
        return true;
    for (char c : arg) {
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '"':
        case '\'':
        case '\\':
        case '>':
        case '<':
        case '~':
        case '|':
        case '&':
        case ';':
        case '$':
        case '*':
        case '?':
        case '#':
        case '(':
        case ')':
        case '`':
            return true;
        default:
            break;
        }
    }
    return false;
}

// The escapes of a "string" value: applied after quoting, undone before unquoting.
std::string escapeStringValue(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string unescapeStringValue(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        switch (next) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += '\\';
            out += next;
            break; // not a string escape: left for the quoting rules
        }
    }
    return out;
}

std::string entryText(const std::vector<std::string>& argv) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kelvari\n"
           "Comment=Gleicht die Systemzeit mit einem Internet-Zeitserver ab\n"
           "Icon=kelvari\n" // the clock of the installed icon theme files
           "Exec=" +
           QuoteExecLine(argv) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates an exclusive scratch file in `folder`; returns its descriptor and path.
int makeScratch(const std::string& folder, std::string& path) {
    path = folder + "/.Kelvari-XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd < 0)
        path.clear();
    return fd;
}

} // namespace

std::string AutostartFolder(AutostartScope scope) {
    return (scope == AutostartScope::User ? userConfigFolder() : systemConfigFolder()) + "/autostart";
}

std::string AutostartEntryFile(AutostartScope scope) {
    return AutostartFolder(scope) + "/" + EntryName;
}

std::string QuoteExecLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty())
            line += ' ';
        bool quote = needsQuoting(arg);
        if (quote)
            line += '"';
        for (char c : arg) {
            if (c == '%')
                line += "%%";
            else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
                line += std::string("\\") + c;
            else
                line += c;
        }
        if (quote)
            line += '"';
    }
    return escapeStringValue(line);
}

std::optional<std::vector<std::string>> ParseExecLine(const std::string& value) {
    std::string line = unescapeStringValue(value);
    std::vector<std::string> argv;
    std::string arg;
    bool inArg = false;
    bool inQuote = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (inQuote) {
            if (c == '\\' && i + 1 < line.size() &&
                (line[i + 1] == '"' || line[i + 1] == '`' || line[i + 1] == '$' || line[i + 1] == '\\')) {
                arg += line[++i];
            } else if (c == '"') {
                inQuote = false;
            } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
                arg += '%';
                ++i;
            } else {
                arg += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArg)
                argv.push_back(arg);
            arg.clear();
            inArg = false;
        } else if (c == '"') {
            inQuote = true;
            inArg = true;
        } else if (c == '%' && i + 1 < line.size()) {
            if (line[i + 1] == '%')
                arg += '%';
            ++i; // %f, %U, ... expand to nothing when no files are given
            inArg = inArg || line[i] == '%';
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (inQuote)
        return std::nullopt;
    if (inArg)
        argv.push_back(arg);
    return argv;
}

std::vector<std::string> ReadAutostartCommand(AutostartScope scope) {
    bool inMainGroup = false;
    std::string exec;
    bool haveExec = false;
    bool hidden = false;
    for (std::string line : ReadFileLines(AutostartEntryFile(scope))) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        std::string value = line.substr(eq + 1);
        std::size_t first = value.find_first_not_of(" \t");
        value = first == std::string::npos ? std::string() : value.substr(first);
        if (key == "Exec" && !haveExec) {
            exec = value;
            haveExec = true;
        } else if (key == "Hidden") {
            hidden = value == "true";
        }
    }
    if (!haveExec || hidden)
        return {};
    return ParseExecLine(exec).value_or(std::vector<std::string>{});
}

bool WriteAutostartCommand(AutostartScope scope, const std::vector<std::string>& argv) {
    std::string folder = AutostartFolder(scope);
    MakeFolders(folder, 0777); // as any folder the user makes: the umask decides
    std::string scratch;
    int fd = makeScratch(folder, scratch);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, entryText(argv)) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(scratch.c_str(), AutostartEntryFile(scope).c_str()) == 0;
    if (!ok)
        ::unlink(scratch.c_str());
    return ok;
}

bool DeleteAutostartEntry(AutostartScope scope) {
    return ::unlink(AutostartEntryFile(scope).c_str()) == 0;
}

bool AutostartWritable(AutostartScope scope) {
    std::string folder = AutostartFolder(scope);
    // A missing folder is not made for the question: writing an entry makes it. Until then the
    // nearest folder that exists must let us create in it.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        std::string up = parentFolder(folder);
        while (!up.empty() && up != "/" && ::stat(up.c_str(), &st) != 0)
            up = parentFolder(up);
        return !up.empty() && PathIsDirectory(up) && ::access(up.c_str(), W_OK | X_OK) == 0;
    }
    std::string scratch;
    int fd = makeScratch(folder, scratch);
    if (fd < 0)
        return false;
    ::close(fd);
    return ::unlink(scratch.c_str()) == 0;
}
