#include "IdTime.h"

#include "IdTicks.h"
#include "Ticks.h"
#include "TimeZone.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr double kSecondsPerDay = 86400.0;
constexpr double kMinutesPerDay = 1440.0;
// The seconds of one era of the 32-bit count.
constexpr std::uint64_t kEraSeconds = std::uint64_t{1} << 32;
// A count stands for any moment of its second: take its middle.
constexpr double kHalfSecondDays = 0.5 / kSecondsPerDay;
} // namespace

TIdTime::TIdTime() {
    Port = 37;
}

std::uint32_t TIdTime::QuerySeconds() {
    // The answer cannot have arrived before the connect began.
    const std::int64_t connectStart = MonotonicNs();
    // A failing connect closes its socket itself; the handler stays for the caller's Disconnect.
    Connect();
    try {
        const std::uint32_t start = TickMs();
        std::uint32_t seconds = 0;
        bool complete = true;
        // The server read its clock before it sent the first byte: a count that comes in
        // pieces holds from the arrival of the first.
        // The delay is measured to that first byte too: the time the rest took to trickle
        // in is added later as time since the answer, and must not be counted twice.
        std::int64_t firstArrival = 0;
        std::uint32_t firstTick = start;
        while (InputBuffer.size() < 4) {
            if (FillInputBuffer(true, Timeout, true) == 0) {
                complete = false; // closed after part of the answer
                break;
            }
            if (firstArrival == 0) {
                firstArrival = LastArrivalNs;
                firstTick = TickMs();
            }
        }
        if (complete) {
            seconds = ReadUInt32(true);
            ReceiveDelay = TickDiff(start, firstTick) / 2;
            AnswerInstantNs = std::clamp(firstArrival, connectStart, MonotonicNs());
        }
        Disconnect();
        return seconds;
    } catch (...) {
        Disconnect();
        throw;
    }
}

double TIdTime::CountToDateTime(std::uint32_t seconds, double baseDate) {
    std::uint64_t sinceBase = seconds;
    if ((seconds & 0x80000000u) == 0)
        sinceBase += kEraSeconds; // the era that starts 2036-02-07 06:28:16 UTC
    return std::trunc(baseDate) + static_cast<double>(sinceBase) / kSecondsPerDay;
}

double TIdTime::QueryDateTime() {
    const std::uint32_t count = QuerySeconds();
    if (count == 0)
        return 0.0;
    const std::uint32_t seconds = count + ReceiveDelay / 1000; // wraps modulo 2^32
    const std::time_t instant = m_biasInstant ? m_biasInstant() : std::time(nullptr);
    const double biasDays = TimeZoneBiasMinutes(instant) / kMinutesPerDay;
    return CountToDateTime(seconds, BaseDate) + kHalfSecondDays - biasDays;
}

void TIdTime::SetBiasInstantForTesting(std::function<std::time_t()> instant) {
    m_biasInstant = std::move(instant);
}
