// Running unattended with the real main window, offscreen: the tray (icon where a
// notification area exists, the taskbar where none does), the tip, the menu captions, the
// automatic end and its cancellation, and the autostart entry the window keeps.
// The clock is the test's own (SetLocalNowForTesting); the window's timer is stopped and
// its work (RefreshDisplay, then ScheduleTick) is done second by second by the test.

#include "AutostartStore.h"
#include "Connectivity.h"
#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_FL.h"
#include "KV_Schedule.h"
#include "KV_Tray.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "NetworkManagerState.h"
#include "Process.h"
#include "ToolsCodePage.h"
#include "ToolsDate.h"
#include "ToolsModalScript.h"
#include "ToolsQtText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <memory>

namespace {

bool g_trayThere = false;
bool TrayThere() {
    return g_trayThere;
}

// The window with its Kelvari.ini in a temporary folder: the design-time options, no
// server (an automatic run fails at once, silently), the test's own clock and connection.
class UnattendedTest : public testsupport::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ResetScheduleState();
        m_now = EncodeDateTime({2026, 12, 12, 12, 0, 0, 0});
        SetLocalNowForTesting([this] { return m_now; });
        UseNetworkManagerForConnectivity();
        SetConnectivityProvider([this] { return std::optional<bool>(m_online); });
        g_trayThere = false;
        SetTrayAvailableForTesting(&TrayThere);
        TFL::SetTerminateForTesting([this](int code) { m_exitCodes.push_back(code); });
        WriteIni("[Allgemein]\n" + testsupport::IniKeyLine("Optionen", "1;1;1;0;0;1;1;0;360") + "\n");
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        QApplication::processEvents();
        SetLocalNowForTesting({});
        SetConnectivityProvider({});
        SetTrayAvailableForTesting(nullptr);
    }

    TFL& Open(const QStringList& arguments = {}) {
        TFL& w = OpenWindow(arguments);
        w.Timer->stop();
        Started = true;
        return w;
    }

    void Tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            m_now += 1.0 / 86400.0;
            RefreshDisplay();
            ScheduleTick();
        }
    }

    std::string Status1() const { return FromQString(m_window->LabelMeldung1->text()); }
    QAction* MenuItem(const char* name) const {
        for (QAction* item : TrayMenu()->actions())
            if (item->objectName() == name)
                return item;
        ADD_FAILURE() << "no menu item " << name;
        static QAction none;
        return &none;
    }

    double m_now = 0;
    bool m_online = true;
    std::vector<int> m_exitCodes;
};

// Waits, processing events, until `done` or about five seconds have passed.
template <typename F> bool WaitFor(F done) {
    for (int i = 0; i < 250 && !done(); ++i)
        QTest::qWait(20);
    return done();
}

