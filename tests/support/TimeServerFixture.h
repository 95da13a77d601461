#pragma once
// A scripted TIME server (RFC 868 over TCP) on a loopback address, for the network tests
// and the query benchmark. It accepts one connection at a time on its own thread and runs the
// same script of steps on each: send bytes, pause, wait for the test's release, close
// orderly, reset, or hold the connection until the client closes it.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <vector>

namespace testsupport {

struct TimeServerStep {
    enum class Kind { Send, SendNow, Pause, WaitForRelease, Close, Reset, HoldUntilPeerCloses };
    Kind kind = Kind::Close;
    std::string bytes; // Send
    int ms = 0;        // Pause
    std::int64_t aheadSeconds = 0; // SendNow: the server's clock minus the machine's
};

class TimeServerFixture {
public:
    // Listens on `address`:`port` (0 = a free port). Check Listening() before use.
    explicit TimeServerFixture(std::vector<TimeServerStep> script, const std::string& address = "127.0.0.1",
                               std::uint16_t port = 0);
    ~TimeServerFixture();
    TimeServerFixture(const TimeServerFixture&) = delete;
    TimeServerFixture& operator=(const TimeServerFixture&) = delete;

    bool Listening() const { return m_listenFd >= 0; }
    // Why listening failed ("bind: Address already in use").
    const std::string& Error() const { return m_error; }
    const std::string& Address() const { return m_address; }
    std::uint16_t Port() const { return m_port; }

    // The script for the connections accepted from now on. A script that ends without Close
    // or Reset closes orderly.
    void SetScript(std::vector<TimeServerStep> script);
    // Waits until `count` connections have been served to their end; returns the number
    // served when it returns (less than `count` only after `timeoutMs`).
    int WaitServed(int count, int timeoutMs = 10000);
    int Served();
    // Lets one connection waiting at WaitForRelease go on.
    void Release();

    static TimeServerStep Send(std::string bytes);
    static TimeServerStep SendCount(std::uint32_t seconds); // four bytes, big-endian
    // The current time as a count, of a server clock `aheadSeconds` ahead of the machine's.
    static TimeServerStep SendNow(std::int64_t aheadSeconds = 0);
    static TimeServerStep Pause(int ms);
    static TimeServerStep WaitForRelease();
    static TimeServerStep Close();
    static TimeServerStep Reset();
    static TimeServerStep HoldUntilPeerCloses();

    // The four wire bytes of a count of seconds since 1900.
    static std::string CountBytes(std::uint32_t seconds);
    // Seconds since 1900-01-01 UTC now.
    static std::uint32_t NowCount();

private:
    void run();
    void serve(int fd, const std::vector<TimeServerStep>& script);
    bool pause(int ms);

    std::string m_address;
    std::uint16_t m_port = 0;
    std::string m_error;
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TimeServerStep> m_script;
    int m_served = 0;
    int m_releases = 0;
    bool m_stopping = false;
};

// A loopback port with a bound socket that never listens: a connect to it is refused, and
// nothing else can take the port while the object lives.
class RefusingLoopbackPort {
public:
    RefusingLoopbackPort();
    ~RefusingLoopbackPort();
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A listener whose one-place accept queue is taken by a client of its own and that never
// accepts: further SYNs to it are dropped silently, as by a firewall or a host that is gone,
// so a connect to it hangs until its own limit. Check Port() != 0 before use.
class FullAcceptQueue {
public:
    explicit FullAcceptQueue(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    ~FullAcceptQueue();
    FullAcceptQueue(const FullAcceptQueue&) = delete;
    FullAcceptQueue& operator=(const FullAcceptQueue&) = delete;
    std::uint16_t Port() const { return m_port; }
    // Why it could not be set up ("bind: Address already in use").
    const std::string& Error() const { return m_error; }

private:
    int m_listen = -1;
    int m_filler = -1;
    std::uint16_t m_port = 0;
    std::string m_error;
};

// A loopback address chosen at random in 127.0.0.0/8 (never 127.0.0.x), so that tests running
// at the same time can each use the TIME port 37 without meeting.
std::string RandomLoopbackAddress();

// The socket address of an IPv4 or IPv6 address text and a port; false for any other text.
bool SocketAddressOf(const std::string& text, std::uint16_t port, sockaddr_storage& storage, socklen_t& length);

// A port of `socketType` (SOCK_STREAM, SOCK_DGRAM) that is free on `address` at the moment of
// the call; 0 when none could be had.
std::uint16_t FreeLoopbackPort(const std::string& address, int socketType);

// Open descriptors of this process (entries of /proc/self/fd).
int OpenDescriptorCount();

} // namespace testsupport
