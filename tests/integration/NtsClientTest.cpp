// Our NTS client against an NTS server nobody here wrote: Debian's chronyd with a throw-away
// certificate on a random loopback address. The truth is the machine's clock, which chronyd
// serves, and chronyd's own NTS client (-Q, asks and never sets) against the same server.
// Then everything that must fail: certificates that are not to be trusted, key-exchange
// servers that answer an error or garbage, and a forger between us and the server.

#include "ChronyNtsFixture.h"
#include "ChronyPeerFixture.h"
#include "IdNTS.h"
#include "KV_Allg.h"
#include "KV_Journal.h"
#include "NtsTestPeers.h"
#include "PrivateHostsFile.h"
#include "TempHome.h"
#include "TimeServerFixture.h"
#include "UdpSockets.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

using testsupport::ChronyNtsFixture;

namespace {

constexpr double kAgreementMs = 50.0;
constexpr double kChronydAgreementMs = 5.0;

// How far (ms) the query's value, carried forward to now, lies from the machine's clock.
double msFromMachineClock(double value, const TIdNTS& client) {
    std::int64_t realtime = 0;
    std::int64_t monotonic = 0;
    ReadRealtimeAndMonotonicNs(realtime, monotonic);
    const double elapsedDays = static_cast<double>(monotonic - client.AnswerInstantNs) / 86400e9;
    const std::time_t seconds = static_cast<std::time_t>(realtime / 1000000000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const double now = 25569.0 + (static_cast<double>(realtime) / 1e9 + local.tm_gmtoff) / 86400.0;
    return (value + elapsedDays - now) * 86400e3;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a query that must fail; gives its stage (or -1 for another exception) and the
// journal's words for it.
int failingStage(TIdNTS& client, std::string& reason) {
    try {
        client.QueryDateTime();
    } catch (const EIdNtsError& error) {
        reason = CurrentFailureReason();
        return static_cast<int>(error.GetStage());
    } catch (...) {
        reason = CurrentFailureReason();
        return -1;
    }
    reason = "the query succeeded";
    return -2;
}

class NtsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!ChronyNtsFixture::Available(why))
            GTEST_SKIP() << why;
    }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    static void Trust(const std::string& certificate) { ::setenv("SSL_CERT_FILE", certificate.c_str(), 1); }

    static ChronyNtsFixture::Options On(const std::string& address) {
        ChronyNtsFixture::Options options;
        options.address = address;
        return options;
    }

    static void Aim(TIdNTS& client, const ChronyNtsFixture& server) {
        client.Host = server.Address();
        client.Port = server.KePort();
        client.Timeout = 2500;
    }
};

TEST_F(NtsClientTest, AgreesWithTheServerAndWithChronydsOwnNtsClient) {
    ChronyNtsFixture server(On(testsupport::RandomLoopbackAddress()));
    ASSERT_TRUE(server.Running()) << server.Error();
    Trust(server.CertificatePath());
    TIdNTS client;
    Aim(client, server);
    const double value = client.QueryDateTime();
    const double fromClock = msFromMachineClock(value, client);
    EXPECT_LT(std::fabs(fromClock), kAgreementMs);
    EXPECT_EQ(client.Stratum, 5);
    EXPECT_TRUE(client.LastQueryExchangedKeys);
    EXPECT_EQ(client.CookiesLeft(), kNtsCookiesWanted) << "the reply refills the cookie used";

    double chronydSeconds = 0.0;
    std::string output;
    ASSERT_TRUE(server.ChronydOffset(chronydSeconds, output)) << output;
    const double ours = static_cast<double>(client.OffsetNs) / 1e6;
    std::printf("from the machine's clock %.3f ms; offset ours %.3f ms, chronyd -Q %.3f ms\n", fromClock, ours,
                chronydSeconds * 1e3);
    // chronyd prints how wrong the local clock is (server minus local, sign aside: both near 0).
    EXPECT_LT(std::min(std::fabs(ours - chronydSeconds * 1e3), std::fabs(ours + chronydSeconds * 1e3)),
              kChronydAgreementMs)
        << output;
}