TEST_F(UnattendedTest, TrayMenuFollowsTheShareActionsAndTheMode) {
    g_trayThere = true;
    TFL& w = Open();
    // A window that has not been to the tray has no menu for it; the icon's first showing
    // makes it, with the items as they are by then.
    EXPECT_EQ(w.MenuSystray, nullptr);
    EXPECT_EQ(w.findChild<QMenu*>(), nullptr);
    w.AcAbgleich->setEnabled(false);
    QStringList names;
    for (QAction* item : TrayMenu()->actions())
        names << item->objectName();
    EXPECT_EQ(names, QStringList({"MenuSystrayMinimize", "MenuSystrayAbgleich", "MenuSystrayInfo", "MenuSystrayHilfe",
                                  "MenuSystrayEnde"}));
    EXPECT_EQ(MenuItem("MenuSystrayMinimize")->text(), QString::fromUtf8("&Verkleinern\tStrg+S"));
    EXPECT_EQ(MenuItem("MenuSystrayEnde")->text(), QString::fromUtf8("&Ende\tEsc"));
    // The actions' captions with their shortcuts shown after them.
    EXPECT_EQ(MenuItem("MenuSystrayAbgleich")->text(), QString::fromUtf8("&Abgleich\tF2"));
    EXPECT_EQ(MenuItem("MenuSystrayInfo")->text(), QString::fromUtf8("&Info ...\tStrg+J"));
    EXPECT_EQ(MenuItem("MenuSystrayHilfe")->text(), QString::fromUtf8("&Hilfe\tF1"));
    EXPECT_EQ(MenuItem("MenuSystrayInfo")->statusTip(), w.AcInfo->statusTip());
    EXPECT_FALSE(MenuItem("MenuSystrayAbgleich")->isEnabled());
    w.AcAbgleich->setEnabled(true);
    EXPECT_TRUE(MenuItem("MenuSystrayAbgleich")->isEnabled());
    EXPECT_EQ(w.MenuSystray, w.findChild<QMenu*>("MenuSystray"));

    GoToTray();
    EXPECT_EQ(TrayIcon()->contextMenu(), w.MenuSystray);
    EXPECT_EQ(MenuItem("MenuSystrayMinimize")->text(), QString::fromUtf8("&Fenster wiederherstellen"));
    EXPECT_EQ(MenuItem("MenuSystrayEnde")->text(), QString::fromUtf8("&Ende"));

    // Locked controls lock the menu as well, and the captions survive the change.
    w.LockControls();
    EXPECT_FALSE(MenuItem("MenuSystrayAbgleich")->isEnabled());
    EXPECT_FALSE(MenuItem("MenuSystrayMinimize")->isEnabled());
    EXPECT_EQ(MenuItem("MenuSystrayMinimize")->text(), QString::fromUtf8("&Fenster wiederherstellen"));
    EXPECT_EQ(MenuItem("MenuSystrayAbgleich")->text(), QString::fromUtf8("&Abgleich\tF2"));
    w.UnlockControls();
    EXPECT_TRUE(MenuItem("MenuSystrayAbgleich")->isEnabled());

    MenuItem("MenuSystrayMinimize")->trigger();
    EXPECT_FALSE(TrayMode);
    EXPECT_EQ(MenuItem("MenuSystrayMinimize")->text(), QString::fromUtf8("&Verkleinern\tStrg+S"));
}

TEST_F(UnattendedTest, SysTraySwitchShowsTheIconAndHidesTheWindow) {
    g_trayThere = true;
    TFL& w = Open({"/sYsTrAy"});
    EXPECT_TRUE(TrayMode);
    ASSERT_NE(TrayIcon(), nullptr);
    EXPECT_TRUE(TrayIcon()->isVisible());
    EXPECT_EQ(TrayIcon()->contextMenu(), w.MenuSystray);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(TrayFallbackActive());
}

TEST_F(UnattendedTest, EveryWayBackFromTheTrayBehavesAlike) {
    g_trayThere = true;
    TFL& w = Open();
    struct Way {
        const char* name;
        std::function<void()> restore;
    } ways[] = {{"left click", [] { TrayIconLeftClick(); }},
                {"menu item", [this] { MenuItem("MenuSystrayMinimize")->trigger(); }},
                {"second start", [&w] { w.OnSecondStart(); }},
                {"SysTray action", [&w] { w.AcMinimize->trigger(); }}};
    for (const Way& way : ways) {
        w.AcMinimize->trigger(); // window -> tray
        ASSERT_TRUE(TrayMode) << way.name;
        ASSERT_NE(TrayIcon(), nullptr) << way.name;
        EXPECT_FALSE(w.isVisible()) << way.name;
        way.restore();
        QApplication::processEvents();
        EXPECT_FALSE(TrayMode) << way.name;
        EXPECT_EQ(TrayIcon(), nullptr) << way.name;
        EXPECT_TRUE(w.isVisible()) << way.name;
        EXPECT_FALSE(w.isMinimized()) << way.name;
    }
    TrayIconLeftClick(); // a left click in window mode goes to the tray
    EXPECT_TRUE(TrayMode);
}

