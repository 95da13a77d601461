// The blocking TCP client against a scripted server on loopback: connect and events,
// handler ownership, receiving, peer close, reset, refusal, timeouts and local binding.

#include "IdException.h"
#include "IdTCPClient.h"
#include "Sockets.h"
#include "TimeServerFixture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using testsupport::TimeServerFixture;

namespace {

class IdTCPClientTest : public ::testing::Test {
protected:
    void Use(TimeServerFixture& server) {
        ASSERT_TRUE(server.Listening()) << server.Error();
        client.Host = "127.0.0.1";
        client.Port = server.Port();
        client.OnConnected = [this] { ++connectedEvents; };
        client.OnDisconnected = [this] { ++disconnectedEvents; };
    }

    TIdTCPClient client;
    int connectedEvents = 0;
    int disconnectedEvents = 0;
};

TEST_F(IdTCPClientTest, ConnectAndDisconnectRaiseEachEventOnce) {
    TimeServerFixture server({TimeServerFixture::HoldUntilPeerCloses()});
    Use(server);
    client.Host = "LocalHost";
    client.InputBuffer = {1, 2, 3};
    client.ClosedGracefully = true;

    client.Connect();
    EXPECT_EQ(connectedEvents, 1);
    EXPECT_TRUE(client.Connected());
    EXPECT_TRUE(client.InputBuffer.empty());
    EXPECT_FALSE(client.ClosedGracefully);
    ASSERT_NE(client.IOHandler(), nullptr);
    EXPECT_EQ(client.IOHandler()->Binding()->PeerIP, "127.0.0.1");
    EXPECT_EQ(client.IOHandler()->Binding()->PeerPort, server.Port());
    EXPECT_EQ(client.IOHandler()->Binding()->IP, "127.0.0.1");
    EXPECT_NE(client.IOHandler()->Binding()->Port, 0);

    EXPECT_THROW(client.Connect(), EIdAlreadyConnected);
    EXPECT_TRUE(client.Connected());

    client.Disconnect();
    EXPECT_EQ(disconnectedEvents, 1);
    EXPECT_EQ(client.IOHandler(), nullptr);
    EXPECT_NO_THROW(client.Disconnect());
    EXPECT_NO_THROW(client.DropSocket());
    EXPECT_EQ(disconnectedEvents, 1);
    EXPECT_EQ(server.WaitServed(1), 1); // the server saw the close
}

TEST_F(IdTCPClientTest, TwoPartAddressFormConnectsToLoopback) {
    TimeServerFixture server({TimeServerFixture::SendCount(7)});
    Use(server);
    client.Host = "127.1";
    client.Connect();
    EXPECT_EQ(client.ReadUInt32(true), 7u);
    client.Disconnect();
}

TEST_F(IdTCPClientTest, ReadExactTakesBytesInOrderAndKeepsTheRest) {
    TimeServerFixture server({TimeServerFixture::Send("\x01\x02\x03\x04\x05\x06"), TimeServerFixture::Pause(50),
                              TimeServerFixture::Send("\x07\x08")});
    Use(server);
    client.Connect();
    EXPECT_EQ(client.ReadUInt32(true), 0x01020304u);
    const std::uint32_t raw = client.ReadUInt32(false);
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(&raw);
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(bytes[3], 8);
    EXPECT_TRUE(client.InputBuffer.empty());
    client.ReadExact(nullptr, 0); // nothing to do
    client.Disconnect();
}

TEST_F(IdTCPClientTest, PeerCloseWithoutDataRaisesAndDropsTheSocket) {
    TimeServerFixture server({TimeServerFixture::Close()});
    Use(server);
    client.Connect();
    try {
        client.FillInputBuffer(true, 2500, true);
        FAIL() << "no exception";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }
    EXPECT_TRUE(client.ClosedGracefully);
    EXPECT_EQ(disconnectedEvents, 1);
    // Socket gone, handler still attached until Disconnect releases it.
    ASSERT_NE(client.IOHandler(), nullptr);
    EXPECT_FALSE(client.IOHandler()->Binding()->HandleAllocated());
    EXPECT_EQ(client.IOHandler()->Binding()->Handle(), -1);
    EXPECT_FALSE(client.Connected());
    client.Disconnect();
    EXPECT_EQ(client.IOHandler(), nullptr);
    EXPECT_EQ(disconnectedEvents, 1);
}

TEST_F(IdTCPClientTest, PeerCloseAfterPartOfTheDataReturnsZero) {
    TimeServerFixture server({TimeServerFixture::Send("ab"), TimeServerFixture::Close()});
    Use(server);
    client.Connect();
    int last = -1;
    for (int pass = 0; pass < 3 && last != 0; ++pass)
        ASSERT_NO_THROW(last = client.FillInputBuffer(true, 2500, true));
    EXPECT_EQ(last, 0);
    EXPECT_EQ(client.InputBuffer.size(), 2u);
    EXPECT_FALSE(client.Connected());
    // Once the close is known, a further receive finds no connection.
    EXPECT_THROW(client.FillInputBuffer(true, 2500, true), EIdNotConnected);
    client.Disconnect();

    // ReadExact insists on a close raising, even with bytes buffered.
    client.Connect();
    char four[4];
    EXPECT_THROW(client.ReadExact(four, 4), EIdConnClosedGracefully);
    EXPECT_EQ(client.InputBuffer.size(), 2u);
    client.Disconnect();
}

TEST_F(IdTCPClientTest, ResetRaisesAtOnceEvenWithBytesBuffered) {
    TimeServerFixture server(
        {TimeServerFixture::Send("ab"), TimeServerFixture::WaitForRelease(), TimeServerFixture::Reset()});
    Use(server);
    client.Connect();
    ASSERT_EQ(client.FillInputBuffer(true, 2500, true), 2);
    server.Release();
    try {
        client.FillInputBuffer(true, 2500, true);
        FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10054);
        EXPECT_EQ(e.Message(), "Socket Error # 10054\r\nConnection reset by peer.");
    }
    EXPECT_EQ(client.InputBuffer.size(), 2u);
    client.Disconnect();
    EXPECT_EQ(client.IOHandler(), nullptr);
}

