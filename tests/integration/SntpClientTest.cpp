// The SNTP client against a scripted server on loopback: the time it hands back and the
// instant it was right, every kind of reply it must not believe (each a failure that ends no
// later than the designed wait), a flood of junk before the real answer, IPv6, the socket
// errors of the TCP layer, the wait in slices, and no descriptor left open on any path.

#include "IdSNTP.h"
#include "SntpPacket.h"
#include "SntpServerFixture.h"
#include "TimeServerFixture.h"
#include "ToolsDate.h"
#include "UdpSockets.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using testsupport::OpenDescriptorCount;
using testsupport::SntpDatagram;
using testsupport::SntpReplyFields;
using testsupport::SntpResponder;
using testsupport::SntpServerFixture;

namespace {

constexpr int kTimeoutMs = 800;
// Slack for a loaded two-core machine on top of a designed wait.
constexpr int kSlackMs = 1500;

std::int64_t monotonicNs() {
    std::int64_t realtime = 0;
    std::int64_t monotonic = 0;
    ReadRealtimeAndMonotonicNs(realtime, monotonic);
    return monotonic;
}

// The machine's local time now as a date-time value, to the nanosecond the clock gives.
double localNowPrecise() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    return 25569.0 + (static_cast<double>(ts.tv_sec) + local.tm_gmtoff + ts.tv_nsec / 1e9) / 86400.0;
}

// How far (ms) the value QueryDateTime returned, carried forward to now the way the run
// carries it to the clock setting, lies from the machine's own clock.
double msFromMachineClock(double value, const TIdSNTP& client) {
    const double elapsedDays = static_cast<double>(monotonicNs() - client.AnswerInstantNs) / 86400e9;
    return (value + elapsedDays - localNowPrecise()) * 86400e3;
}

void aimAt(TIdSNTP& client, const SntpServerFixture& server) {
    client.Host = server.Address();
    client.Port = server.Port();
    client.Timeout = kTimeoutMs;
}

class SntpClientTest : public ::testing::Test {
protected:
    void SetUp() override { m_descriptors = OpenDescriptorCount(); }
    void TearDown() override { EXPECT_EQ(OpenDescriptorCount(), m_descriptors) << "a descriptor was left open"; }

private:
    int m_descriptors = 0;
};

TEST_F(SntpClientTest, HandsBackTheServersTimeAndTheInstantItWasRight) {
    for (const std::int64_t offsetMs : {0LL, 3000LL, -1500LL}) {
        SntpReplyFields fields;
        fields.offsetMs = offsetMs;
        fields.processingMs = 120; // time spent in the server counts for nothing
        SntpServerFixture server(SntpServerFixture::Answer(fields), testsupport::RandomLoopbackAddress());
        ASSERT_TRUE(server.Listening()) << server.Error();
        TIdSNTP client;
        aimAt(client, server);
        int connected = 0;
        client.OnConnected = [&] { ++connected; };
        const double value = client.QueryDateTime();
        const double off = msFromMachineClock(value, client);
        // Waiting after the answer changes nothing: the caller adds what passed since.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double offLater = msFromMachineClock(value, client);

        EXPECT_NEAR(off, static_cast<double>(offsetMs), 20.0) << "offset " << offsetMs;
        EXPECT_NEAR(offLater, static_cast<double>(offsetMs), 20.0) << "offset " << offsetMs;
        EXPECT_NEAR(static_cast<double>(client.OffsetNs) / 1e6, static_cast<double>(offsetMs), 20.0);
        EXPECT_LT(client.RoundTripNs, 100 * 1000000LL);
        EXPECT_EQ(client.Stratum, 2);
        EXPECT_EQ(client.PeerAddress, server.Address());
        EXPECT_EQ(connected, 1);

        // The request: 48 bytes, version 4, client mode, a transmit timestamp near now.
        const std::string request = server.LastRequest();
        ASSERT_EQ(request.size(), 48u);
        EXPECT_EQ(static_cast<unsigned char>(request[0]), 0x23);
        std::uint64_t transmit = 0;
        for (int i = 40; i < 48; ++i)
            transmit = transmit << 8 | static_cast<unsigned char>(request[static_cast<std::size_t>(i)]);
        EXPECT_NEAR(static_cast<double>(NtpTimestampToUnixNs(transmit)) / 1e9, static_cast<double>(std::time(nullptr)),
                    5.0);
    }
}

