// The automatic schedule and the automatic end, driven second by second through a
// controllable local clock (no real waiting). The host stands in for the main window and
// records what the schedule shows and starts.

#include "KV_Schedule.h"
#include "KV_Var.h"
#include "ToolsDate.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

struct FakeWindow : ScheduleHost {
    std::map<ScheduleOption, bool> checked{{ScheduleOption::Autostart, true},
                                           {ScheduleOption::AutoWahl, true},
                                           {ScheduleOption::SyncIntervall, false},
                                           {ScheduleOption::KorrWin, true}};
    int hours = 6;
    bool online = true;
    std::vector<std::string> dates;
    std::string time;
    std::string status1;
    int housekeeping = 0;
    int ends = 0;
    int cancels = 0;
    struct Run {
        std::int64_t at; // seconds since the test started
        bool showResult, showError;
    };
    std::vector<Run> runs;
    std::function<void()> runOutcome; // what the synchronisation run does to the state
    std::function<std::int64_t()> elapsed;

    bool Checked(ScheduleOption option) const override {
        auto it = checked.find(option);
        return it != checked.end() && it->second;
    }
    int IntervalHours() const override { return hours; }
    void ShowDate(const std::string& text) override { dates.push_back(text); }
    void ShowTime(const std::string& text) override { time = text; }
    void ShowStatus1(const std::string& text) override { status1 = text; }
    bool Online() override { return online; }
    void Housekeeping() override { ++housekeeping; }
    void Synchronize(bool showResult, bool showError) override {
        runs.push_back({elapsed ? elapsed() : 0, showResult, showError});
        if (runOutcome)
            runOutcome();
    }
    void EndAtOnce() override { ++ends; }
    void CancelAutoEnd() override {
        ++cancels;
        if (AutoEndCountdown) {
            AutoEndCountdown = false;
            AutoEndAllowed = false;
            status1.clear();
        }
    }
};

// A successful run as the synchronisation run leaves the state.
void SucceedRun(FakeWindow& w) {
    IntervalPhase = true;
    if (w.Checked(ScheduleOption::SyncIntervall))
        RearmScheduleOn(w, false);
    else
        AutoSyncDone = true;
}

// A failed run: retry after RetryDelay, counted from the SyncRef the tick has just set.
void FailRun() {
    AutoSyncDone = false;
    SyncDelay = RetryDelay;
}

class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApplicationState();
        ResetScheduleState();
        AutoEndAllowed = true;
        SetClock(12, 0, 0);
        SetLocalNowForTesting([this] { return m_now; });
        window.elapsed = [this] { return m_seconds; };
    }
    void TearDown() override { SetLocalNowForTesting({}); }

    void SetClock(int h, int m, int s) {
        m_now = EncodeDateTime({2026, 12, 12, h, m, s, 0});
        m_seconds = 0;
    }
    void Advance(std::int64_t seconds) {
        m_now += static_cast<double>(seconds) / 86400.0;
        m_seconds += seconds;
    }

    // Start-up as the window does it: phase and pending flag from the loaded options, the
    // first refresh, the full re-arm, then the first idle moment.
    void StartProgram() {
        IntervalPhase = !window.Checked(ScheduleOption::Autostart);
        AutoSyncDone = !(IntervalPhase && window.Checked(ScheduleOption::SyncIntervall));
        RefreshDisplayOn(window);
        RearmScheduleOn(window, false);
        Started = true;
    }

    // One timer second: the clock moves on, then the timer handler runs.
    void Tick() {
        Advance(1);
        RefreshDisplayOn(window);
        ScheduleTickOn(window);
    }
    void TickFor(std::int64_t seconds) {
        for (std::int64_t i = 0; i < seconds; ++i)
            Tick();
    }

    FakeWindow window;
    double m_now = 0;
    std::int64_t m_seconds = 0;
};