TEST_F(NtsClientTest, AnIPv6EntryInBracketsIsCheckedAgainstItsAddress) {
    if (testsupport::ChronyPeerFixture::FreeUdpPort("::1") == 0)
        GTEST_SKIP() << "no IPv6 loopback here";
    ChronyNtsFixture server(On("::1")); // the certificate names IP:::1
    ASSERT_TRUE(server.Running()) << server.Error();
    Trust(server.CertificatePath());
    std::string host;
    int port = 0;
    ASSERT_TRUE(SplitNtsServerHost("nts://[::1]:" + std::to_string(server.KePort()), host, port));
    TIdNTS client;
    client.Host = host;
    client.Port = port;
    const double value = client.QueryDateTime();
    EXPECT_LT(std::fabs(msFromMachineClock(value, client)), kAgreementMs);
    EXPECT_EQ(client.PeerAddress, "::1");
}

TEST_F(NtsClientTest, CookiesSpareTheKeyExchangeUntilTheServerComesBackWithNewKeys) {
    ChronyNtsFixture server(On(testsupport::RandomLoopbackAddress()));
    ASSERT_TRUE(server.Running()) << server.Error();
    Trust(server.CertificatePath());
    TIdNTS client;
    Aim(client, server);
    // The fixture's own check that the port is open counts as a connection too.
    const long before = server.ServerStat("NTS-KE connections accepted");
    ASSERT_GE(before, 0);
    client.QueryDateTime();
    EXPECT_EQ(client.KeyExchangeCount, 1);
    EXPECT_EQ(server.ServerStat("NTS-KE connections accepted"), before + 1);

    // A second query: one UDP exchange with a cookie, no TLS connection (by the server's count).
    client.QueryDateTime();
    EXPECT_FALSE(client.LastQueryExchangedKeys);
    EXPECT_EQ(client.KeyExchangeCount, 1);
    EXPECT_EQ(server.ServerStat("NTS-KE connections accepted"), before + 1);
    EXPECT_EQ(server.ServerStat("Authenticated NTP packets"), 2);

    // New server keys: our cookies mean nothing to it; it answers NTS NAK, we exchange keys
    // again within the same query and succeed.
    ASSERT_TRUE(server.Restart(true)) << server.Error();
    const long afterRestart = server.ServerStat("NTS-KE connections accepted");
    const double value = client.QueryDateTime();
    EXPECT_TRUE(client.LastQueryExchangedKeys);
    EXPECT_EQ(client.KeyExchangeCount, 2);
    EXPECT_EQ(server.ServerStat("NTS-KE connections accepted"), afterRestart + 1);
    EXPECT_EQ(server.ServerStat("Authenticated NTP packets"), 1) << "the NAK is not authenticated";
    EXPECT_LT(std::fabs(msFromMachineClock(value, client)), kAgreementMs);

    // Another server has cookies of its own.
    ChronyNtsFixture other(On(testsupport::RandomLoopbackAddress()));
    ASSERT_TRUE(other.Running()) << other.Error();
    Trust(other.CertificatePath());
    Aim(client, other);
    client.QueryDateTime();
    EXPECT_EQ(client.KeyExchangeCount, 3);
}

TEST_F(NtsClientTest, UntrustedExpiredAndMisnamedCertificatesFailTheKeyExchange) {
    const std::string address = testsupport::RandomLoopbackAddress();
    struct Case {
        const char* name;
        ChronyNtsFixture::Options options;
        bool trustStranger; // another certificate is the only anchor
    };
    ChronyNtsFixture::Options expired = On(address);
    expired.expiredCertificate = true;
    ChronyNtsFixture::Options misnamed = On(address);
    misnamed.altNames = {"IP:127.0.0.1", "DNS:other.kelvari.test"};
    const Case cases[] = {
        {"untrusted", On(address), true},
        {"expired", expired, false},
        {"for another address", misnamed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChronyNtsFixture server(c.options);
        ASSERT_TRUE(server.Running()) << server.Error();
        std::string error;
        const std::string stranger =
            testsupport::MakeTestCertificate(testsupport::MakeTempDir("stranger"), {"IP:" + address}, false, error);
        ASSERT_FALSE(stranger.empty()) << error;
        Trust(c.trustStranger ? stranger : server.CertificatePath());
        TIdNTS client;
        Aim(client, server);
        std::string reason;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failingStage(client, reason), static_cast<int>(EIdNtsError::Stage::Certificate)) << reason;
        EXPECT_NE(reason.find("NTS certificate"), std::string::npos) << reason;
        EXPECT_LT(secondsSince(start), 5.0);
        EXPECT_EQ(client.CookiesLeft(), 0u);
    }
}

