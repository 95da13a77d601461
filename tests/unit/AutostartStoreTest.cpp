// The XDG autostart entries that stand in for the registry's Run keys: where they live,
// how the command is quoted into Exec= and read back, and that a real launcher (GLib's
// gio) starts exactly the registered program with exactly "/SysTray".

#include "AutostartStore.h"
#include "TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::MakeTempDir;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

using Argv = std::vector<std::string>;

// Fresh user and system configuration folders for each test.
class AutostartStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_user = MakeTempDir("config-home");
        m_system = MakeTempDir("config-dirs");
        ::setenv("XDG_CONFIG_HOME", m_user.c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (m_system + ":/etc/xdg").c_str(), 1);
    }
    std::string m_user, m_system;
};

TEST_F(AutostartStoreTest, FoldersFollowTheXdgVariables) {
    EXPECT_EQ(AutostartEntryFile(AutostartScope::User), m_user + "/autostart/Kelvari.desktop");
    EXPECT_EQ(AutostartEntryFile(AutostartScope::System), m_system + "/autostart/Kelvari.desktop");

    // Relative or empty values are ignored, as the base directory rules demand.
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    ::setenv("XDG_CONFIG_DIRS", ("relative:" + m_system).c_str(), 1);
    EXPECT_EQ(AutostartFolder(AutostartScope::User), std::string(std::getenv("HOME")) + "/.config/autostart");
    EXPECT_EQ(AutostartFolder(AutostartScope::System), m_system + "/autostart");
    ::unsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(AutostartFolder(AutostartScope::System), "/etc/xdg/autostart");
}

struct QuoteCase {
    const char* name;
    Argv argv;
    const char* exec; // the Exec= value as it stands in the file
};

class ExecQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ExecQuoting, WritesTheFileFormAndReadsItBack) {
    const QuoteCase& c = GetParam();
    EXPECT_EQ(QuoteExecLine(c.argv), c.exec);
    EXPECT_EQ(ParseExecLine(c.exec), std::optional<Argv>(c.argv));
}

