// The blocking connect gives up on its own after tens of seconds, with "Connection timed
// out." (10060), instead of the two minutes Linux would otherwise keep retrying. A loopback
// listener whose accept queue is full silently drops further SYNs, like an unreachable host.

#include "IdException.h"
#include "IdTCPClient.h"
#include "Sockets.h"
#include "TimeServerFixture.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(ConnectBoundTest, UnansweredConnectEndsWithConnectionTimedOut) {
    testsupport::FullAcceptQueue listener;
    ASSERT_NE(listener.Port(), 0) << listener.Error();
    const int descriptorsBefore = testsupport::OpenDescriptorCount();

    TIdTCPClient client;
    client.Host = "127.0.0.1";
    client.Port = listener.Port();
    // The wait for the connect hands the thread back between its slices.
    int slices = 0;
    client.OnWaitSlice = [&] { ++slices; };
    const auto started = std::chrono::steady_clock::now();
    try {
        client.Connect();
        FAIL() << "connected to a full accept queue";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10060);
        EXPECT_EQ(e.Message(), "Socket Error # 10060\r\nConnection timed out.");
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Three SYN retries take at least 3 s, even with linear SYN timeouts; the overall bound
    // ends it after about 21 s at the latest (a loaded machine may add a little).
    EXPECT_GE(elapsed, std::chrono::seconds(3));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    EXPECT_GE(slices, 3 * 1000 / kSocketWaitSliceMs / 2) << "at least one slice per 100 ms of the wait";
    EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptorsBefore);
    client.Disconnect();
}

TEST(ConnectBoundTest, EveryConnectCarriesTheSynRetryBound) {
    testsupport::TimeServerFixture server({testsupport::TimeServerFixture::HoldUntilPeerCloses()});
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdTCPClient client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    int synCount = -1;
    client.OnConnected = [&] {
        socklen_t len = sizeof synCount;
        ::getsockopt(client.IOHandler()->Binding()->Handle(), IPPROTO_TCP, TCP_SYNCNT, &synCount, &len);
    };
    client.Connect();
    client.Disconnect();
    EXPECT_EQ(synCount, kConnectSynRetries);
    EXPECT_LT(kConnectSynRetries, 6); // Linux's default, about two minutes
}

} // namespace
