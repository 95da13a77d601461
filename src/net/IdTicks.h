#pragma once
// The network layer's millisecond ticks: a 32-bit counter that wraps, and the difference of
// two readings across the wrap.

#include <cstdint>
#include <functional>

// Milliseconds from the high-resolution counter, modulo 2^32.
std::uint32_t TickMs();

// Milliseconds from tick `a` to tick `b`: b - a, or (2^32 - 1 - a) + b when b wrapped below a.
std::uint32_t TickDiff(std::uint32_t a, std::uint32_t b);

// Replaces the source of TickMs() (tests); an empty function restores the real counter.
void SetTickMsSourceForTesting(std::function<std::uint32_t()> source);
