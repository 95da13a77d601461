#pragma once
// Reading the dry clock's log (KELVARI_CLOCK_LOG): what a run would have set, and when the
// log line was written by this machine's own clock, the truth a setting is measured against.

#include <functional>
#include <string>

namespace testsupport {

// Seconds since 1970 of the last would-be setting in `log` ("... utc 2026-12-13T00:02:03.456789Z"),
// 0.0 when there is none.
double LastLoggedUtc(const std::string& log);

// Seconds since 1970 at which the file at `path` was last written, 0.0 when it cannot be read.
double ModificationTime(const std::string& path);

// Starts `program` (no arguments) with KELVARI_CLOCK_LOG=`clockLog` and the rest of this
// process's environment. Returns its exit code (128 + signal when a signal ended it), -2 when it
// could not be started, or -1 when it still ran `afterMs` after `condition` first held (or after
// 60 s): it is then stopped by its process id.
int RunProgramWithClockLog(const std::string& program, const std::string& clockLog,
                           const std::function<bool()>& condition, int afterMs);

} // namespace testsupport
