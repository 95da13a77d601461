#include "DryClockLog.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

double LastLoggedUtc(const std::string& log) {
    const std::size_t at = log.rfind("utc ");
    if (at == std::string::npos)
        return 0.0;
    std::tm t{};
    int ms = 0;
    if (std::sscanf(log.c_str() + at + 4, "%d-%d-%dT%d:%d:%d.%dZ", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                    &t.tm_min, &t.tm_sec, &ms) != 7)
        return 0.0;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return static_cast<double>(::timegm(&t)) + ms / 1000.0;
}

double ModificationTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0.0;
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

int RunProgramWithClockLog(const std::string& program, const std::string& clockLog,
                           const std::function<bool()>& condition, int afterMs) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("KELVARI_CLOCK_LOG=", 0) != 0)
            env.push_back(*entry);
    env.push_back("KELVARI_CLOCK_LOG=" + clockLog);
    std::vector<char*> envp;
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::string path = program;
    char* args[] = {path.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, args, envp.data()) != 0)
        return -2;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    Clock::time_point stopAt = limit;
    int status = 0;
    while (Clock::now() < stopAt) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (stopAt == limit && condition())
            stopAt = Clock::now() + std::chrono::milliseconds(afterMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

} // namespace testsupport
