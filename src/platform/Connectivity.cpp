#include "Connectivity.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace {

constexpr unsigned long RouteUp = 0x0001;     // RTF_UP
constexpr unsigned long RouteReject = 0x0200; // RTF_REJECT: an "unreachable" route
constexpr unsigned long InterfaceUp = 0x1;    // IFF_UP
constexpr unsigned long InterfaceLoopback = 0x8;

ConnectivityProvider g_provider;

std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// An interface that is administratively up, not loopback, and whose link is not known to
// be down ("unknown" is what many virtual and tunnel devices report when they work).
bool interfaceUsable(const ConnectivitySources& sources, const std::string& name) {
    if (name.empty() || name == "lo" || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    std::string base = sources.interfaces + "/" + name;
    std::string flagsText = readFirstLine(base + "/flags");
    if (flagsText.empty())
        return false;
    unsigned long flags = 0;
    try {
        flags = std::stoul(flagsText, nullptr, 16);
    } catch (...) {
        return false;
    }
    if ((flags & InterfaceUp) == 0 || (flags & InterfaceLoopback) != 0)
        return false;
    std::string state = readFirstLine(base + "/operstate");
    return state.empty() || state == "up" || state == "unknown";
}

// /proc/net/route: header line, then "Iface Destination Gateway Flags RefCnt Use Metric
// Mask ..." with hexadecimal fields.
bool ipv4DefaultRoute(const ConnectivitySources& sources) {
    std::ifstream in(sources.ipv4Routes);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flagsText, refCnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flagsText >> refCnt >> use >> metric >> mask))
            continue;
        unsigned long flags = 0;
        try {
            flags = std::stoul(flagsText, nullptr, 16);
        } catch (...) {
            continue;
        }
        if (destination != "00000000" || mask != "00000000")
            continue;
        if ((flags & RouteUp) == 0 || (flags & RouteReject) != 0)
            continue;
        if (interfaceUsable(sources, iface))
            return true;
    }
    return false;
}

// /proc/net/ipv6_route: "destination prefixlen source prefixlen nexthop metric refcnt use
// flags device", all hexadecimal, no header.
bool ipv6DefaultRoute(const ConnectivitySources& sources) {
    std::ifstream in(sources.ipv6Routes);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCnt, use, flagsText, iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCnt >> use >>
              flagsText >> iface))
            continue;
        unsigned long flags = 0;
        try {
            flags = std::stoul(flagsText, nullptr, 16);
        } catch (...) {
            continue;
        }
        if (destination != std::string(32, '0') || prefix != "00")
            continue;
        if ((flags & RouteUp) == 0 || (flags & RouteReject) != 0)
            continue;
        if (interfaceUsable(sources, iface))
            return true;
    }
    return false;
}

} // namespace

bool HasRoutedInterface(const ConnectivitySources& sources) {
    return ipv4DefaultRoute(sources) || ipv6DefaultRoute(sources);
}

bool NetworkManagerStateIsOnline(std::uint32_t state) {
    constexpr std::uint32_t ConnectedSite = 60; // NM_STATE_CONNECTED_SITE
    constexpr std::uint32_t ConnectedGlobal = 70;
    return state == ConnectedSite || state == ConnectedGlobal;
}

void SetConnectivityProvider(ConnectivityProvider provider) {
    g_provider = std::move(provider);
}

bool IsOnline() {
    if (g_provider) {
        if (std::optional<bool> answer = g_provider())
            return *answer;
    }
    return HasRoutedInterface();
}
