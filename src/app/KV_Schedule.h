#pragma once
// The automatic schedule and the automatic end, as logic apart from the window: the
// seconds counter every wait is measured with, the re-arming of the next automatic run,
// the date/time/countdown display, the one-second tick (housekeeping, automatic run,
// automatic end) and the reaction of the schedule to option clicks.
// The window is reached through ScheduleHost, so the logic can be driven by tests with a
// controllable clock (SetLocalNowForTesting) and no real waiting. State lives in KV_Var.

#include <cstdint>
#include <string>

// Seconds of the local day plus a day offset: grows by one per second, also across
// midnight. Every wait of the schedule is the absolute difference of two readings.
std::int64_t SecondsCounter();

// Back to the state of a fresh start (day offset, call count, last shown day).
void ResetScheduleState();

// "45 Sekunden" below a minute, else "hh:mm:ss" with whole days split off ("1d 23:59:59").
std::string FormatRemaining(std::int64_t seconds);

// The date label's text for a day number: DateText with doubled blanks made single and a
// blank behind every "." that is followed by something else than a blank.
std::string DateLabelText(std::int32_t dayNumber);

// The option boxes the schedule reads.
enum class ScheduleOption {
    Autostart,     // CheckBoxAutostart
    AutoWahl,      // CheckBoxAutoWahl
    SyncIntervall, // CheckBoxSyncIntervall
    KorrWin,       // CheckBoxKorrWin
    Other,         // any other control sharing the click handler
};

// What the schedule needs of the main window and the rest of the program.
class ScheduleHost {
public:
    virtual ~ScheduleHost() = default;
    virtual bool Checked(ScheduleOption option) const = 0;
    virtual int IntervalHours() const = 0; // UpDownSyncIntervall position
    virtual void ShowDate(const std::string& text) = 0;
    virtual void ShowTime(const std::string& text) = 0;
    virtual void ShowStatus1(const std::string& text) = 0; // SetStatus(1, text)
    virtual bool Online() = 0;
    virtual void Housekeeping() = 0; // UpdateAutostart, then SaveIniFile
    virtual void Synchronize(bool showResult, bool showError) = 0;
    virtual void EndAtOnce() = 0; // EndProgram without delay and question
    virtual void CancelAutoEnd() = 0;
};

// Resets the reference readings; in full also arms the next automatic run by the options
// and the phase, and refreshes status line 1.
void RearmScheduleOn(ScheduleHost& host, bool resetOnly);

// Date (on a new day only), time, and the status line of a pending run or of the
// automatic-end countdown.
void RefreshDisplayOn(ScheduleHost& host);

// Marks the automatic run done (AutoSyncDone). A countdown to that run which status line 1
// still shows (`status1`; a tick writes it while the run's result window is open) gives way
// to what the schedule says now: the automatic end's countdown, or nothing. Any other text
// (the run's own outcome) stays.
void MarkAutoSyncDoneOn(ScheduleHost& host, const std::string& status1);

// One timer second: housekeeping after more than SaveInterval, the automatic run when it
// is due, the automatic end when the countdown has passed.
void ScheduleTickOn(ScheduleHost& host);

// The schedule's part of the shared click handler, after the clicked box changed state.
void OptionClickedOn(ScheduleHost& host, ScheduleOption clicked);
