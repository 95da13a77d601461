#include "ChmFile.h"

#include <chm_lib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Present only in a build with a sanitizer, whose runtime calls it back before a faulting
// process ends (a fuzzer records the input there).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// The CHM library is loaded when a help file is first read, not at start: most runs read
// none. Where libchm.so.1 cannot be loaded, no help file can be read.
struct ChmCalls {
    decltype(&::chm_open) open = nullptr;
    decltype(&::chm_close) close = nullptr;
    decltype(&::chm_enumerate) enumerate = nullptr;
    decltype(&::chm_retrieve_object) retrieveObject = nullptr;
};

// Loads the library on the first call (once); null if it or one of its calls is missing.
const ChmCalls* Chm() {
    static const ChmCalls* const calls = []() -> const ChmCalls* {
        void* library = ::dlopen("libchm.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static ChmCalls table;
        table.open = reinterpret_cast<decltype(table.open)>(::dlsym(library, "chm_open"));
        table.close = reinterpret_cast<decltype(table.close)>(::dlsym(library, "chm_close"));
        table.enumerate = reinterpret_cast<decltype(table.enumerate)>(::dlsym(library, "chm_enumerate"));
        table.retrieveObject =
            reinterpret_cast<decltype(table.retrieveObject)>(::dlsym(library, "chm_retrieve_object"));
        const bool complete = table.open && table.close && table.enumerate && table.retrieveObject;
        return complete ? &table : nullptr; // the library stays loaded for the program's life
    }();
    return calls;
}

std::string lowerAscii(std::string text) {
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

std::string withSlash(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : "/" + path;
}

// ---- The reading child ------------------------------------------------------------------

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct ChildState {
    const ChmCalls* chm;
    int fd;
    std::size_t total;
    bool ok;
};

int sendObject(chmFile* file, chmUnitInfo* info, void* context) {
    auto* state = static_cast<ChildState*>(context);
    std::size_t pathLength = ::strnlen(info->path, sizeof info->path);
    if (pathLength == 0 || info->path[pathLength - 1] == '/')
        return CHM_ENUMERATOR_CONTINUE; // folders
    if (info->length > ChmFile::MaxObjectBytes || state->total + info->length > ChmFile::MaxTotalBytes) {
        state->ok = false;
        return CHM_ENUMERATOR_FAILURE;
    }
    std::string bytes(static_cast<std::size_t>(info->length), '\0');
    if (info->length > 0) {
        LONGINT64 got = state->chm->retrieveObject(file, info, reinterpret_cast<unsigned char*>(bytes.data()), 0,
                                              static_cast<LONGINT64>(info->length));
        if (got < 0 || static_cast<LONGUINT64>(got) != info->length) {
            state->ok = false;
            return CHM_ENUMERATOR_FAILURE;
        }
    }
    state->total += bytes.size();
    std::uint32_t pathSize = static_cast<std::uint32_t>(pathLength);
    std::uint64_t dataSize = bytes.size();
    if (!writeAll(state->fd, &pathSize, sizeof pathSize) || !writeAll(state->fd, info->path, pathLength) ||
        !writeAll(state->fd, &dataSize, sizeof dataSize) || !writeAll(state->fd, bytes.data(), bytes.size())) {
        state->ok = false;
        return CHM_ENUMERATOR_FAILURE;
    }
    return CHM_ENUMERATOR_CONTINUE;
}

// `chm`: loaded by the parent before the fork (a child of a program with threads does not
// load libraries).
[[noreturn]] void readInChild(const ChmCalls& chm, const std::string& path, int fd) {
    // A fault in here only means "cannot be read": the child dies of it plainly, and no
    // handler inherited from the parent (a sanitizer's or a fuzzer's crash reporter) takes it
    // for a fault of the program and reports it as such.
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
        ::signal(fault, SIG_DFL);
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(nullptr);
    chmFile* file = chm.open(path.c_str());
    if (file == nullptr)
        ::_exit(2);
    ChildState state{&chm, fd, 0, true};
    int result =
        chm.enumerate(file, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_SPECIAL | CHM_ENUMERATE_FILES, sendObject, &state);
    chm.close(file);
    ::_exit(state.ok && result != 0 ? 0 : 3);
}

// ---- Parent side ------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

bool readFromChild(int fd, pid_t child, std::string& out) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ChmFile::ReadTimeLimitMs);
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > ChmFile::MaxTotalBytes + (1u << 20))
            return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename T> bool take(const std::string& data, std::size_t& at, T& value) {
    if (data.size() - at < sizeof value)
        return false;
    std::memcpy(&value, data.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

std::uint32_t le32(const std::string& data, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    return value;
}

std::string zeroTerminated(const std::string& data, std::size_t at, std::size_t end) {
    end = std::min(end, data.size());
    if (at >= end)
        return {};
    std::size_t zero = data.find('\0', at);
    return data.substr(at, (zero == std::string::npos || zero > end ? end : zero) - at);
}

// ---- Entities ---------------------------------------------------------------------------

const char* const latin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

struct Extra {
    char32_t code;
    unsigned char byte;
    const char* name;
};
// The characters that Windows-1252 keeps in 0x80-0x9F.
const Extra cp1252Extras[] = {
    {0x20AC, 0x80, "euro"},   {0x201A, 0x82, "sbquo"},  {0x0192, 0x83, "fnof"},   {0x201E, 0x84, "bdquo"},
    {0x2026, 0x85, "hellip"}, {0x2020, 0x86, "dagger"}, {0x2021, 0x87, "Dagger"}, {0x02C6, 0x88, "circ"},
    {0x2030, 0x89, "permil"}, {0x0160, 0x8A, "Scaron"}, {0x2039, 0x8B, "lsaquo"}, {0x0152, 0x8C, "OElig"},
    {0x017D, 0x8E, nullptr},  {0x2018, 0x91, "lsquo"},  {0x2019, 0x92, "rsquo"},  {0x201C, 0x93, "ldquo"},
    {0x201D, 0x94, "rdquo"},  {0x2022, 0x95, "bull"},   {0x2013, 0x96, "ndash"},  {0x2014, 0x97, "mdash"},
    {0x02DC, 0x98, "tilde"},  {0x2122, 0x99, "trade"},  {0x0161, 0x9A, "scaron"}, {0x203A, 0x9B, "rsaquo"},
    {0x0153, 0x9C, "oelig"},  {0x017E, 0x9E, nullptr},  {0x0178, 0x9F, "Yuml"},
};

int byteOfCode(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return static_cast<int>(code);
    for (const Extra& extra : cp1252Extras)
        if (extra.code == code)
            return extra.byte;
    return -1;
}

int byteOfName(const std::string& name) {
    static const std::pair<const char*, int> basics[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& basic : basics)
        if (name == basic.first)
            return basic.second;
    for (int i = 0; i < 96; ++i)
        if (name == latin1Names[i])
            return 160 + i;
    for (const Extra& extra : cp1252Extras)
        if (extra.name != nullptr && name == extra.name)
            return extra.byte;
    return -1;
}

// ---- Sitemap scanning -------------------------------------------------------------------

// Attributes of one tag, names in lower case.
std::map<std::string, std::string> attributesOf(const std::string& tag) {
    std::map<std::string, std::string> attributes;
    std::size_t i = 0;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])))
        ++i; // the tag's name
    while (i < tag.size()) {
        while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/'))
            ++i;
        std::size_t nameStart = i;
        while (i < tag.size() && tag[i] != '=' && !std::isspace(static_cast<unsigned char>(tag[i])))
            ++i;
        std::string name = lowerAscii(tag.substr(nameStart, i - nameStart));
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i])))
            ++i;
        std::string value;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i])))
                ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                char quote = tag[i++];
                std::size_t end = tag.find(quote, i);
                if (end == std::string::npos)
                    end = tag.size();
                value = tag.substr(i, end - i);
                i = end + 1;
            } else {
                std::size_t start = i;
                while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])))
                    ++i;
                value = tag.substr(start, i - start);
            }
        }
        if (!name.empty())
            attributes[name] = value;
    }
    return attributes;
}

} // namespace

