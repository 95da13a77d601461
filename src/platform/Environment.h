#pragma once
// The process environment and the facts about this machine that the services layer asks for.
// Names and values are the system's own bytes (UTF-8 here).

#include <string>

// The value of the environment variable `name`; `found` tells whether it exists at all.
// With `anyCase` a variable whose name differs only in letter case (ASCII) is taken when no
// exact match exists.
std::string EnvironmentVariable(const std::string& name, bool* found = nullptr, bool anyCase = false);

// Sets or removes a variable of the process environment.
bool SetEnvironmentVariable(const std::string& name, const std::string& value);
bool RemoveEnvironmentVariable(const std::string& name);

// The machine's host name (gethostname); empty when unavailable.
std::string HostName();

// Name and release of the operating system (uname), e.g. "Linux 6.1.0-18-amd64".
std::string OperatingSystemText();
