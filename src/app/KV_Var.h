#pragma once
// The application state: one set of plain values owned by the application shell, created
// at start-up and alive for the whole run. Only the user-interface thread touches them;
// re-entry through event processing inside waits is handled by the boolean guards below.

#include <cstdint>
#include <string>
#include <vector>

struct IniSettings;
struct IniLoadResult;

// Guards and phases of the synchronisation run and the schedule.
extern bool TrayMode;         // the program lives in the notification area
extern bool Busy;             // network phase of a run: schedule and "Ende" do nothing
extern bool RunActive;        // a run is in progress: nested starts are ignored
extern bool ReportPending;    // a run that ends the schedule is still reporting
extern bool AutoSyncDone;     // no automatic run is pending
extern bool IntervalPhase;    // the pending automatic run is an interval run
extern bool AutoEndAllowed;   // an automatic end may start or complete
extern bool AutoEndCountdown; // the automatic-end countdown is running
extern bool InputOpen;        // the correction entry window is open
extern bool Started;          // the message loop has been idle once

// Readings of SecondsCounter (seconds) and the live waits measured from them (seconds).
extern std::int64_t SyncRef;
extern std::int64_t SaveRef;
extern std::int64_t EndRef;
extern std::int64_t SyncDelay;
extern std::int64_t EndDelay;

// Settings from the INI file.
extern std::int64_t FirstSyncDelay; // s, default 60
extern std::int64_t RetryDelay;     // s, default 1200
extern std::int64_t SaveInterval;   // s, default 3600
extern std::int64_t AutoEndDelay;   // s, default 10
extern std::int32_t CorrectionMs;   // ms added to the server's time, may be negative
extern std::string SpeechVoice;     // voice code ("DM1", "DW1", ...), empty = no speech
extern std::string ServerHost;      // host of the selected server entry, empty = none
extern std::string ServerLabel;     // label of the selected server entry

// What servers told us about asking them. A server that refused with the kiss-o'-death
// DENY or RSTR is not asked again until it is chosen again in the list (or the program
// restarts); after RATE, each automatic retry of it waits twice as long as the last, up to
// the interval.
extern std::vector<std::string> RefusingServers; // entry hosts, as written
extern std::string RateLimitedServer;            // entry host of the last RATE, empty = none
extern std::int64_t RateRetryDelay;              // s, the last retry delay after RATE

// Window state and position kept for the INI key "Position" (pixels).
struct WindowPlacement {
    int state = 0; // 0 normal, 1 minimised, 2 maximised
    int top = 0;
    int left = 0;
};
extern WindowPlacement SavedPosition;

// Puts every value back to its start-up default (start-up and tests).
void ResetApplicationState();

// Takes the timing values, the correction and the voice of a loaded settings file into the
// state above; the live waits only when the file's timing line was read.
void AdoptLoadedSettings(const IniSettings& settings, const IniLoadResult& result);