TEST_F(SntpClientTest, TheArrivalTimeIsTheKernelsNotWhenTheWindowGotRoundToIt) {
    // The answer arrives while the window is busy for 400 ms between two slices.
    SntpReplyFields fields;
    fields.offsetMs = 2500;
    SntpServerFixture server(
        [fields](const std::string& request) {
            return std::vector<SntpDatagram>{{SntpServerFixture::Reply(request, fields), false, 30}};
        },
        testsupport::RandomLoopbackAddress());
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdSNTP client;
    aimAt(client, server);
    client.Timeout = 2500;
    client.WaitSliceMs = 10; // the first slice ends before the answer comes
    bool busyOnce = false;
    client.OnWaitSlice = [&] {
        if (!busyOnce) {
            busyOnce = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    };
    const double value = client.QueryDateTime();
    EXPECT_TRUE(busyOnce);
    EXPECT_NEAR(static_cast<double>(client.OffsetNs) / 1e6, 2500.0, 20.0);
    EXPECT_NEAR(msFromMachineClock(value, client), 2500.0, 20.0);
}

TEST_F(SntpClientTest, WorksOverIPv6) {
    SntpReplyFields fields;
    fields.offsetMs = -700;
    SntpServerFixture server(SntpServerFixture::Answer(fields), "::1");
    if (!server.Listening())
        GTEST_SKIP() << "no IPv6 loopback here: " << server.Error();
    for (const std::string host : {"::1", "0:0:0:0:0:0:0:1"}) {
        TIdSNTP client;
        aimAt(client, server);
        client.Host = host;
        const double value = client.QueryDateTime();
        EXPECT_NEAR(msFromMachineClock(value, client), -700.0, 20.0) << host;
        EXPECT_EQ(client.PeerAddress, "::1");
    }
}

enum class Failure { ReadTimeout, Rejected };

struct RejectionCase {
    const char* name;
    SntpResponder responder;
    Failure failure;
    const char* message;
};

SntpResponder spoilt(void (*spoil)(SntpReplyFields&)) {
    SntpReplyFields fields;
    spoil(fields);
    return SntpServerFixture::Answer(fields);
}

std::vector<RejectionCase> rejectionCases() {
    std::vector<RejectionCase> cases;
    auto add = [&](const char* name, SntpResponder responder, Failure failure, const char* message) {
        cases.push_back({name, std::move(responder), failure, message});
    };
    // Not an answer to our request: ignored, so the query ends when the wait does.
    add("ClientMode", spoilt([](SntpReplyFields& f) { f.mode = 3; }), Failure::ReadTimeout, "Read Timeout");
    add("SymmetricActiveMode", spoilt([](SntpReplyFields& f) { f.mode = 1; }), Failure::ReadTimeout, "Read Timeout");
    add("OtherOriginate", spoilt([](SntpReplyFields& f) { f.originate = 0xE000000012345678ull; }), Failure::ReadTimeout,
        "Read Timeout");
    add("ShortPacket", spoilt([](SntpReplyFields& f) { f.length = 47; }), Failure::ReadTimeout, "Read Timeout");
    add("EmptyDatagram", spoilt([](SntpReplyFields& f) { f.length = 0; }), Failure::ReadTimeout, "Read Timeout");
    add(
        "FromAnotherPort",
        [](const std::string& request) {
            return std::vector<SntpDatagram>{{SntpServerFixture::Reply(request), true, 0}};
        },
        Failure::ReadTimeout, "Read Timeout");
    add(
        "Silence", [](const std::string&) { return std::vector<SntpDatagram>{}; }, Failure::ReadTimeout,
        "Read Timeout");
    add(
        "JunkWithoutEnd",
        [](const std::string& request) {
            std::vector<SntpDatagram> junk;
            for (int i = 0; i < 400; ++i) {
                SntpReplyFields f;
                f.originate = 0xE000000000000000ull + static_cast<std::uint64_t>(i);
                junk.push_back({SntpServerFixture::Reply(request, f), false, i % 2 == 0 ? 4 : 0});
                junk.push_back({std::string(static_cast<std::size_t>(i % 60), 'x'), false, 0});
            }
            return junk;
        },
        Failure::ReadTimeout, "Read Timeout"); // keeps coming for longer than the wait
    // The server's own answer, refusing or without a usable time: the query ends at once.
    add("KissRate", spoilt([](SntpReplyFields& f) { f.stratum = 0, f.referenceId = "RATE"; }), Failure::Rejected,
        "Kiss-o'-Death RATE");
    add("KissDeny", spoilt([](SntpReplyFields& f) { f.stratum = 0, f.referenceId = "DENY"; }), Failure::Rejected,
        "Kiss-o'-Death DENY");
    add("LeapThree", spoilt([](SntpReplyFields& f) { f.leap = 3; }), Failure::Rejected,
        "Server clock not synchronized");
    add("StratumSixteen", spoilt([](SntpReplyFields& f) { f.stratum = 16; }), Failure::Rejected, "Invalid stratum 16");
    add("VersionTwo", spoilt([](SntpReplyFields& f) { f.version = 2; }), Failure::Rejected,
        "Unsupported protocol version 2");
    add("NoTransmitTimestamp", spoilt([](SntpReplyFields& f) { f.zeroTransmit = true; }), Failure::Rejected,
        "Reply without transmit timestamp");
    add("BeforeTheBuildDate", spoilt([](SntpReplyFields& f) { f.serverUnixNs = 1577836800LL * 1000000000; }),
        Failure::Rejected, "Server time before the program's build date");
    return cases;
}

class SntpRejectionTest : public SntpClientTest, public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(SntpRejectionTest, FailsWithinTheDesignedWait) {
    const RejectionCase& c = GetParam();
    SntpServerFixture server(c.responder, testsupport::RandomLoopbackAddress());
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdSNTP client;
    aimAt(client, server);
    bool connected = false;
    client.OnConnected = [&] { connected = true; };
    const auto start = std::chrono::steady_clock::now();
    try {
        client.QueryDateTime();
        FAIL() << "the query succeeded";
    } catch (const EIdReadTimeout& e) {
        EXPECT_EQ(c.failure, Failure::ReadTimeout) << e.what();
        EXPECT_STREQ(e.what(), c.message);
    } catch (const EIdSNTPReplyRejected& e) {
        EXPECT_EQ(c.failure, Failure::Rejected) << e.what();
        EXPECT_STREQ(e.what(), c.message);
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(connected);
    EXPECT_EQ(server.Requests(), 1);
    if (c.failure == Failure::ReadTimeout)
        EXPECT_GE(elapsed, kTimeoutMs - 5);
    else
        EXPECT_LT(elapsed, kTimeoutMs) << "a refusal ends the query at once";
    EXPECT_LT(elapsed, kTimeoutMs + kSlackMs);
}

INSTANTIATE_TEST_SUITE_P(Replies, SntpRejectionTest, ::testing::ValuesIn(rejectionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SntpClientTest, TheRealAnswerAfterAFloodOfJunkAndForgeriesIsTaken) {
    SntpReplyFields real;
    real.offsetMs = 1200;
    SntpServerFixture server(
        [real](const std::string& request) {
            std::vector<SntpDatagram> datagrams;
            for (int i = 0; i < 300; ++i) {
                SntpReplyFields forged; // a good-looking reply that does not echo our request
                forged.offsetMs = 100000;
                forged.originate = 0xE000000000000000ull + static_cast<std::uint64_t>(i);
                datagrams.push_back({SntpServerFixture::Reply(request, forged)});
                SntpReplyFields kiss; // a refusal that does not echo it either
                kiss.stratum = 0;
                kiss.referenceId = "DENY";
                kiss.originate = 1;
                datagrams.push_back({SntpServerFixture::Reply(request, kiss)});
                datagrams.push_back({std::string(static_cast<std::size_t>(i % 48), '\xFF')});
                datagrams.push_back({SntpServerFixture::Reply(request, forged), true}); // another port
            }
            SntpReplyFields fromOtherPort = real;
            fromOtherPort.offsetMs = 50000;
            datagrams.push_back({SntpServerFixture::Reply(request, fromOtherPort), true, 100});
            datagrams.push_back({SntpServerFixture::Reply(request, real), false, 0});
            return datagrams;
        },
        testsupport::RandomLoopbackAddress());
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdSNTP client;
    aimAt(client, server);
    client.Timeout = 2500;
    const double value = client.QueryDateTime();
    EXPECT_NEAR(static_cast<double>(client.OffsetNs) / 1e6, 1200.0, 60.0);
    EXPECT_NEAR(msFromMachineClock(value, client), 1200.0, 60.0);
}

TEST_F(SntpClientTest, SocketErrorsAreThoseOfTheTcpLayer) {
    const std::uint16_t closedPort = [] {
        // A UDP port nobody listens on: bind one, note it, close it.
        SntpServerFixture probe([](const std::string&) { return std::vector<SntpDatagram>{}; });
        return probe.Port();
    }();
    struct Case {
        const char* host;
        int port;
        int error;
        const char* message;
    };
    for (const Case& c : {Case{"127.0.0.1", closedPort, 10061, "Socket Error # 10061\r\nConnection refused."},
                          Case{"", 123, 11001, "Socket Error # 11001\r\nHost not found."}}) {
        TIdSNTP client;
        client.Host = c.host;
        client.Port = c.port;
        client.Timeout = kTimeoutMs;
        const auto start = std::chrono::steady_clock::now();
        try {
            client.QueryDateTime();
            ADD_FAILURE() << c.host << ": the query succeeded";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), c.error) << c.host;
            EXPECT_STREQ(e.what(), c.message) << c.host;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeoutMs + kSlackMs));
    }
}

TEST_F(SntpClientTest, TheWaitRunsTheCallbackBetweenShortSlices) {
    SntpServerFixture server([](const std::string&) { return std::vector<SntpDatagram>{}; },
                             testsupport::RandomLoopbackAddress());
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdSNTP client;
    aimAt(client, server);
    std::vector<std::chrono::steady_clock::time_point> calls;
    client.OnWaitSlice = [&] { calls.push_back(std::chrono::steady_clock::now()); };
    EXPECT_THROW(client.QueryDateTime(), EIdReadTimeout);
    // 800 ms in slices of 50 ms: about 16 calls; a loaded machine may merge a few.
    EXPECT_GE(calls.size(), 5u);
    EXPECT_LE(calls.size(), 20u);
}

TEST_F(SntpClientTest, ALocalhostHostNeedsNoResolver) {
    SntpServerFixture server(SntpServerFixture::Answer(), "127.0.0.1");
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdSNTP client;
    aimAt(client, server);
    client.Host = "LocalHost";
    client.QueryDateTime();
    EXPECT_EQ(client.PeerAddress, "127.0.0.1");
}

} // namespace