TEST_F(NtsClientTest, TheCertificateMustNameTheHostTheEntryNames) {
    std::string why;
    if (!testsupport::PrivateHostsAvailable(why))
        GTEST_SKIP() << why;
    const std::string address = testsupport::RandomLoopbackAddress();
    ChronyNtsFixture server(On(address)); // names IP:address and DNS:nts.kelvari.test
    ASSERT_TRUE(server.Running()) << server.Error();
    Trust(server.CertificatePath());
    const std::uint16_t port = server.KePort();
    const std::string failure = testsupport::RunWithHostsFile(
        address + " nts.kelvari.test\n" + address + " wrong.kelvari.test\n", [&]() -> std::string {
            TIdNTS client;
            client.Host = "nts.kelvari.test";
            client.Port = port;
            try {
                client.QueryDateTime();
            } catch (...) {
                return "by its name: " + CurrentFailureReason();
            }
            client.Host = "wrong.kelvari.test";
            std::string reason;
            if (failingStage(client, reason) != static_cast<int>(EIdNtsError::Stage::Certificate))
                return "by another name: " + reason;
            return {};
        });
    EXPECT_EQ(failure, "");
}

TEST_F(NtsClientTest, AnNtsEntryGivesAPreciseSecondOpinion) {
    ChronyNtsFixture server(On(testsupport::RandomLoopbackAddress()));
    ASSERT_TRUE(server.Running()) << server.Error();
    Trust(server.CertificatePath());
    const std::string entry = "nts://" + server.Address() + ":" + std::to_string(server.KePort());
    int slices = 0;
    const ServerReading reading = ReadServerTime(entry, [&slices] { ++slices; });
    ASSERT_TRUE(reading.answered) << reading.failure;
    EXPECT_TRUE(reading.precise);
    std::int64_t realtime = 0;
    std::int64_t monotonic = 0;
    ReadRealtimeAndMonotonicNs(realtime, monotonic);
    const std::time_t seconds = static_cast<std::time_t>(realtime / 1000000000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const double now = 25569.0 + (static_cast<double>(realtime) / 1e9 + local.tm_gmtoff) / 86400.0;
    const double carried = reading.dateTime + static_cast<double>(monotonic - reading.instantNs) / 86400e9;
    EXPECT_LT(std::fabs(carried - now) * 86400e3, kAgreementMs);

    ::unsetenv("SSL_CERT_FILE"); // an untrusted one gives no opinion, with the reason
    ChronyNtsFixture other(On(testsupport::RandomLoopbackAddress()));
    ASSERT_TRUE(other.Running()) << other.Error();
    const ServerReading refused =
        ReadServerTime("nts://" + other.Address() + ":" + std::to_string(other.KePort()), [] {});
    EXPECT_FALSE(refused.answered);
    EXPECT_NE(refused.failure.find("NTS certificate"), std::string::npos) << refused.failure;
}

// A TLS server with a good certificate that answers the request with `response`.
std::string KeyExchangeFailure(const std::vector<std::uint8_t>& response, int& stage) {
    const std::string address = testsupport::RandomLoopbackAddress();
    std::string error;
    const std::string folder = testsupport::MakeTempDir("ke-stub");
    const std::string certificate = testsupport::MakeTestCertificate(folder, {"IP:" + address}, false, error);
    if (certificate.empty())
        return error;
    ::setenv("SSL_CERT_FILE", certificate.c_str(), 1);
    testsupport::NtsKeStubServer stub(address, certificate, folder + "/key.pem", response);
    if (!stub.Listening())
        return "stub not listening";
    TIdNTS client;
    client.Host = address;
    client.Port = stub.Port();
    std::string reason;
    const auto start = std::chrono::steady_clock::now();
    stage = failingStage(client, reason);
    EXPECT_LT(secondsSince(start), 12.0) << reason;
    EXPECT_EQ(stub.Handshakes(), 1);
    return reason;
}

TEST_F(NtsClientTest, KeyExchangeServersThatAnswerAnErrorOrGarbageFail) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes endOfMessage = {0x80, 0, 0, 0};
    const Bytes protocol = {0x80, 1, 0, 2, 0, 0};
    const Bytes aead = {0x80, 4, 0, 2, 0, 15};
    const Bytes cookie = {0, 5, 0, 4, 1, 2, 3, 4};
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* name;
        Bytes response;
        const char* detail; // in the journal's reason
    };
    const Case cases[] = {
        {"error record", join({Bytes{0x80, 2, 0, 2, 0, 1}, endOfMessage}), "NTS-KE: error 1 (bad request)"},
        {"garbage", Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01}, "NTS-KE: malformed response"},
        {"an HTTP answer", Bytes{'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4', '0', '0', '\r', '\n'}, "NTS-KE"},
        {"no end of message", join({protocol, aead, cookie}), "NTS-KE: incomplete response"},
        {"no cookies", join({protocol, aead, endOfMessage}), "NTS-KE: response without cookies"},
        {"another AEAD", join({protocol, Bytes{0x80, 4, 0, 2, 0, 30}, cookie, endOfMessage}), "AEAD"},
        {"nothing at all", Bytes{}, "NTS-KE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int stage = -3;
        const std::string reason = KeyExchangeFailure(c.response, stage);
        EXPECT_EQ(stage, static_cast<int>(EIdNtsError::Stage::KeyExchange)) << reason;
        EXPECT_NE(reason.find(c.detail), std::string::npos) << reason;
    }
}

