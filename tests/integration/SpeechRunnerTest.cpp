// The speech output on a real spawned runner: a stand-in "Taloq.exe" found on PATH records
// the argument vector it was started with, so the test sees exactly what a runner would get.

#include "KV_Allg.h"
#include "KV_Var.h"
#include "Process.h"
#include "SystemLog.h"
#include "TempHome.h"
#include "ToolsCodePage.h"
#include "ToolsProg.h"
#include "ToolsWait.h"
#include "Ticks.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class StandInRunner : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        m_dir = testsupport::MakeTempDir("runner");
        m_record = m_dir + "/argv.rec";
        // argv[0..] NUL-separated, written under another name and renamed when complete;
        // then the working folder on a line of its own.
        testsupport::WriteFileBytes(
            m_dir + "/Taloq.exe",
            "#!/bin/sh\n"
            "rec='" +
                m_record +
                "'\n"
                "{ for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done; pwd; } > \"$rec.part\"\n"
                "/bin/mv \"$rec.part\" \"$rec\"\n");
        ::chmod((m_dir + "/Taloq.exe").c_str(), 0755);
        ::setenv("PATH", (m_dir + ":/usr/bin:/bin").c_str(), 1);
        m_oldVoice = SpeechVoice;
        // The program's own folder is one of ours, empty unless a case puts a runner there:
        // whatever this machine has installed beside the test does not count.
        m_programDir = testsupport::MakeTempDir("runner-program");
        SetProgramFolderForTesting(m_programDir);
        m_oldCwd = std::filesystem::current_path().string();
        SetSystemLogSinkForTesting([this](SystemLogLevel, const std::string& line) { m_journal.push_back(line); });
    }
    void TearDown() override {
        SetSystemLogSinkForTesting({});
        ::chdir(m_oldCwd.c_str());
        SetProgramFolderForTesting("");
        ::setenv("PATH", m_oldPath.c_str(), 1);
        SpeechVoice = m_oldVoice;
    }
    // A runner at `path` that records like the stand-in.
    void plant(const std::string& path, mode_t mode = 0755) {
        std::filesystem::copy_file(m_dir + "/Taloq.exe", path, std::filesystem::copy_options::overwrite_existing);
        ::chmod(path.c_str(), mode);
    }
    // Speaks once and tells whether a runner ran, and which (its argv[0]).
    std::string spokenBy() {
        SpeakDifference(W("Die PC-Uhr wurde um 2,5 Sekunden zurückgestellt"));
        ReapStartedPrograms();
        const std::uint32_t start = TickCount();
        while (!std::filesystem::exists(m_record) && TickCount() - start < 3000)
            WaitProcessing(20, 2);
        if (!std::filesystem::exists(m_record))
            return "";
        return waitForRecord().at(0);
    }

    // The recorded argument vector (and, last, the runner's working folder line).
    std::vector<std::string> waitForRecord() {
        const std::uint32_t start = TickCount();
        while (!std::filesystem::exists(m_record) && TickCount() - start < 20000)
            WaitProcessing(20, 2);
        std::string bytes = testsupport::ReadFileBytes(m_record);
        std::filesystem::remove(m_record);
        std::vector<std::string> parts;
        std::size_t pos = 0;
        for (std::size_t nul; (nul = bytes.find('\0', pos)) != std::string::npos; pos = nul + 1)
            parts.push_back(bytes.substr(pos, nul - pos));
        parts.push_back(bytes.substr(pos));
        return parts;
    }

    std::string m_oldPath, m_oldVoice, m_dir, m_record, m_programDir, m_oldCwd;
    std::vector<std::string> m_journal;
};

TEST_F(StandInRunner, SpeaksWithVoiceDW1AsOneArgument) {
    SpeechVoice = "DW1";
    SpeakDifference(W("Die PC-Uhr wurde um 2,5 Sekunden zurückgestellt"));
    std::vector<std::string> argv = waitForRecord();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], m_dir + "/Taloq.exe");
    EXPECT_EQ(argv[1], "RunStr:\"Echo off#10Speak DW1 #34Die P.C.-Uhr wurde um 2,5 Sekunden zurückgestellt#34 /WW\"");
}

TEST_F(StandInRunner, SpeaksWithVoiceDM3WithoutPC) {
    SpeechVoice = "DM3";
    SpeakDifference(W("Die PC-Uhr wurde um 1 Minute vor`´gestellt"));
    std::vector<std::string> argv = waitForRecord();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[1], "RunStr:\"Echo off#10Speak DM3 #34Die  Uhr wurde um 1 Minute vor`´gestellt#34 /WW\"");
}

