#include "DryClockLog.h"

#include "ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace testsupport {

double LastLoggedUtc(const std::string& log) {
    const std::size_t at = log.rfind("utc ");
    if (at == std::string::npos)
        return 0.0;
    std::tm t{};
    int fractionStart = 0;
    int fractionEnd = 0;
    if (std::sscanf(log.c_str() + at + 4, "%d-%d-%dT%d:%d:%d.%n%*[0-9]%nZ", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec, &fractionStart, &fractionEnd) != 6 ||
        fractionEnd <= fractionStart)
        return 0.0;
    // The fraction of the second, as many digits as the log writes.
    const double fraction = std::atof(("0." + log.substr(at + 4 + fractionStart, fractionEnd - fractionStart)).c_str());
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return static_cast<double>(::timegm(&t)) + fraction;
}

double ModificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0.0;
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

int RunProgramWithClockLog(const std::string& program, const std::string& clockLog,
                           const std::function<bool()>& condition, int afterMs) {
    ChildProcess child({program}, {"KELVARI_CLOCK_LOG=" + clockLog});
    if (!child.Started())
        return -2;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    Clock::time_point stopAt = limit;
    while (Clock::now() < stopAt) {
        if (child.WaitExit(20))
            return child.ExitCode();
        if (stopAt == limit && condition())
            stopAt = Clock::now() + std::chrono::milliseconds(afterMs);
    }
    child.Stop();
    return -1;
}

} // namespace testsupport
