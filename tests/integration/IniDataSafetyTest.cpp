// The configuration file is never lost: a write that fails half-way leaves the old file byte
// for byte, and a program killed while it writes leaves either the old or the new file and
// no partial one. The writers run in child processes, so limits and kills hit only them.

#include "FileSystem.h"
#include "KV_Datei.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::MakeTempDir;
using testsupport::ReadFileBytes;

namespace {

// Settings whose file is `servers` entries long (about 40 bytes each), tagged by `tag`.
IniSettings bigSettings(int servers, int tag) {
    IniSettings s;
    s.correctionMs = tag;
    for (int i = 0; i < servers; ++i)
        s.servers.entries.push_back(" Server " + std::to_string(tag) + "-" + std::to_string(i) + " : host-" +
                                    std::to_string(i) + ".example");
    s.servers.selected = 0;
    return s;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process; returns its wait status. `body`'s result is the exit code.
int runChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

struct Fixture {
    std::string folder;
    std::string path;
    std::string oldBytes;
};

Fixture oldFile(const std::string& hint) {
    Fixture f;
    f.folder = MakeTempDir(hint);
    f.path = f.folder + "/Kelvari.ini";
    EXPECT_EQ(SaveIniFile(bigSettings(500, 1), f.path), "");
    f.oldBytes = ReadFileBytes(f.path);
    EXPECT_GT(f.oldBytes.size(), 3 * kReplaceBlockSize); // several blocks: the write takes steps
    return f;
}

// Both ways of making the new file: anonymous, and named (file systems without anonymous files).
class IniDataSafetyBothWays : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { UseAnonymousTemporaryFilesForTesting(GetParam()); }
    void TearDown() override { UseAnonymousTemporaryFilesForTesting(true); }
};

INSTANTIATE_TEST_SUITE_P(TemporaryFile, IniDataSafetyBothWays, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "anonymous" : "named"; });

TEST_P(IniDataSafetyBothWays, WriteFailingHalfWayKeepsTheOldFile) {
    Fixture f = oldFile("fsize");
    const std::string expected = "Fehler beim Schreiben der INI-Datei \"" + f.path + "\" !";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);

    // The file-size limit stops the new file after 5000 bytes, in its second block.
    int status = runChild([&] {
        ::close(pipeFds[0]);
        ::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead of killing us
        struct rlimit limit {
            5000, 5000
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string message = SaveIniFile(bigSettings(500, 2), f.path);
        (void)!::write(pipeFds[1], message.data(), message.size());
        return 0;
    });
    ::close(pipeFds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(message, expected);
    EXPECT_EQ(ReadFileBytes(f.path), f.oldBytes);
    EXPECT_EQ(filesIn(f.folder), std::vector<std::string>{"Kelvari.ini"}); // nothing left behind
}

TEST(IniDataSafety, FileSizeSignalHalfWayKeepsTheOldFile) {
    Fixture f = oldFile("sigxfsz");
    // The default action of the size limit ends the process in the middle of the write.
    int status = runChild([&] {
        struct rlimit limit {
            5000, 5000
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SaveIniFile(bigSettings(500, 2), f.path);
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(ReadFileBytes(f.path), f.oldBytes);
    EXPECT_EQ(filesIn(f.folder), std::vector<std::string>{"Kelvari.ini"});
}

int g_signalFd = -1;

// Tells the parent that half of the new file is written, then waits to be killed.
void stopHalfWay(std::size_t written, std::size_t total) {
    if (written * 2 >= total && written < total) {
        char ready = 'h';
        (void)!::write(g_signalFd, &ready, 1);
        while (true)
            ::pause();
    }
}

TEST(IniDataSafety, KilledWhileWritingLeavesTheOldFile) {
    Fixture f = oldFile("killhalf");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        g_signalFd = pipeFds[1];
        SetWriteProgressHookForTesting(stopHalfWay);
        SaveIniFile(bigSettings(500, 2), f.path);
        ::_exit(3); // not reached: the hook waits for the kill
    }
    ::close(pipeFds[1]);
    char ready = 0;
    ASSERT_EQ(::read(pipeFds[0], &ready, 1), 1);
    ::close(pipeFds[0]);

    // The child is now in the middle of its write.
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFileBytes(f.path), f.oldBytes);
    EXPECT_EQ(filesIn(f.folder), std::vector<std::string>{"Kelvari.ini"});

    // The next write goes through as usual.
    EXPECT_EQ(SaveIniFile(bigSettings(500, 2), f.path), "");
    EXPECT_EQ(ReadFileBytes(f.path), IniFileText(bigSettings(500, 2)));
}

TEST_P(IniDataSafetyBothWays, KilledAtAnyMomentLeavesOldOrNew) {
    Fixture f = oldFile("killstorm");
    const std::string newBytes = IniFileText(bigSettings(500, 2));
    for (int round = 0; round < 30; ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // Writes old and new contents by turns until it is killed.
            IniSettings settings[] = {bigSettings(500, 2), bigSettings(500, 1)};
            for (int i = 0;; ++i)
                SaveIniFile(settings[i % 2], f.path);
        }
        ::usleep(static_cast<useconds_t>(round * 700)); // a different moment every round
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);

        std::string now = ReadFileBytes(f.path);
        ASSERT_TRUE(now == f.oldBytes || now == newBytes) << "round " << round << ": partial file";
        // Whatever else is in the folder is a temporary file; an anonymous one only ever
        // appears complete, just before its rename.
        for (const auto& name : filesIn(f.folder)) {
            if (name == "Kelvari.ini")
                continue;
            EXPECT_EQ(name.rfind(".Kelvari.ini.", 0), 0u) << name;
            std::string leftover = ReadFileBytes(f.folder + "/" + name);
            if (GetParam()) {
                EXPECT_TRUE(leftover == f.oldBytes || leftover == newBytes) << "round " << round << ": " << name;
            }
            std::filesystem::remove(f.folder + "/" + name);
        }
    }
}