// Receive failures a loopback peer cannot produce on Linux, injected at the receive call.
// 10058 and 10053 mean the connection is gone: with bytes buffered they count as a close;
// every other number raises at once, buffered bytes or not.
struct ReceiveFailureCase {
    const char* name;
    int error;
    bool bytesBuffered;
    bool raises;
    bool socketDropped;
};

class ReceiveFailureTest : public IdTCPClientTest, public ::testing::WithParamInterface<ReceiveFailureCase> {
protected:
    void TearDown() override { SetSocketReceiveForTesting({}); }
};

TEST_P(ReceiveFailureTest, FailureRaisesOrCountsAsClose) {
    const ReceiveFailureCase& c = GetParam();
    TimeServerFixture server({TimeServerFixture::Send("ab"), TimeServerFixture::WaitForRelease(),
                              TimeServerFixture::Send("cd"), TimeServerFixture::HoldUntilPeerCloses()});
    Use(server);
    client.Connect();
    if (c.bytesBuffered) {
        ASSERT_EQ(client.FillInputBuffer(true, 2500, true), 2);
        server.Release(); // "cd" makes the socket readable again
    }
    // The socket is readable; its next receive fails with the number of this case.
    SetSocketReceiveForTesting([&](int, void*, std::size_t) { return -static_cast<long>(c.error); });
    int result = -99;
    int raised = 0;
    try {
        result = client.FillInputBuffer(true, 2500, true);
    } catch (const EIdSocketError& e) {
        raised = e.LastError();
    }
    SetSocketReceiveForTesting({});
    if (c.raises) {
        EXPECT_EQ(raised, c.error);
    } else {
        EXPECT_EQ(raised, 0);
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(client.Connected());
    }
    EXPECT_EQ(client.IOHandler()->Binding()->HandleAllocated(), !c.socketDropped);
    EXPECT_EQ(client.InputBuffer.size(), c.bytesBuffered ? 2u : 0u);
    client.Disconnect();
}

