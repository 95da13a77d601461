#pragma once
// The operating system's datagram sockets, IPv4 and IPv6, as the SNTP client needs them: one
// socket tied to one server (datagrams from any other address or port never reach it, and
// the server's "port unreachable" comes back as 10061), a send that notes when it left, and
// a receive that notes when the datagram arrived at this machine: the kernel's arrival time,
// not the moment the program got round to reading it, so time spent processing window
// messages between waits does not shift a measurement.
//
// Failures return -1 and leave a WinSock-style number in UdpSocketLastError(), mapped from
// errno exactly as for the stream sockets (Sockets.h), so the network layer reports both
// with the same numbers and texts.

#include "NetAddress.h"
#include "Sockets.h"

#include <cstddef>
#include <cstdint>

// The WinSock number of the last failing datagram call of this thread (0 if none failed yet).
int UdpSocketLastError();

// A non-blocking datagram socket of `peer`'s family (close-on-exec), connected to `peer`.
// The descriptor, or -1.
int UdpSocketOpen(const NetAddress& peer);

// Sends one datagram to the connected peer. `sentAtRealtimeNs` is the wall clock
// (nanoseconds since 1970-01-01 UTC) read immediately before the send. 0 or -1.
int UdpSocketSend(int fd, const void* data, std::size_t size, std::int64_t& sentAtRealtimeNs);

// Waits up to `limitMs` milliseconds (0 = just look) for a datagram or a pending error.
// 1 ready, 0 limit reached, -1 failure.
int UdpSocketWaitReadable(int fd, int limitMs);
// The same with `slice` (Sockets.h): the window layer's event wait keeps the window answering
// while it waits, and `slice` runs between its waits.
int UdpSocketWaitReadable(int fd, int limitMs, const SocketWaitSlice& slice);

// What is known about a received datagram.
struct UdpArrival {
    NetAddress from;              // sender address and port
    std::int64_t realtimeNs = 0;  // wall clock at arrival, ns since 1970-01-01 UTC
    std::int64_t monotonicNs = 0; // the same instant on the monotonic counter (Ticks.h)
    bool truncated = false;       // the datagram was longer than the buffer
};

// Takes one waiting datagram without blocking: its length (bytes stored, at most `size`),
// or -1: 10035 when none is waiting, otherwise the socket's error (10061 for an ICMP "port
// unreachable" from the peer).
long UdpSocketReceive(int fd, void* buffer, std::size_t size, UdpArrival& arrival);

// Closes the descriptor (always released). 0 or -1.
int UdpSocketClose(int fd);

// The wall clock and the monotonic counter read together (ns).
void ReadRealtimeAndMonotonicNs(std::int64_t& realtimeNs, std::int64_t& monotonicNs);
