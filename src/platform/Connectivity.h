#pragma once
// Whether an internet connection exists, the way the schedule asks before an automatic run.
// Where NetworkManager runs, its overall state decides (the Qt layer installs that source,
// see NetworkManagerState.h). Otherwise the kernel's view decides: some interface other
// than loopback is up and carries a default route (IPv4 or IPv6). Cheap enough to be
// asked every second: a few small /proc and /sys reads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Where the kernel's view is read from; tests point these at fixture files.
struct ConnectivitySources {
    std::string ipv4Routes = "/proc/net/route";
    std::string ipv6Routes = "/proc/net/ipv6_route";
    std::string interfaces = "/sys/class/net"; // <name>/flags, <name>/operstate
};

// True when an interface that is up and not loopback holds a usable default route.
bool HasRoutedInterface(const ConnectivitySources& sources = {});

// NetworkManager's NMState as an answer: connected with a default route ("site", 60) or
// with verified internet access ("global", 70) count as online.
bool NetworkManagerStateIsOnline(std::uint32_t state);

// A better-informed source (NetworkManager): an answer, or nullopt when it cannot tell, in
// which case the kernel's view decides. An empty function removes the source.
using ConnectivityProvider = std::function<std::optional<bool>()>;
void SetConnectivityProvider(ConnectivityProvider provider);

// True when a connection to the internet exists.
bool IsOnline();
