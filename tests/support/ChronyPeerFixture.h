#pragma once
// A real NTP server for the tests: Debian's chronyd, started with a configuration of its own
// in a temporary folder, serving the machine's clock at a fixed stratum on one loopback
// address and port. It never touches the clock (-x), runs in the foreground as root without
// needing its system user, keeps its pid, drift and command socket in the temporary folder,
// and is stopped by its process id.

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace testsupport {

class ChronyPeerFixture {
public:
    static constexpr const char* kChronyd = "/usr/sbin/chronyd";

    // Starts chronyd on `address` ("127.a.b.c" or "::1") and UDP `port` and waits until it
    // answers. Check Running() (and Error() when it is not).
    ChronyPeerFixture(const std::string& address, std::uint16_t port, int stratum = 5);
    ~ChronyPeerFixture();
    ChronyPeerFixture(const ChronyPeerFixture&) = delete;
    ChronyPeerFixture& operator=(const ChronyPeerFixture&) = delete;

    bool Running() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }
    const std::string& Address() const { return m_address; }
    std::uint16_t Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    // chronyd's own log so far.
    std::string Log() const;
    // Stops chronyd (SIGTERM to its pid, then waits for it).
    void Stop();

    // Whether the machine can run one at all (chronyd installed, running as root).
    static bool Available(std::string& why);
    // A free UDP port on `address` at the moment of the call.
    static std::uint16_t FreeUdpPort(const std::string& address);

private:
    std::string m_address;
    std::uint16_t m_port;
    std::string m_dir;
    std::string m_error;
    pid_t m_pid = -1;
};

} // namespace testsupport