TEST(FormatRemaining, Texts) {
    struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{0, "0 Sekunden"},
                 {45, "45 Sekunden"},
                 {59, "59 Sekunden"},
                 {60, "00:01:00"},
                 {1197, "00:19:57"},
                 {3600, "01:00:00"},
                 {86399, "23:59:59"},
                 {86400, "1d 00:00:00"},
                 {172799, "1d 23:59:59"},
                 {172800, "2d 00:00:00"},
                 {1000 * 86400L, "1.000d 00:00:00"},
                 {100000000000000, "1.157.407.407d 09:46:40"},
                 {9223372036854775807, "106.751.991.167.300d 15:30:07"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatRemaining(c.seconds), c.text) << c.seconds;
}

// The largest delay the settings file gives (any valid number above 0) counts down like any
// other, and neither the first wait nor the retry wait after a failed run ever comes due.
TEST_F(ScheduleTest, LargestDelaysCountDownAndNeverComeDue) {
    FirstSyncDelay = SyncDelay = 9223372036854775807;
    StartProgram();
    EXPECT_EQ(window.status1, "Synchronisation nach 106.751.991.167.300d 15:30:07");
    TickFor(3);
    EXPECT_EQ(window.status1, "Synchronisation nach 106.751.991.167.300d 15:30:04");
    EXPECT_TRUE(window.runs.empty());

    FirstSyncDelay = SyncDelay = 60;
    RetryDelay = 9223372036854775807;
    window.runOutcome = [] { FailRun(); };
    RearmScheduleOn(window, false);
    TickFor(60);
    ASSERT_EQ(window.runs.size(), 1u);
    TickFor(2);
    EXPECT_EQ(window.status1, "Synchronisation nach 106.751.991.167.300d 15:30:05");
    EXPECT_EQ(window.runs.size(), 1u);
}

TEST(DateLabel, BlanksAfterFullStops) {
    LanguageIndex = 1;
    EXPECT_EQ(DateLabelText(DayNumber(2001, 12, 31)), "Mo, 31. Dez. 2001");
    EXPECT_EQ(DateLabelText(DayNumber(2026, 12, 6)), "So, 6. Dez. 2026");
}

TEST_F(ScheduleTest, CounterKeepsCountingAcrossMidnight) {
    SetClock(23, 59, 30);
    std::int64_t first = SecondsCounter();
    for (int i = 1; i <= 120; ++i) { // two minutes, read three times per second
        Advance(1);
        std::int64_t a = SecondsCounter();
        EXPECT_EQ(SecondsCounter(), a);
        EXPECT_EQ(SecondsCounter(), a);
        ASSERT_EQ(a - first, i) << "at second " << i;
    }
}

TEST_F(ScheduleTest, CounterBumpsOncePerMidnightOverManyDays) {
    SetClock(10, 0, 0);
    std::int64_t first = SecondsCounter();
    for (int i = 1; i <= 3 * 86400; ++i) { // three days at two readings per second
        Advance(1);
        std::int64_t a = SecondsCounter();
        SecondsCounter();
        if (a - first != i)
            FAIL() << "counter off by " << (a - first - i) << " after " << i << " s";
    }
}

TEST_F(ScheduleTest, StartedJustAfterMidnightCountsFromThere) {
    SetClock(0, 0, 30);
    std::int64_t first = SecondsCounter(); // bumps the offset once at the first reading
    Advance(20);
    EXPECT_EQ(SecondsCounter() - first, 20);
}

TEST_F(ScheduleTest, FirstRunAboutSixtySecondsAfterAStartBeforeMidnight) {
    SetClock(23, 59, 30);
    StartProgram();
    EXPECT_EQ(window.status1, "Synchronisation nach 00:01:00");
    TickFor(59);
    EXPECT_TRUE(window.runs.empty());
    EXPECT_EQ(window.status1, "Synchronisation nach 1 Sekunden");
    TickFor(1);
    ASSERT_EQ(window.runs.size(), 1u);
    EXPECT_EQ(window.runs[0].at, 60);
    EXPECT_EQ(window.time, "00:00:30");
    EXPECT_TRUE(window.runs[0].showResult); // CheckBoxKorrWin
    EXPECT_TRUE(window.runs[0].showError);  // not in the tray
    EXPECT_EQ(window.dates.size(), 2u);     // the date label changed once at midnight
}