TEST_F(UnattendedTest, WithoutNotificationAreaTheTaskbarStandsIn) {
    TFL& w = Open({"/SysTray"});
    EXPECT_TRUE(TrayMode);
    EXPECT_EQ(TrayIcon(), nullptr);
    EXPECT_TRUE(TrayFallbackActive());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());
    EXPECT_EQ(MenuItem("MenuSystrayMinimize")->text(), QString::fromUtf8("&Fenster wiederherstellen"));

    // The user restores the window from the taskbar: that is the way back from the tray.
    w.setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(WaitFor([] { return !TrayMode; }));
    EXPECT_FALSE(w.isMinimized());
    EXPECT_EQ(MenuItem("MenuSystrayMinimize")->text(), QString::fromUtf8("&Verkleinern\tStrg+S"));

    // The window's minimise command goes "to the tray", that is to the taskbar again.
    w.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(WaitFor([] { return TrayMode; }));
    EXPECT_TRUE(w.isMinimized());
    w.OnSecondStart();
    EXPECT_FALSE(TrayMode);
    EXPECT_FALSE(w.isMinimized());
}

TEST_F(UnattendedTest, ANotificationAreaThatAppearsLaterIsUsed) {
    TFL& w = Open({"/SysTray"});
    ASSERT_TRUE(TrayFallbackActive());
    g_trayThere = true;
    TrayAvailabilityChanged(); // as the desktop announces it
    ASSERT_TRUE(WaitFor([] { return TrayIcon() != nullptr; }));
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(TrayMode);

    g_trayThere = false; // and one that goes away gives the window back to the taskbar
    TrayAvailabilityChanged();
    ASSERT_TRUE(WaitFor([] { return TrayIcon() == nullptr; }));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());
    EXPECT_TRUE(TrayMode);
}

TEST_F(UnattendedTest, TipTexts) {
    EXPECT_EQ(TrayTipText("Synchronisation nach 00:19:57.", "x"),
              " Kelvari (V-250824)\n Synchronisation nach 00:19:57");
    EXPECT_EQ(TrayTipText(" \t ", "ptbtime1.ptb.de"), " Kelvari (V-250824)\n \"ptbtime1.ptb.de\"");
    EXPECT_EQ(TrayTipText("Fertig!", "x"), " Kelvari (V-250824)\n Fertig!");
    EXPECT_EQ(TrayTipText("Zwei Punkte..", "x"), " Kelvari (V-250824)\n Zwei Punkte.");
    std::string head = " Kelvari (V-250824)\n ";
    std::string fits(63 - head.size(), 'a');
    EXPECT_EQ(TrayTipText(fits, "x"), head + fits);
    EXPECT_EQ(TrayTipText(fits + "bcd", "x"), head + fits);
    EXPECT_EQ(TrayTipText(W("Fehler bei der Synchronisation mit \"ein.sehr.langer.zeitserver.example\"."), "x").size(),
              63u);
}

TEST_F(UnattendedTest, TipFollowsStatusLineOne) {
    g_trayThere = true;
    TFL& w = Open({"/SysTray"});
    ServerHost = "ptbtime1.ptb.de";
    ASSERT_NE(TrayIcon(), nullptr);

    w.SetStatus(1, "");
    EXPECT_EQ(FromQString(TrayIcon()->toolTip()), " Kelvari (V-250824)\n \"ptbtime1.ptb.de\"");

    // The first automatic run is 20 minutes away; three seconds later the tip reads 00:19:57.
    FirstSyncDelay = 1200;
    RearmSchedule(false);
    Tick(3);
    EXPECT_EQ(Status1(), "Synchronisation nach 00:19:57.");
    EXPECT_EQ(FromQString(TrayIcon()->toolTip()), " Kelvari (V-250824)\n Synchronisation nach 00:19:57");
    EXPECT_EQ(LastTrayTip(), FromQString(TrayIcon()->toolTip()));

    // An unchanged tip is not handed to the icon again.
    TrayIcon()->setToolTip("marker");
    w.SetStatus(1, "Synchronisation nach 00:19:57");
    EXPECT_EQ(TrayIcon()->toolTip(), "marker");

    w.SetStatus(1, std::string(100, 'x'));
    EXPECT_EQ(TrayIcon()->toolTip().size(), 63);

    // Back in the tray after a restore, the fresh icon gets the current tip at once.
    w.SetStatus(1, "Systemzeit mit \"ptbtime1.ptb.de\" synchronisiert");
    std::string tip = LastTrayTip();
    RestoreFromTray();
    GoToTray();
    EXPECT_EQ(FromQString(TrayIcon()->toolTip()), tip);
    EXPECT_EQ(tip, " Kelvari (V-250824)\n Systemzeit mit \"ptbtime1.ptb.de\" synchroni"); // 63 characters
}

