#pragma once
// A D-Bus session bus of the test's own: dbus-daemon on a socket in a temporary folder, for
// tests whose program must talk to a bus without meeting the machine's. It ends, with every
// service it started, when the object goes.

#include <string>
#include <sys/types.h>

namespace testsupport {

class PrivateSessionBus {
public:
    // Starts the daemon and waits until its socket is there. Check Running() (and Error()).
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool Running() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }
    // For DBUS_SESSION_BUS_ADDRESS ("unix:path=...").
    const std::string& Address() const { return m_address; }

private:
    std::string m_address;
    std::string m_error;
    pid_t m_pid = -1;
};

} // namespace testsupport
