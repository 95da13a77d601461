#include "Process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<pid_t> g_started;

// posix_spawn's attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool actionsReady = false;
    bool attributesReady = false;
    ~SpawnSetup() {
        if (actionsReady)
            ::posix_spawn_file_actions_destroy(&actions);
        if (attributesReady)
            ::posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

int SpawnDetached(const SpawnRequest& request, pid_t* pid) {
    ReapStartedPrograms();
    SpawnSetup setup;
    if (int error = ::posix_spawn_file_actions_init(&setup.actions))
        return error;
    setup.actionsReady = true;
    if (int error = ::posix_spawnattr_init(&setup.attributes))
        return error;
    setup.attributesReady = true;

    if (int error = ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0))
        return error;
    if (int error = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3))
        return error;
    if (!request.workingFolder.empty())
        if (int error = ::posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingFolder.c_str()))
            return error;
    // Default signal handling in the child, whatever the caller has blocked or ignored.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&setup.attributes, &none);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    if (int error =
            ::posix_spawn(&child, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ))
        return error;
    g_started.push_back(child);
    if (request.niceIncrement != 0) {
        // Raising the priority needs rights we may not have; the program then runs at ours.
        errno = 0;
        int current = ::getpriority(PRIO_PROCESS, 0);
        if (errno == 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(child), std::clamp(current + request.niceIncrement, -20, 19));
    }
    if (pid != nullptr)
        *pid = child;
    return 0;
}

void ReapStartedPrograms() {
    std::erase_if(g_started, [](pid_t child) {
        int status = 0;
        pid_t result = ::waitpid(child, &status, WNOHANG);
        return result == child || (result < 0 && errno == ECHILD);
    });
}

int StartedProgramExitCode(pid_t pid) {
    if (std::find(g_started.begin(), g_started.end(), pid) == g_started.end())
        return -1;
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    if (result != pid)
        return -1;
    std::erase(g_started, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int StartedProgramsRunning() {
    return static_cast<int>(g_started.size());
}

std::string OwnExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<size_t>(length));
}