TEST_F(UnattendedTest, EndingInTheTrayRemovesTheIcon) {
    g_trayThere = true;
    TFL& w = Open({"/SysTray"});
    ASSERT_NE(TrayIcon(), nullptr);
    w.EndProgram(false, false, false);
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
    EXPECT_EQ(TrayIcon(), nullptr);
}

TEST_F(UnattendedTest, AWindowClosedInTheTrayDoesNotEndTheProgram) {
    // The main window is hidden, so the end question is the only window on screen; answering
    // it "Nein" must leave the program running in its message loop.
    g_trayThere = true;
    TFL& w = Open({"/SysTray"});
    ASSERT_FALSE(w.isVisible());
    w.CheckBoxSyncIntervall->setChecked(true);
    ScriptModalKey(Qt::Key_N);
    QTimer::singleShot(0, [this] {
        MenuItem("MenuSystrayEnde")->trigger();
        QTimer::singleShot(50, [] { QApplication::exit(7); });
    });
    EXPECT_EQ(QApplication::exec(), 7) << "the message loop was left when the question closed";
    EXPECT_EQ(LastMessageWindow().text, "Programm beenden ?");
    EXPECT_TRUE(m_exitCodes.empty());
    EXPECT_TRUE(TrayMode);
}

TEST_F(UnattendedTest, TheClockGoesOnUnderTheWindowOfAnAutomaticRun) {
    // The run starts inside the timer's tick; its error window must not stop the date and
    // time display (nor the rest of the schedule) while it is open.
    TFL& w = Open();
    ServerHost = "127.77.0.1"; // nobody listens there: the run fails at once
    AutoSyncDone = false;
    ReportPending = false;
    SyncDelay = 0;
    std::string shownUnderWindow;
    ScriptModalCall([this, &w, &shownUnderWindow](QDialog&) {
        m_now = EncodeDateTime({2026, 12, 12, 12, 34, 56, 0});
        QTest::qWait(300);
        shownUnderWindow = FromQString(w.LabelTime->text());
    });
    ScriptModalKey(Qt::Key_Return);
    w.Timer->setInterval(20);
    w.Timer->start();
    const bool answered = WaitFor([&] { return !shownUnderWindow.empty(); });
    w.Timer->stop();
    ASSERT_TRUE(answered);
    EXPECT_EQ(LastMessageWindow().text, "Fehler bei der Synchronisation mit \"127.77.0.1\" !");
    EXPECT_EQ(shownUnderWindow, "12:34:56");
}

// The delayed automatic end as a successful run requests it (no interval, window mode).
void PrepareDelayedEnd(TFL& w) {
    w.CheckBoxSyncIntervall->setChecked(false);
    w.CheckBoxAutoende->setChecked(true);
    w.CheckBoxAutoendeDelay->setChecked(true);
    w.ApplyEnablingRules();
    AutoSyncDone = true;
    IntervalPhase = true;
}

TEST_F(UnattendedTest, DelayedEndCountsDownAndEnds) {
    TFL& w = Open();
    PrepareDelayedEnd(w);
    w.EndProgram(true, false, false);
    EXPECT_TRUE(AutoEndCountdown);
    EXPECT_TRUE(m_exitCodes.empty());
    RefreshDisplay();
    EXPECT_EQ(Status1(), "Das Programm wird in 10 Sekunden beendet.");
    Tick(9);
    EXPECT_EQ(Status1(), "Das Programm wird in 1 Sekunden beendet.");
    EXPECT_TRUE(m_exitCodes.empty());
    Tick(1);
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
}

TEST_F(UnattendedTest, InTheTrayTheEndComesAtOnce) {
    g_trayThere = true;
    TFL& w = Open();
    PrepareDelayedEnd(w);
    GoToTray();
    w.EndProgram(true, false, false);
    EXPECT_FALSE(AutoEndCountdown);
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
}

