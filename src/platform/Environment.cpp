#include "Environment.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

extern char** environ;

std::string EnvironmentVariable(const std::string& name, bool* found, bool anyCase) {
    if (found)
        *found = false;
    if (name.empty() || name.find('=') != std::string::npos)
        return {};
    if (const char* value = std::getenv(name.c_str())) {
        if (found)
            *found = true;
        return value;
    }
    if (!anyCase)
        return {};
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (!equals || static_cast<std::size_t>(equals - *entry) != name.size())
            continue;
        if (::strncasecmp(*entry, name.c_str(), name.size()) == 0) {
            if (found)
                *found = true;
            return equals + 1;
        }
    }
    return {};
}

bool SetEnvironmentVariable(const std::string& name, const std::string& value) {
    return !name.empty() && ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool RemoveEnvironmentVariable(const std::string& name) {
    return !name.empty() && ::unsetenv(name.c_str()) == 0;
}

std::string HostName() {
    char buffer[HOST_NAME_MAX + 2] = {};
    if (::gethostname(buffer, HOST_NAME_MAX + 1) != 0)
        return {};
    return buffer;
}

std::string OperatingSystemText() {
    struct utsname info {};
    if (::uname(&info) != 0)
        return {};
    return std::string(info.sysname) + " " + info.release;
}