TEST_F(ScheduleTest, StartStates) {
    struct Case {
        bool autostart, interval;
        std::int64_t firstRunAt; // 0: none
        const char* status;
    } cases[] = {{true, false, 60, "Synchronisation nach 00:01:00"},
                 {true, true, 60, "Synchronisation nach 00:01:00"},
                 {false, true, 6 * 3600, "Synchronisation nach 06:00:00"},
                 {false, false, 0, ""}};
    for (const Case& c : cases) {
        SetUp();
        window = FakeWindow{};
        window.elapsed = [this] { return m_seconds; };
        window.checked[ScheduleOption::Autostart] = c.autostart;
        window.checked[ScheduleOption::SyncIntervall] = c.interval;
        window.runOutcome = [this] { SucceedRun(window); };
        StartProgram();
        EXPECT_EQ(window.status1, c.status) << c.autostart << c.interval;
        TickFor(6 * 3600 + 5);
        if (c.firstRunAt == 0) {
            EXPECT_TRUE(window.runs.empty());
            EXPECT_EQ(window.status1, "");
        } else {
            ASSERT_FALSE(window.runs.empty()) << c.autostart << c.interval;
            EXPECT_EQ(window.runs[0].at, c.firstRunAt) << c.autostart << c.interval;
        }
    }
}

TEST_F(ScheduleTest, IntervalRunsFollowEveryNHours) {
    window.checked[ScheduleOption::SyncIntervall] = true;
    window.hours = 2;
    window.runOutcome = [this] { SucceedRun(window); };
    StartProgram();
    TickFor(60 + 2 * 7200);
    ASSERT_EQ(window.runs.size(), 3u);
    EXPECT_EQ(window.runs[1].at, 60 + 7200);
    EXPECT_EQ(window.runs[2].at, 60 + 2 * 7200);
}

TEST_F(ScheduleTest, HousekeepingAfterMoreThanSaveInterval) {
    window.checked[ScheduleOption::Autostart] = false;
    StartProgram();
    TickFor(3600);
    EXPECT_EQ(window.housekeeping, 0);
    TickFor(1);
    EXPECT_EQ(window.housekeeping, 1);
    TickFor(3600);
    EXPECT_EQ(window.housekeeping, 1);
    TickFor(1);
    EXPECT_EQ(window.housekeeping, 2);
}

TEST_F(ScheduleTest, FailedRunRetriesAfterRetryDelay) {
    window.runOutcome = [] { FailRun(); };
    StartProgram();
    TickFor(60 + 1200 + 1200);
    ASSERT_EQ(window.runs.size(), 3u);
    EXPECT_EQ(window.runs[1].at, 60 + 1200);
    EXPECT_EQ(window.runs[2].at, 60 + 2400);
    Tick();
    EXPECT_EQ(window.status1, "Synchronisation nach 00:19:59");
}

TEST_F(ScheduleTest, OfflineWithoutDialingSkipsAndWaitsAgain) {
    window.checked[ScheduleOption::AutoWahl] = false;
    window.online = false;
    StartProgram();
    EXPECT_EQ(window.status1, ""); // no countdown while waiting for a connection
    TickFor(60);
    EXPECT_TRUE(window.runs.empty());
    window.online = true;
    TickFor(59);
    EXPECT_TRUE(window.runs.empty());
    EXPECT_EQ(window.status1, "Synchronisation nach 1 Sekunden");
    TickFor(1);
    ASSERT_EQ(window.runs.size(), 1u);
    EXPECT_EQ(window.runs[0].at, 120);
}

TEST_F(ScheduleTest, DialingAllowedRunsWithoutConnection) {
    window.online = false;
    StartProgram();
    TickFor(60);
    EXPECT_EQ(window.runs.size(), 1u);
}

TEST_F(ScheduleTest, NoRunWhileBlocked) {
    for (bool* guard : {&InputOpen, &Busy, &ReportPending}) {
        SetUp();
        window = FakeWindow{};
        StartProgram();
        *guard = true;
        TickFor(120);
        EXPECT_TRUE(window.runs.empty());
        *guard = false;
        Tick();
        EXPECT_EQ(window.runs.size(), 1u);
    }
}

