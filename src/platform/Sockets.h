#pragma once
// The operating system's IPv4 stream sockets, as the network layer needs them: create, bind,
// connect, wait for input, receive, shut down and close one socket, read its addresses back,
// and turn host names into addresses. This insulates the network layer from the POSIX calls
// and speaks its language instead: every failing call returns -1 (or false) and leaves a
// WinSock-style error number in SocketLastError() (ECONNREFUSED becomes 10061, ...), because
// those numbers and their texts are what the layer above reports.
//
// Addresses are IPv4 in host byte order (127.0.0.1 is 0x7F000001), or NetAddress values of
// either family for the functions that take one; ports are host order too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "NetAddress.h"

// Resolver failure ("Host not found.").
inline constexpr int kSocketErrorHostNotFound = 11001;

// SYN retransmissions before a connect gives up with 10060: the failure comes after about
// 15 s (kernels with linear SYN timeouts: about 20 s). Linux's default (6) would hold the
// caller for about two minutes; the platform the program was designed on gives up after
// about 21 s.
inline constexpr int kConnectSynRetries = 3;

// Overall limit of one connect in ms, whatever the SYN retries do: like the platform the
// program was designed on, a connect that has not stood up after about 21 s fails with 10060.
inline constexpr int kConnectLimitMs = 21000;

// Longest stretch, in ms, that a wait of this layer (connect, input) spends in the kernel
// before it calls its slice function again.
inline constexpr int kSocketWaitSliceMs = 50;

// Called between the slices of every wait of this layer (connect, input), on the waiting
// thread: the window layer processes its pending messages there, so a window stays alive
// while the network is slow. Empty: the wait just goes on.
using SocketWaitSlice = std::function<void()>;

// What a wait of this layer waits for on its descriptor.
enum class SocketReadiness {
    Input,  // data, the peer's end of stream or an error state
    Output, // room to send, or the outcome of a connect under way
};

// The window layer's own wait: returns once `fd` may have become ready for `readiness`, once
// `limitMs` ms have passed, or earlier, whenever it likes, after handling the window's events
// (keys, clicks, exposes, accessibility requests) the moment they arrive rather than between
// slices. The caller looks at the socket itself afterwards. false: it cannot handle events
// now (no application, another thread, event processing switched off) and did not wait; the
// caller then waits in slices of kSocketWaitSliceMs. Installed by the window layer
// (InstallSocketEventWait() in ToolsWait.h); used only by waits given a slice function.
using SocketEventWait = std::function<bool(int fd, SocketReadiness readiness, int limitMs)>;
void SetSocketEventWait(SocketEventWait wait);

// Waits until `fd` is ready for `readiness` or `limitMs` ms have passed (negative: no limit).
// With `slice`, the window layer's event wait (SetSocketEventWait) waits where it is installed
// and willing, else poll in slices of kSocketWaitSliceMs, and `slice` runs between the waits;
// without, one plain wait. Every wait of this layer and of the datagram sockets goes through
// here. 1 ready, 0 limit reached, -1 failure (SocketLastError()).
int SocketWaitReady(int fd, SocketReadiness readiness, int limitMs, const SocketWaitSlice& slice = {});

// The WinSock number of the last failing call of this thread (0 if none failed yet).
int SocketLastError();

// The WinSock number meaning the same as errno value `error`; numbers without an equivalent
// are passed through unchanged.
int WinSockErrorFromErrno(int error);

// A new blocking stream socket (close-on-exec), IPv4 or IPv6, or -1.
int SocketCreateStream(bool ipv6 = false);

// Binds to `address`:`port` (0 and 0 = any). 0 or -1.
int SocketBind(int fd, std::uint32_t address, std::uint16_t port);
// Binds to `local` (any address of its family when all its bytes are 0). 0 or -1.
int SocketBindAddress(int fd, const NetAddress& local);

// TCP_NODELAY on (true) or off. 0 or -1.
int SocketSetNoDelay(int fd, bool noDelay);

// Connects to `address`:`port` and returns when the connection stands or has failed, as one
// call with one result; bounded by kConnectSynRetries and kConnectLimitMs (10060 when
// reached). The connect itself does not block: the wait for its outcome is SocketWaitReady's,
// with `slice`. The socket is blocking again
// afterwards. 0 or -1.
int SocketConnect(int fd, std::uint32_t address, std::uint16_t port, const SocketWaitSlice& slice = {});
// The same for a peer of either family.
int SocketConnectAddress(int fd, const NetAddress& peer, const SocketWaitSlice& slice = {});

// Waits until the socket has input or the peer closed: `limitMs` milliseconds, or without
// limit when negative, as SocketWaitReady waits with `slice`. 1 readable, 0 limit reached,
// -1 failure.
int SocketWaitReadable(int fd, int limitMs, const SocketWaitSlice& slice = {});
// The same for room to send (a non-blocking sender that was told to wait).
int SocketWaitWritable(int fd, int limitMs, const SocketWaitSlice& slice = {});

// Puts the socket into non-blocking mode (true) or back (false). 0 or -1.
int SocketSetNonBlocking(int fd, bool nonBlocking);

// Receives up to `size` bytes: the count, 0 when the peer closed, -1 on failure. With
// `arrivalNs`, a count > 0 also gives the CLOCK_MONOTONIC instant (ns) at which the last data
// segment reached this machine, by TCP's own account (to its tick of a few ms; the moment of
// this call where TCP cannot tell).
long SocketReceive(int fd, void* buffer, std::size_t size, std::int64_t* arrivalNs = nullptr);

// Replaces the receive call for tests that need failures a loopback peer cannot cause: the
// function returns a byte count, or a negative WinSock number for a failure. An empty
// function restores the system call.
void SetSocketReceiveForTesting(std::function<long(int fd, void* buffer, std::size_t size)> receive);

// Shuts down the sending direction. 0 or -1.
int SocketShutdownSend(int fd);

// Closes the descriptor (always released, even when the call reports a failure). 0 or -1.
int SocketClose(int fd);

// Local and peer address of a socket. false on failure.
bool SocketLocalAddress(int fd, std::uint32_t& address, std::uint16_t& port);
bool SocketPeerAddress(int fd, std::uint32_t& address, std::uint16_t& port);
// The same for sockets of either family.
bool SocketLocalNetAddress(int fd, NetAddress& address);
bool SocketPeerNetAddress(int fd, NetAddress& address);

// Reads the dotted IPv4 forms a, a.b, a.b.c and a.b.c.d (the last part fills the remaining
// bits) without asking the resolver. false when `text` is none of them.
bool ParseDottedAddress(const std::string& text, std::uint32_t& address);

// The first IPv4 address the system resolver gives for `name`: 0, or kSocketErrorHostNotFound
// (also left in SocketLastError()).
int ResolveIPv4Host(const std::string& name, std::uint32_t& address);

// "a.b.c.d".
std::string AddressToText(std::uint32_t address);
