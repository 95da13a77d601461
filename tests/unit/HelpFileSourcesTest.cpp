// The help file is committed compiled (resources/Kelvari.chm, rebuilt by scripts/build-help).
// Read back through CHMLIB it must still hold exactly the pages, contents and index of
// resources/help and map the help contexts as the project file says: a page edited without
// rebuilding the file fails here.

#include "ChmFile.h"
#include "TempHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::string kSources = std::string(KELVARI_SOURCE_DIR) + "/resources/help";
const std::string kCompiled = std::string(KELVARI_SOURCE_DIR) + "/resources/Kelvari.chm";

// name -> value of a "#define NAME VALUE" file, and topic -> name of the [ALIAS] section.
std::map<std::string, std::uint32_t> Defines(const std::string& text) {
    std::map<std::string, std::uint32_t> out;
    std::regex line(R"(#define\s+(\w+)\s+(\d+))");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        out[(*it)[1]] = static_cast<std::uint32_t>(std::stoul((*it)[2]));
    return out;
}

std::map<std::string, std::string> Aliases(const std::string& project) {
    std::map<std::string, std::string> out;
    std::istringstream in(project);
    bool inAlias = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inAlias = line == "[ALIAS]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (inAlias && eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

TEST(HelpFileSources, EverySourceIsInsideUnchanged) {
    ChmFile file;
    ASSERT_TRUE(file.Open(kCompiled)) << kCompiled;
    std::set<std::string> compiledPages;
    for (const std::string& path : file.Paths())
        // Leaving out the compiler's own tables and marker ("/#SYSTEM", "/$FIftiMain", "/_#_README_#_").
        if (path.find("/#") != 0 && path.find("/$") != 0 && path.find("/_#_") != 0 && path != "/")
            compiledPages.insert(path);

    std::set<std::string> sourcePages;
    for (const auto& entry : std::filesystem::directory_iterator(kSources)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        if (extension == ".hhp" || extension == ".h")
            continue; // the project and the context numbers are compiled into tables, not stored
        sourcePages.insert("/" + name);
        std::optional<std::string> inside = file.Read(name);
        ASSERT_TRUE(inside.has_value()) << name << " is missing: run scripts/build-help";
        EXPECT_EQ(*inside, testsupport::ReadFileBytes(entry.path().string()))
            << name << " differs from its source: run scripts/build-help";
    }
    EXPECT_EQ(compiledPages, sourcePages) << "the help file holds other pages than resources/help";
}

TEST(HelpFileSources, ContextsMapAsTheProjectSays) {
    ChmFile file;
    ASSERT_TRUE(file.Open(kCompiled));
    const auto defines = Defines(testsupport::ReadFileBytes(kSources + "/KelvariKontext.h"));
    const auto aliases = Aliases(testsupport::ReadFileBytes(kSources + "/Kelvari.hhp"));
    ASSERT_FALSE(defines.empty());
    for (const auto& [name, number] : defines) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(aliases.count(name));
        EXPECT_EQ(file.TopicOfContext(number), "/" + aliases.at(name));
    }
    EXPECT_EQ(file.Title(), "Kelvari Hilfe");
}

TEST(HelpFileSources, TheBuildPutsTheCommittedFileBesideTheProgram) {
    const std::string besideProgram = std::filesystem::path(KELVARI_PROGRAM).parent_path().string() + "/Kelvari.chm";
    EXPECT_EQ(testsupport::ReadFileBytes(besideProgram), testsupport::ReadFileBytes(kCompiled));
}

} // namespace