TEST_F(ScheduleTest, NothingBeforeTheFirstIdleMoment) {
    StartProgram();
    Started = false;
    TickFor(4000);
    EXPECT_TRUE(window.runs.empty());
    EXPECT_EQ(window.housekeeping, 0);
}

TEST_F(ScheduleTest, InTrayErrorsAreNotShown) {
    TrayMode = true;
    window.checked[ScheduleOption::KorrWin] = false;
    StartProgram();
    TickFor(60);
    ASSERT_EQ(window.runs.size(), 1u);
    EXPECT_FALSE(window.runs[0].showResult);
    EXPECT_FALSE(window.runs[0].showError);
}

// The countdown as the window's EndProgram starts it after a successful run.
void StartCountdown(FakeWindow& w) {
    EndDelay = AutoEndDelay;
    AutoEndAllowed = true;
    AutoEndCountdown = true;
    RearmScheduleOn(w, true);
}

TEST_F(ScheduleTest, AutomaticEndAfterTheCountdown) {
    window.runOutcome = [this] {
        SucceedRun(window);
        StartCountdown(window);
    };
    StartProgram();
    TickFor(60);
    ASSERT_EQ(window.runs.size(), 1u);
    RefreshDisplayOn(window);
    EXPECT_EQ(window.status1, "Das Programm wird in 10 Sekunden beendet");
    TickFor(9);
    EXPECT_EQ(window.status1, "Das Programm wird in 1 Sekunden beendet");
    EXPECT_EQ(window.ends, 0);
    TickFor(1);
    EXPECT_EQ(window.ends, 1);
}

TEST_F(ScheduleTest, CountdownWaitsForTheInputWindow) {
    StartProgram();
    AutoSyncDone = true;
    StartCountdown(window);
    InputOpen = true;
    TickFor(30);
    EXPECT_EQ(window.ends, 0);
    InputOpen = false;
    Tick();
    EXPECT_EQ(window.ends, 1);
}

TEST_F(ScheduleTest, RearmRestartsTheCountdownFromItsFullLength) {
    StartProgram();
    AutoSyncDone = true;
    StartCountdown(window);
    TickFor(5);
    RearmScheduleOn(window, false); // e.g. another server was chosen
    RefreshDisplayOn(window);
    EXPECT_EQ(window.status1, "Das Programm wird in 10 Sekunden beendet");
    TickFor(9);
    EXPECT_EQ(window.ends, 0);
    TickFor(1);
    EXPECT_EQ(window.ends, 1);
}

TEST_F(ScheduleTest, OptionClickThatChangesThePendingRunCancelsTheCountdownAndRearms) {
    StartProgram();
    AutoSyncDone = true;
    IntervalPhase = true;
    StartCountdown(window);
    TickFor(3);
    window.checked[ScheduleOption::SyncIntervall] = true;
    OptionClickedOn(window, ScheduleOption::SyncIntervall);
    EXPECT_FALSE(AutoSyncDone);
    EXPECT_FALSE(AutoEndCountdown);
    EXPECT_FALSE(AutoEndAllowed);
    EXPECT_EQ(window.cancels, 1);
    EXPECT_EQ(SyncDelay, 6 * 3600);
    EXPECT_EQ(window.status1, "Synchronisation nach 06:00:00");
    TickFor(60);
    EXPECT_EQ(window.ends, 0);
}

TEST_F(ScheduleTest, OptionClicksThatLeaveThePendingRunAloneChangeNothing) {
    StartProgram();
    AutoSyncDone = true;
    StartCountdown(window);
    OptionClickedOn(window, ScheduleOption::KorrWin);
    OptionClickedOn(window, ScheduleOption::Other);
    window.checked[ScheduleOption::AutoWahl] = false;
    OptionClickedOn(window, ScheduleOption::AutoWahl); // phase 1, autostart still on
    EXPECT_EQ(window.cancels, 1);                      // only the AutoWahl click changed AutoSyncDone
    EXPECT_FALSE(AutoEndCountdown);
}

