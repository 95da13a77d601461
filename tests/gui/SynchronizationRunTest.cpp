// The synchronisation run from the main window against TIME servers on loopback addresses
// (port 37, so the tests need root and skip otherwise), with the dry clock and its log.

#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "SystemClock.h"
#include "TempHome.h"
#include "TimeServerFixture.h"
#include "ToolsCodePage.h"
#include "ToolsModalScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <unistd.h>

namespace {

using testsupport::ClockLogWindowFixture;
using testsupport::TimeServerFixture;

// Loopback addresses of this test process, so that two runs at once never meet on port 37.
std::string Host(int last) {
    const int pid = static_cast<int>(::getpid());
    return "127." + std::to_string(100 + pid % 150) + "." + std::to_string(pid / 150 % 250) + "." +
           std::to_string(last);
}

std::string Servers() {
    return "Lokal : " + Host(41) + "\nStumm : " + Host(42) + "\nNiemand : " + Host(43);
}

class SynchronizationRunTest : public ClockLogWindowFixture {
protected:
    void SetUp() override {
        ClockLogWindowFixture::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "the TIME port 37 can only be bound by root";
    }

    // A window with sounds off and the given server selected.
    TFL& OpenWith(const std::string& server, const std::string& optionen = "1;1;1;0;0;1;1;0;360") {
        WriteStandardIni(optionen, server, Servers());
        TFL& fl = OpenWindow();
        return fl;
    }

