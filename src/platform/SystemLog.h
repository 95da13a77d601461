#pragma once
// The program's lines in the system log: syslog(3) with the identifier "kelvari" (facility
// user), which journald and rsyslog pick up from /dev/log. The program keeps no log file of
// its own. `journalctl -t kelvari` shows the lines.

#include <functional>
#include <string>

enum class SystemLogLevel {
    Info,    // a run that did what it should
    Warning, // a run that failed
};

// Writes one line (UTF-8). Line breaks and other control characters in `line` become blanks,
// so one call is always one line in the log.
void WriteSystemLog(SystemLogLevel level, const std::string& line);

// The line as it is handed to syslog(3).
std::string SystemLogLine(const std::string& line);

// Hands every line to `sink` instead of syslog(3) (tests); an empty function restores syslog.
void SetSystemLogSinkForTesting(std::function<void(SystemLogLevel, const std::string&)> sink);