void PrintTo(const ReceiveFailureCase& c, std::ostream* os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Errors, ReceiveFailureTest,
                         ::testing::Values(ReceiveFailureCase{"aborted_with_bytes", 10053, true, false, true},
                                           ReceiveFailureCase{"shut_down_with_bytes", 10058, true, false, true},
                                           ReceiveFailureCase{"aborted_without_bytes", 10053, false, true, true},
                                           ReceiveFailureCase{"reset_with_bytes", 10054, true, true, false},
                                           ReceiveFailureCase{"timed_out_with_bytes", 10060, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdTCPClientTest, WaitLimitRaisesOrReportsMinusOne) {
    TimeServerFixture server({TimeServerFixture::HoldUntilPeerCloses()});
    Use(server);
    client.Connect();
    EXPECT_EQ(client.FillInputBuffer(true, 100, false), -1);
    EXPECT_THROW(client.FillInputBuffer(true, 100, true), EIdReadTimeout);
    client.ReadTimeout = 100; // the limit behind -1
    EXPECT_THROW(client.FillInputBuffer(true, -1, true), EIdReadTimeout);
    EXPECT_TRUE(client.Connected()); // a timeout leaves the connection standing
    client.Disconnect();
}

// Every wait hands the thread back between its slices and still keeps its limit; data that
// came while a slice function ran long is taken, not reported as a timeout.
TEST_F(IdTCPClientTest, WaitsCallTheSliceFunctionAndKeepTheirLimit) {
    TimeServerFixture server({TimeServerFixture::WaitForRelease(), TimeServerFixture::Send("late"),
                              TimeServerFixture::HoldUntilPeerCloses()});
    Use(server);
    int slices = 0;
    client.OnWaitSlice = [&] { ++slices; };
    client.Connect();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.FillInputBuffer(true, 400, true), EIdReadTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
    EXPECT_GE(slices, 2);

    client.OnWaitSlice = [&] {
        server.Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // longer than the limit
    };
    EXPECT_EQ(client.FillInputBuffer(true, 1000, true), 4);
    client.Disconnect();
}

TEST_F(IdTCPClientTest, ReceiveOnANeverConnectedClient) {
    EXPECT_THROW(client.FillInputBuffer(true, 100, true), EIdNotConnected);
    EXPECT_EQ(client.FillInputBuffer(false, 100, true), 0);
    EXPECT_FALSE(client.Connected());
}

TEST_F(IdTCPClientTest, RefusedConnectDropsTheSocketAndKeepsTheHandlerForReuse) {
    testsupport::RefusingLoopbackPort refusing;
    client.Host = "127.0.0.1";
    client.Port = refusing.Port();
    client.OnConnected = [this] { ++connectedEvents; };
    try {
        client.Connect();
        FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10061);
        EXPECT_EQ(e.Message(), "Socket Error # 10061\r\nConnection refused.");
    }
    EXPECT_EQ(connectedEvents, 0);
    TIdIOHandlerSocket* handler = client.IOHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_FALSE(handler->Connected());
    EXPECT_FALSE(client.Connected());

    // The next connect reuses the handler left attached.
    TimeServerFixture server({TimeServerFixture::SendCount(1)});
    Use(server);
    client.Connect();
    EXPECT_EQ(client.IOHandler(), handler);
    EXPECT_EQ(client.ReadUInt32(true), 1u);
    client.Disconnect();
    EXPECT_EQ(client.IOHandler(), nullptr);
}

TEST_F(IdTCPClientTest, LocalBindToATakenPortRaisesCouldNotBind) {
    TimeServerFixture server({TimeServerFixture::Close()});
    Use(server);
    client.BoundIP = "127.0.0.1";
    client.BoundPort = server.Port(); // the server's own listening port
    EXPECT_THROW(client.Connect(), EIdCouldNotBindSocket);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(connectedEvents, 0);
    client.Disconnect();
}

TEST_F(IdTCPClientTest, CallerOwnedHandlerStaysAttachedAndCarriesNagleSetting) {
    TimeServerFixture server({TimeServerFixture::HoldUntilPeerCloses()});
    Use(server);
    auto noDelayOf = [&] {
        int value = -1;
        socklen_t len = sizeof value;
        ::getsockopt(client.IOHandler()->Binding()->Handle(), IPPROTO_TCP, TCP_NODELAY, &value, &len);
        return value;
    };
    client.Connect();
    EXPECT_EQ(noDelayOf(), 0); // UseNagle by default
    client.Disconnect();

    TIdIOHandlerSocket own;
    own.UseNagle = false;
    client.SetIOHandler(&own);
    client.Connect();
    EXPECT_EQ(client.IOHandler(), &own);
    EXPECT_NE(noDelayOf(), 0);
    client.Disconnect();
    EXPECT_EQ(client.IOHandler(), &own); // not ours to release
    EXPECT_FALSE(own.Connected());
    client.SetIOHandler(nullptr);
}

} // namespace
