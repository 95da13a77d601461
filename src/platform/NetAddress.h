#pragma once
// Internet addresses of either family, as the network layer hands them around: an IPv4 or
// IPv6 address with a port, the literal forms a user can type, and the system resolver's
// answers in the order the program tries them (every IPv4 address first, then IPv6).
// Resolver failures use the WinSock number of the socket layer (11001, "Host not found.").

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct sockaddr_storage;

struct NetAddress {
    bool ipv6 = false;
    // Network byte order: the first 4 bytes for IPv4, all 16 for IPv6.
    std::array<std::uint8_t, 16> bytes{};
    std::uint16_t port = 0; // host order
    // IPv6 scope (interface index) of a link-local address; 0 otherwise.
    std::uint32_t scopeId = 0;

    bool operator==(const NetAddress& other) const = default;
};

// The address `a`.`b`.`c`.`d` read as one 32-bit number in host order (127.0.0.1 is 0x7F000001).
NetAddress NetAddressFromIPv4(std::uint32_t address, std::uint16_t port);
// The IPv4 address as a host-order number; 0 for an IPv6 address.
std::uint32_t NetAddressIPv4(const NetAddress& address);

// A literal IPv6 address ("::1", "2001:db8::1", "fe80::1%2"), without brackets. false when
// `text` is not one.
bool ParseIPv6Literal(const std::string& text, NetAddress& address);

// The system's form of an address, for the platform layer's own calls: fills `storage` and
// returns the length to pass along with it.
unsigned NetAddressToSockaddr(const NetAddress& address, sockaddr_storage& storage);
NetAddress NetAddressFromSockaddr(const sockaddr_storage& storage);

// "127.0.0.1" or "::1" (IPv6 in its shortest form, without brackets).
std::string NetAddressText(const NetAddress& address);

// Every address the system resolver gives for `name` (ports 0), IPv4 addresses first in the
// resolver's order, then IPv6, without duplicates. 0, or 11001 when the name has none.
int ResolveHostAddresses(const std::string& name, std::vector<NetAddress>& addresses);
