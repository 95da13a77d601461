// Reading compiled help files: the help file the build makes from resources/help, the
// file's own tables, the contents list, and damaged or foreign files that must never harm
// the reading process.

#include "ChmFile.h"
#include "TempHome.h"
#include "ToolsCodePage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

std::string builtHelpFile() {
    return std::filesystem::path(KELVARI_PROGRAM).parent_path().string() + "/Kelvari.chm";
}

bool ChmLibraryMapped() {
    return testsupport::ReadFileBytes("/proc/self/maps").find("/libchm.so") != std::string::npos;
}

// The first test of this program: no help file has been read yet.
TEST(ChmLibrary, IsLoadedWithTheFirstHelpFileRead) {
    if (ChmLibraryMapped())
        GTEST_SKIP() << "a help file was read before this test";
    ChmFile missing;
    EXPECT_FALSE(missing.Open("/nonexistent/Kelvari.chm"));
    EXPECT_FALSE(ChmLibraryMapped()) << "a file that is not there needs no library";
    ChmFile file;
    ASSERT_TRUE(file.Open(builtHelpFile()));
    EXPECT_TRUE(ChmLibraryMapped());
    EXPECT_TRUE(file.Contains("kelvari.htm"));
}

class BuiltHelp : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(file.Open(builtHelpFile())) << builtHelpFile(); }
    ChmFile file;
};

TEST_F(BuiltHelp, TablesNameTheTopics) {
    EXPECT_EQ(file.Title(), "Kelvari Hilfe");
    EXPECT_EQ(file.DefaultTopic(), "/kelvari.htm");
    EXPECT_EQ(file.ContentsFile(), "/Kelvari.hhc");
    EXPECT_EQ(file.IndexFile(), "/Kelvari.hhk");
    EXPECT_EQ(file.TopicOfContext(1), "/fenster.htm");
    EXPECT_EQ(file.TopicOfContext(4), "/korrektur.htm");
    EXPECT_EQ(file.TopicOfContext(2), "");
    EXPECT_EQ(file.TopicOfContext(0), "");
}

TEST_F(BuiltHelp, EveryPageIsInsideAndFoundInAnyLetterCase) {
    for (const char* page : {"kelvari.htm", "fenster.htm", "abgleich.htm", "optionen.htm", "korrektur.htm",
                             "automatik.htm", "systray.htm", "befehlszeile.htm", "inidatei.htm", "kelvari.css"})
        EXPECT_TRUE(file.Contains(page)) << page;
    auto page = file.Read("/FENSTER.HTM");
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("<title>Das Programmfenster</title>"), std::string::npos);
    EXPECT_EQ(file.StoredPath("/KELVARI.HHC"), "/Kelvari.hhc");
    EXPECT_FALSE(file.Read("/nicht-da.htm"));
    EXPECT_FALSE(file.Read(""));
}

TEST_F(BuiltHelp, ContentsListHasItsChaptersAndPages) {
    auto contents = ParseChmSitemap(*file.Read(file.ContentsFile()));
    ASSERT_EQ(contents.size(), 11u);
    EXPECT_EQ(contents[0].name, W("Kelvari – Überblick"));
    EXPECT_EQ(contents[0].level, 0);
    EXPECT_EQ(contents[2].name, "Das Programmfenster");
    EXPECT_EQ(contents[2].level, 1);
    EXPECT_EQ(contents[10].name, "Aufbau der INI-Datei");
    EXPECT_EQ(contents[10].level, 0);
    for (const auto& entry : contents)
        EXPECT_TRUE(file.Contains(ResolveChmPath(entry.local, file.ContentsFile()))) << entry.local;
    // Every index entry leads to a page of the file.
    for (const auto& entry : ParseChmSitemap(*file.Read(file.IndexFile()))) {
        std::string target = ResolveChmPath(entry.local, file.IndexFile());
        EXPECT_TRUE(file.Contains(target.substr(0, target.find('#')))) << entry.name;
    }
}

TEST_F(BuiltHelp, IniTopicCoversEveryKeyAndTheServerList) {
    std::string page = *file.Read("/inidatei.htm");
    EXPECT_NE(page.find("<title>Aufbau der INI-Datei</title>"), std::string::npos);
    for (const char* key : {"Position", "Server", "Optionen", "AutoZeiten", "Zeitkorrektur", "SpeakResult",
                            "[Timeserver]", "[Allgemein]"})
        EXPECT_NE(page.find(key), std::string::npos) << key;
}