TEST_F(UnattendedTest, AnOptionClickThatArmsARunCancelsTheCountdown) {
    TFL& w = Open();
    PrepareDelayedEnd(w);
    w.EndProgram(true, false, false);
    Tick(3);
    w.CheckBoxSyncIntervall->click(); // interval synchronisation on: a run is pending again
    EXPECT_FALSE(AutoEndCountdown);
    EXPECT_FALSE(AutoEndAllowed);
    EXPECT_FALSE(AutoSyncDone);
    EXPECT_EQ(Status1(), "Synchronisation nach 06:00:00.");
    Tick(30);
    EXPECT_TRUE(m_exitCodes.empty());

    // A click that leaves the pending run as it is changes nothing.
    w.CheckBoxTon->click();
    EXPECT_FALSE(AutoSyncDone);
}

TEST_F(UnattendedTest, AUserActionStopsTheCountdownForGood) {
    TFL& w = Open();
    PrepareDelayedEnd(w);
    w.EndProgram(true, false, false);
    Tick(2);
    w.AcMinimize->trigger(); // to the tray (here: the taskbar) and back
    w.AcMinimize->trigger();
    EXPECT_FALSE(AutoEndCountdown);
    EXPECT_EQ(Status1(), "");
    Tick(30);
    EXPECT_TRUE(m_exitCodes.empty());
    w.EndProgram(true, false, false); // a later successful run no longer counts down
    EXPECT_FALSE(AutoEndCountdown);
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
}

TEST_F(UnattendedTest, AnotherServerRestartsTheCountdown) {
    TFL& w = Open();
    PrepareDelayedEnd(w);
    w.ComboBoxServer->addItem("Zweiter Server: time.example.org");
    w.EndProgram(true, false, false);
    Tick(6);
    emit w.ComboBoxServer->activated(0);
    RefreshDisplay();
    EXPECT_EQ(Status1(), "Das Programm wird in 10 Sekunden beendet.");
    Tick(9);
    EXPECT_TRUE(m_exitCodes.empty());
    Tick(1);
    EXPECT_EQ(m_exitCodes, std::vector<int>{0});
}

TEST_F(UnattendedTest, StartStateWithAutostartAndNoConnection) {
    m_online = false;
    TFL& w = Open();
    w.CheckBoxAutoWahl->setChecked(false);
    w.SetStatus(1, "");
    RearmSchedule(false);
    Tick(1);
    EXPECT_EQ(Status1(), ""); // waiting for a connection shows no countdown
    m_online = true;
    Tick(1);
    EXPECT_EQ(Status1(), "Synchronisation nach 58 Sekunden.");
}

TEST_F(UnattendedTest, AFailedRunIsRetriedAfterRetryDelay) {
    Open();
    EXPECT_EQ(ServerHost, ""); // no server: the run fails at once, without a word
    Tick(60);
    EXPECT_EQ(SyncDelay, RetryDelay);
    Tick(1);
    EXPECT_EQ(Status1(), "Synchronisation nach 00:19:59.");
    EXPECT_EQ(UnansweredModalWindows(), 0);
}

TEST_F(UnattendedTest, WindowKeepsTheAutostartEntry) {
    TFL& w = Open(); // "Programm automatisch starten" is checked by default
    std::vector<std::string> registered = ReadAutostartCommand(AutostartScope::System);
    // With the dry clock the tests run with, the entry carries it.
    EXPECT_EQ(registered,
              std::vector<std::string>({"/usr/bin/env", "KELVARI_CLOCK=dry", OwnExecutablePath(), "/SysTray"}));

    w.CheckBoxAutostart->click(); // a click alone writes nothing
    EXPECT_EQ(ReadAutostartCommand(AutostartScope::System), registered);
    Tick(3601); // the housekeeping step does
    EXPECT_TRUE(ReadAutostartCommand(AutostartScope::System).empty());

    w.CheckBoxAutostart->click();
    w.EndProgram(false, false, false); // and so does the end
    EXPECT_EQ(ReadAutostartCommand(AutostartScope::System), registered);
}

} // namespace
