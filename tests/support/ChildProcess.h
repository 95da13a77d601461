#pragma once
// A program started by a test: argument vector, the test's environment with some variables
// set or removed, standard output and error captured in files of the test's temporary folder.
// It is stopped by its process id (never by name) when the test is done with it.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // `environment`: "NAME=value" sets, "NAME" alone removes the variable.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    ~ChildProcess(); // stops the program when it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Waits up to `limitMs` for the end; true when it ended.
    bool WaitExit(int limitMs);
    // SIGTERM, then SIGKILL after `graceMs`; waits for the end.
    void Stop(int graceMs = 3000);
    // The exit code; 128 + signal number when a signal ended it; -1 while it runs.
    int ExitCode() const { return m_exitCode; }
    std::string Output() const;
    std::string Errors() const;

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
    std::string m_outFile, m_errFile;
};

// Runs to the end (stopped after `limitMs`) and gives the exit code (-1 when it had to be stopped).
int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int limitMs,
             std::string* output = nullptr, std::string* errors = nullptr);

} // namespace testsupport
