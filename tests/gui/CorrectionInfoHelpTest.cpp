// The main window's correction entry, info window and help, offscreen: the windows they open
// (answered in advance through the modal script), what they change and what they show.

#include "FormInfo.h"
#include "FormInp1.h"
#include "FormMsg.h"
#include "HelpWindow.h"
#include "KV_Allg.h"
#include "KV_FL.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "TempHome.h"
#include "ToolsCodePage.h"
#include "ToolsDate.h"
#include "ToolsHelp.h"
#include "ToolsProg.h"
#include "ToolsQtText.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::string builtHelpFile() {
    return fs::path(KELVARI_PROGRAM).parent_path().string() + "/Kelvari.chm";
}

// Every test starts the window on a quiet settings file: no automatic runs, a loopback server.
class MainWindowActions : public testsupport::MainWindowFixture {
protected:
    void TearDown() override {
        delete ActiveHelpWindow();
        MainWindowFixture::TearDown();
        LanguageIndex = 1;
    }
    void open(const QStringList& arguments = {}) {
        WriteStandardIni("0;0;0;0;0;0;0;0;360", "Lokal : 127.0.0.5", "Lokal : 127.0.0.5");
        OpenWindow(arguments);
        window = m_window.get();
    }
    static void useHelpFile(const std::string& path) {
        HelpFile = path;
        ApplicationHelpFile = path;
    }

    TFL* window = nullptr;
};

TEST_F(MainWindowActions, CorrectionWindowAsksWithItsParametersAndEscKeepsTheValue) {
    open();
    CorrectionMs = 250;
    bool inputOpenMeanwhile = false;
    ScriptModalCall([&](QDialog& dialog) {
        auto& input = dynamic_cast<TFormInp1&>(dialog);
        inputOpenMeanwhile = InputOpen;
        auto* field = input.findChild<QLineEdit*>("EditInp1");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), "250");
        EXPECT_EQ(field->selectedText(), "250");
        EXPECT_EQ(input.MaxLength(), 6);
        EXPECT_EQ(input.HelpContext(), 4);
        EXPECT_TRUE(input.UpDownEnabled());
        EXPECT_NE(input.AllowedChars().find('-'), std::string::npos);
        std::string copy = input.ClipboardText();
        EXPECT_NE(copy.find("Zeitkorrekturwert"), std::string::npos);
        EXPECT_NE(copy.find(W("Die vom Zeitserver übernomme")), std::string::npos);
        EXPECT_NE(copy.find(W("Wert (± Millisekunden) korrigiert")), std::string::npos);
    });
    ScriptModalKey(Qt::Key_Escape);
    window->AcKorrektur->trigger();
    EXPECT_EQ(ModalScriptLeft(), 0);
    EXPECT_EQ(UnansweredModalWindows(), 0);
    EXPECT_TRUE(inputOpenMeanwhile);
    EXPECT_FALSE(InputOpen);
    EXPECT_EQ(CorrectionMs, 250);
}

TEST_F(MainWindowActions, ConfirmedCorrectionIsStoredAndRestartsTheWait) {
    open();
    CorrectionMs = 0;
    // Whether the schedule is wired yet: a full rearm resets the reference reading.
    SyncRef = -77;
    RearmSchedule(true);
    const bool scheduleWired = SyncRef != -77;
    SyncRef = -77;

    ScriptModalCall([](QDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>("EditInp1");
        field->selectAll();
        field->insert("-1500");
    });
    ScriptModalKey(Qt::Key_Return);
    window->AcKorrektur->trigger();
    EXPECT_EQ(UnansweredModalWindows(), 0);
    EXPECT_EQ(CorrectionMs, -1500);
    EXPECT_FALSE(InputOpen);
    if (scheduleWired) {
        EXPECT_NE(SyncRef, -77) << "the wait for the next automatic run starts again";
    }

    // The value reaches the settings file at its next writing (here: the end of the program).
    EXPECT_EQ(testsupport::ReadFileBytes(m_iniPath).find("-1500"), std::string::npos);
    window->EndProgram(false, false, false);
    EXPECT_EQ(m_ends, 1);
    EXPECT_EQ(m_exitCode, 0);
    std::string ini = testsupport::ReadFileBytes(m_iniPath);
    EXPECT_NE(ini.find("Zeitkorrektur\xA0=\xA0-1500            '"), std::string::npos) << ini;
}

TEST_F(MainWindowActions, OutOfRangeCorrectionStaysInTheWindow) {
    open();
    CorrectionMs = 100;
    ScriptModalCall([](QDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>("EditInp1");
        field->selectAll();
        field->insert("40000");
    });
    // OK brings the range message (answered with Esc); the entry then stays open.
    ScriptModalKey(Qt::Key_Return);
    ScriptModalKey(Qt::Key_Escape);
    ScriptModalCall([](QDialog& dialog) { EXPECT_NE(dynamic_cast<TFormInp1*>(&dialog), nullptr); });
    ScriptModalKey(Qt::Key_Escape);
    window->AcKorrektur->trigger();
    EXPECT_EQ(UnansweredModalWindows(), 0);
    EXPECT_EQ(CorrectionMs, 100);
}

