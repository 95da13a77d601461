// External programs: where FindProgramFile looks and in which order, how it cleans up the
// folders it is given, the command-line tokens, and StartProgram's refusal of a missing file.

#include "Process.h"
#include "ToolsProg.h"
#include "TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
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
        m_program = folder("program");
        ASSERT_EQ(::chdir(m_work.c_str()), 0);
        SetProgramFolderForTesting(m_program);
    }
    void TearDown() override {
        SetProgramFolderForTesting("");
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

    std::string m_oldPath, m_oldCwd, m_root, m_work, m_onPath, m_program;
};

// The program's own folder comes first; the process's current folder, which whoever started
// the program chose, is never searched, neither directly nor through a relative or empty
// PATH entry.
TEST_F(ProgramSearch, ProgramFolderComesBeforePathAndTheCurrentFolderNever) {
    runner(m_work);
    folder("work/bin");
    runner(m_work + "/bin");
    ::setenv("PATH", (":.:bin:./bin::" + m_onPath + ":").c_str(), 1);
    EXPECT_EQ(FindProgramFile("Taloq.exe"), "");
    runner(m_onPath);
    EXPECT_EQ(FindProgramFile("Taloq.exe"), m_onPath + "/Taloq.exe");
    runner(m_program);
    EXPECT_EQ(FindProgramFile("Taloq.exe"), m_program + "/Taloq.exe");
    EXPECT_EQ(ProgramSearchFolders("Taloq.exe", 0, "", '|'), m_program + "/|" + m_onPath + "/");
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
              m_program + "/|" + m_onPath + "/|" + m_work + "/|" + other + "/");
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
    // A relative extra folder, or the folder part of a relative name, is the program's.
    folder("program/voices");
    runner(m_program + "/voices");
    folder("work/voices");
    runner(m_work + "/voices");
    EXPECT_EQ(FindProgramFile("Taloq.exe", SearchExtraFolders, "voices"), m_program + "/voices/Taloq.exe");
    EXPECT_EQ(FindProgramFile("voices/Taloq.exe", SearchExtraFolders, ""), m_program + "/voices/Taloq.exe");
}

// A helper is started only when nobody but root or the user can have put it there or changed it.
TEST_F(ProgramSearch, OnlyRunnersOfRootOrTheUserWritableByNoOneElseAreTrusted) {
    const std::string file = m_program + "/Taloq.exe";
    runner(m_program);
    struct Case {
        const char* name;
        mode_t mode;
        bool trusted;
    };
    const Case cases[] = {
        {"rwxr-xr-x", 0755, true},          {"rwx------", 0700, true},           {"group-writable", 0775, false},
        {"world-writable", 0757, false},    {"writable by all", 0777, false},    {"read-only", 0555, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        EXPECT_EQ(UntrustedProgramReason(file).empty(), c.trusted) << c.name << ": " << UntrustedProgramReason(file);
    }
    ::chmod(file.c_str(), 0755);
    EXPECT_FALSE(UntrustedProgramReason(m_program).empty()) << "a folder";
    EXPECT_FALSE(UntrustedProgramReason(m_program + "/missing").empty());
    if (::geteuid() == 0) {
        // Someone else's file, even one nobody else may write.
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        EXPECT_NE(UntrustedProgramReason(file).find("uid 65534"), std::string::npos) << UntrustedProgramReason(file);
    }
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