// A voice with a national letter, as the settings file gives it ("dü1" upper-cased), is spoken;
// the runner gets it as the code page's letter.
TEST_F(StandInRunner, SpeaksWithAVoiceCodeOfNationalLetters) {
    SpeechVoice = W("DÜ1");
    SpeakDifference(W("Die PC-Uhr wurde um 2,5 Sekunden zurückgestellt"));
    std::vector<std::string> argv = waitForRecord();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[1], "RunStr:\"Echo off#10Speak DÜ1 #34Die P.C.-Uhr wurde um 2,5 Sekunden zurückgestellt#34 /WW\"");
}

TEST_F(StandInRunner, NothingStartsForAnUnsafeVoiceAnEmptyTextOrAMissingRunner) {
    ReapStartedPrograms();
    const int before = StartedProgramsRunning();
    SpeechVoice = "DW1 #34$(touch x)#34#10Run";
    SpeakDifference(W("Die PC-Uhr wurde um 2,5 Sekunden zurückgestellt"));
    SpeechVoice = "DW1";
    SpeakDifference("");
    // No runner beside the program nor on PATH (an empty folder of ours).
    ::setenv("PATH", testsupport::MakeTempDir("runner-none").c_str(), 1);
    SpeakDifference(W("Die PC-Uhr wurde um 2,5 Sekunden zurückgestellt"));
    EXPECT_EQ(StartedProgramsRunning(), before);
    EXPECT_FALSE(std::filesystem::exists(m_record));
}

// A runner planted in the folder the program was started from, or reached through a relative
// PATH entry, never runs; the one beside the program does; one that others may change does not,
// and the journal says why, once.
TEST_F(StandInRunner, OnlyTheRunnerBesideTheProgramOrOnPathRunsAndOnlyWhenNobodyElseCanChangeIt) {
    SpeechVoice = "DW1";
    const std::string planted = testsupport::MakeTempDir("runner-planted");
    std::filesystem::create_directories(planted + "/bin");
    plant(planted + "/Taloq.exe");
    plant(planted + "/bin/Taloq.exe");
    ASSERT_EQ(::chdir(planted.c_str()), 0);
    ::setenv("PATH", (":.:bin:" + testsupport::MakeTempDir("runner-none")).c_str(), 1);
    EXPECT_EQ(spokenBy(), "") << "a planted runner ran";

    plant(m_programDir + "/Taloq.exe");
    EXPECT_EQ(spokenBy(), m_programDir + "/Taloq.exe");
    EXPECT_TRUE(m_journal.empty());

    for (mode_t mode : {0775, 0757}) {
        m_journal.clear();
        ::chmod((m_programDir + "/Taloq.exe").c_str(), mode);
        EXPECT_EQ(spokenBy(), "") << std::oct << mode;
        EXPECT_EQ(spokenBy(), "") << std::oct << mode;
        ASSERT_EQ(m_journal.size(), 1u) << "said once, not at every result";
        EXPECT_NE(m_journal[0].find(m_programDir + "/Taloq.exe"), std::string::npos) << m_journal[0];
        EXPECT_NE(m_journal[0].find("beschreibbar"), std::string::npos) << m_journal[0];
    }
}

TEST_F(StandInRunner, StartProgramPassesTheTextUntouchedAndUsesTheWorkingFolder) {
    const std::string work = testsupport::MakeTempDir("runner-work");
    // Shell characters, quotes and blanks reach the program as they are: no shell reads them.
    const std::string parameters = "a \"b c\" ; $(touch pwned) `id` | > *";
    ASSERT_EQ(StartProgram(m_dir + "/Taloq.exe", parameters, work, 0, 3), 0);
    std::vector<std::string> argv = waitForRecord();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[1], parameters);
    EXPECT_EQ(argv[2], work + "\n");
    EXPECT_FALSE(std::filesystem::exists(work + "/pwned"));
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/pwned"));
}

TEST_F(StandInRunner, StartedRunnersAreCollected) {
    ASSERT_EQ(StartProgram(m_dir + "/Taloq.exe", "x", "", 0, 3), 0);
    waitForRecord();
    const std::uint32_t start = TickCount();
    while (StartedProgramsRunning() > 0 && TickCount() - start < 20000)
        WaitProcessing(50, 2);
    EXPECT_EQ(StartedProgramsRunning(), 0);
}

} // namespace
