#include "SystemLog.h"

#include <syslog.h>
#include <utility>

namespace {
std::function<void(SystemLogLevel, const std::string&)> g_sinkForTesting;
} // namespace

void SetSystemLogSinkForTesting(std::function<void(SystemLogLevel, const std::string&)> sink) {
    g_sinkForTesting = std::move(sink);
}

std::string SystemLogLine(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        const unsigned char byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void WriteSystemLog(SystemLogLevel level, const std::string& line) {
    if (g_sinkForTesting) {
        g_sinkForTesting(level, SystemLogLine(line));
        return;
    }
    // The identifier must outlive the process's use of the log: a literal does.
    static const bool opened = (::openlog("kelvari", LOG_PID, LOG_USER), true);
    (void)opened;
    ::syslog(level == SystemLogLevel::Info ? LOG_INFO : LOG_WARNING, "%s", SystemLogLine(line).c_str());
}
