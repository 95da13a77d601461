#pragma once
// Setting the computer's clock. The program hands over a local calendar time, the way the
// original platform's SetLocalTime takes it; this unit turns it into a UTC instant through the
// C library's zone rules (DST-aware, TZ honoured) and routes the one privileged call through
// one place:
//  - KELVARI_CLOCK=dry: a full clock that sets nothing. With KELVARI_CLOCK_LOG=FILE every
//    would-be setting is appended to FILE as one line:
//        local 2026-12-13 01:02:03.456789 utc 2026-12-13T00:02:03.456789Z
//    (both times to the microsecond, the same fraction of the second in each)
//  - otherwise clock_settime(CLOCK_REALTIME) where the process may (root or CAP_SYS_TIME);
//    where it may not, the clock authority installed by the desktop layer (systemd-timedated
//    over the system bus, see TimedatedClient.h), which can ask the user for the password.
// A refusal is reported to the caller, never swallowed.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

// Why the clock was not set.
enum class ClockRefusal {
    None,           // the clock was set
    NoRights,       // the process may not set the clock and no authority allowed it
    TimeSyncActive, // the system's own time synchronisation is on and refuses manual setting
    Other,          // anything else (invalid time, no time service, bus failure, ...)
};

struct ClockSetResult {
    bool set = false;
    ClockRefusal refusal = ClockRefusal::Other;
    std::string detail; // what the system said (call name and reason); empty on success
};

// One local calendar time, the fields of the original platform's local-time record.
struct SystemTimeRecord {
    int year = 1970;
    int month = 1;     // 1..12
    int dayOfWeek = 0; // 0 = Sunday .. 6 = Saturday; informational, the date decides
    int day = 1;       // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
    int nanoseconds = 0; // below the millisecond: 0..999999 (beyond the original record)
};

// UTC instant in microseconds since 1970-01-01 of a local calendar time; false for a record
// whose fields are out of range or that the C library cannot convert. In the hour the clocks
// go back the C library picks one of the two instants; in the hour they skip, it moves the
// time forward by the daylight offset.
bool LocalRecordToUtcMicros(const SystemTimeRecord& local, std::int64_t& utcMicros);
// The same in nanoseconds, the record's nanoseconds included.
bool LocalRecordToUtcNs(const SystemTimeRecord& local, std::int64_t& utcNs);

// Sets the clock to the local calendar time `local`, to its nanosecond (see the purpose
// paragraph for the route; the system's time service takes microseconds).
ClockSetResult SetLocalTime(const SystemTimeRecord& local);

// A privileged service that sets the clock to an absolute UTC instant (microseconds since 1970)
// on our behalf. Asked only when the process itself is refused (EPERM).
using ClockAuthority = std::function<ClockSetResult(std::int64_t utcMicros)>;
void SetClockAuthority(ClockAuthority authority);

// The dry clock is selected (KELVARI_CLOCK=dry).
bool DryClockSelected();

// Replaces clock_settime(CLOCK_REALTIME) (tests): the function returns 0 or an errno value.
// An empty function restores the real call.
void SetClockSetterForTesting(std::function<int(const timespec&)> setter);
