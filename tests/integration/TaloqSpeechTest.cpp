// The speech runner Taloq.exe with the very command texts the program sends: the sentence is
// rendered by espeak-ng into a WAV file whose length sox reads back, and command texts that
// are not of that form end with a clear non-zero exit, never with a crash or a sound.

#include "ChildProcess.h"
#include "KV_Allg.h"
#include "TempHome.h"
#include "ToolsCodePage.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string kRunner = std::string(KELVARI_BINARY_DIR) + "/tools/Taloq.exe";

struct RunResult {
    int exitCode = -1; // 128 + signal when killed by one
    std::string errors;
};

// Runs argv with PATH set to `path`; standard error is collected.
RunResult RunTool(const std::vector<std::string>& argv, const std::string& path = "/usr/bin:/bin") {
    RunResult result;
    result.exitCode = testsupport::RunToEnd(argv, {"PATH=" + path}, 60000, nullptr, &result.errors);
    return result;
}

// The length of a WAV file in seconds, as sox reads it (negative when it cannot).
double WavSeconds(const std::string& file) {
    const std::string command = "soxi -D '" + file + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::array<char, 64> buffer{};
    const bool read = std::fgets(buffer.data(), buffer.size(), pipe) != nullptr;
    const int status = ::pclose(pipe);
    return read && status == 0 ? std::atof(buffer.data()) : -1;
}

// The command text exactly as the program hands it to the runner: built by the program's own
// functions in Windows-1252, then converted for the argument vector like every process start.
std::string ProgramCommand(const std::string& voice, const std::string& utf8Text) {
    return Cp1252ToUtf8(SpeechCommand(voice, SpeechSentence(voice, W(utf8Text))));
}

TEST(TaloqSpeech, TheProgramsSentenceIsSpokenWithFemaleAndMaleVoice) {
    ASSERT_TRUE(std::filesystem::exists(kRunner)) << kRunner;
    const std::string folder = testsupport::MakeTempDir("speech");
    const std::string text = "Die PC-Uhr wurde um 2,5 Sekunden zurückgestellt";
    ASSERT_EQ(ProgramCommand("DW1", text),
              "RunStr:\"Echo off#10Speak DW1 #34Die P.C.-Uhr wurde um 2,5 Sekunden zurückgestellt#34 /WW\"");

    for (const char* voice : {"DW1", "DM3"}) {
        SCOPED_TRACE(voice);
        const std::string wav = folder + "/" + voice + ".wav";
        RunResult result = RunTool({kRunner, "-w", wav, ProgramCommand(voice, text)});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        // Nine words at a normal speaking rate: a few seconds, not a syllable and not a minute.
        const double seconds = WavSeconds(wav);
        EXPECT_GT(seconds, 1.5);
        EXPECT_LT(seconds, 10.0);
    }
    // Two different voices, two different recordings.
    EXPECT_NE(testsupport::ReadFileBytes(folder + "/DW1.wav"), testsupport::ReadFileBytes(folder + "/DM3.wav"));
}

TEST(TaloqSpeech, AbbreviationAndAccentMarksAreReadAsPlainWords) {
    // The runner's recording of the program's texts equals espeak-ng's own recording of the
    // plain sentence in the same voice: "P.C.-Uhr" is read as "PC-Uhr", "vor`´gestellt" as
    // "vorgestellt", and the double blank of the DM3 sentence is no pause.
    const std::string folder = testsupport::MakeTempDir("plain");
    struct Case {
        const char* voice;
        const char* espeakVoice;
        const char* programText;
        const char* plainText;
    };
    const Case cases[] = {
        {"DW1", "de+f2", "Die PC-Uhr wurde um 1 Minute vor`´gestellt", "Die PC-Uhr wurde um 1 Minute vorgestellt"},
        {"DM1", "de+m1", "Die PC-Uhr wurde um 3 Tage zurückgestellt", "Die PC-Uhr wurde um 3 Tage zurückgestellt"},
        {"DM3", "de+m3", "Die PC-Uhr wurde um 2 Stunden vor`´gestellt", "Die Uhr wurde um 2 Stunden vorgestellt"},
        {"XY9", "de", "Die PC-Uhr wurde um 0,1 Sekunden zurückgestellt",
         "Die PC-Uhr wurde um 0,1 Sekunden zurückgestellt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        const std::string viaRunner = folder + "/runner.wav";
        const std::string direct = folder + "/direct.wav";
        ASSERT_EQ(RunTool({kRunner, "-w", viaRunner, ProgramCommand(c.voice, c.programText)}).exitCode, 0);
        ASSERT_EQ(RunTool({"/usr/bin/espeak-ng", "-v", c.espeakVoice, "-w", direct, c.plainText}).exitCode, 0);
        EXPECT_EQ(testsupport::ReadFileBytes(viaRunner), testsupport::ReadFileBytes(direct));
    }
}

TEST(TaloqSpeech, MalformedCommandTextsEndWithAReasonAndSpeakNothing) {
    const std::string folder = testsupport::MakeTempDir("malformed");
    const std::string wav = folder + "/never.wav";
    const std::vector<std::vector<std::string>> commands = {
        {},                                                             // nothing at all
        {""},                                                           // an empty text
        {"Speak DW1 #34Hallo#34 /WW"},                                  // no RunStr:
        {"RunStr:\"Echo off#10Speak DW1 #34Hallo#34 /WW"},              // script not closed
        {"RunStr:\"Echo off#10Speak DW1 #34Hallo /WW\""},               // sentence not closed
        {"RunStr:\"Echo off#10Speak DW1 \"Hallo\" /WW\""},              // a raw quote inside
        {"RunStr:\"Echo off\""},                                        // nothing to speak
        {"RunStr:\"Speak #34Hallo#34\""},                               // no voice
        {"RunStr:\"Speak D;W1 #34Hallo#34\""},                          // voice with a separator
        {"RunStr:\"Speak DW1 #34#34 /WW\""},                            // empty sentence
        {"RunStr:\"Speak DW1 #34Hallo#34 /XX\""},                       // unknown option
        {"RunStr:\"Echo off#10Run rm -rf /#10Speak DW1 #34Hallo#34\""}, // any other command
        {"RunStr:\"Speak DW1 #34Hallo#10Welt#34\""},                    // a line break inside the sentence
        {"RunStr:\"Speak DW1 #34" + std::string(5000, 'a') + "#34\""},  // far too long
        {"-w"},                                                         // option without its file
    };
    for (const std::vector<std::string>& arguments : commands) {
        std::vector<std::string> argv = {kRunner};
        if (arguments.empty() || arguments[0] != "-w")
            argv.insert(argv.end(), {"-w", wav});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::string shown = arguments.empty() ? "(none)" : arguments[0].substr(0, 60);
        RunResult result = RunTool(argv);
        EXPECT_EQ(result.exitCode, 2) << shown;
        EXPECT_NE(result.errors, "") << shown;
        EXPECT_FALSE(std::filesystem::exists(wav)) << shown;
    }
}

TEST(TaloqSpeech, WithoutEspeakItEndsQuietlyWithItsOwnCode) {
    const std::string emptyFolder = testsupport::MakeTempDir("nopath");
    const std::string wav = emptyFolder + "/never.wav";
    RunResult result =
        RunTool({kRunner, "-w", wav, ProgramCommand("DW1", "Die PC-Uhr wurde um 1 Minute vor`´gestellt")}, emptyFolder);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.errors, "");
    EXPECT_FALSE(std::filesystem::exists(wav));
}

} // namespace
