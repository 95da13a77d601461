#include "NetAddress.h"

#include "Sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

NetAddress NetAddressFromIPv4(std::uint32_t address, std::uint16_t port) {
    NetAddress result;
    const std::uint32_t network = htonl(address);
    std::memcpy(result.bytes.data(), &network, 4);
    result.port = port;
    return result;
}

std::uint32_t NetAddressIPv4(const NetAddress& address) {
    if (address.ipv6)
        return 0;
    std::uint32_t network = 0;
    std::memcpy(&network, address.bytes.data(), 4);
    return ntohl(network);
}

bool ParseIPv6Literal(const std::string& text, NetAddress& address) {
    if (text.find('\0') != std::string::npos || text.find(':') == std::string::npos)
        return false;
    std::string bare = text;
    std::uint32_t scope = 0;
    if (const auto percent = text.find('%'); percent != std::string::npos) {
        bare = text.substr(0, percent);
        const std::string zone = text.substr(percent + 1);
        if (zone.empty())
            return false;
        if (std::all_of(zone.begin(), zone.end(), [](char c) { return c >= '0' && c <= '9'; }) && zone.size() < 10)
            scope = static_cast<std::uint32_t>(std::stoul(zone));
        else
            scope = ::if_nametoindex(zone.c_str());
        if (scope == 0)
            return false;
    }
    in6_addr a{};
    if (::inet_pton(AF_INET6, bare.c_str(), &a) != 1)
        return false;
    address = NetAddress{};
    address.ipv6 = true;
    std::memcpy(address.bytes.data(), &a, 16);
    address.scopeId = scope;
    return true;
}

unsigned NetAddressToSockaddr(const NetAddress& address, sockaddr_storage& storage) {
    std::memset(&storage, 0, sizeof storage);
    if (address.ipv6) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
        sa->sin6_family = AF_INET6;
        std::memcpy(&sa->sin6_addr, address.bytes.data(), 16);
        sa->sin6_port = htons(address.port);
        sa->sin6_scope_id = address.scopeId;
        return sizeof(sockaddr_in6);
    }
    auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
    sa->sin_family = AF_INET;
    std::memcpy(&sa->sin_addr, address.bytes.data(), 4);
    sa->sin_port = htons(address.port);
    return sizeof(sockaddr_in);
}

NetAddress NetAddressFromSockaddr(const sockaddr_storage& storage) {
    NetAddress address;
    if (storage.ss_family == AF_INET6) {
        const auto* sa = reinterpret_cast<const sockaddr_in6*>(&storage);
        address.ipv6 = true;
        std::memcpy(address.bytes.data(), &sa->sin6_addr, 16);
        address.port = ntohs(sa->sin6_port);
        address.scopeId = sa->sin6_scope_id;
    } else if (storage.ss_family == AF_INET) {
        const auto* sa = reinterpret_cast<const sockaddr_in*>(&storage);
        std::memcpy(address.bytes.data(), &sa->sin_addr, 4);
        address.port = ntohs(sa->sin_port);
    }
    return address;
}

std::string NetAddressText(const NetAddress& address) {
    if (!address.ipv6)
        return AddressToText(NetAddressIPv4(address));
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, address.bytes.data(), text, sizeof text);
    return text;
}

int ResolveHostAddresses(const std::string& name, std::vector<NetAddress>& addresses) {
    addresses.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM; // one entry per address (the socket type does not matter here)
    addrinfo* result = nullptr;
    if (name.empty() || name.find('\0') != std::string::npos ||
        ::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
        if (result)
            ::freeaddrinfo(result);
        return kSocketErrorHostNotFound;
    }
    std::vector<NetAddress> ipv6;
    for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
        NetAddress address;
        if (entry->ai_family == AF_INET) {
            const auto* sa = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::memcpy(address.bytes.data(), &sa->sin_addr, 4);
        } else if (entry->ai_family == AF_INET6) {
            const auto* sa = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            address.ipv6 = true;
            std::memcpy(address.bytes.data(), &sa->sin6_addr, 16);
            address.scopeId = sa->sin6_scope_id;
        } else {
            continue;
        }
        auto& list = address.ipv6 ? ipv6 : addresses;
        if (std::find(list.begin(), list.end(), address) == list.end())
            list.push_back(address);
    }
    ::freeaddrinfo(result);
    addresses.insert(addresses.end(), ipv6.begin(), ipv6.end());
    return addresses.empty() ? kSocketErrorHostNotFound : 0;
}
