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

// A listener with a one-place accept queue that never accepts, plus one client in that place.
class FullListener {
public:
    FullListener() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listen, 0) != 0)
            return;
        socklen_t len = sizeof sa;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            m_port = 0;
    }
    ~FullListener() {
        ::close(m_filler);
        ::close(m_listen);
    }
    int Port() const { return m_port; }

private:
    int m_listen = -1;
    int m_filler = -1;
    int m_port = 0;
};

TEST(ConnectBoundTest, UnansweredConnectEndsWithConnectionTimedOut) {
    FullListener listener;
    ASSERT_NE(listener.Port(), 0) << "could not fill a loopback listener's accept queue";
    const int descriptorsBefore = testsupport::OpenDescriptorCount();

    TIdTCPClient client;
    client.Host = "127.0.0.1";
    client.Port = listener.Port();
    const auto started = std::chrono::steady_clock::now();
    try {
        client.Connect();
        FAIL() << "connected to a full accept queue";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10060);
        EXPECT_EQ(e.Message(), "Socket Error # 10060\r\nConnection timed out.");
    }
    // Three SYN retries take at least 3 s, even with linear SYN timeouts.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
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
