// The main window stays alive while a run waits for the network: its clock display keeps
// ticking while the connect hangs (a loopback listener whose full accept queue drops every
// SYN, as a firewall would) and while a server that accepted stays silent. The guards keep
// the window's commands out meanwhile, and the run ends with the one failure text.

#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "TempHome.h"
#include "TimeServerFixture.h"
#include "ToolsCodePage.h"
#include "ToolsModalScript.h"

#include <QAction>
#include <QLabel>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <unistd.h>

namespace {

using testsupport::ClockLogWindowFixture;
using testsupport::TimeServerFixture;
using Clock = std::chrono::steady_clock;

class LiveWindowTest : public ClockLogWindowFixture {
protected:
    void SetUp() override {
        ClockLogWindowFixture::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "the TIME port 37 can only be bound by root";
        m_host = testsupport::RandomLoopbackAddress();
    }

    TFL& Open() {
        // Sounds off, no result window, no automatic anything.
        WriteStandardIni("0;0;0;0;0;0;0;0;360", "Lokal : " + m_host, "Lokal : " + m_host);
        return OpenWindow();
    }

    // Runs one synchronisation and records every update of the time display; returns the
    // longest gap between two updates, in seconds. `during` runs once, 3.2 s into the run (while it waits for data).
    double LongestDisplayGap(TFL& fl, const std::function<void()>& during = {}) {
        std::vector<Clock::time_point> updates;
        std::vector<QString> shown;
        std::vector<QTime> truth;
        // Queued like the window's own handler and connected after it: runs right after each
        // display refresh of the timer.
        auto tick = QObject::connect(
            fl.Timer, &QTimer::timeout, &fl,
            [&] {
                updates.push_back(Clock::now());
                shown.push_back(fl.LabelTime->text());
                truth.push_back(QTime::currentTime());
            },
            Qt::QueuedConnection);
        if (during)
            QTimer::singleShot(3200, &fl, during);
        const Clock::time_point started = Clock::now();
        SynchronizeClock(false, false);
        m_runSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        QObject::disconnect(tick);

        double longest = 0.0;
        for (std::size_t i = 1; i < updates.size(); ++i)
            longest = std::max(longest, std::chrono::duration<double>(updates[i] - updates[i - 1]).count());
        // The display really followed the time: each refresh showed the machine's own clock,
        // read just after it, to the nearest second (give or take the moment in between).
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QTime time = QTime::fromString(shown[i], u"HH:mm:ss");
            EXPECT_TRUE(time.isValid()) << shown[i].toStdString();
            double ahead = (time.msecsSinceStartOfDay() - truth[i].msecsSinceStartOfDay()) / 1000.0;
            if (ahead > 43200)
                ahead -= 86400; // the two readings straddle midnight
            else if (ahead < -43200)
                ahead += 86400;
            EXPECT_TRUE(ahead >= -1.5 && ahead <= 0.5)
                << "refresh " << i << " showed " << shown[i].toStdString() << " at "
                << truth[i].toString(u"HH:mm:ss.zzz").toStdString();
        }
        EXPECT_GE(updates.size() + 1, static_cast<std::size_t>(m_runSeconds)) << "ticks during the run";
        return longest;
    }

    std::string Status1() const { return Utf8ToCp1252(m_window->LabelMeldung1->text().toStdString()); }

    std::string m_host;
    double m_runSeconds = 0.0;
};

TEST_F(LiveWindowTest, ConnectThatHangs) {
    testsupport::FullAcceptQueue listener(m_host, 37);
    ASSERT_NE(listener.Port(), 0) << listener.Error();
    TFL& fl = Open();
    const double gap = LongestDisplayGap(fl);
    std::cout << "connect that hangs: run " << m_runSeconds << " s, longest display gap " << gap << " s\n";
    RecordProperty("longest_gap_ms", static_cast<int>(gap * 1000));
    EXPECT_GE(m_runSeconds, 3.0) << "the connect waited for its SYN retries";
    EXPECT_LE(gap, 1.2);
    EXPECT_EQ(Status1(), "Fehler bei der Synchronisation mit \"" + m_host + "\".");
    EXPECT_EQ(testsupport::ReadFileBytes(m_clockLog), "");
}

TEST_F(LiveWindowTest, ServerThatStaysSilent) {
    TimeServerFixture server({TimeServerFixture::HoldUntilPeerCloses()}, m_host, 37);
    ASSERT_TRUE(server.Listening()) << server.Error();
    TFL& fl = Open();
    // While the run waits for data, the window's commands meet the guards: the controls are
    // locked, a nested run does nothing, the end command does nothing while Busy.
    bool busyInside = false;
    int endsInside = -1;
    const double gap = LongestDisplayGap(fl, [&] {
        busyInside = Busy && RunActive && !fl.AcAbgleich->isEnabled() && !fl.AcEnde->isEnabled();
        SynchronizeClock(true, true);
        fl.AcEndeExecute(TFL::EndTrigger::ButtonOrMenu);
        endsInside = m_ends;
    });
    std::cout << "silent server: run " << m_runSeconds << " s, longest display gap " << gap << " s\n";
    RecordProperty("longest_gap_ms", static_cast<int>(gap * 1000));
    EXPECT_TRUE(busyInside) << "the nested calls came during the network phase";
    EXPECT_EQ(endsInside, 0);
    EXPECT_EQ(m_ends, 0);
    EXPECT_EQ(MessageWindowsShown(), 0);
    EXPECT_EQ(UnansweredModalWindows(), 0);
    // 1 s before the query, 333 ms, the 1 s connect pause, then one wait of 2500 ms.
    EXPECT_GE(m_runSeconds, 1.0 + 0.333 + 1.0 + 2.5);
    EXPECT_LE(gap, 1.2);
    EXPECT_EQ(Status1(), "Fehler bei der Synchronisation mit \"" + m_host + "\".");
    EXPECT_EQ(server.WaitServed(1), 1);
    EXPECT_EQ(testsupport::ReadFileBytes(m_clockLog), "");
}

} // namespace