// ---- ChmFile ----------------------------------------------------------------------------

bool ChmFile::Open(const std::string& path) {
    Close();
    if (path.empty() || ::access(path.c_str(), R_OK) != 0)
        return false;
    const ChmCalls* chm = Chm();
    if (chm == nullptr)
        return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        readInChild(*chm, path, fds[1]);
    }
    ::close(fds[1]);
    std::string data;
    bool ok = readFromChild(fds[0], child, data);
    ::close(fds[0]);
    if (!ok) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0); // reaped here when readFromChild gave up early
        return false;
    }

    std::size_t at = 0;
    while (at < data.size()) {
        std::uint32_t pathSize = 0;
        std::uint64_t dataSize = 0;
        if (!take(data, at, pathSize) || pathSize > data.size() - at) {
            m_objects.clear();
            return false;
        }
        std::string objectPath = data.substr(at, pathSize);
        at += pathSize;
        if (!take(data, at, dataSize) || dataSize > data.size() - at) {
            m_objects.clear();
            return false;
        }
        m_objects[lowerAscii(objectPath)] = {objectPath, data.substr(at, static_cast<std::size_t>(dataSize))};
        at += static_cast<std::size_t>(dataSize);
    }
    m_open = true;
    readTables();
    return true;
}

void ChmFile::Close() {
    m_open = false;
    m_objects.clear();
    m_contexts.clear();
    m_title.clear();
    m_defaultTopic.clear();
    m_contentsFile.clear();
    m_indexFile.clear();
}

