#include "ChildProcess.h"

#include "TempHome.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    const std::string folder = MakeTempDir("child");
    m_outFile = folder + "/stdout";
    m_errFile = folder + "/stderr";

    std::vector<std::string> env;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        for (const std::string& change : environment)
            replaced = replaced || nameOf(change) == nameOf(*entry);
        if (!replaced)
            env.push_back(*entry);
    }
    for (const std::string& change : environment)
        if (change.find('=') != std::string::npos)
            env.push_back(change);

    std::vector<char*> args, envp;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv.at(0).c_str(), &actions, nullptr, args.data(), envp.data()) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && m_exitCode < 0)
        Stop(1000);
}

bool ChildProcess::WaitExit(int limitMs) {
    if (m_pid <= 0)
        return false;
    if (m_exitCode >= 0)
        return true;
    for (int waited = 0;; waited += 20) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        if (waited >= limitMs)
            return false;
        ::usleep(20000);
    }
}

void ChildProcess::Stop(int graceMs) {
    if (m_pid <= 0 || m_exitCode >= 0)
        return;
    ::kill(m_pid, SIGTERM);
    if (!WaitExit(graceMs)) {
        ::kill(m_pid, SIGKILL);
        WaitExit(10000);
    }
}

std::string ChildProcess::Output() const {
    return ReadFileBytes(m_outFile);
}
std::string ChildProcess::Errors() const {
    return ReadFileBytes(m_errFile);
}

int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int limitMs,
             std::string* output, std::string* errors) {
    ChildProcess child(argv, environment);
    if (!child.Started())
        return -2;
    const bool ended = child.WaitExit(limitMs);
    if (!ended)
        child.Stop();
    if (output)
        *output = child.Output();
    if (errors)
        *errors = child.Errors();
    return ended ? child.ExitCode() : -1;
}

} // namespace testsupport
