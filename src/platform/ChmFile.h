#pragma once
// Reading a compiled HTML help file (.chm) with CHMLIB.
//
// CHMLIB trusts the file's inner tables; a damaged file can make it read out of bounds and
// crash. So the whole file is read in a short-lived child process, which hands every object
// (path and bytes) back over a pipe; this process never calls CHMLIB itself. A child that
// crashes, hangs past the time limit or sends more than the size limit simply means "cannot
// be read". Help files are small, so holding all of one in memory is cheap.
//
// Besides the objects it knows the file's own tables: the title, default topic, contents and
// index files (#SYSTEM) and the map of context numbers to topics (#IVB, #STRINGS).
// Paths inside the file start with "/" and compare without regard to letter case.
// Texts of the file (titles, names in the contents list) are Windows-1252, as the help
// compiler stores them for a Western European language.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ChmFile {
public:
    // Limits of what is read: the whole file's objects and a single object (bytes), and the
    // time the reading child may take (ms).
    static constexpr std::size_t MaxTotalBytes = 64u << 20;
    static constexpr std::size_t MaxObjectBytes = 16u << 20;
    static constexpr int ReadTimeLimitMs = 5000;

    // Reads the file; false (and nothing held) when it cannot be opened, is damaged or too large.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_open; }
    void Close();

    // The object at `path` ("/topic.htm"; the leading "/" may be left out).
    std::optional<std::string> Read(const std::string& path) const;
    bool Contains(const std::string& path) const;
    // The stored path of an object, spelled as the file spells it ("" when there is none).
    std::string StoredPath(const std::string& path) const;
    std::vector<std::string> Paths() const;

    // From #SYSTEM (empty when the file does not say): stored paths start with "/".
    const std::string& Title() const { return m_title; }
    const std::string& DefaultTopic() const { return m_defaultTopic; }
    const std::string& ContentsFile() const { return m_contentsFile; }
    const std::string& IndexFile() const { return m_indexFile; }

    // The topic a context number is mapped to, as a stored path ("" when it is not mapped or
    // the topic is not in the file).
    std::string TopicOfContext(std::uint32_t context) const;

private:
    void readTables();
    std::string resolveTopic(std::string name) const;

    bool m_open = false;
    std::map<std::string, std::pair<std::string, std::string>> m_objects; // lower-case path -> (path, bytes)
    std::string m_title, m_defaultTopic, m_contentsFile, m_indexFile;
    std::map<std::uint32_t, std::string> m_contexts;
};

// One line of a contents list (.hhc) or keyword index (.hhk): its name, the topic it opens
// (as written, relative to the file; may carry a "#anchor") and its depth (0 = top level).
struct ChmSitemapEntry {
    std::string name;
    std::string local;
    int level = 0;
};

// Reads the entries of a sitemap file (tolerant HTML scan: <UL> nesting, <OBJECT
// type="text/sitemap"> with its "Name" and "Local" parameters). Entities in the values are
// decoded to Windows-1252.
std::vector<ChmSitemapEntry> ParseChmSitemap(const std::string& html);

// `path` resolved against the folder of `base` (both inside the file): "./" and "../" are
// taken out, "\" becomes "/", the result starts with "/". A "#anchor" is kept.
std::string ResolveChmPath(const std::string& path, const std::string& base = "/");

// Turns the HTML entities of `text` into Windows-1252 characters ("?" for characters the code
// page lacks); unknown entities stay as written.
std::string DecodeHtmlEntities(const std::string& text);