std::optional<std::string> ChmFile::Read(const std::string& path) const {
    auto found = m_objects.find(lowerAscii(withSlash(path)));
    if (found == m_objects.end())
        return std::nullopt;
    return found->second.second;
}

bool ChmFile::Contains(const std::string& path) const {
    return !StoredPath(path).empty();
}

std::string ChmFile::StoredPath(const std::string& path) const {
    std::string key = lowerAscii(withSlash(path));
    auto found = m_objects.find(key);
    return found == m_objects.end() ? std::string() : found->second.first;
}

std::vector<std::string> ChmFile::Paths() const {
    std::vector<std::string> paths;
    for (const auto& entry : m_objects)
        paths.push_back(entry.second.first);
    return paths;
}

std::string ChmFile::TopicOfContext(std::uint32_t context) const {
    auto found = m_contexts.find(context);
    return found == m_contexts.end() ? std::string() : found->second;
}

// A topic name of the file's tables: as written, or (the help compiler may store the
// source's full path) the shortest tail of it that names an object of the file.
std::string ChmFile::resolveTopic(std::string name) const {
    std::replace(name.begin(), name.end(), '\\', '/');
    std::size_t hash = name.find('#');
    std::string anchor = hash == std::string::npos ? "" : name.substr(hash);
    if (hash != std::string::npos)
        name.erase(hash);
    std::size_t colon = name.find("::");
    if (colon != std::string::npos)
        name.erase(0, colon + 2); // "file.chm::/topic.htm"
    for (std::size_t from = 0;;) {
        std::string stored = StoredPath(ResolveChmPath(name.substr(from)));
        if (!stored.empty())
            return stored + anchor;
        std::size_t slash = name.find('/', from + 1);
        if (slash == std::string::npos)
            return {};
        from = slash + 1;
    }
}

void ChmFile::readTables() {
    if (auto system = Read("/#SYSTEM"); system && system->size() >= 4) {
        const std::string& data = *system;
        std::size_t at = 4; // version
        while (data.size() - at >= 4) {
            unsigned code = static_cast<unsigned char>(data[at]) | (static_cast<unsigned char>(data[at + 1]) << 8);
            std::size_t length =
                static_cast<unsigned char>(data[at + 2]) | (static_cast<unsigned char>(data[at + 3]) << 8);
            at += 4;
            if (length > data.size() - at)
                break;
            std::string text = zeroTerminated(data, at, at + length);
            switch (code) {
            case 0:
                m_contentsFile = resolveTopic(text);
                break;
            case 1:
                m_indexFile = resolveTopic(text);
                break;
            case 2:
                m_defaultTopic = resolveTopic(text);
                break;
            case 3:
                m_title = text;
                break;
            default:
                break;
            }
            at += length;
        }
    }
    auto map = Read("/#IVB");
    auto strings = Read("/#STRINGS");
    if (map && strings && map->size() >= 4) {
        std::size_t end = std::min<std::size_t>(map->size(), 4 + static_cast<std::size_t>(le32(*map, 0)));
        for (std::size_t at = 4; at + 8 <= end; at += 8) {
            std::uint32_t context = le32(*map, at);
            std::uint32_t offset = le32(*map, at + 4);
            if (offset >= strings->size())
                continue;
            std::string topic = resolveTopic(zeroTerminated(*strings, offset, strings->size()));
            if (!topic.empty())
                m_contexts.emplace(context, topic);
        }
    }
}

