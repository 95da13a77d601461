// External programs: where FindProgramFile looks and in which order, how it cleans up the
// folders it is given, the command-line tokens, and StartProgram's refusal of a missing file.

#include "Process.h"
#include "ToolsProg.h"
#include "TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

class ProgramSearch : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        m_oldCwd = std::filesystem::current_path().string();
        m_root = testsupport::MakeTempDir("search");
        m_work = folder("work");
        m_onPath = folder("onpath");
        ASSERT_EQ(::chdir(m_work.c_str()), 0);
    }
    void TearDown() override {
        ::setenv("PATH", m_oldPath.c_str(), 1);
        ::unsetenv("KV_RUNNER_HOME");
        ASSERT_EQ(::chdir(m_oldCwd.c_str()), 0);
    }
    std::string folder(const std::string& name) {
        std::string path = m_root + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    }
    static void runner(const std::string& dir) { testsupport::WriteFileBytes(dir + "/Taloq.exe", "#!/bin/sh\n"); }

    std::string m_oldPath, m_oldCwd, m_root, m_work, m_onPath;
};

TEST_F(ProgramSearch, WorkingFolderComesBeforePath) {
    runner(m_onPath);
    ::setenv("PATH", m_onPath.c_str(), 1);
    EXPECT_EQ(FindProgramFile("Taloq.exe"), m_onPath + "/Taloq.exe");
    runner(m_work);
    EXPECT_EQ(FindProgramFile("Taloq.exe"), m_work + "/Taloq.exe");
}

TEST_F(ProgramSearch, FolderOfTheFileNameComesFirst) {
    std::string own = folder("own");
    runner(own);
    runner(m_work);
    EXPECT_EQ(FindProgramFile(own + "/Taloq.exe"), own + "/Taloq.exe");
}

TEST_F(ProgramSearch, PathEntriesAreCleanedUp) {
    std::string literal = folder("%KV_NO_SUCH_VARIABLE%");
    std::string viaVariable = folder("home/bin");
    ::setenv("KV_RUNNER_HOME", (m_root + "/home").c_str(), 1);
    struct Case {
        const char* name;
        std::string entry;
        std::string found;
    };
    const Case cases[] = {
        {"quoted", "\"" + m_onPath + "\"", m_onPath},
        {"quoted with blanks around", "  \"" + m_onPath + "\"  ", m_onPath},
        {"variable", "%KV_RUNNER_HOME%/bin", viaVariable},
        {"quoted variable", "\"%KV_RUNNER_HOME%/bin/\"", viaVariable},
        {"unknown variable stays as written", m_root + "/%KV_NO_SUCH_VARIABLE%", literal},
    };
    for (const Case& c : cases) {
        runner(c.found);
        ::setenv("PATH", (m_root + "/missing:" + c.entry).c_str(), 1);
        EXPECT_EQ(FindProgramFile("Taloq.exe"), c.found + "/Taloq.exe") << c.name;
        std::filesystem::remove(c.found + "/Taloq.exe");
    }
}

TEST_F(ProgramSearch, FolderListSkipsMissingAndRepeatedFoldersAndEndsEachInSlash) {
    std::string other = folder("other");
    ::setenv("PATH", (m_onPath + ":" + m_root + "/missing::" + m_onPath + "/:" + m_work).c_str(), 1);
    EXPECT_EQ(ProgramSearchFolders("Taloq.exe", 0, other + ";" + m_root + "/gone", '|'),
              m_work + "/|" + m_onPath + "/|" + other + "/");
    EXPECT_EQ(ProgramSearchFolders("Taloq.exe", SearchPathVariable, "", '|'), m_onPath + "/|" + m_work + "/");
}

TEST_F(ProgramSearch, NotFoundGivesEmptyTextAndFoldersAreNotMatches) {
    ::setenv("PATH", m_onPath.c_str(), 1);
    EXPECT_EQ(FindProgramFile("Taloq.exe"), "");
    folder("onpath/Taloq.exe"); // a folder of that name is not the program
    EXPECT_EQ(FindProgramFile("Taloq.exe"), "");
    runner(m_onPath + "/..");
    EXPECT_EQ(FindProgramFile(""), "");
}

TEST_F(ProgramSearch, ExtraFoldersAreSearchedAfterPath) {
    std::string extra = folder("extra");
    runner(extra);
    ::setenv("PATH", m_onPath.c_str(), 1);
    EXPECT_EQ(FindProgramFile("Taloq.exe", 0, "\"" + extra + "\""), extra + "/Taloq.exe");
    runner(m_onPath);
    EXPECT_EQ(FindProgramFile("Taloq.exe", 0, extra), m_onPath + "/Taloq.exe");
    EXPECT_EQ(FindProgramFile("Taloq.exe", SearchExtraFolders, extra), extra + "/Taloq.exe");
}

TEST(StartProgram, MissingFileGivesTwoWithoutStartingAnything) {
    ReapStartedPrograms();
    int before = StartedProgramsRunning();
    std::string missing = testsupport::MakeTempDir("nostart") + "/Taloq.exe";
    EXPECT_EQ(StartProgram(missing, "RunStr:\"x\"", "", 0, 3), 2);
    EXPECT_EQ(StartProgram("", "", "", 0, 3), 2);
    EXPECT_EQ(StartedProgramsRunning(), before);
}

TEST(StartProgram, NonExecutableFileGivesTheSystemError) {
    std::string file = testsupport::MakeTempDir("noexec") + "/Taloq.exe";
    testsupport::WriteFileBytes(file, "#!/bin/sh\n");
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(StartProgram(file, "", "", 0, 3), EACCES);
}

TEST(CommandLineToken, Tokens) {
    struct Case {
        const char* line;
        int n;
        const char* token;
    };
    const Case cases[] = {
        {"/opt/Tools/Kelvari /SysTray", 0, "/opt/Tools/Kelvari"},
        {"/opt/Tools/Kelvari /SysTray", 1, "/SysTray"},
        {"/opt/Tools/Kelvari /SysTray", 2, ""},
        {"\"/opt/My Tools/Kelvari\" /SysTray", 0, "/opt/My Tools/Kelvari"},
        {"\"/opt/My Tools/Kelvari\" /SysTray", 1, "/SysTray"},
        {"  prog   a  b ", 2, "b"},
        {"\"unclosed quote a", 0, "\"unclosed"},
        {"prog \"two words\" x", 1, "two words"},
        {"prog \"two words\" x", 2, "x"},
        {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineToken(c.line, c.n), c.token) << c.line << " #" << c.n;
}

TEST(ProgramPath, IsThisProgramsFile) {
    std::string path = ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("unit_ToolsProgTest"), std::string::npos) << path;
}

TEST(StartProgram, PriorityLevelsBecomeNiceIncrements) {
    const int expected[] = {0, 19, 5, 0, -5, -10, -20, 0};
    for (int level = 0; level <= 7; ++level)
        EXPECT_EQ(NiceIncrementOfPriority(level), expected[level]) << level;
}

} // namespace
