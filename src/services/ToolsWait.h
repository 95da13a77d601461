#pragma once
// Waiting on the user-interface thread. All work runs on that one thread, so a wait keeps
// the window alive by processing the queued events while it sleeps in short slices.
// MessagesAllowed switches event processing off while a window is being built.

#include <cstdint>

extern bool MessagesAllowed; // true at program start

// Milliseconds from an arbitrary origin, with fractions; with offset > 0 the time elapsed
// since offset.
double MilliClock(double offset = 0.0);

// Makes every socket wait that is given a slice function (Sockets.h) wait on its socket and
// on the user-interface thread's event sources together: keys, clicks, exposes and
// accessibility requests are handled as they arrive instead of between wait slices. The
// design's re-entry guards still apply, as for ProcessPendingMessages. Idempotent.
void InstallSocketEventWait();

// Dispatches every queued event of the user-interface thread, if MessagesAllowed.
void ProcessPendingMessages();

// Waits `ms` milliseconds (read as signed) while processing events in slices chosen by
// `sliceMode` (1: 3 ms, 2: 99/9 ms, 3: nearly all of the rest; other: no sleep). On the
// user-interface thread a slice waits on that thread's event sources, so an event arriving
// during a slice is handled at once rather than at its end.
void WaitProcessing(std::uint32_t ms, std::uint8_t sliceMode);

// The sleep of one slice for `remaining` ms in `sliceMode` (0 = no sleep).
std::uint32_t WaitSliceMs(std::uint8_t sliceMode, std::int64_t remaining);