// A temporary file left by a write that was killed before its rename is cleared away by the
// next write; files of other names or shapes stay.
TEST(IniDataSafety, NextWriteClearsTemporaryFilesLeftByAKilledOne) {
    Fixture f = oldFile("leftover");
    const std::vector<std::string> stay = {".Kelvari.ini.short.tmp", ".Other.ini.abcdefghijkl.tmp",
                                           "Kelvari.ini.abcdefghijkl.tmp"};
    for (const std::string& name : stay)
        testsupport::WriteFileBytes(f.folder + "/" + name, "x");
    testsupport::WriteFileBytes(f.folder + "/.Kelvari.ini.abcdefghijkl.tmp", f.oldBytes);

    ASSERT_EQ(SaveIniFile(bigSettings(500, 2), f.path), "");
    std::vector<std::string> expected = stay;
    expected.push_back("Kelvari.ini");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(f.folder), expected);
}

TEST(IniDataSafety, InstalledProgramWritesTheUsersOwnCopy) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // A program folder owned by root, read-only for everyone else, and a user's config home.
    std::string programFolder = MakeTempDir("installed");
    std::string shipped = programFolder + "/Kelvari.ini";
    ASSERT_EQ(SaveIniFile(bigSettings(3, 5), shipped), "");
    ::chmod(shipped.c_str(), 0644);
    ::chmod(programFolder.c_str(), 0755);
    std::string home = MakeTempDir("userhome");
    ::chmod(testsupport::TempRoot().c_str(), 0755);
    ::chown(home.c_str(), 65534, 65534);
    const std::string own = home + "/kelvari/Kelvari.ini";

    int status = runChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 10;
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        std::string path = ResolveIniFilePath(programFolder + "/Kelvari", FolderWritable(programFolder));
        if (path != own)
            return 11;
        IniSettings settings;
        IniScreen screen{1920, 1040, 484, 460};
        if (!LoadIniFile(settings, screen, path).message.empty() || settings.correctionMs != 5)
            return 12; // seeded from the shipped file
        settings.correctionMs = 6;
        if (!SaveIniFile(settings, path).empty())
            return 13;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(shipped), IniFileText(bigSettings(3, 5))); // the shipped file is untouched
    IniSettings read;
    LoadIniFile(read, IniScreen{1920, 1040, 484, 460}, own);
    EXPECT_EQ(read.correctionMs, 6);
}

} // namespace
