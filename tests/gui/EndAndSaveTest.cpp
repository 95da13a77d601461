// The main window's end without questions (signals, the session's end) and how it writes its
// settings: a file that could not be read is never replaced, and write failures open one
// message window at a time. The real program under real signals is tested in e2e.

#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_Datei.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "TempHome.h"
#include "ToolsInst2.h"
#include "ToolsModalScript.h"

#include <QCheckBox>
#include <QDialog>
#include <QTest>

namespace {

using testsupport::IniKeyLine;
using testsupport::MainWindowFixture;
using testsupport::ReadFileBytes;

const char* const kServers = "Lokal : 127.0.0.5";

class EndAndSaveTest : public MainWindowFixture {};

std::string OptionenOf(const std::string& file) {
    IniSettings settings;
    LoadIniFile(settings, IniScreen{1920, 1040, 478, 432}, file);
    std::string fields;
    for (bool checked : settings.options)
        fields += checked ? '1' : '0';
    return fields;
}

// Reading the process's own memory at offset 0 fails after a successful open: a file that
// exists and cannot be read.
TEST_F(EndAndSaveTest, AnUnreadableFileIsNeverReplacedAndTheUserIsToldOnce) {
    const std::string unreadable = "/proc/self/mem";
    SetIniFilePathForTesting(unreadable);
    ScriptModalKey(Qt::Key_Return); // the read-error window of the start
    TFL& fl = OpenWindow();
    EXPECT_EQ(MessageWindowsShown(), 1);
    EXPECT_EQ(LastMessageWindow().text, "Fehler beim Lesen der INI-Datei \"/proc/self/mem\" !");

    ScriptModalKey(Qt::Key_Return);
    SaveIniFile(); // the hourly housekeeping
    ASSERT_EQ(MessageWindowsShown(), 2);
    EXPECT_EQ(LastMessageWindow().text, "Die INI-Datei \"/proc/self/mem\" wird nicht gespeichert, weil sie beim "
                                        "Programmstart nicht gelesen werden konnte !");
    EXPECT_EQ(LastMessageWindow().iconKind, 1); // as the write error
    SaveIniFile();
    fl.EndProgram(false, false, false);
    EXPECT_EQ(MessageWindowsShown(), 2); // said once
    EXPECT_EQ(m_ends, 1);
    EXPECT_EQ(ModalScriptLeft(), 0);
}

TEST_F(EndAndSaveTest, WriteFailuresOpenOneWindowAtATime) {
    WriteStandardIni("0;0;0;0;0;0;0;0;360", "Lokal : 127.0.0.5", kServers);
    OpenWindow();
    const std::string folder = testsupport::MakeTempDir("unwritable");
    testsupport::WriteFileBytes(folder + "/plainfile", "x");
    SetIniFilePathForTesting(folder + "/plainfile/Kelvari.ini"); // its folder is a file: every write fails

    int nestedSaves = 0;
    ScriptModalCall([&](QDialog&) {
        // The timer goes on under the open window: more housekeeping steps fail meanwhile.
        SaveIniFile();
        SaveIniFile();
        ++nestedSaves;
    });
    ScriptModalKey(Qt::Key_Return);
    SaveIniFile();
    EXPECT_EQ(nestedSaves, 1);
    EXPECT_EQ(MessageWindowsShown(), 1);
    EXPECT_EQ(LastMessageWindow().text,
              "Fehler beim Schreiben der INI-Datei \"" + folder + "/plainfile/Kelvari.ini\" !");

    // Once it is closed, the next failure is reported again.
    ScriptModalKey(Qt::Key_Return);
    SaveIniFile();
    EXPECT_EQ(MessageWindowsShown(), 2);
    EXPECT_EQ(ModalScriptLeft(), 0);
}

// The end a signal asks for: what the user changed reaches the file, and no window asks anything
// (an interval with "Ende" would ask "Programm beenden ?").
TEST_F(EndAndSaveTest, EndWithoutQuestionsWritesTheChangedOptions) {
    WriteStandardIni("0;0;0;0;0;0;0;1;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    QTest::mouseClick(fl.CheckBoxTon, Qt::LeftButton);
    ASSERT_TRUE(fl.CheckBoxTon->isChecked());
    fl.EndWithoutQuestions();
    EXPECT_EQ(m_ends, 1);
    EXPECT_EQ(m_exitCode, 0);
    EXPECT_EQ(MessageWindowsShown(), 0);
    EXPECT_EQ(OptionenOf(m_iniPath), "00010001");

    // Failing to write at such an end opens no window either.
    SetIniFilePathForTesting("/proc/self/nonexistent-folder/Kelvari.ini");
    fl.EndWithoutQuestions();
    EXPECT_EQ(m_ends, 2);
    EXPECT_EQ(MessageWindowsShown(), 0);
}

// The session manager first asks for the data, then closes the window: the settings are in the
// file at the first step, and the closing ends the program without its usual question.
TEST_F(EndAndSaveTest, SessionEndWritesAtTheRequestAndClosesWithoutAQuestion) {
    WriteStandardIni("0;0;0;0;0;0;0;1;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    QTest::mouseClick(fl.CheckBoxAutostart, Qt::LeftButton);
    fl.SessionCommit();
    EXPECT_EQ(OptionenOf(m_iniPath), "10000001");
    EXPECT_EQ(m_ends, 0);
    fl.close();
    EXPECT_EQ(m_ends, 1);
    EXPECT_EQ(MessageWindowsShown(), 0);
}

// The second-start handler comes last in the window's creation: a second start during a
// start-up window is answered without it.
TEST_F(EndAndSaveTest, SecondStartHandlerIsRegisteredAtTheEndOfTheCreation) {
    OnSecondStart = nullptr;
    SetIniFilePathForTesting(testsupport::MakeTempDir("missing") + "/Kelvari.ini");
    bool registeredDuringStartUp = true;
    ScriptModalCall([&](QDialog&) { registeredDuringStartUp = static_cast<bool>(OnSecondStart); });
    ScriptModalKey(Qt::Key_Return); // "... existiert nicht!"
    OpenWindow();
    EXPECT_FALSE(registeredDuringStartUp);
    EXPECT_TRUE(static_cast<bool>(OnSecondStart));
    EXPECT_EQ(MessageWindowsShown(), 1);
}

} // namespace
