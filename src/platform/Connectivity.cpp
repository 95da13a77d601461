#include "Connectivity.h"

#include "FileSystem.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr unsigned long RouteUp = 0x0001;     // RTF_UP
constexpr unsigned long RouteReject = 0x0200; // RTF_REJECT: an "unreachable" route
constexpr unsigned long InterfaceUp = 0x1;    // IFF_UP
constexpr unsigned long InterfaceLoopback = 0x8;

ConnectivityProvider g_provider;

std::string readFirstLine(const std::string& path) {
    std::vector<std::string> lines = ReadFileLines(path);
    return lines.empty() ? std::string() : std::move(lines.front());
}

// The fields of a table line, separated by blanks and tabs.
std::vector<std::string> fieldsOf(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = line.find_first_not_of(" \t");
    while (start != std::string_view::npos) {
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        fields.emplace_back(line.substr(start, end - start));
        start = line.find_first_not_of(" \t", end);
    }
    return fields;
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
    const std::vector<std::string> lines = ReadFileLines(sources.ipv4Routes);
    for (std::size_t i = 1; i < lines.size(); ++i) { // line 0 is the header
        const std::vector<std::string> fields = fieldsOf(lines[i]);
        if (fields.size() < 8)
            continue;
        const std::string& iface = fields[0];
        const std::string& destination = fields[1];
        const std::string& flagsText = fields[3];
        const std::string& mask = fields[7];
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
    for (const std::string& line : ReadFileLines(sources.ipv6Routes)) {
        const std::vector<std::string> fields = fieldsOf(line);
        if (fields.size() < 10)
            continue;
        const std::string& destination = fields[0];
        const std::string& prefix = fields[1];
        const std::string& flagsText = fields[8];
        const std::string& iface = fields[9];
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