    std::string status(int line) {
        return FromQ((line == 1 ? m_window->LabelMeldung1 : m_window->LabelMeldung2)->text());
    }
    static std::string FromQ(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

};

TEST_F(SynchronizationRunTest, SuccessSetsTheClockAndReportsTheChange) {
    // The server is a minute and a half ahead: the result window opens.
    TimeServerFixture server({TimeServerFixture::SendCount(TimeServerFixture::NowCount() + 90)}, Host(41), 37);
    ASSERT_TRUE(server.Listening()) << server.Error();
    TFL& fl = OpenWith("Lokal : " + Host(41));
    ASSERT_EQ(ServerHost, Host(41));
    fl.CheckBoxAutoende->setChecked(false);

    ScriptModalKey(Qt::Key_Return);
    SynchronizeClock(true, true);

    EXPECT_EQ(status(1), "Systemzeit mit \"" + Host(41) + "\" synchronisiert.");
    EXPECT_NE(status(2).find(W("Die PC-Uhr wurde um 1 Minute und ")), std::string::npos) << status(2);
    EXPECT_NE(status(2).find(W("vor`´gestellt")), std::string::npos);
    EXPECT_EQ(MessageWindowsShown(), 1);
    EXPECT_EQ(LastMessageWindow().text.substr(0, 20), "Die PC-Uhr wurde um ");
    EXPECT_NE(LastMessageWindow().title.find("Zeitkorrektur"), std::string::npos);
    EXPECT_FALSE(RunActive);
    EXPECT_FALSE(Busy);
    EXPECT_FALSE(ReportPending);
    EXPECT_TRUE(IntervalPhase);
    EXPECT_TRUE(AutoSyncDone);
    EXPECT_FALSE(AutoEndAllowed);
    EXPECT_TRUE(fl.AcAbgleich->isEnabled());
    EXPECT_TRUE(fl.ComboBoxServer->isEnabled());
    EXPECT_EQ(m_ends, 0);

    std::string log = testsupport::ReadFileBytes(m_clockLog);
    EXPECT_EQ(log.rfind("local ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(SynchronizationRunTest, AutomaticEndAfterSuccess) {
    TimeServerFixture server({TimeServerFixture::SendCount(TimeServerFixture::NowCount() + 90)}, Host(41), 37);
    ASSERT_TRUE(server.Listening()) << server.Error();

    // Without the delay: the result window, then the end at once.
    OpenWith("Lokal : " + Host(41), "1;1;1;0;0;1;1;0;360");
    ScriptModalKey(Qt::Key_Return);
    SynchronizeClock(true, true);
    EXPECT_EQ(MessageWindowsShown(), 1);
    EXPECT_FALSE(AutoEndCountdown);
    EXPECT_EQ(m_ends, 1);
    m_window.reset();

    // With the delay in window mode: no window at all, the countdown starts instead.
    ResetApplicationState();
    ResetMessageWindowRecord();
    OpenWith("Lokal : " + Host(41), "1;1;1;0;1;1;1;0;360");
    SynchronizeClock(true, true);
    EXPECT_EQ(MessageWindowsShown(), 0);
    EXPECT_TRUE(AutoEndCountdown);
    EXPECT_TRUE(AutoEndAllowed);
    EXPECT_EQ(EndDelay, AutoEndDelay);
    EXPECT_EQ(m_ends, 1);
}

TEST_F(SynchronizationRunTest, WithIntervalTheNextRunIsArmed) {
    TimeServerFixture server({TimeServerFixture::SendNow()}, Host(41), 37);
    ASSERT_TRUE(server.Listening()) << server.Error();
    TFL& fl = OpenWith("Lokal : " + Host(41), "1;1;1;0;0;0;1;1;120"); // no result window
    // A clock that is right: the difference is the connect pause only (about a second back).
    SynchronizeClock(fl.CheckBoxKorrWin->isChecked(), true);
    // The interval is re-armed at once, and its countdown takes status line 1.
    EXPECT_EQ(status(1), "Synchronisation nach 02:00:00.");
    EXPECT_EQ(MessageWindowsShown(), 0);
    EXPECT_TRUE(IntervalPhase);
    EXPECT_FALSE(AutoSyncDone);
    EXPECT_EQ(SyncDelay, 2 * 3600);
    EXPECT_EQ(m_ends, 0);
}

TEST_F(SynchronizationRunTest, FailuresReportTheOneStatusText) {
    struct Case {
        const char* name;
        std::string entry;
        std::string host;
        std::vector<testsupport::TimeServerStep> script;
    };
    const Case cases[] = {
        {"refused", "Niemand : " + Host(43), Host(43), {}},
        {"silent", "Stumm : " + Host(42), Host(42), {TimeServerFixture::Pause(4000)}},
        {"closed_without_data", "Lokal : " + Host(41), Host(41), {TimeServerFixture::Close()}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TimeServerFixture> server;
        if (std::string(c.name) != "refused") {
            server = std::make_unique<TimeServerFixture>(c.script, c.host, 37);
            ASSERT_TRUE(server->Listening()) << server->Error();
        }
        ResetApplicationState();
        ResetMessageWindowRecord();
        OpenWith(c.entry);
        ScriptModalKey(Qt::Key_Return);
        SynchronizeClock(true, true);
        const std::string text = "Fehler bei der Synchronisation mit \"" + c.host + "\"";
        EXPECT_EQ(status(1), text + ".") << c.name;
        EXPECT_EQ(MessageWindowsShown(), 1) << c.name;
        EXPECT_EQ(LastMessageWindow().text, text + " !") << c.name;
        EXPECT_FALSE(AutoSyncDone) << c.name;
        EXPECT_EQ(SyncDelay, RetryDelay) << c.name;
        EXPECT_FALSE(RunActive) << c.name;
        EXPECT_FALSE(Busy) << c.name;
        EXPECT_FALSE(AutoEndAllowed) << c.name;
        EXPECT_TRUE(m_window->AcAbgleich->isEnabled()) << c.name;
        EXPECT_EQ(m_ends, 0) << c.name;
        m_window.reset();
    }
    EXPECT_FALSE(std::ifstream(m_clockLog).good()) << "no failure ever sets the clock";
}

TEST_F(SynchronizationRunTest, EmptyHostFailsSilently) {
    WriteIni("[Allgemein]\n" + testsupport::IniKeyLine("Optionen", "1;1;1;0;0;1;1;0;360") + "\n");
    TFL& fl = OpenWindow();
    ASSERT_EQ(ServerHost, "");
    fl.SetStatus(1, "vorher");
    SyncDelay = 5;
    SynchronizeClock(true, true);
    EXPECT_EQ(status(1), "vorher.");
    EXPECT_EQ(MessageWindowsShown(), 0);
    EXPECT_EQ(SyncDelay, RetryDelay);
    EXPECT_FALSE(RunActive);
}

TEST_F(SynchronizationRunTest, TrayModeWithoutEndOrIntervalOpensNoWindow) {
    OpenWith("Niemand : " + Host(43), "1;1;0;0;0;1;1;0;360");
    TrayMode = true;
    SynchronizeClock(true, true); // refused: the failure clip instead of the error window
    EXPECT_EQ(MessageWindowsShown(), 0);
    EXPECT_EQ(status(1), "Fehler bei der Synchronisation mit \"" + Host(43) + "\".");
    EXPECT_TRUE(AutoEndAllowed);
    TrayMode = false;
}

TEST_F(SynchronizationRunTest, NestedStartIsIgnored) {
    TFL& fl = OpenWith("Niemand : " + Host(43));
    fl.SetStatus(0, "");
    RunActive = true;
    SynchronizeClock(true, true);
    EXPECT_EQ(status(1), "");
    EXPECT_EQ(MessageWindowsShown(), 0);
    EXPECT_TRUE(RunActive);
    RunActive = false;
}

TEST_F(SynchronizationRunTest, RefusedClockIsAFailure) {
    TimeServerFixture server({TimeServerFixture::SendCount(TimeServerFixture::NowCount() + 90)}, Host(41), 37);
    ASSERT_TRUE(server.Listening()) << server.Error();
    TFL& fl = OpenWith("Lokal : " + Host(41));
    fl.CheckBoxAutoende->setChecked(false);
    // One run installs the system's clock authority; then both ways refuse.
    ScriptModalKey(Qt::Key_Return);
    SynchronizeClock(true, true);
    ResetMessageWindowRecord();

    struct Case {
        ClockRefusal refusal;
        const char* text;
    };
    const Case cases[] = {
        {ClockRefusal::NoRights, "Die Systemzeit konnte nicht gestellt werden (keine Berechtigung)"},
        {ClockRefusal::TimeSyncActive,
         "Die Systemzeit konnte nicht gestellt werden (automatische Zeitsynchronisation des Systems ist aktiv)"},
        {ClockRefusal::Other, "Die Systemzeit konnte nicht gestellt werden"},
    };
    SetClockSetterForTesting([](const timespec&) { return EPERM; });
    ::unsetenv("KELVARI_CLOCK");
    for (const auto& c : cases) {
        SetClockAuthority([&c](std::int64_t) {
            ClockSetResult result;
            result.refusal = c.refusal;
            return result;
        });
        AutoSyncDone = true;
        ScriptModalKey(Qt::Key_Return);
        SynchronizeClock(true, true);
        EXPECT_EQ(status(1), W(c.text) + ".");
        EXPECT_EQ(LastMessageWindow().text, W(c.text) + " !");
        EXPECT_FALSE(AutoSyncDone);
        EXPECT_EQ(SyncDelay, RetryDelay);
        EXPECT_EQ(m_ends, 0);
    }
    ::setenv("KELVARI_CLOCK", "dry", 1);
    SetClockSetterForTesting({});
}

} // namespace
