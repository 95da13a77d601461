#include "PrivateSessionBus.h"

#include "TempHome.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace testsupport {

PrivateSessionBus::PrivateSessionBus() {
    const std::string socket = MakeTempDir("bus") + "/bus";
    m_address = "unix:path=" + socket;
    const std::string addressArg = "--address=" + m_address;
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", addressArg.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        m_error = "dbus-daemon is needed (package dbus)";
        return;
    }
    m_pid = pid;
    for (int i = 0; i < 2000 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(socket)) {
        m_error = "the private bus did not come up";
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

PrivateSessionBus::~PrivateSessionBus() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

} // namespace testsupport
