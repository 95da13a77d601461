#pragma once
// Runs a piece of a test with names of its own: in a child process with a private mount
// namespace in which a temporary hosts file lies over /etc/hosts (and the resolver is told to
// read only that file), so the system resolver answers the test's names (A only, AAAA only,
// both) and nothing else, without touching the machine's files or asking any DNS server. Needs root (as the tests that
// start inetd or chronyd).

#include <functional>
#include <string>

namespace testsupport {

// Whether private mount namespaces work here; `why` says why not.
bool PrivateHostsAvailable(std::string& why);

// Runs `body` in a child process whose /etc/hosts reads `hosts`. The body returns an empty
// text for success or what went wrong; the result is that text, or the reason the child
// could not run it.
std::string RunWithHostsFile(const std::string& hosts, const std::function<std::string()>& body);

} // namespace testsupport
