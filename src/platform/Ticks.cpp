#include "Ticks.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {
std::atomic<std::uint32_t> g_tickOffset{0};

std::int64_t monotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

std::uint32_t TickCount() {
    auto ms = static_cast<std::uint64_t>(monotonicNs() / 1000000);
    return static_cast<std::uint32_t>(ms) + g_tickOffset.load(std::memory_order_relaxed);
}

std::int64_t MonotonicNs() { return monotonicNs(); }

std::int64_t PerformanceCounter() { return monotonicNs(); }

std::int64_t PerformanceFrequency() { return 1000000000; }

void SleepMs(std::uint32_t ms) {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    timespec rem{};
    while (::nanosleep(&req, &rem) == -1 && errno == EINTR)
        req = rem;
}

void SetTickOffsetForTesting(std::uint32_t offset) { g_tickOffset.store(offset, std::memory_order_relaxed); }
