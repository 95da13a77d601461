// The main window offscreen: start-up, the options panel's rules, the interval caption, the
// command line and every way the program ends.

#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_Tray.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "TempHome.h"
#include "ToolsCodePage.h"
#include "ToolsModalScript.h"
#include "ToolsQtText.h"
#include "ToolsUpDown.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QAccessible>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QMargins>
#include <QPalette>

#include <initializer_list>
#include <utility>
#include <vector>
#include "ToolsHintWin.h"

namespace {

using testsupport::MainWindowFixture;

const char* const kServers = "Lokal : 127.0.0.5\nZweiter Server : 127.0.0.6";

class MainWindowTest : public MainWindowFixture {};

TEST_F(MainWindowTest, StartsAsDesigned) {
    WriteStandardIni("1;1;1;1;0;1;1;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();

    EXPECT_EQ(fl.windowTitle(), "   K e l v a r i   (V-250824)");
    EXPECT_EQ(fl.size(), QSize(478, 432));
    EXPECT_FALSE(fl.AcProxy->isEnabled());
    EXPECT_FALSE(fl.AcProxy->isVisible());
    EXPECT_FALSE(fl.ToolButtonProxy->isVisible());
    for (const char* name :
         {"ToolBar", "Panel", "LabelDate", "LabelTime", "GroupBoxOptionen", "CheckBoxAutostart", "CheckBoxAutoWahl",
          "CheckBoxTon", "CheckBoxAutoende", "CheckBoxAutoendeDelay", "CheckBoxKorrWin", "CheckBoxSyncIntervall",
          "UpDownSyncIntervall", "CheckBoxShowTooltips", "LabelServer", "ComboBoxServer", "GroupBoxMeldung",
          "LabelMeldung1", "LabelMeldung2", "LabelTest", "Timer"})
        EXPECT_NE(fl.findChild<QObject*>(name), nullptr) << name;

    EXPECT_EQ(fl.AcAbgleich->shortcut(), QKeySequence(Qt::Key_F2));
    EXPECT_EQ(fl.AcEnde->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(fl.AcInfo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));
    EXPECT_EQ(fl.AcKorrektur->toolTip(), QString::fromUtf8("Eigabefenster für einen Zeitkorrekturwert"));

    EXPECT_TRUE(Started);
    EXPECT_EQ(fl.CheckBoxSyncIntervall->text(), "Automatischer Zeitabgleich alle 6 Stunden");
    EXPECT_EQ(fl.ComboBoxServer->currentText(), " Lokal : 127.0.0.5");
    EXPECT_EQ(ServerHost, "127.0.0.5");
    EXPECT_EQ(fl.LabelMeldung2->text(), "");
    EXPECT_EQ(MessageWindowsShown(), 0);
    EXPECT_FALSE(fl.LabelTest->geometry().intersects(fl.rect())) << "the measuring label stays out of sight";

    // What the window shows reaches screen readers: the shown texts are the labels' names.
    fl.SetStatus(1, "Bereit");
    for (QLabel* label : std::initializer_list<QLabel*>{fl.LabelDate, fl.LabelTime, fl.LabelMeldung1}) {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(QAccessible::Name), label->text());
        EXPECT_FALSE(shown->text(QAccessible::Description).isEmpty());
    }
    EXPECT_FALSE(fl.ComboBoxServer->accessibleName().isEmpty());
    EXPECT_FALSE(fl.UpDownSyncIntervall->accessibleName().isEmpty());
}

TEST_F(MainWindowTest, MissingSettingsFileIsReportedAndDefaultsStay) {
    ScriptModalKey(Qt::Key_Return);
    TFL& fl = OpenWindow();
    EXPECT_EQ(MessageWindowsShown(), 1);
    EXPECT_EQ(LastMessageWindow().text, "Die INI-Datei \"" + Utf8ToCp1252(m_iniPath) + "\" existiert nicht!");
    EXPECT_TRUE(fl.CheckBoxAutostart->isChecked());
    EXPECT_FALSE(fl.CheckBoxSyncIntervall->isChecked());
    EXPECT_EQ(fl.ComboBoxServer->count(), 0);
    EXPECT_EQ(ServerHost, "");
}

TEST_F(MainWindowTest, OptionsFromTheFileDriveTheEnablingRules) {
    WriteStandardIni("0;0;0;0;0;0;0;1;120", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    EXPECT_FALSE(fl.CheckBoxAutostart->isChecked());
    EXPECT_TRUE(fl.CheckBoxSyncIntervall->isChecked());
    EXPECT_EQ(fl.UpDownSyncIntervall->position(), 2);
    EXPECT_EQ(fl.CheckBoxSyncIntervall->text(), "Automatischer Zeitabgleich alle 2 Stunden");
    EXPECT_FALSE(fl.CheckBoxAutoWahl->isEnabled());
    EXPECT_FALSE(fl.CheckBoxAutoende->isEnabled());
    EXPECT_FALSE(fl.CheckBoxAutoendeDelay->isEnabled());
    EXPECT_FALSE(fl.CheckBoxKorrWin->isEnabled());
    EXPECT_TRUE(IntervalPhase);
    EXPECT_FALSE(AutoSyncDone);
}

TEST_F(MainWindowTest, EnablingRulesFollowTheChecksAtTheNextIdleMoment) {
    WriteStandardIni("1;1;1;1;1;1;1;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    EXPECT_TRUE(fl.CheckBoxAutoendeDelay->isEnabled());
    EXPECT_TRUE(fl.CheckBoxKorrWin->isEnabled());

    QTest::mouseClick(fl.CheckBoxAutoende, Qt::LeftButton);
    ASSERT_FALSE(fl.CheckBoxAutoende->isChecked());
    Idle();
    EXPECT_FALSE(fl.CheckBoxAutoendeDelay->isEnabled());
    EXPECT_FALSE(fl.CheckBoxKorrWin->isEnabled());

    QTest::mouseClick(fl.CheckBoxAutostart, Qt::LeftButton);
    Idle();
    EXPECT_FALSE(fl.CheckBoxAutoWahl->isEnabled());

    QTest::mouseClick(fl.CheckBoxAutoende, Qt::LeftButton);
    QTest::mouseClick(fl.CheckBoxSyncIntervall, Qt::LeftButton);
    Idle();
    EXPECT_FALSE(fl.CheckBoxAutoende->isEnabled());
    EXPECT_FALSE(fl.CheckBoxAutoendeDelay->isEnabled());
    EXPECT_TRUE(fl.CheckBoxKorrWin->isEnabled());
}

TEST_F(MainWindowTest, IntervalUpDown) {
    WriteStandardIni("1;1;1;1;0;1;1;0;60", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    EXPECT_EQ(fl.UpDownSyncIntervall->position(), 1);
    EXPECT_EQ(fl.CheckBoxSyncIntervall->text(), "Automatischer Zeitabgleich jede Stunde");
    EXPECT_EQ(TFL::IntervalCaption(2), "Automatischer Zeitabgleich alle 2 Stunden");

    // A click while interval synchronisation is off switches it on.
    ASSERT_FALSE(fl.CheckBoxSyncIntervall->isChecked());
    fl.UpDownSyncIntervall->step(+1);
    Idle();
    EXPECT_TRUE(fl.CheckBoxSyncIntervall->isChecked());
    EXPECT_EQ(fl.UpDownSyncIntervall->position(), 2);
    EXPECT_EQ(fl.CheckBoxSyncIntervall->text(), "Automatischer Zeitabgleich alle 2 Stunden");

    // Setting the interval from the program never switches interval synchronisation.
    fl.CheckBoxSyncIntervall->setChecked(false);
    fl.SetIntervalHours(12);
    EXPECT_FALSE(fl.CheckBoxSyncIntervall->isChecked());
    EXPECT_EQ(fl.UpDownSyncIntervall->position(), 12);

    // Shift or Ctrl held: five more in the click's direction, within 1 to 24.
    fl.CheckBoxSyncIntervall->setChecked(true);
    auto* up = fl.UpDownSyncIntervall->findChild<QToolButton*>("UpButton");
    auto* down = fl.UpDownSyncIntervall->findChild<QToolButton*>("DownButton");
    ASSERT_NE(up, nullptr);
    QTest::mouseClick(up, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(fl.UpDownSyncIntervall->position(), 18);
    QTest::mouseClick(down, Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(down, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(fl.UpDownSyncIntervall->position(), 6);
    QTest::mouseClick(down, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(fl.UpDownSyncIntervall->position(), 1);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(fl.UpDownSyncIntervall->position(), 1);
}

TEST_F(MainWindowTest, EscAlwaysAsksAndTheAnswerDecides) {
    WriteStandardIni("1;1;1;1;0;1;1;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    fl.CheckBoxTon->setChecked(false);

    ScriptModalKey(Qt::Key_Escape); // Esc in the question answers "Nein"
    fl.AcEnde->trigger();
    EXPECT_EQ(LastMessageWindow().text, "Programm beenden ?");
    EXPECT_EQ(LastMessageWindow().answer, 'N');
    EXPECT_EQ(m_ends, 0);

    ScriptModalKey(Qt::Key_Return); // the focus is on "Ja"
    fl.AcEnde->trigger();
    EXPECT_EQ(m_ends, 1);
    EXPECT_EQ(m_exitCode, 0);
    std::string written = testsupport::ReadFileBytes(m_iniPath);
    EXPECT_NE(written.find("Server       \xA0=\xA0Lokal : 127.0.0.5\r\n"), std::string::npos) << written;
}

TEST_F(MainWindowTest, EndeButtonAndCloseAskOnlyWithIntervalSynchronisation) {
    WriteStandardIni("1;1;1;1;0;1;1;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    fl.CheckBoxTon->setChecked(false);

    QTest::mouseClick(fl.ToolButtonEnde, Qt::LeftButton);
    EXPECT_EQ(MessageWindowsShown(), 0);
    EXPECT_EQ(m_ends, 1);

    fl.close();
    EXPECT_EQ(MessageWindowsShown(), 0);
    EXPECT_EQ(m_ends, 2);

    fl.CheckBoxSyncIntervall->setChecked(true);
    ScriptModalKey(Qt::Key_N);
    QTest::mouseClick(fl.ToolButtonEnde, Qt::LeftButton);
    EXPECT_EQ(MessageWindowsShown(), 1);
    EXPECT_EQ(m_ends, 2);
    ScriptModalKey(Qt::Key_N);
    fl.close();
    EXPECT_EQ(MessageWindowsShown(), 2);
    EXPECT_EQ(m_ends, 2);

    // Nothing ends while the network phase runs.
    Busy = true;
    fl.AcEnde->trigger();
    QTest::mouseClick(fl.ToolButtonEnde, Qt::LeftButton);
    Busy = false;
    EXPECT_EQ(MessageWindowsShown(), 2);
}

TEST_F(MainWindowTest, StatusLinesGetTheirFullStop) {
    WriteStandardIni("1;1;1;1;0;1;1;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    fl.SetStatus(0, "Text");
    EXPECT_EQ(fl.LabelMeldung1->text(), "Text.");
    EXPECT_EQ(fl.LabelMeldung2->text(), "Text.");
    fl.SetStatus(2, "Fertig!");
    EXPECT_EQ(fl.LabelMeldung2->text(), "Fertig!");
    fl.SetStatus(1, "Schon.");
    EXPECT_EQ(fl.LabelMeldung1->text(), "Schon.");
    fl.SetStatus(1, "");
    EXPECT_EQ(fl.LabelMeldung1->text(), "");
    EXPECT_EQ(fl.LabelMeldung2->text(), "Fertig!");
}

TEST_F(MainWindowTest, AutoEndCountdownStopsOnAnyAction) {
    WriteStandardIni("1;1;1;1;0;1;1;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    AutoEndCountdown = true;
    AutoEndAllowed = true;
    fl.SetStatus(1, "Das Programm wird in 9 Sekunden beendet");
    fl.CancelAutoEnd();
    EXPECT_FALSE(AutoEndCountdown);
    EXPECT_FALSE(AutoEndAllowed);
    EXPECT_EQ(fl.LabelMeldung1->text(), "");
}

TEST_F(MainWindowTest, OptionTipsAreTwoColumnTexts) {
    WriteStandardIni("1;1;1;1;0;1;1;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    const std::string autostart = FromQString(fl.CheckBoxAutostart->toolTip());
    EXPECT_EQ(autostart.rfind("Markiert" + W("¦^L"), 0), 0u) << autostart;
    EXPECT_NE(autostart.find("^:" + W("¦^L")), std::string::npos);
    EXPECT_NE(autostart.find("^60 Sekunden nach dem Programmstart"), std::string::npos);
    const std::string korrWin = FromQString(fl.CheckBoxKorrWin->toolTip());
    EXPECT_NE(korrWin.find("\n\nNicht markiert" + W("¦^L")), std::string::npos);
    // Both paragraphs of a two-paragraph tip align on the column of "Nicht markiert".
    EXPECT_EQ(korrWin.substr(8, korrWin.find("Nach") - 8),
              korrWin.substr(korrWin.find("Nicht markiert") + 14,
                             korrWin.find("Nach", korrWin.find("Nicht markiert")) - korrWin.find("Nicht markiert") - 14));
    const std::string server = FromQString(fl.LabelServer->toolTip());
    EXPECT_NE(server.find(std::string("\"").append(Utf8ToCp1252(m_iniPath)).append("\"")), std::string::npos);
    // Screen readers get the tip without its codes.
    const QString plain = fl.CheckBoxTon->accessibleDescription();
    EXPECT_TRUE(plain.startsWith("Markiert")) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QString::fromUtf8("werden Töne ausgegeben."))) << plain.toStdString();
    EXPECT_FALSE(plain.contains(QChar(0xA6)) || plain.contains("^L")) << plain.toStdString();

    QDir().mkpath(QStringLiteral(KELVARI_BINARY_DIR "/screenshots"));
    fl.grab().save(QStringLiteral(KELVARI_BINARY_DIR "/screenshots/MainWindow.png"));
    THintWin* tip = HintWindow();
    tip->ActivateHint(QRect(fl.mapToGlobal(QPoint(40, 300)), QSize(1, 1)), korrWin);
    tip->grab().save(QStringLiteral(KELVARI_BINARY_DIR "/screenshots/MainWindow-tip.png"));
}

bool TrayThere() { return true; }

// A window that starts in the tray measures its texts only when it first shows, and then shows
// exactly what a window started on screen shows: the same group box frames, control sizes and
// tips, the same pixels.
TEST_F(MainWindowTest, StartedInTheTrayItMeasuresItsTextsBeforeItFirstShows) {
    WriteStandardIni("1;1;1;1;0;1;1;0;360", "Lokal : 127.0.0.5", kServers);
    struct Texts {
        std::vector<std::pair<QSize, QString>> controls;
        QString comboTip;
        QMargins optionsFrame, messagesFrame;
        QImage options;
    };
    auto texts = [](TFL& fl) {
        Texts t;
        t.optionsFrame = fl.GroupBoxOptionen->contentsMargins();
        t.messagesFrame = fl.GroupBoxMeldung->contentsMargins();
        t.options = fl.GroupBoxOptionen->grab().toImage();
        for (QWidget* w : std::initializer_list<QWidget*>{fl.CheckBoxAutostart, fl.CheckBoxAutoWahl, fl.CheckBoxTon,
                                                          fl.CheckBoxAutoende, fl.CheckBoxAutoendeDelay,
                                                          fl.CheckBoxKorrWin, fl.CheckBoxSyncIntervall,
                                                          fl.CheckBoxShowTooltips, fl.LabelServer})
            t.controls.emplace_back(w->size(), w->toolTip());
        t.comboTip = fl.ComboBoxServer->toolTip();
        return t;
    };
    TFL& onScreen = OpenWindow();
    Idle();
    ASSERT_FALSE(onScreen.TextsPending());
    const Texts expected = texts(onScreen);
    ASSERT_FALSE(expected.controls.front().second.isEmpty());
    ASSERT_FALSE(expected.comboTip.isEmpty());
    m_window.reset();

    ResetApplicationState();
    SetTrayAvailableForTesting(&TrayThere);
    // The style installed for the hidden build keeps the colours the desktop set (a dark theme's here).
    const QPalette light = QApplication::palette();
    QApplication::setPalette(QPalette(QColor(0x35, 0x35, 0x35)));
    const QPalette dark = QApplication::palette();
    TFL& inTray = OpenWindow({"/SysTray"});
    EXPECT_TRUE(QApplication::palette() == dark);
    QApplication::setPalette(light);
    Idle();
    ASSERT_TRUE(TrayMode);
    EXPECT_FALSE(inTray.isVisible());
    EXPECT_TRUE(inTray.TextsPending());
    EXPECT_TRUE(inTray.CheckBoxTon->toolTip().isEmpty());
    RestoreFromTray();
    SetTrayAvailableForTesting(nullptr);
    EXPECT_TRUE(inTray.isVisible());
    EXPECT_FALSE(inTray.TextsPending());
    const Texts shown = texts(inTray);
    for (std::size_t i = 0; i < expected.controls.size(); ++i) {
        EXPECT_EQ(shown.controls[i].first, expected.controls[i].first) << i;
        EXPECT_EQ(shown.controls[i].second, expected.controls[i].second) << i;
    }
    EXPECT_EQ(shown.comboTip, expected.comboTip);
    // The group boxes were made without the font's height and measured when the window showed.
    EXPECT_EQ(shown.optionsFrame, expected.optionsFrame);
    EXPECT_EQ(shown.messagesFrame, expected.messagesFrame);
    EXPECT_GT(expected.optionsFrame.top(), 0);
    EXPECT_TRUE(shown.options == expected.options) << "the options panel looks different";
}

TEST_F(MainWindowTest, TheStartPositionIsWrittenBackEvenWhenNeverShown) {
    // No Position key: the window starts centred, also when it starts in the tray; the file
    // written at the end keeps that place instead of the screen's corner.
    WriteStandardIni("1;1;1;1;0;1;1;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow({"/SysTray"});
    ASSERT_TRUE(TrayMode);
    ASSERT_NE(fl.pos(), QPoint(0, 0));
    fl.EndProgram(false, false, false);
    ASSERT_EQ(m_ends, 1);
    const std::string written = testsupport::ReadFileBytes(m_iniPath);
    const std::string position =
        "Position     \xA0=\xA0" + std::to_string(fl.y()) + ";" + std::to_string(fl.x()) + "\r\n";
    EXPECT_NE(written.find(position), std::string::npos) << written;
}

struct CommandLineCase {
    const char* name;
    QStringList arguments;
    bool tray;
};

TEST_F(MainWindowTest, TraySwitchOnTheCommandLine) {
    WriteStandardIni("1;1;1;1;0;1;1;0;360", "Lokal : 127.0.0.5", kServers);
    const CommandLineCase cases[] = {
        {"upper", {"/SYSTRAY"}, true},
        {"mixed", {"/sysTray"}, true},
        {"third", {"a", "b", "/SysTray"}, true},
        {"fourth_ignored", {"a", "b", "c", "/SysTray"}, false},
        {"minus", {"-SysTray"}, false},
        {"none", {}, false},
    };
    for (const auto& c : cases) {
        ResetApplicationState();
        OpenWindow(c.arguments);
        EXPECT_EQ(TrayMode, c.tray) << c.name;
        m_window.reset();
    }
}

} // namespace
