#include "TimeZone.h"

#include <ctime>

int TimeZoneBiasMinutes(std::time_t utc) {
    std::tm local{};
    ::localtime_r(&utc, &local);
    return static_cast<int>(-local.tm_gmtoff / 60);
}

int CurrentTimeZoneBiasMinutes() { return TimeZoneBiasMinutes(std::time(nullptr)); }

std::int64_t UtcNowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
