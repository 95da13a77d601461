#include "IdTime.h"

#include "IdTicks.h"
#include "TimeZone.h"

#include <cmath>
#include <utility>

namespace {
constexpr double kSecondsPerDay = 86400.0;
constexpr double kMinutesPerDay = 1440.0;
} // namespace

TIdTime::TIdTime() {
    Port = 37;
}

std::uint32_t TIdTime::QuerySeconds() {
    // A failing connect closes its socket itself; the handler stays for the caller's Disconnect.
    Connect();
    try {
        const std::uint32_t start = TickMs();
        std::uint32_t seconds = 0;
        bool complete = true;
        while (InputBuffer.size() < 4) {
            if (FillInputBuffer(true, Timeout, true) == 0) {
                complete = false; // closed after part of the answer
                break;
            }
        }
        if (complete) {
            seconds = ReadUInt32(true);
            ReceiveDelay = TickDiff(start, TickMs()) / 2;
        }
        Disconnect();
        return seconds;
    } catch (...) {
        Disconnect();
        throw;
    }
}

double TIdTime::QueryDateTime() {
    const std::uint32_t count = QuerySeconds();
    if (count == 0)
        return 0.0;
    const std::uint32_t seconds = count + ReceiveDelay / 1000; // wraps modulo 2^32
    const std::time_t instant = m_biasInstant ? m_biasInstant() : std::time(nullptr);
    const double biasDays = TimeZoneBiasMinutes(instant) / kMinutesPerDay;
    return std::trunc(BaseDate) + seconds / kSecondsPerDay - biasDays;
}

void TIdTime::SetBiasInstantForTesting(std::function<std::time_t()> instant) {
    m_biasInstant = std::move(instant);
}
