// The speech output on a real spawned runner: a stand-in "Taloq.exe" found on PATH records
// the argument vector it was started with, so the test sees exactly what a runner would get.

#include "KV_Allg.h"
#include "KV_Var.h"
#include "Process.h"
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
                "mv \"$rec.part\" \"$rec\"\n");
        ::chmod((m_dir + "/Taloq.exe").c_str(), 0755);
        ::setenv("PATH", (m_dir + ":/usr/bin:/bin").c_str(), 1);
        m_oldVoice = SpeechVoice;
    }
    void TearDown() override {
        ::setenv("PATH", m_oldPath.c_str(), 1);
        SpeechVoice = m_oldVoice;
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

    std::string m_oldPath, m_oldVoice, m_dir, m_record;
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
    ::setenv("PATH", "/usr/bin:/bin", 1);
    SpeakDifference(W("Die PC-Uhr wurde um 2,5 Sekunden zurückgestellt"));
    EXPECT_EQ(StartedProgramsRunning(), before);
    EXPECT_FALSE(std::filesystem::exists(m_record));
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