TEST_F(ScheduleTest, OptionClickTable) {
    struct Case {
        const char* name;
        bool autostart, interval, phase, done; // state after the click, before the reaction
        ScheduleOption clicked;
        bool doneAfter, phaseAfter;
    } cases[] = {
        {"AutostartOffIntervalOff", false, false, false, false, ScheduleOption::Autostart, true, true},
        {"AutostartOffIntervalOn", false, true, false, false, ScheduleOption::Autostart, false, true},
        {"AutostartOnAgainInPhase1", true, false, false, true, ScheduleOption::Autostart, false, false},
        {"AutostartOnInIntervalPhase", true, false, true, true, ScheduleOption::Autostart, true, true},
        {"IntervalOnInIntervalPhase", true, true, true, true, ScheduleOption::SyncIntervall, false, true},
        {"IntervalOffInIntervalPhase", true, false, true, false, ScheduleOption::SyncIntervall, true, true},
        {"IntervalOnInPhase1WithAutostart", true, true, false, false, ScheduleOption::SyncIntervall, false, false},
        {"IntervalOnWithoutAutostart", false, true, false, true, ScheduleOption::SyncIntervall, false, false},
    };
    for (const Case& c : cases) {
        SetUp();
        window = FakeWindow{};
        window.checked[ScheduleOption::Autostart] = c.autostart;
        window.checked[ScheduleOption::SyncIntervall] = c.interval;
        IntervalPhase = c.phase;
        AutoSyncDone = c.done;
        OptionClickedOn(window, c.clicked);
        EXPECT_EQ(AutoSyncDone, c.doneAfter) << c.name;
        EXPECT_EQ(IntervalPhase, c.phaseAfter) << c.name;
        EXPECT_EQ(window.cancels, c.done != c.doneAfter ? 1 : 0) << c.name;
    }
}

TEST_F(ScheduleTest, ClockSetBackNeverStallsAWait) {
    StartProgram();
    TickFor(30);
    SetClock(11, 0, 0); // a run set the clock back by an hour
    TickFor(1);
    EXPECT_EQ(window.runs.size(), 1u); // the jump is larger than the wait: it ends at once
}

} // namespace

namespace {

// The automatic first run whose result window stays open while the schedule ticks on: the
// ticks show a countdown again (the run is marked done only when the window closes). Once it
// is marked done, status line 1 shows what the schedule says then, never a frozen countdown;
// the run's own outcome, with no window in between, stays.
TEST_F(ScheduleTest, MarkingTheRunDoneLeavesNoCountdownStanding) {
    struct Case {
        const char* name;
        int windowOpenSeconds; // 0: no result window
        bool autoEnd;
        const char* afterwards;
    };
    const Case cases[] = {
        {"result window open for 27 s", 27, false, ""},
        {"result window, automatic end counting down", 27, true, "Das Programm wird in "},
        {"no result window: the outcome stays", 0, false, "Systemzeit mit \"x\" synchronisiert."},
    };
    for (const Case& c : cases) {
        SetUp();
        window = FakeWindow{};
        window.elapsed = [this] { return m_seconds; };
        FirstSyncDelay = 60;
        EndDelay = 20;
        window.runOutcome = [&] {
            window.status1 = "Systemzeit mit \"x\" synchronisiert.";
            IntervalPhase = true;
            AutoEndCountdown = c.autoEnd;
            for (int second = 0; second < c.windowOpenSeconds; ++second) {
                Advance(1);
                RefreshDisplayOn(window); // the clock's timer, while the result window is open
            }
            RearmScheduleOn(window, true);
            MarkAutoSyncDoneOn(window, window.status1);
        };
        StartProgram();
        TickFor(60);
        ASSERT_EQ(window.runs.size(), 1u) << c.name;
        EXPECT_TRUE(AutoSyncDone) << c.name;
        if (c.autoEnd)
            EXPECT_EQ(window.status1.rfind(c.afterwards, 0), 0u) << c.name << ": " << window.status1;
        else
            EXPECT_EQ(window.status1, c.afterwards) << c.name;
        TickFor(3);
        EXPECT_EQ(window.status1.rfind("Synchronisation nach ", 0), std::string::npos) << c.name << ": " << window.status1;
        AutoEndCountdown = false;
    }
}

} // namespace
