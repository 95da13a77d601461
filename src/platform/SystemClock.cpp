#include "SystemClock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

ClockAuthority g_authority;
std::function<int(const timespec&)> g_setterForTesting;

std::string errnoText(const char* call, int error) {
    return std::string(call) + ": " + std::strerror(error);
}

ClockSetResult clockSet() {
    return {true, ClockRefusal::None, {}};
}

ClockSetResult refused(ClockRefusal why, std::string detail) {
    return {false, why, std::move(detail)};
}

bool recordInRange(const SystemTimeRecord& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59 && t.milliseconds >= 0 && t.milliseconds <= 999 && t.nanoseconds >= 0 &&
           t.nanoseconds <= 999999;
}

// "local 2026-12-13 01:02:03.456789 utc 2026-12-13T00:02:03.456789Z\n": the fraction cut to
// the microsecond, alike in both times.
std::string dryLogLine(const SystemTimeRecord& local, std::int64_t utcNs) {
    std::int64_t seconds = utcNs / 1000000000;
    std::int64_t fractionNs = utcNs % 1000000000;
    if (fractionNs < 0) {
        fractionNs += 1000000000;
        --seconds;
    }
    const int micros = static_cast<int>(fractionNs / 1000);
    const std::time_t utcSeconds = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&utcSeconds, &utc);
    char line[128];
    std::snprintf(line, sizeof line,
                  "local %04d-%02d-%02d %02d:%02d:%02d.%06d utc %04d-%02d-%02dT%02d:%02d:%02d.%06dZ\n", local.year,
                  local.month, local.day, local.hour, local.minute, local.second, micros, utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
    return line;
}

ClockSetResult setDry(const SystemTimeRecord& local, std::int64_t utcNs) {
    const char* logFile = std::getenv("KELVARI_CLOCK_LOG");
    if (logFile == nullptr || *logFile == '\0')
        return clockSet();
    // One write per line in append mode: concurrent writers never interleave within a line.
    int fd = ::open(logFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return refused(ClockRefusal::Other, errnoText("dry clock log open", errno));
    std::string line = dryLogLine(local, utcNs);
    ssize_t written = ::write(fd, line.data(), line.size());
    int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size()))
        return refused(ClockRefusal::Other, errnoText("dry clock log write", written < 0 ? error : EIO));
    return clockSet();
}

int setRealtime(const timespec& ts) {
    if (g_setterForTesting)
        return g_setterForTesting(ts);
    return ::clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
}

} // namespace

bool DryClockSelected() {
    const char* mode = std::getenv("KELVARI_CLOCK");
    return mode != nullptr && std::strcmp(mode, "dry") == 0;
}

bool LocalRecordToUtcNs(const SystemTimeRecord& local, std::int64_t& utcNs) {
    if (!recordInRange(local))
        return false;
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1; // let the zone rules decide whether daylight-saving time is in force
    tm.tm_wday = -1;  // mktime fills it in on success; -1 is also a valid result time
    std::time_t seconds = ::mktime(&tm);
    if (tm.tm_wday < 0)
        return false;
    utcNs = static_cast<std::int64_t>(seconds) * 1000000000 + static_cast<std::int64_t>(local.milliseconds) * 1000000 +
            local.nanoseconds;
    return true;
}

bool LocalRecordToUtcMicros(const SystemTimeRecord& local, std::int64_t& utcMicros) {
    std::int64_t utcNs = 0;
    if (!LocalRecordToUtcNs(local, utcNs))
        return false;
    utcMicros = utcNs / 1000 - (utcNs % 1000 < 0 ? 1 : 0); // towards the past, also before 1970
    return true;
}

ClockSetResult SetLocalTime(const SystemTimeRecord& local) {
    std::int64_t utcNs = 0;
    if (!LocalRecordToUtcNs(local, utcNs))
        return refused(ClockRefusal::Other, "mktime: local time cannot be represented");
    if (DryClockSelected())
        return setDry(local, utcNs);

    timespec ts{};
    ts.tv_sec = static_cast<time_t>(utcNs / 1000000000);
    ts.tv_nsec = static_cast<long>(utcNs % 1000000000);
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        --ts.tv_sec;
    }
    int error = setRealtime(ts);
    if (error == 0)
        return clockSet();
    if (error != EPERM)
        return refused(ClockRefusal::Other, errnoText("clock_settime", error));
    if (!g_authority)
        return refused(ClockRefusal::NoRights, errnoText("clock_settime", error));
    return g_authority(utcNs / 1000 - (utcNs % 1000 < 0 ? 1 : 0));
}

void SetClockAuthority(ClockAuthority authority) {
    g_authority = std::move(authority);
}

void SetClockSetterForTesting(std::function<int(const timespec&)> setter) {
    g_setterForTesting = std::move(setter);
}
