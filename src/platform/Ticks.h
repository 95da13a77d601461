#pragma once
// Monotonic time for the whole program: the 32-bit millisecond tick counter that waits and
// the network layer measure with, a high-resolution counter, and a plain sleep. Everything
// reads CLOCK_MONOTONIC, so changing the wall clock never stretches or shortens a wait.

#include <cstdint>

// Milliseconds since an arbitrary origin; wraps after 2^32 ms (about 49.7 days).
std::uint32_t TickCount();

// CLOCK_MONOTONIC in nanoseconds: the time base of instants that must outlive a wall-clock
// change, such as the moment a time server's answer arrived (see TIdTime::AnswerInstantNs).
std::int64_t MonotonicNs();

// High-resolution counter and its frequency in counts per second (nanoseconds here).
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();

// Blocks the calling thread for `ms` milliseconds without processing anything.
void SleepMs(std::uint32_t ms);

// Shifts TickCount() by `offset` ms so tests can place the 32-bit wrap right ahead.
void SetTickOffsetForTesting(std::uint32_t offset);
