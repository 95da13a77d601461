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
           t.minute <= 59 && t.second >= 0 && t.second <= 59 && t.milliseconds >= 0 && t.milliseconds <= 999;
}

// "local 2026-12-13 01:02:03.456 utc 2026-12-13T00:02:03.456Z\n"
std::string dryLogLine(const SystemTimeRecord& local, std::int64_t utcMicros) {
    std::int64_t utcMs = utcMicros / 1000;
    std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
    int ms = static_cast<int>(utcMs % 1000);
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char line[128];
    std::snprintf(line, sizeof line,
                  "local %04d-%02d-%02d %02d:%02d:%02d.%03d utc %04d-%02d-%02dT%02d:%02d:%02d.%03dZ\n", local.year,
                  local.month, local.day, local.hour, local.minute, local.second, local.milliseconds,
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return line;
}

ClockSetResult setDry(const SystemTimeRecord& local, std::int64_t utcMicros) {
    const char* logFile = std::getenv("KELVARI_CLOCK_LOG");
    if (logFile == nullptr || *logFile == '\0')
        return clockSet();
    // One write per line in append mode: concurrent writers never interleave within a line.
    int fd = ::open(logFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return refused(ClockRefusal::Other, errnoText("dry clock log open", errno));
    std::string line = dryLogLine(local, utcMicros);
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

bool LocalRecordToUtcMicros(const SystemTimeRecord& local, std::int64_t& utcMicros) {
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
    utcMicros = static_cast<std::int64_t>(seconds) * 1000000 + static_cast<std::int64_t>(local.milliseconds) * 1000;
    return true;
}

ClockSetResult SetLocalTime(const SystemTimeRecord& local) {
    std::int64_t utcMicros = 0;
    if (!LocalRecordToUtcMicros(local, utcMicros))
        return refused(ClockRefusal::Other, "mktime: local time cannot be represented");
    if (DryClockSelected())
        return setDry(local, utcMicros);

    timespec ts{};
    ts.tv_sec = static_cast<time_t>(utcMicros / 1000000);
    ts.tv_nsec = static_cast<long>(utcMicros % 1000000) * 1000;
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
    return g_authority(utcMicros);
}

void SetClockAuthority(ClockAuthority authority) {
    g_authority = std::move(authority);
}

void SetClockSetterForTesting(std::function<int(const timespec&)> setter) {
    g_setterForTesting = std::move(setter);
}