TEST_F(NtsClientTest, AForgerBetweenUsAndTheServerNeverGetsAnAnswerTaken) {
    // The key exchange names the proxy's address as NTP server; the proxy passes to chronyd.
    const std::string address = testsupport::RandomLoopbackAddress();
    std::string proxyAddress = testsupport::RandomLoopbackAddress();
    while (proxyAddress == address)
        proxyAddress = testsupport::RandomLoopbackAddress();
    ChronyNtsFixture::Options options = On(address);
    options.ntpServerName = proxyAddress;
    ChronyNtsFixture server(options);
    ASSERT_TRUE(server.Running()) << server.Error();
    Trust(server.CertificatePath());

    using Reply = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        testsupport::UdpTamperProxy::Tamper tamper;
        bool succeeds;
    };
    const Case cases[] = {
        {"passed through", [](Reply&) { return true; }, true},
        {"one bit of the transmit timestamp flipped",
         [](Reply& r) {
             r[44] ^= 0x01;
             return true;
         },
         false},
        {"one bit of the receive timestamp flipped",
         [](Reply& r) {
             r[32] ^= 0x80;
             return true;
         },
         false},
        {"authenticator dropped",
         [](Reply& r) {
             // The authenticator is the last field: keep the header and the fields before it.
             std::size_t at = 48;
             std::size_t last = 48;
             while (at + 4 <= r.size()) {
                 last = at;
                 at += static_cast<std::size_t>(r[at + 2] << 8 | r[at + 3]);
             }
             r.resize(last);
             return true;
         },
         false},
        {"a cookie-less plain answer",
         [](Reply& r) {
             r.resize(48);
             return true;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::UdpTamperProxy proxy(proxyAddress, server.NtpPort(), address, server.NtpPort(), c.tamper);
        ASSERT_TRUE(proxy.Listening());
        TIdNTS client;
        Aim(client, server);
        const auto start = std::chrono::steady_clock::now();
        if (c.succeeds) {
            const double value = client.QueryDateTime();
            EXPECT_LT(std::fabs(msFromMachineClock(value, client)), kAgreementMs);
            EXPECT_EQ(client.PeerAddress, proxyAddress);
        } else {
            std::string reason;
            EXPECT_EQ(failingStage(client, reason), static_cast<int>(EIdNtsError::Stage::Authentication)) << reason;
            EXPECT_NE(reason.find("NTS authentication failed"), std::string::npos) << reason;
            EXPECT_EQ(client.ServerUnixNs, 0) << "nothing of the forged answer was taken";
            // The designed wait for the answer, plus the key exchange on loopback.
            EXPECT_LT(secondsSince(start), 2.5 + 3.0);
        }
        EXPECT_GE(proxy.RepliesSeen(), 1);
    }
}

} // namespace
