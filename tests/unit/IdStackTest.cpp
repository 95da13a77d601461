// The socket layer's fixed rules: error numbers and texts, errno mapping, host address
// forms, and the 32-bit tick difference.

#include "IdException.h"
#include "IdStack.h"
#include "IdTicks.h"
#include "NetAddress.h"
#include "Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

struct ErrorCase {
    int number;
    const char* text;
};

class SocketErrorTextTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SocketErrorTextTest, MessageCarriesNumberAndText) {
    const auto& c = GetParam();
    EXPECT_EQ(SocketErrorText(c.number), c.text);
    try {
        RaiseSocketError(c.number);
        FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), c.number);
        EXPECT_EQ(e.Message(), "Socket Error # " + std::to_string(c.number) + "\r\n" + c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SocketErrorTextTest,
    ::testing::Values(ErrorCase{10004, "Interrupted system call."},
                      ErrorCase{10035, "Operation would block. "}, // trailing blank kept
                      ErrorCase{10048, "Address already in use."},
                      ErrorCase{10053, "Software caused connection abort."},
                      ErrorCase{10054, "Connection reset by peer."}, ErrorCase{10060, "Connection timed out."},
                      ErrorCase{10061, "Connection refused."}, ErrorCase{10066, "Directory not empty"}, // no full stop
                      ErrorCase{11001, "Host not found."}, ErrorCase{10093, ""}, // outside the table: empty text
                      ErrorCase{5, ""}));

TEST(SocketErrorTest, EveryErrorIsAnEIdException) {
    EXPECT_THROW(throw EIdReadTimeout(), EIdException);
    EXPECT_EQ(EIdReadTimeout().Message(), "Read Timeout");
    EXPECT_EQ(EIdConnClosedGracefully().Message(), "Connection Closed Gracefully.");
    EXPECT_EQ(EIdNotConnected().Message(), "Not Connected");
    EXPECT_EQ(EIdAlreadyConnected().Message(), "Already connected.");
    EXPECT_EQ(EIdInvalidSocket().Message(), "Cannot allocate socket.");
    EXPECT_EQ(EIdCouldNotBindSocket().Message(), "Could not bind socket. Address and port are already in use.");
}

TEST(SocketErrorTest, ErrnoMapsOntoTheTableNumbers) {
    const std::pair<int, int> cases[] = {
        {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},    {ECONNRESET, 10054}, {ECONNABORTED, 10053},
        {ENETUNREACH, 10051},  {EHOSTUNREACH, 10065}, {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049},
        {EMFILE, 10024},       {ENOTCONN, 10057},     {ESHUTDOWN, 10058},  {EINTR, 10004},
    };
    for (const auto& [error, number] : cases)
        EXPECT_EQ(WinSockErrorFromErrno(error), number) << "errno " << error;
}

TEST(SocketErrorTest, CheckToleratesOnlyListedNumbers) {
    EXPECT_FALSE(CheckForSocketError(0));
    EXPECT_FALSE(CheckForSocketError(17));
    // A real failing call leaves its number: closing a descriptor that is not open.
    ASSERT_EQ(SocketClose(-1), -1);
    EXPECT_TRUE(CheckForSocketError(-1, {10009}));
    EXPECT_EQ(LastSocketError(), 10009);
    try {
        CheckForSocketError(-1, {10054});
        FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10009);
        EXPECT_EQ(e.Message(), "Socket Error # 10009\r\nBad file number.");
    }
}

struct HostCase {
    const char* name;
    const char* host;
    const char* address;
};

class ResolveHostAddressTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(ResolveHostAddressTest, DottedFormsAndLocalhostNeedNoResolver) {
    EXPECT_EQ(ResolveHostAddress(GetParam().host), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Forms, ResolveHostAddressTest,
                         ::testing::Values(HostCase{"localhost_lower", "localhost", "127.0.0.1"},
                                           HostCase{"localhost_mixed", "LocalHost", "127.0.0.1"},
                                           HostCase{"localhost_upper", "LOCALHOST", "127.0.0.1"},
                                           HostCase{"four_parts", "192.168.1.20", "192.168.1.20"},
                                           HostCase{"three_parts_16bit_tail", "172.16.258", "172.16.1.2"},
                                           HostCase{"two_parts_24bit_tail", "10.1", "10.0.0.1"},
                                           HostCase{"two_parts_large_tail", "127.65537", "127.1.0.1"},
                                           HostCase{"one_number", "2130706433", "127.0.0.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The dotted forms are read and written without the C library on the common path; the C
// library's inet_aton and inet_ntop stay the truth for every form.
TEST(DottedAddressTest, AgreesWithTheCLibrary) {
    std::vector<std::string> texts = {"0.0.0.0", "255.255.255.255", "127.0.0.1", "1.2.3.4", "01.2.3.4",
                                      "1.2.3.04", "0x7f.0.0.1", "1.2.3.256", "256.1.2.3", "1.2.3.4.5",
                                      "1.2.3.", ".1.2.3", "1..2.3", "1.2.3.4 ", "1.2.3.4 x", "1.2.3.4x",
                                      "1000.1.1.1", "1.2.3.0000", "1.2.3.999", "", ".", "1.2.3.4\t", "+1.2.3.4",
                                      "-1.2.3.4", "1.2.3.4294967296", "4294967295", "4294967296", "0", "00.0.0.0"};
    std::mt19937 random(868);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 16);
        for (int j = 0; j < length; ++j)
            text += "0123456789.0123456789.x \t"[random() % 25];
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        in_addr expected{};
        const bool known = ::inet_aton(text.c_str(), &expected) != 0;
        std::uint32_t address = 0;
        ASSERT_EQ(ParseDottedAddress(text, address), known) << "\"" << text << "\"";
        if (known) {
            EXPECT_EQ(address, ntohl(expected.s_addr)) << "\"" << text << "\"";
        }
    }
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t address = i < 256 ? static_cast<std::uint32_t>(i) * 0x01010101u : random();
        const in_addr a{htonl(address)};
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        ASSERT_EQ(AddressToText(address), text);
        ASSERT_EQ(NetAddressText(NetAddressFromIPv4(address, 0)), text);
    }
}

TEST(ResolveHostAddressTest, UnresolvableNameRaisesHostNotFound) {
    // A label longer than 63 characters is refused by the local resolver before any query
    // leaves the machine.
    const std::string host = std::string(70, 'x') + ".invalid";
    try {
        ResolveHostAddress(host);
        FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 11001);
        EXPECT_EQ(e.Message(), "Socket Error # 11001\r\nHost not found.");
    }
}

TEST(TickDiffTest, CountsAcrossTheWrap) {
    struct Case {
        std::uint32_t a, b, diff;
    };
    const Case cases[] = {
        {0, 0, 0},           {100, 2600, 2500},   {4294967290u, 5, 10}, // wrapped: (2^32 - 1 - a) + b
        {4294967295u, 0, 0}, {1, 0, 4294967294u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TickDiff(c.a, c.b), c.diff) << c.a << " -> " << c.b;
}

} // namespace
