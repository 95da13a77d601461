#include "IdTicks.h"

#include "Ticks.h"

#include <utility>

namespace {
std::function<std::uint32_t()> g_tickSource;
}

std::uint32_t TickMs() {
    if (g_tickSource)
        return g_tickSource();
    const std::int64_t frequency = PerformanceFrequency() / 1000;
    if (frequency > 0)
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(PerformanceCounter() / frequency));
    return TickCount();
}

std::uint32_t TickDiff(std::uint32_t a, std::uint32_t b) {
    if (b >= a)
        return b - a;
    return b - a - 1; // across the wrap: (2^32 - 1 - a) + b
}

void SetTickMsSourceForTesting(std::function<std::uint32_t()> source) {
    g_tickSource = std::move(source);
}
