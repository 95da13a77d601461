#include "KV_Schedule.h"

#include "KV_Var.h"
#include "ToolsDate.h"
#include "ToolsText.h"

#include <cstdlib>

namespace {

std::int64_t g_dayOffset = 0;    // s added to the seconds of the day
std::int64_t g_callCount = 0;    // readings since the last day offset bump
std::int32_t g_lastShownDay = 0; // day number last written to the date label

constexpr std::int64_t SecondsPerDay = 86400;
// Status line 1 while the automatic run is pending, before the time left.
const std::string kSyncCountdown = "Synchronisation nach ";

std::int64_t elapsed(std::int64_t now, std::int64_t ref) {
    return std::llabs(now - ref);
}

} // namespace

std::int64_t SecondsCounter() {
    std::int64_t s = RoundHalfAway(SecondsOfDay());
    // Within the first minute after midnight the offset grows once: at the first reading
    // of such a minute, or when the last bump is more than 999 readings ago (the counter
    // is read two or three times a second, so that is never the same minute).
    if (s <= 60 && (g_dayOffset == 0 || g_callCount > 999)) {
        g_callCount = 0;
        g_dayOffset += SecondsPerDay;
    }
    ++g_callCount;
    return s + g_dayOffset;
}

void ResetScheduleState() {
    g_dayOffset = 0;
    g_callCount = 0;
    g_lastShownDay = 0;
}

std::string FormatRemaining(std::int64_t seconds) {
    if (seconds < 60)
        return std::to_string(seconds) + " Sekunden";
    // Whole days are split off from a full day on: exactly 24 hours read "1d 00:00:00",
    // not "00:00:00" (the clock text wraps at 24 hours). By division: a delay the settings
    // file may give runs up to the largest 64-bit value.
    const std::int64_t days = seconds / SecondsPerDay;
    seconds %= SecondsPerDay;
    std::string clock = SecondsToClock(static_cast<double>(seconds));
    if (days == 0)
        return clock;
    return IntToGrouped(0, ' ', days) + "d " + clock;
}

std::string DateLabelText(std::int32_t dayNumber) {
    std::string text = DateText(dayNumber);
    CollapsePairs(' ', text, 22);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '.' && i + 1 < text.size() && text[i + 1] != ' ')
            out += ' ';
    }
    return out;
}

void MarkAutoSyncDoneOn(ScheduleHost& host, const std::string& status1) {
    AutoSyncDone = true;
    if (status1.rfind(kSyncCountdown, 0) != 0)
        return;
    host.ShowStatus1("");
    RefreshDisplayOn(host);
}

void RearmScheduleOn(ScheduleHost& host, bool resetOnly) {
    std::int64_t now = SecondsCounter();
    SyncRef = now;
    EndRef = now;
    SaveRef = now;
    if (resetOnly)
        return;
    bool armed = IntervalPhase ? host.Checked(ScheduleOption::SyncIntervall) : host.Checked(ScheduleOption::Autostart);
    if (armed) {
        AutoSyncDone = false;
        SyncDelay = IntervalPhase ? static_cast<std::int64_t>(host.IntervalHours()) * 3600 : FirstSyncDelay;
    }
    if (AutoSyncDone)
        host.ShowStatus1("");
    else
        RefreshDisplayOn(host);
}

void RefreshDisplayOn(ScheduleHost& host) {
    std::int32_t today = TodayDayNumber();
    if (today != g_lastShownDay) {
        host.ShowDate(DateLabelText(today));
        g_lastShownDay = today;
    }
    host.ShowTime(SecondsToClock(SecondsOfDay()));

    std::int64_t now = SecondsCounter();
    if (!Busy && !AutoSyncDone && !InputOpen &&
        (host.Checked(ScheduleOption::SyncIntervall) ||
         (host.Checked(ScheduleOption::Autostart) && (host.Checked(ScheduleOption::AutoWahl) || host.Online())))) {
        std::int64_t remaining = SyncDelay - elapsed(now, SyncRef);
        if (remaining < 0)
            remaining = 0;
        host.ShowStatus1(kSyncCountdown + FormatRemaining(remaining));
    }
    if (AutoEndCountdown && AutoEndAllowed) {
        std::int64_t remaining = EndDelay - elapsed(now, EndRef);
        if (remaining < 0)
            remaining = 0;
        host.ShowStatus1("Das Programm wird in " + IntToGrouped(0, ' ', remaining) + " Sekunden beendet");
    }
}

void ScheduleTickOn(ScheduleHost& host) {
    if (!Started || Busy)
        return;
    std::int64_t now = SecondsCounter();

    if (elapsed(now, SaveRef) > SaveInterval) {
        SaveRef = now;
        host.Housekeeping();
    }

    bool runDue = !ReportPending && !AutoSyncDone && elapsed(now, SyncRef) >= SyncDelay && !InputOpen;
    if (runDue) {
        SyncRef = now;
        // Without a connection and without leave to dial, the full wait simply starts again.
        if (host.Online() || host.Checked(ScheduleOption::AutoWahl))
            host.Synchronize(host.Checked(ScheduleOption::KorrWin), !TrayMode);
    }

    if (AutoEndCountdown && AutoEndAllowed) {
        if (runDue)
            now = SecondsCounter(); // the run may have taken a while
        if (elapsed(now, EndRef) >= EndDelay && !InputOpen)
            host.EndAtOnce();
    }
}

void OptionClickedOn(ScheduleHost& host, ScheduleOption clicked) {
    bool old = AutoSyncDone;
    bool autostart = host.Checked(ScheduleOption::Autostart);
    bool interval = host.Checked(ScheduleOption::SyncIntervall);
    if (clicked == ScheduleOption::Autostart || clicked == ScheduleOption::AutoWahl) {
        AutoSyncDone = IntervalPhase ? !interval : !autostart;
        if (clicked == ScheduleOption::Autostart && !autostart)
            IntervalPhase = true;
        if (interval && !autostart)
            AutoSyncDone = false;
    }
    if (clicked == ScheduleOption::SyncIntervall && (IntervalPhase || !autostart))
        AutoSyncDone = !interval;
    if (AutoSyncDone != old) {
        host.CancelAutoEnd();
        RearmScheduleOn(host, false);
    }
}
