#pragma once
// One operating-system socket with its local and peer addresses. Owns the descriptor: the
// destructor closes a socket that is still allocated.

#include <cstdint>
#include <functional>
#include <string>

class TIdSocketHandle {
public:
    TIdSocketHandle() = default;
    ~TIdSocketHandle();
    TIdSocketHandle(const TIdSocketHandle&) = delete;
    TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

    // Closes any previous socket and creates a stream socket, IPv4 unless `ipv6`; raises
    // EIdInvalidSocket.
    void AllocateSocket(bool ipv6 = false);
    // No socket, addresses cleared (the socket must already be closed or is closed here).
    void Reset();
    // Binds to `ip` (empty = any address of the socket's family) and `port` (0 = any) and reads
    // the local address back.
    // Raises EIdCouldNotBindSocket for 10048, EIdSocketError otherwise.
    void Bind(const std::string& ip, int port);
    // Records the peer to connect to: a dotted IPv4 or an IPv6 address.
    void SetPeer(const std::string& ip, int port);
    // Connects to the recorded peer and reads both addresses back; raises EIdSocketError.
    // Returns when the connection stands or has failed (bounded by the system layer); while
    // it waits, `slice` is called every few tens of milliseconds.
    void Connect(const std::function<void()>& slice = {});
    // TCP no-delay on or off while the socket is open; raises EIdSocketError.
    void SetNoDelay(bool noDelay);
    // Marks the socket unallocated, shuts down its sending direction and closes it.
    void CloseSocket();

    // The descriptor, -1 when none.
    int Handle() const { return m_handle; }
    bool HandleAllocated() const { return m_allocated; }
    // Whether the socket is an IPv6 one.
    bool IPv6() const { return m_ipv6; }

    std::string IP;        // local address
    int Port = 0;          // local port
    std::string PeerIP;    // peer address
    int PeerPort = 0;      // peer port
    int ClientPortMin = 0; // local port range, unused (0, 0)
    int ClientPortMax = 0;

private:
    int m_handle = -1;
    bool m_allocated = false;
    bool m_ipv6 = false;
};