TEST_F(MainWindowActions, HelpButtonOfTheCorrectionWindowShowsItsTopic) {
    open();
    useHelpFile(Utf8ToCp1252(builtHelpFile()));
    std::string title;
    ScriptModalCall([&](QDialog& dialog) {
        dynamic_cast<TFormInp1&>(dialog).ButtonHilfeClick();
        HelpWindow* help = ActiveHelpWindow();
        ASSERT_NE(help, nullptr);
        title = help->TopicTitle();
        EXPECT_EQ(help->parentWidget(), &dialog); // usable while the entry is open
        EXPECT_TRUE(dialog.isVisible());          // and the entry stays open
    });
    ScriptModalKey(Qt::Key_Escape);
    window->AcKorrektur->trigger();
    EXPECT_EQ(title, "Zeitkorrekturwert");
}

TEST_F(MainWindowActions, InfoWindowShowsNameVersionDescriptionAndTheProjectsAddresses) {
    open();
    std::string copy;
    QString email, homepage;
    ScriptModalCall([&](QDialog& dialog) {
        auto& info = dynamic_cast<TFormInfo&>(dialog);
        copy = info.ClipboardText();
        email = info.findChild<QLabel*>("LabelEMail")->text();
        homepage = info.findChild<QLabel*>("LabelHomepage")->text();
    });
    ScriptModalKey(Qt::Key_Return);
    window->AcInfo->trigger();
    EXPECT_EQ(UnansweredModalWindows(), 0);
    for (const std::string& part :
         {std::string("K e l v a r i"), std::string("Gleicht die Systemzeit mit einem Internet-Zeitserver ab"),
          std::string("V-250824"), W("© 2025-2026 Kelvari-Projekt")})
        EXPECT_NE(copy.find(part), std::string::npos) << part << "\n" << copy;
    EXPECT_TRUE(email.contains("E-Mail: kelvari@example.org")) << email.toStdString();
    EXPECT_TRUE(homepage.contains("Homepage: https://kelvari.example.org")) << homepage.toStdString();
}

TEST_F(MainWindowActions, F1ShowsTheWindowTopic) {
    open();
    useHelpFile(Utf8ToCp1252(builtHelpFile()));
    ASSERT_EQ(window->AcHilfe->shortcut(), QKeySequence(Qt::Key_F1));
    window->AcHilfe->trigger();
    HelpWindow* help = ActiveHelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->TopicTitle(), "Das Programmfenster");
    EXPECT_EQ(help->CurrentTopic(), "/fenster.htm");
}

TEST_F(MainWindowActions, MissingHelpFileIsReportedInTheErrorWindow) {
    open();
    const std::string missing = testsupport::MakeTempDir("ohne-hilfe") + "/Kelvari.chm";
    useHelpFile(missing);
    ResetMessageWindowRecord();
    ScriptModalKey(Qt::Key_Escape);
    window->AcHilfe->trigger();
    EXPECT_EQ(UnansweredModalWindows(), 0);
    EXPECT_EQ(MessageWindowsShown(), 1);
    EXPECT_EQ(LastMessageWindow().text, W("Fehler beim Öffnen der Hilfedatei") + "\n\"" + missing + "\"");
    EXPECT_EQ(LastMessageWindow().iconKind, 1);
    EXPECT_EQ(ActiveHelpWindow(), nullptr);
}

// "?" on the command line: the help (found by the program's name in the search path here)
// opens at its start topic in a process of its own, and the program ends at once with 0.
TEST_F(MainWindowActions, HelpSwitchStartsTheHelpViewerAndEndsAtOnce) {
    const std::string folder = testsupport::MakeTempDir("hilfe-im-pfad");
    const std::string name = fs::path(ProgramPath()).stem().string();
    fs::copy_file(builtHelpFile(), folder + "/" + name + ".chm");
    const std::string oldPath = std::getenv("PATH");
    ::setenv("PATH", (folder + ":" + oldPath).c_str(), 1);
    const auto starter = HelpViewerStarter;

    for (const QString& argument : {QString("?"), QString("/?")}) {
        m_ends = 0;
        std::vector<std::vector<std::string>> started;
        HelpViewerStarter = [&](const std::string& program, const std::vector<std::string>& arguments) {
            std::vector<std::string> call{program};
            call.insert(call.end(), arguments.begin(), arguments.end());
            started.push_back(call);
            return 0;
        };
        open({"/x", argument});
        const std::vector<std::vector<std::string>> expected = {
            {ProgramPath(), "--help-viewer", folder + "/" + name + ".chm"}};
        EXPECT_EQ(started, expected) << argument.toStdString();
        EXPECT_EQ(ActiveHelpWindow(), nullptr) << "no help window in the program's own process";
        EXPECT_EQ(m_ends, 1) << argument.toStdString();
        EXPECT_EQ(m_exitCode, 0) << argument.toStdString();
        EXPECT_EQ(HelpFile, folder + "/" + name + ".chm");
        m_window.reset();
    }
    HelpViewerStarter = starter;
    ::setenv("PATH", oldPath.c_str(), 1);
}

} // namespace
