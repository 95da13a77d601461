#include "PrivateHostsFile.h"

#include "TempHome.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
constexpr std::size_t kMaxMessage = 4096;

std::string readAll(int fd) {
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            return text;
    }
}
} // namespace

bool PrivateHostsAvailable(std::string& why) {
    if (::geteuid() != 0) {
        why = "a private /etc/hosts needs root (mount namespace)";
        return false;
    }
    const std::string result = RunWithHostsFile("", [] { return std::string(); });
    if (!result.empty()) {
        why = result;
        return false;
    }
    return true;
}

std::string RunWithHostsFile(const std::string& hosts, const std::function<std::string()>& body) {
    const std::string dir = MakeTempDir("hosts");
    const std::string file = dir + "/hosts";
    const std::string nsswitch = dir + "/nsswitch.conf";
    WriteFileBytes(file, hosts);
    WriteFileBytes(nsswitch, "hosts: files\n"); // no name ever leaves the machine
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::string("fork: ") + std::strerror(errno);
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string message;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
            message = std::string("cannot lay a private hosts file over /etc/hosts: ") + std::strerror(errno);
        else
            message = body();
        message.resize(std::min(message.size(), kMaxMessage));
        [[maybe_unused]] const auto written = ::write(pipeFds[1], message.data(), message.size());
        ::_exit(message.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string message = readAll(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status))
        return "the child ended abnormally: " + message;
    if (WEXITSTATUS(status) != 0 && message.empty())
        return "the child failed without a word";
    return message;
}

} // namespace testsupport