TEST(ChmPaths, Resolve) {
    struct Case {
        const char* path;
        const char* base;
        const char* result;
    } cases[] = {
        {"fenster.htm", "/kelvari.htm", "/fenster.htm"},
        {"fenster.htm#a", "/sub/x.htm", "/sub/fenster.htm#a"},
        {"../fenster.htm", "/sub/x.htm", "/fenster.htm"},
        {"../../../x.htm", "/a/b.htm", "/x.htm"},
        {"/abs/./y.htm", "/sub/x.htm", "/abs/y.htm"},
        {"bilder\\logo.png", "/x.htm", "/bilder/logo.png"},
        {"", "/sub/x.htm", "/sub/"},
        {"#anker", "/", "/#anker"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveChmPath(c.path, c.base), c.result) << c.path << " in " << c.base;
}

TEST(ChmTexts, EntitiesBecomeWindows1252) {
    EXPECT_EQ(DecodeHtmlEntities("K&auml;se &amp; Br&ouml;tchen &ndash; &#252;ber &#x20AC;"),
              W("Käse & Brötchen – über €"));
    EXPECT_EQ(DecodeHtmlEntities("&unbekannt; & &;&#xZZ; &#9731;"), "&unbekannt; & &;&#xZZ; ?");
    EXPECT_EQ(DecodeHtmlEntities("&quot;a&quot;&nbsp;b"), "\"a\"\xA0"
                                                          "b");
}

TEST(ChmTexts, SitemapScanIsTolerant) {
    const std::string html = "<ul><!-- <object type=\"text/sitemap\"><param name=\"Name\" value=\"nein\"></object> -->"
                             "<li><OBJECT TYPE='text/sitemap'><PARAM NAME=name VALUE=Eins><param name=\"Local\" "
                             "value=\"a.htm\"></OBJECT><ul><li><object type=\"text/sitemap\">"
                             "<param name=\"Name\" value=\"Zwei &amp; drei\"></object></ul>"
                             "<li><object type=\"text/site properties\"><param name=\"Name\" value=\"x\"></object>"
                             "</ul></ul></ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Ende";
    auto entries = ParseChmSitemap(html);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Eins");
    EXPECT_EQ(entries[0].local, "a.htm");
    EXPECT_EQ(entries[0].level, 0);
    EXPECT_EQ(entries[1].name, "Zwei & drei");
    EXPECT_EQ(entries[1].level, 1);
    EXPECT_TRUE(ParseChmSitemap("").empty());
    EXPECT_TRUE(ParseChmSitemap("<<<>>> <object <param").empty());
}

TEST(ChmDamage, ForeignAndMissingFilesAreRefused) {
    std::string dir = testsupport::MakeTempDir("chm-foreign");
    testsupport::WriteFileBytes(dir + "/leer.chm", "");
    testsupport::WriteFileBytes(dir + "/text.chm", "Dies ist keine Hilfedatei.\n");
    testsupport::WriteFileBytes(dir + "/kopf.chm", std::string("ITSF\x03\0\0\0", 8) + std::string(200, '\xFF'));
    ChmFile file;
    for (const char* name : {"/leer.chm", "/text.chm", "/kopf.chm", "/fehlt.chm", ""}) {
        EXPECT_FALSE(file.Open(dir + name)) << name;
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_FALSE(file.Open(dir)); // a folder
}

// A directory entry that names a storage section the file does not have: CHMLIB itself dies
// of it (division by zero), the reading process must not.
TEST(ChmDamage, EntryWithAnUnknownSectionIsRefused) {
    std::string bytes = testsupport::ReadFileBytes(builtHelpFile());
    const std::string name = "::DataSpace/Storage/MSCompressed/ControlData";
    std::size_t at = bytes.find(name);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes[at + name.size()], '\0'); // the entry's section number, 0
    bytes[at + name.size()] = 68;
    const std::string path = testsupport::MakeTempDir("chm-section") + "/Kelvari.chm";
    testsupport::WriteFileBytes(path, bytes);
    ChmFile file;
    EXPECT_FALSE(file.Open(path));
    EXPECT_TRUE(file.Open(builtHelpFile())); // and the next file reads as before
}

// Cut-off and overwritten copies of the real file: each is either refused or read whole; the
// reading process survives all of them. Replay a failure with the printed seed.
TEST(ChmDamage, TruncatedOrCorruptedFilesNeverHarmTheReader) {
    const std::string original = testsupport::ReadFileBytes(builtHelpFile());
    ASSERT_GT(original.size(), 1000u);
    const std::string path = testsupport::MakeTempDir("chm-damaged") + "/Kelvari.chm";

    int opened = 0;
    int refused = 0;
    auto check = [&](const std::string& bytes, const std::string& what) {
        testsupport::WriteFileBytes(path, bytes);
        ChmFile file;
        if (file.Open(path)) {
            ++opened;
            // What was read is usable: its tables point into the file or nowhere.
            for (std::uint32_t context : {1u, 4u}) {
                if (!file.TopicOfContext(context).empty()) {
                    EXPECT_TRUE(file.Read(file.TopicOfContext(context))) << what;
                }
            }
            if (auto contents = file.Read(file.ContentsFile()))
                ParseChmSitemap(*contents);
        } else {
            ++refused;
        }
    };
    for (std::size_t cut = 0; cut < original.size(); cut += original.size() / 40)
        check(original.substr(0, cut), "cut at " + std::to_string(cut));

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    for (int round = 0; round < 120; ++round) {
        std::string bytes = original;
        int changes = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < changes; ++i)
            bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
        check(bytes, "seed " + std::to_string(seed) + " round " + std::to_string(round));
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(opened, 0);
    SUCCEED() << "seed " << seed;
}

} // namespace
