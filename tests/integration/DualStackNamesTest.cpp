// IPv6 and host names with only IPv4, only IPv6 or both kinds of addresses, answered by a
// private hosts file (no DNS): the resolver's order (IPv4 first, then IPv6), and TIME and SNTP
// queries that reach the server over the family it listens on, falling over from IPv4 to IPv6
// when the IPv4 address refuses; error numbers and texts stay those of the TCP layer.

#include "IdException.h"
#include "IdSNTP.h"
#include "IdTime.h"
#include "NetAddress.h"
#include "PrivateHostsFile.h"
#include "SntpServerFixture.h"
#include "TimeServerFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::RunWithHostsFile;
using testsupport::SntpServerFixture;
using testsupport::TimeServerFixture;

namespace {

class DualStackNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!testsupport::PrivateHostsAvailable(why))
            GTEST_SKIP() << why;
    }
};

std::string addressList(const std::string& name) {
    std::vector<NetAddress> addresses;
    const int error = ResolveHostAddresses(name, addresses);
    std::string text = std::to_string(error) + ":";
    for (const NetAddress& a : addresses)
        text.append(" ").append(NetAddressText(a));
    return text;
}

TEST_F(DualStackNamesTest, ResolverGivesIPv4BeforeIPv6) {
    const std::string hosts = "::1 both.kelvari.test six.kelvari.test\n"
                              "127.1.2.3 both.kelvari.test four.kelvari.test\n"
                              "127.1.2.5 both.kelvari.test\n";
    EXPECT_EQ(RunWithHostsFile(hosts,
                               [] {
                                   std::string wrong;
                                   for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
                                            {"both.kelvari.test", "0: 127.1.2.3 127.1.2.5 ::1"},
                                            {"six.kelvari.test", "0: ::1"},
                                            {"four.kelvari.test", "0: 127.1.2.3"},
                                            {"none.kelvari.test", "11001:"}})
                                       if (addressList(name) != expected)
                                           wrong += name + " gives \"" + addressList(name) + "\", not \"" + expected +
                                                    "\"\n";
                                   return wrong;
                               }),
              "");
}

// The SNTP query to `name` on `port`, in the child: "" when the answer came from `peer`.
std::string sntpFrom(const std::string& name, std::uint16_t port, const std::string& peer) {
    TIdSNTP client;
    client.Host = name;
    client.Port = port;
    client.Timeout = 1500;
    try {
        client.QueryDateTime();
    } catch (const std::exception& e) {
        return name + ": " + e.what();
    }
    return client.PeerAddress == peer ? "" : name + " answered from " + client.PeerAddress + ", not " + peer;
}

TEST_F(DualStackNamesTest, SntpTriesIPv4FirstThenIPv6) {
    SntpServerFixture six(SntpServerFixture::Answer(), "::1");
    if (!six.Listening())
        GTEST_SKIP() << "no IPv6 loopback here: " << six.Error();
    // An IPv4 server on the same port number, on an address of its own, and an address
    // where nothing listens.
    const std::uint16_t port = six.Port();
    const std::string four = testsupport::RandomLoopbackAddress();
    SntpServerFixture fourServer(SntpServerFixture::Answer(), four, port);
    ASSERT_TRUE(fourServer.Listening()) << fourServer.Error();
    std::string silentAddress;
    do
        silentAddress = testsupport::RandomLoopbackAddress();
    while (silentAddress == four);
    const std::string hosts = four + " both.kelvari.test\n" + "::1 both.kelvari.test six.kelvari.test\n" +
                              silentAddress + " refused.kelvari.test\n" + "::1 refused.kelvari.test\n";
    EXPECT_EQ(RunWithHostsFile(hosts,
                               [&] {
                                   std::string wrong = sntpFrom("six.kelvari.test", port, "::1");
                                   // Nothing listens on the IPv4 address: refused, then IPv6.
                                   wrong += sntpFrom("refused.kelvari.test", port, "::1");
                                   wrong += sntpFrom("both.kelvari.test", port, four);
                                   const std::string none = sntpFrom("none.kelvari.test", port, "");
                                   if (none != "none.kelvari.test: Socket Error # 11001\r\nHost not found.")
                                       wrong += "an unknown name gives \"" + none + "\"";
                                   return wrong;
                               }),
              "");
}

// The TIME query to `host` on `port`, in the child: "" when a count came back.
std::string timeFrom(const std::string& host, std::uint16_t port) {
    TIdTime client;
    client.Host = host;
    client.Port = port;
    client.Timeout = 1500;
    try {
        if (client.QuerySeconds() == 0)
            return host + ": no count\n";
    } catch (const std::exception& e) {
        return host + ": " + e.what() + "\n";
    }
    return "";
}

TEST_F(DualStackNamesTest, TimeServersOverIPv6AndDualStackNames) {
    TimeServerFixture six({TimeServerFixture::SendNow()}, "::1");
    if (!six.Listening())
        GTEST_SKIP() << "no IPv6 loopback here: " << six.Error();
    const std::uint16_t port = six.Port();
    const std::string four = testsupport::RandomLoopbackAddress();
    TimeServerFixture fourServer({TimeServerFixture::SendNow()}, four, port);
    ASSERT_TRUE(fourServer.Listening()) << fourServer.Error();
    std::string refusing;
    do
        refusing = testsupport::RandomLoopbackAddress();
    while (refusing == four);
    const std::string hosts = four + " both.kelvari.test\n::1 both.kelvari.test six.kelvari.test\n" + refusing +
                              " refused.kelvari.test\n::1 refused.kelvari.test\n";
    // Literal IPv6 (bare and bracketed), an AAAA-only name, and IPv4 refusing before IPv6:
    // four connections to the IPv6 server. A name with both: the IPv4 server.
    EXPECT_EQ(RunWithHostsFile(hosts,
                               [&] {
                                   std::string wrong = timeFrom("::1", port) + timeFrom("[::1]", port) +
                                                       timeFrom("six.kelvari.test", port) +
                                                       timeFrom("refused.kelvari.test", port) +
                                                       timeFrom("both.kelvari.test", port);
                                   const std::string none = timeFrom("none.kelvari.test", port);
                                   if (none != "none.kelvari.test: Socket Error # 11001\r\nHost not found.\n")
                                       wrong += "an unknown name gives \"" + none + "\"";
                                   return wrong;
                               }),
              "");
    EXPECT_EQ(six.WaitServed(4, 5000), 4);
    EXPECT_EQ(fourServer.WaitServed(1, 5000), 1);
}

TEST_F(DualStackNamesTest, ARefusingIPv6OnlyNameKeepsTheTcpLayersError) {
    const std::uint16_t port = [] {
        TimeServerFixture probe({}, "::1");
        return probe.Port();
    }();
    if (port == 0)
        GTEST_SKIP() << "no IPv6 loopback here";
    EXPECT_EQ(RunWithHostsFile("::1 six.kelvari.test\n",
                               [port] {
                                   TIdTime client;
                                   client.Host = "six.kelvari.test";
                                   client.Port = port;
                                   try {
                                       client.QuerySeconds();
                                   } catch (const EIdSocketError& e) {
                                       return e.LastError() == 10061 &&
                                                      std::string(e.what()) ==
                                                          "Socket Error # 10061\r\nConnection refused."
                                                  ? std::string()
                                                  : std::string(e.what());
                                   } catch (const std::exception& e) {
                                       return std::string("unexpected: ") + e.what();
                                   }
                                   return std::string("a refusing port answered");
                               }),
              "");
}

} // namespace