// The expected file forms follow the Desktop Entry rules: reserved characters force
// quoting; inside quotes " ` $ \ take a backslash; "%" is doubled; then the string escapes
// double every backslash (so a literal backslash in a quoted argument is four of them).
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecQuoting,
    ::testing::Values(QuoteCase{"Plain", {"/usr/bin/kelvari", "/SysTray"}, "/usr/bin/kelvari /SysTray"},
                      QuoteCase{"Blank", {"/opt/My Apps/Kelvari", "/SysTray"}, "\"/opt/My Apps/Kelvari\" /SysTray"},
                      QuoteCase{"Quote", {"/opt/a\"b/Kelvari", "/SysTray"}, "\"/opt/a\\\\\"b/Kelvari\" /SysTray"},
                      QuoteCase{"Dollar", {"/opt/$HOME/Kelvari", "/SysTray"}, "\"/opt/\\\\$HOME/Kelvari\" /SysTray"},
                      QuoteCase{"Backslash", {"/opt/a\\b/Kelvari", "/SysTray"}, "\"/opt/a\\\\\\\\b/Kelvari\" /SysTray"},
                      QuoteCase{
                          "Backtick", {"/opt/`id`/Kelvari", "/SysTray"}, "\"/opt/\\\\`id\\\\`/Kelvari\" /SysTray"},
                      QuoteCase{"PercentUnquoted", {"/opt/100%/Kelvari", "/SysTray"}, "/opt/100%%/Kelvari /SysTray"},
                      QuoteCase{"PercentQuoted", {"/opt/100% sure/%f", "/SysTray"}, "\"/opt/100%% sure/%%f\" /SysTray"},
                      QuoteCase{"SingleQuoteAndSemicolon", {"/opt/it's;x/K", "/SysTray"}, "\"/opt/it's;x/K\" /SysTray"},
                      QuoteCase{"TabAndNewline", {"/opt/a\tb\nc/K"}, "\"/opt/a\\tb\\nc/K\""},
                      QuoteCase{"LeadingBlank", {" odd"}, "\" odd\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExecParsing, ReadsWhatOtherWritersProduce) {
    EXPECT_EQ(ParseExecLine("kelvari %U /SysTray"), std::optional<Argv>({"kelvari", "/SysTray"}));
    EXPECT_EQ(ParseExecLine("\\s\"/a b/k\"   /SysTray  "), std::optional<Argv>({"/a b/k", "/SysTray"}));
    EXPECT_EQ(ParseExecLine("\"\" x"), std::optional<Argv>({"", "x"}));
    EXPECT_EQ(ParseExecLine("\"/a b/k /SysTray"), std::nullopt);
}

TEST_F(AutostartStoreTest, WriteReadDeleteRoundTrip) {
    for (AutostartScope scope : {AutostartScope::User, AutostartScope::System}) {
        EXPECT_TRUE(ReadAutostartCommand(scope).empty());
        EXPECT_FALSE(DeleteAutostartEntry(scope));

        Argv argv{"/opt/My \"Apps\" $x %d \\b/Kelvari", "/SysTray"};
        ASSERT_TRUE(WriteAutostartCommand(scope, argv));
        EXPECT_EQ(ReadAutostartCommand(scope), argv);

        struct stat st {};
        ASSERT_EQ(::stat(AutostartEntryFile(scope).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u); // the session reads it, also for other users

        std::string text = ReadFileBytes(AutostartEntryFile(scope));
        EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
        EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);

        ASSERT_TRUE(WriteAutostartCommand(scope, {"/other/Kelvari", "/SysTray"}));
        EXPECT_EQ(ReadAutostartCommand(scope), Argv({"/other/Kelvari", "/SysTray"}));

        EXPECT_TRUE(DeleteAutostartEntry(scope));
        EXPECT_TRUE(ReadAutostartCommand(scope).empty());
    }
    // No scratch files are left behind.
    for (const auto& folder : {m_user + "/autostart", m_system + "/autostart"})
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
}

TEST_F(AutostartStoreTest, ForeignEntriesAreReadByTheRules) {
    std::filesystem::create_directories(m_user + "/autostart");
    std::string file = AutostartEntryFile(AutostartScope::User);
    WriteFileBytes(file, "# edited by hand\r\n[Other Group]\r\nExec=wrong\r\n[Desktop Entry]\r\nName=K\r\n"
                         "Exec = \"/a b/Kelvari\" /SysTray\r\nExec=second\r\n");
    EXPECT_EQ(ReadAutostartCommand(AutostartScope::User), Argv({"/a b/Kelvari", "/SysTray"}));

    // A hidden entry counts as removed.
    WriteFileBytes(file, "[Desktop Entry]\nExec=/x/Kelvari /SysTray\nHidden=true\n");
    EXPECT_TRUE(ReadAutostartCommand(AutostartScope::User).empty());

    WriteFileBytes(file, "[Desktop Entry]\nName=no command\n");
    EXPECT_TRUE(ReadAutostartCommand(AutostartScope::User).empty());
}

TEST_F(AutostartStoreTest, WritabilityProbeLeavesNothingBehind) {
    EXPECT_TRUE(AutostartWritable(AutostartScope::User));
    EXPECT_TRUE(AutostartWritable(AutostartScope::System));
    EXPECT_FALSE(std::filesystem::exists(m_system + "/autostart")); // the question creates nothing
    std::filesystem::create_directories(m_system + "/autostart");
    EXPECT_TRUE(AutostartWritable(AutostartScope::System));
    EXPECT_TRUE(std::filesystem::is_empty(m_system + "/autostart"));

    // A folder that cannot exist (its parent is a file): not writable, even for root.
    std::string blocker = MakeTempDir("blocker") + "/file";
    WriteFileBytes(blocker, "x");
    ::setenv("XDG_CONFIG_DIRS", (blocker + "/xdg").c_str(), 1);
    EXPECT_FALSE(AutostartWritable(AutostartScope::System));
    EXPECT_FALSE(WriteAutostartCommand(AutostartScope::System, {"/x/Kelvari", "/SysTray"}));
}

// GLib's launcher reads the written entry and starts the program: a stand-in script at a
// path full of characters that need quoting records the argument vector it receives.
TEST_F(AutostartStoreTest, LauncherStartsExactlyTheRegisteredCommand) {
    if (::access("/usr/bin/gio", X_OK) != 0)
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    std::string folder = MakeTempDir("prog") + "/My \"Apps\" $HOME `id` 'x' \\b;(1)";
    std::filesystem::create_directories(folder);
    std::string program = folder + "/Kelvari";
    std::string record = MakeTempDir("record") + "/argv";
    WriteFileBytes(program, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
                                ".tmp' && mv '" + record + ".tmp' '" + record + "'\n");
    ::chmod(program.c_str(), 0755);

    ASSERT_TRUE(WriteAutostartCommand(AutostartScope::User, {program, "/SysTray"}));
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/gio launch '" +
                          AutostartEntryFile(AutostartScope::User) + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        ::usleep(10000);
    EXPECT_EQ(ReadFileBytes(record), program + "\n/SysTray\n");
}

} // namespace
