// Keeping the autostart registration in line with the option, in temporary
// XDG_CONFIG_HOME / XDG_CONFIG_DIRS folders only.

#include "KV_Autostart.h"
#include "TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::MakeTempDir;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

using Argv = std::vector<std::string>;
constexpr AutostartScope User = AutostartScope::User;
constexpr AutostartScope System = AutostartScope::System;

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", MakeTempDir("config-home").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", MakeTempDir("config-dirs").c_str(), 1);
    }
    // A place that can never be written, not even by root: its parent is a file.
    static std::string Unwritable() {
        std::string file = MakeTempDir("blocked") + "/file";
        WriteFileBytes(file, "x");
        return file + "/xdg";
    }
    static ino_t Inode(AutostartScope scope) {
        struct stat st {};
        return ::stat(AutostartEntryFile(scope).c_str(), &st) == 0 ? st.st_ino : 0;
    }
    const std::string program = "/opt/Kelvari Apps/Kelvari";
    // What the program registers with the clock the tests run with (the dry one).
    const Argv registered = AutostartCommandFor(program, true);
};

TEST_F(AutostartTest, RegistrationText) {
    EXPECT_EQ(RegistrationText({}), "");
    EXPECT_EQ(RegistrationText({"/a b/K", "/SysTray"}), "\"/a b/K\" /SysTray");
}

TEST_F(AutostartTest, ATryOutWithTheDryClockRegistersTheDryClock) {
    EXPECT_EQ(AutostartCommandFor(program, false), Argv({program, "/SysTray"}));
    EXPECT_EQ(registered, Argv({"/usr/bin/env", "KELVARI_CLOCK=dry", program, "/SysTray"}));

    // A registration of the real clock is replaced by a dry try-out, and back by a real run.
    ASSERT_TRUE(WriteAutostartCommand(System, {program, "/SysTray"}));
    UpdateAutostartFor(true, program);
    EXPECT_EQ(ReadAutostartCommand(System), registered);
    const std::string dry = std::getenv("KELVARI_CLOCK");
    ::unsetenv("KELVARI_CLOCK");
    UpdateAutostartFor(true, program);
    ::setenv("KELVARI_CLOCK", dry.c_str(), 1);
    EXPECT_EQ(ReadAutostartCommand(System), Argv({program, "/SysTray"}));
}

TEST_F(AutostartTest, CheckedCreatesTheEntryForAllUsersWhenWritable) {
    EXPECT_EQ(ChooseRoot(), std::optional<AutostartScope>(System));
    UpdateAutostartFor(true, program);
    EXPECT_EQ(ReadAutostartCommand(System), registered);
    EXPECT_TRUE(ReadAutostartCommand(User).empty());
}

TEST_F(AutostartTest, FallsBackToTheUserAndElseDoesNothing) {
    ::setenv("XDG_CONFIG_DIRS", Unwritable().c_str(), 1);
    EXPECT_EQ(ChooseRoot(), std::optional<AutostartScope>(User));
    UpdateAutostartFor(true, program);
    EXPECT_EQ(ReadAutostartCommand(User), registered);

    // Neither place writable: the registration stays as it is, whatever the option says.
    std::string userConfig = std::getenv("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", Unwritable().c_str(), 1);
    EXPECT_EQ(ChooseRoot(), std::nullopt);
    UpdateAutostartFor(false, program);
    ::setenv("XDG_CONFIG_HOME", userConfig.c_str(), 1);
    EXPECT_EQ(ReadAutostartCommand(User), registered);
}

TEST_F(AutostartTest, AnEqualRegistrationIsLeftAloneAndOneInOtherLettersReplaced) {
    ASSERT_TRUE(WriteAutostartCommand(System, registered));
    std::string before = ReadFileBytes(AutostartEntryFile(System));
    ino_t inode = Inode(System);
    UpdateAutostartFor(true, program);
    EXPECT_EQ(ReadFileBytes(AutostartEntryFile(System)), before);
    EXPECT_EQ(Inode(System), inode); // not even rewritten

    // Other letters name another file here: that registration would start nothing.
    ASSERT_TRUE(WriteAutostartCommand(System, {"/OPT/KELVARI APPS/KELVARI", "/SYSTRAY"}));
    UpdateAutostartFor(true, program);
    EXPECT_EQ(ReadAutostartCommand(System), registered);
}

TEST_F(AutostartTest, UncheckedCreatesNoFolder) {
    const std::string user = std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart";
    const std::string system = std::string(std::getenv("XDG_CONFIG_DIRS")) + "/autostart";
    UpdateAutostartFor(false, program);
    EXPECT_FALSE(std::filesystem::exists(user));
    EXPECT_FALSE(std::filesystem::exists(system));
    // The writability question creates nothing either; the first entry makes its folder.
    EXPECT_EQ(ChooseRoot(), std::optional<AutostartScope>(System));
    EXPECT_FALSE(std::filesystem::exists(system));
    UpdateAutostartFor(true, program);
    EXPECT_EQ(ReadAutostartCommand(System), registered);
    EXPECT_FALSE(std::filesystem::exists(user));
}

TEST_F(AutostartTest, ReplacedAfterTheProgramMoved) {
    ASSERT_TRUE(WriteAutostartCommand(System, {"/old/place/Kelvari", "/SysTray"}));
    ASSERT_TRUE(WriteAutostartCommand(User, {"/older/place/Kelvari", "/SysTray"}));
    UpdateAutostartFor(true, program);
    EXPECT_EQ(ReadAutostartCommand(System), registered);
    EXPECT_TRUE(ReadAutostartCommand(User).empty()); // every other place is cleared
}

TEST_F(AutostartTest, UncheckedRemovesFromAllPlaces) {
    ASSERT_TRUE(WriteAutostartCommand(System, {program, "/SysTray"}));
    ASSERT_TRUE(WriteAutostartCommand(User, {program, "/SysTray"}));
    UpdateAutostartFor(false, program);
    EXPECT_FALSE(std::filesystem::exists(AutostartEntryFile(System)));
    EXPECT_FALSE(std::filesystem::exists(AutostartEntryFile(User)));

    // Also when only the place that is not chosen holds one.
    ASSERT_TRUE(WriteAutostartCommand(User, {program, "/SysTray"}));
    UpdateAutostartFor(false, program);
    EXPECT_FALSE(std::filesystem::exists(AutostartEntryFile(User)));

    UpdateAutostartFor(false, program); // nothing there: nothing happens
    EXPECT_FALSE(std::filesystem::exists(AutostartEntryFile(System)));
}

} // namespace