// ---- Free helpers -----------------------------------------------------------------------

std::string ResolveChmPath(const std::string& path, const std::string& base) {
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string anchor;
    std::size_t hash = text.find('#');
    if (hash != std::string::npos) {
        anchor = text.substr(hash);
        text.erase(hash);
    }
    std::string joined;
    if (!text.empty() && text[0] == '/') {
        joined = text;
    } else {
        std::string folder = base;
        std::replace(folder.begin(), folder.end(), '\\', '/');
        std::size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "/" : folder.substr(0, slash + 1);
        joined = withSlash(folder) + text;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& part : parts)
        result += "/" + part;
    if (result.empty() || (!joined.empty() && joined.back() == '/' && !parts.empty()))
        result += "/";
    return result + anchor;
}

std::string DecodeHtmlEntities(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        std::size_t semicolon = text.find(';', i + 1);
        if (semicolon == std::string::npos || semicolon - i > 12) {
            out += '&';
            continue;
        }
        std::string name = text.substr(i + 1, semicolon - i - 1);
        int byte = -1;
        if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string digits = name.substr(hex ? 2 : 1);
            bool valid =
                !digits.empty() && digits.size() <= 7 && std::all_of(digits.begin(), digits.end(), [hex](char ch) {
                    return hex ? std::isxdigit(static_cast<unsigned char>(ch)) != 0
                               : std::isdigit(static_cast<unsigned char>(ch)) != 0;
                });
            if (valid) {
                byte = byteOfCode(static_cast<char32_t>(std::stoul(digits, nullptr, hex ? 16 : 10)));
                if (byte < 0)
                    byte = '?';
            }
        } else {
            byte = byteOfName(name);
        }
        if (byte < 0) {
            out += '&';
            continue;
        }
        out += static_cast<char>(byte);
        i = semicolon;
    }
    return out;
}

std::vector<ChmSitemapEntry> ParseChmSitemap(const std::string& html) {
    std::vector<ChmSitemapEntry> entries;
    int depth = 0;
    bool inObject = false;
    ChmSitemapEntry current;
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string::npos) {
        if (html.compare(at, 4, "<!--") == 0) {
            std::size_t end = html.find("-->", at + 4);
            if (end == std::string::npos)
                break;
            at = end + 3;
            continue;
        }
        std::size_t end = html.find('>', at + 1);
        if (end == std::string::npos)
            break;
        std::string tag = html.substr(at + 1, end - at - 1);
        at = end + 1;
        std::string name;
        for (char ch : tag) {
            if (std::isspace(static_cast<unsigned char>(ch)) || (ch == '/' && !name.empty()))
                break;
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        if (name == "ul") {
            ++depth;
        } else if (name == "/ul") {
            depth = std::max(0, depth - 1);
        } else if (name == "object") {
            auto attributes = attributesOf(tag);
            inObject = lowerAscii(attributes["type"]) == "text/sitemap";
            current = ChmSitemapEntry{};
            current.level = std::max(0, depth - 1);
        } else if (name == "param" && inObject) {
            auto attributes = attributesOf(tag);
            std::string which = lowerAscii(attributes["name"]);
            if (which == "name" && current.name.empty())
                current.name = DecodeHtmlEntities(attributes["value"]);
            else if (which == "local" && current.local.empty())
                current.local = DecodeHtmlEntities(attributes["value"]);
        } else if (name == "/object" && inObject) {
            inObject = false;
            if (!current.name.empty())
                entries.push_back(current);
        }
    }
    return entries;
}
