// The kernel's view of connectivity, read from fixture copies of /proc/net/route,
// /proc/net/ipv6_route and /sys/class/net, and the provider hook in front of it.

#include "Connectivity.h"
#include "TempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

using testsupport::MakeTempDir;
using testsupport::WriteFileBytes;

namespace {

const char* Ipv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const char* Ipv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const char* Ipv4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const char* Ipv6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                          "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
const char* Ipv6LoopbackUnreachable = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
const char* Ipv6Link = "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
                       "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n";

struct Fixture {
    ConnectivitySources sources;
    explicit Fixture(const std::string& ipv4, const std::string& ipv6) {
        std::string dir = MakeTempDir("net");
        sources.ipv4Routes = dir + "/route";
        sources.ipv6Routes = dir + "/ipv6_route";
        sources.interfaces = dir + "/class";
        WriteFileBytes(sources.ipv4Routes, Ipv4Header + ipv4);
        WriteFileBytes(sources.ipv6Routes, ipv6);
        AddInterface("lo", "0x9", "unknown");
    }
    void AddInterface(const std::string& name, const std::string& flags, const std::string& operstate) {
        std::filesystem::create_directories(sources.interfaces + "/" + name);
        WriteFileBytes(sources.interfaces + "/" + name + "/flags", flags + "\n");
        WriteFileBytes(sources.interfaces + "/" + name + "/operstate", operstate + "\n");
    }
};

struct RouteCase {
    const char* name;
    std::string ipv4;
    std::string ipv6;
    const char* ethFlags; // nullptr: no eth0 in /sys/class/net
    const char* ethState;
    bool online;
};

class RoutedInterface : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RoutedInterface, Decides) {
    const RouteCase& c = GetParam();
    Fixture f(c.ipv4, c.ipv6);
    if (c.ethFlags)
        f.AddInterface("eth0", c.ethFlags, c.ethState);
    EXPECT_EQ(HasRoutedInterface(f.sources), c.online);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoutedInterface,
    ::testing::Values(RouteCase{"Ipv4DefaultOnUpLink", std::string(Ipv4Default) + Ipv4Subnet, "", "0x1003", "up", true},
                      RouteCase{"OnlySubnetRoute", Ipv4Subnet, Ipv6Link, "0x1003", "up", false},
                      RouteCase{"InterfaceAdministrativelyDown", Ipv4Default, "", "0x1002", "down", false},
                      RouteCase{"CableUnplugged", Ipv4Default, "", "0x1003", "down", false},
                      RouteCase{"TunnelWithUnknownState", Ipv4Default, "", "0x1091", "unknown", true},
                      RouteCase{"InterfaceMissingInSys", Ipv4Default, "", nullptr, "", false},
                      RouteCase{"RejectRouteIsNoRoute", "eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n",
                                "", "0x1003", "up", false},
                      RouteCase{"RouteNotUp", "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "",
                                "0x1003", "up", false},
                      RouteCase{"Ipv6DefaultOnly", "", std::string(Ipv6Link) + Ipv6Default, "0x1003", "up", true},
                      RouteCase{"Ipv6UnreachableOnLoopbackOnly", "", Ipv6LoopbackUnreachable, "0x1003", "up", false},
                      RouteCase{"LoopbackDefaultRoute", "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n",
                                "", "0x1003", "up", false},
                      RouteCase{"GarbageLines", "eth0 zz\n\n garbage\n", "nonsense\n", "0x1003", "up", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Connectivity, MissingFilesMeanOffline) {
    ConnectivitySources nowhere{"/nonexistent/route", "/nonexistent/ipv6_route", "/nonexistent/class"};
    EXPECT_FALSE(HasRoutedInterface(nowhere));
}

TEST(Connectivity, NetworkManagerStates) {
    EXPECT_TRUE(NetworkManagerStateIsOnline(70));  // connected, global
    EXPECT_TRUE(NetworkManagerStateIsOnline(60));  // connected, site (default route, check failed)
    EXPECT_FALSE(NetworkManagerStateIsOnline(50)); // local only, no default route
    EXPECT_FALSE(NetworkManagerStateIsOnline(40)); // connecting
    EXPECT_FALSE(NetworkManagerStateIsOnline(20)); // disconnected
    EXPECT_FALSE(NetworkManagerStateIsOnline(10)); // asleep
}

TEST(Connectivity, ProviderAnswersFirstAndCanDeferToRoutes) {
    bool routes = HasRoutedInterface();
    SetConnectivityProvider([] { return std::optional<bool>(!HasRoutedInterface()); });
    EXPECT_EQ(IsOnline(), !routes);
    SetConnectivityProvider([] { return std::optional<bool>(); });
    EXPECT_EQ(IsOnline(), routes);
    SetConnectivityProvider({});
    EXPECT_EQ(IsOnline(), routes);
}

} // namespace
