#pragma once
// Setting the clock through systemd-timedated (org.freedesktop.timedate1 on the system bus),
// for a process that may not set it itself. The call is absolute and interactive, so polkit
// can ask the desktop user for the password; events keep being processed while it waits,
// so the window stays painted. Refusals come back as ClockSetResult (SystemClock.h).

#include "SystemClock.h"

#include <cstdint>

// How long an interactive call may wait for the user to answer the password dialog (ms).
inline constexpr int TimedatedInteractiveTimeoutMs = 120000;

// Asks timedated to set the clock to `utcMicros` (microseconds since 1970-01-01 UTC).
ClockSetResult TimedatedSetTime(std::int64_t utcMicros, bool interactive = true);

// Installs timedated as the clock authority of SetLocalTime (idempotent).
void UseTimedatedAuthority();
