// The TIME client against scripted servers on loopback: what each kind of answer gives,
// that no path leaves a descriptor open, the receive delay and its whole seconds, the count's
// eras, the instant the answer holds for, and the time-zone bias read at the moment of the
// query.

#include "IdException.h"
#include "IdTicks.h"
#include "IdTime.h"
#include "Ticks.h"
#include "TimeServerFixture.h"
#include "ToolsDate.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using testsupport::OpenDescriptorCount;
using testsupport::TimeServerFixture;
using testsupport::TimeServerStep;

namespace {

// Sets TZ for the life of the object and restores the previous value.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_old;
};

// 2026-03-01 00:00:00 UTC as a count of seconds since 1900.
constexpr std::uint32_t kCount = 3981312000u;
// A receive delay no real query on loopback produces, to see whether a query wrote it.
constexpr std::uint32_t kUntouchedDelay = 77777;

enum class Outcome { Count, ShortAnswer, ReadTimeout, ClosedGracefully, SocketError };

struct QueryCase {
    const char* name;
    std::vector<TimeServerStep> script; // empty: no server, see host
    const char* host;                   // nullptr: the scripted server; "refused": a refusing port
    int timeoutMs;
    Outcome outcome;
    int socketError;
};

void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.name;
}

std::string bytes(std::uint32_t count) {
    return TimeServerFixture::CountBytes(count);
}

const QueryCase kQueryCases[] = {
    {"four_bytes_at_once", {TimeServerFixture::SendCount(kCount)}, nullptr, 2500, Outcome::Count, 0},
    {"more_than_four_bytes", {TimeServerFixture::Send(bytes(kCount) + "tail")}, nullptr, 2500, Outcome::Count, 0},
    {"two_segments",
     {TimeServerFixture::Send(bytes(kCount).substr(0, 2)), TimeServerFixture::Pause(100),
      TimeServerFixture::Send(bytes(kCount).substr(2))},
     nullptr,
     2500,
     Outcome::Count,
     0},
    // Each wait is limited, not the whole query: 1200 ms in all against a limit of 1000.
    {"trickle_longer_than_the_limit_in_total",
     {TimeServerFixture::Send(bytes(kCount).substr(0, 1)), TimeServerFixture::Pause(400),
      TimeServerFixture::Send(bytes(kCount).substr(1, 1)), TimeServerFixture::Pause(400),
      TimeServerFixture::Send(bytes(kCount).substr(2, 1)), TimeServerFixture::Pause(400),
      TimeServerFixture::Send(bytes(kCount).substr(3, 1))},
     nullptr,
     1000,
     Outcome::Count,
     0},
    {"two_bytes_then_close",
     {TimeServerFixture::Send("\x01\x02"), TimeServerFixture::Close()},
     nullptr,
     2500,
     Outcome::ShortAnswer,
     0},
    {"close_without_data", {TimeServerFixture::Close()}, nullptr, 2500, Outcome::ClosedGracefully, 0},
    {"silence", {TimeServerFixture::HoldUntilPeerCloses()}, nullptr, 2500, Outcome::ReadTimeout, 0},
    {"bytes_then_reset",
     {TimeServerFixture::Send("\x01\x02"), TimeServerFixture::Pause(100), TimeServerFixture::Reset()},
     nullptr,
     2500,
     Outcome::SocketError,
     10054},
    {"refused_port", {}, "refused", 2500, Outcome::SocketError, 10061},
    {"unresolvable_name",
     {},
     "no-such-host-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.invalid",
     2500,
     Outcome::SocketError,
     11001},
};

class IdTimeQueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(IdTimeQueryTest, AnswerOrErrorAndNoDescriptorLeft) {
    const QueryCase& c = GetParam();
    std::optional<TimeServerFixture> server;
    testsupport::RefusingLoopbackPort refusing;

    TIdTime idTime;
    idTime.Timeout = c.timeoutMs;
    idTime.ReceiveDelay = kUntouchedDelay;
    idTime.OnWorkBegin = [] { ADD_FAILURE() << "OnWorkBegin raised"; };
    idTime.OnWorkEnd = [] { ADD_FAILURE() << "OnWorkEnd raised"; };
    if (c.host == nullptr) {
        server.emplace(c.script);
        ASSERT_TRUE(server->Listening()) << server->Error();
        idTime.Host = "127.0.0.1";
        idTime.Port = server->Port();
    } else if (std::string(c.host) == "refused") {
        idTime.Host = "127.0.0.1";
        idTime.Port = refusing.Port();
    } else {
        idTime.Host = c.host;
    }

    const int descriptorsBefore = OpenDescriptorCount();
    const auto started = std::chrono::steady_clock::now();
    std::uint32_t seconds = 1;
    std::string message;
    int socketError = 0;
    Outcome outcome = Outcome::Count;
    try {
        seconds = idTime.QuerySeconds();
        outcome = seconds == 0 ? Outcome::ShortAnswer : Outcome::Count;
    } catch (const EIdSocketError& e) {
        outcome = Outcome::SocketError;
        socketError = e.LastError();
        message = e.Message();
    } catch (const EIdReadTimeout& e) {
        outcome = Outcome::ReadTimeout;
        message = e.Message();
    } catch (const EIdConnClosedGracefully& e) {
        outcome = Outcome::ClosedGracefully;
        message = e.Message();
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;

    // The client's socket is closed on every path before the query returns or raises; the
    // server's end of the connection is gone once it has finished its script.
    if (server) {
        EXPECT_EQ(server->WaitServed(1), 1);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);

    ASSERT_EQ(outcome, c.outcome) << message;
    switch (c.outcome) {
    case Outcome::Count:
        EXPECT_EQ(seconds, kCount);
        EXPECT_NE(idTime.ReceiveDelay, kUntouchedDelay);
        EXPECT_EQ(idTime.IOHandler(), nullptr);
        break;
    case Outcome::ShortAnswer:
        EXPECT_EQ(idTime.ReceiveDelay, kUntouchedDelay);
        EXPECT_EQ(idTime.IOHandler(), nullptr);
        break;
    case Outcome::ReadTimeout:
        EXPECT_EQ(message, "Read Timeout");
        EXPECT_GE(elapsed, std::chrono::milliseconds(c.timeoutMs));
        break;
    case Outcome::ClosedGracefully:
        EXPECT_EQ(message, "Connection Closed Gracefully.");
        break;
    case Outcome::SocketError:
        EXPECT_EQ(socketError, c.socketError);
        break;
    }
    if (c.outcome != Outcome::Count) {
        EXPECT_EQ(idTime.ReceiveDelay, kUntouchedDelay);
    }
    if (c.socketError == 11001) {
        EXPECT_EQ(message, "Socket Error # 11001\r\nHost not found.");
    }

    // The caller's clean-up afterwards: harmless in every state, releases what is left.
    EXPECT_NO_THROW(idTime.DropSocket());
    EXPECT_NO_THROW(idTime.Disconnect());
    EXPECT_EQ(idTime.IOHandler(), nullptr);
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

INSTANTIATE_TEST_SUITE_P(Servers, IdTimeQueryTest, ::testing::ValuesIn(kQueryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IdTimeTest, DefaultsOfTheComponent) {
    TIdTime idTime;
    EXPECT_EQ(idTime.Port, 37);
    EXPECT_EQ(idTime.Timeout, 2500);
    EXPECT_EQ(idTime.BaseDate, 2.0);
    EXPECT_EQ(idTime.ReceiveDelay, 0u);
    EXPECT_EQ(idTime.IOHandler(), nullptr);
}

TEST(IdTimeTest, CountOfZeroIsNoAnswer) {
    TimeServerFixture server({TimeServerFixture::SendCount(0)});
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdTime idTime;
    idTime.Host = "127.0.0.1";
    idTime.Port = server.Port();
    EXPECT_EQ(idTime.QueryDateTime(), 0.0);
}

struct DelayCase {
    const char* name;
    std::uint32_t count;
    std::uint32_t startTick, endTick;
    std::uint32_t receiveDelay;
    LocalDateTime utc; // the answer: the count plus the delay's whole seconds, mid-second
};

void PrintTo(const DelayCase& c, std::ostream* os) {
    *os << c.name;
}

class IdTimeDelayTest : public ::testing::TestWithParam<DelayCase> {
protected:
    void TearDown() override { SetTickMsSourceForTesting({}); }
};

TEST_P(IdTimeDelayTest, WholeSecondsOfTheDelayAreAdded) {
    const DelayCase& c = GetParam();
    ScopedTimeZone utc("UTC");
    TimeServerFixture server({TimeServerFixture::SendCount(c.count)});
    ASSERT_TRUE(server.Listening()) << server.Error();

    TIdTime idTime;
    idTime.Host = "127.0.0.1";
    idTime.Port = server.Port();
    bool connectedRan = false;
    idTime.OnConnected = [&] { connectedRan = true; };
    // The first reading is the start of the measurement, after OnConnected has returned.
    std::vector<std::uint32_t> ticks = {c.startTick, c.endTick};
    std::size_t next = 0;
    SetTickMsSourceForTesting([&] {
        EXPECT_TRUE(connectedRan) << "tick read before OnConnected returned";
        return next < ticks.size() ? ticks[next++] : ticks.back();
    });

    const double value = idTime.QueryDateTime();
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(idTime.ReceiveDelay, c.receiveDelay);
    EXPECT_NEAR(value, EncodeDateTime(c.utc), 1e-9); // 1e-9 days < 0.1 ms
}

INSTANTIATE_TEST_SUITE_P(
    Delays, IdTimeDelayTest,
    ::testing::Values(
        DelayCase{"delay_0", kCount, 1000, 1000, 0, {2026, 3, 1, 0, 0, 0, 500}},
        DelayCase{"delay_999_adds_nothing", kCount, 1000, 2998, 999, {2026, 3, 1, 0, 0, 0, 500}},
        DelayCase{"delay_1000_adds_one_second", kCount, 1000, 3000, 1000, {2026, 3, 1, 0, 0, 1, 500}},
        DelayCase{"delay_1999_adds_one_second", kCount, 1000, 4998, 1999, {2026, 3, 1, 0, 0, 1, 500}},
        DelayCase{"delay_2000_adds_two_seconds", kCount, 1000, 5000, 2000, {2026, 3, 1, 0, 0, 2, 500}},
        DelayCase{"tick_wrap_during_the_wait", kCount, 4294967290u, 2005, 1005, {2026, 3, 1, 0, 0, 1, 500}},
        // The sum wraps at 32 bits, into the era that starts in 2036.
        DelayCase{"sum_wraps_into_the_next_era", 4294967295u, 0, 2000, 1000, {2036, 2, 7, 6, 28, 16, 500}}),
    [](const auto& info) { return std::string(info.param.name); });

// The count's eras: top bit set, seconds since 1900; top bit clear, seconds since the wrap.
TEST(IdTimeEraTest, CountsOnBothSidesOfTheWrap) {
    const struct {
        const char* name;
        std::uint32_t count;
        LocalDateTime utc;
    } cases[] = {
        {"first count of the 1900 era in use", 0x80000000u, {1968, 1, 20, 3, 14, 8, 0}},
        {"an ordinary count of today", kCount, {2026, 3, 1, 0, 0, 0, 0}},
        {"last second before the wrap", 0xFFFFFFFFu, {2036, 2, 7, 6, 28, 15, 0}},
        {"the wrap itself", 0u, {2036, 2, 7, 6, 28, 16, 0}},
        {"one second after the wrap", 1u, {2036, 2, 7, 6, 28, 17, 0}},
        {"a year after the wrap", 31622400u, {2037, 2, 7, 6, 28, 16, 0}},
        {"last count of the 2036 era in use", 0x7FFFFFFFu, {2104, 2, 26, 9, 42, 23, 0}},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TIdTime::CountToDateTime(c.count), EncodeDateTime(c.utc), 1e-9) << c.name;
}

// The answer holds when it arrived, not when it was read: a server sends at once, and the
// connect handler keeps the client from reading for a while.
TEST(IdTimeTest, AnswerInstantIsTheArrivalNotTheRead) {
    TimeServerFixture server({TimeServerFixture::SendCount(kCount)});
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdTime idTime;
    idTime.Host = "127.0.0.1";
    idTime.Port = server.Port();
    std::int64_t queryStart = 0;
    std::int64_t answerSent = 0;
    idTime.OnConnected = [&] {
        ASSERT_EQ(server.WaitServed(1), 1); // the server has sent and closed
        answerSent = MonotonicNs();
        SleepMs(300); // the handler's pause; the answer waits in the kernel
    };
    queryStart = MonotonicNs();
    ASSERT_EQ(idTime.QuerySeconds(), kCount);
    EXPECT_GE(idTime.AnswerInstantNs, queryStart);
    // TCP tells the age on its own tick of a few ms; the read came 300 ms later.
    EXPECT_LE(idTime.AnswerInstantNs, answerSent + 100 * 1000000LL);
}

// A count that comes in pieces holds from the arrival of its first piece.
TEST(IdTimeTest, AnswerInstantOfACountInPiecesIsItsFirstArrival) {
    const std::string count = TimeServerFixture::CountBytes(kCount);
    TimeServerFixture server({TimeServerFixture::Send(count.substr(0, 2)), TimeServerFixture::Pause(400),
                              TimeServerFixture::Send(count.substr(2))});
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdTime idTime;
    idTime.Host = "127.0.0.1";
    idTime.Port = server.Port();
    ASSERT_EQ(idTime.QuerySeconds(), kCount);
    const std::int64_t returned = MonotonicNs();
    // The second piece came at least 400 ms after the first, and the query returned after it.
    EXPECT_LE(idTime.AnswerInstantNs, returned - 300 * 1000000LL);
}

// A server that trickles its count over more than a second: the answer holds from its first
// byte, so the delay is the wait for that byte and the slow rest is not counted a second time
// (as whole seconds added to the count on top of the time since the answer).
TEST(IdTimeTest, ATrickledCountIsTakenAtItsFirstByte) {
    const std::string count = TimeServerFixture::CountBytes(kCount);
    TimeServerFixture server({TimeServerFixture::Send(count.substr(0, 1)), TimeServerFixture::Pause(2200),
                              TimeServerFixture::Send(count.substr(1))});
    ASSERT_TRUE(server.Listening()) << server.Error();
    ScopedTimeZone utc("UTC");
    TIdTime idTime;
    idTime.Host = "127.0.0.1";
    idTime.Port = server.Port();
    const double value = idTime.QueryDateTime();
    EXPECT_LT(idTime.ReceiveDelay, 600u) << "the trickle counted as delay";
    EXPECT_NEAR(value, TIdTime::CountToDateTime(kCount) + 0.5 / 86400.0, 1e-9);
    EXPECT_LE(idTime.AnswerInstantNs, MonotonicNs() - 2000 * 1000000LL);
}

TEST(IdTimeZoneTest, SameCountInWinterAndSummerDiffersByTheDaylightBias) {
    ScopedTimeZone vienna("Europe/Vienna");
    TimeServerFixture server({TimeServerFixture::SendCount(kCount)});
    ASSERT_TRUE(server.Listening()) << server.Error();

    TIdTime idTime;
    idTime.Host = "127.0.0.1";
    idTime.Port = server.Port();
    SetTickMsSourceForTesting([] { return 0u; }); // no delay seconds
    std::time_t queryInstant = 0;
    idTime.SetBiasInstantForTesting([&] { return queryInstant; });

    queryInstant = 1768478400; // 2026-01-15 12:00 UTC, standard time (UTC+1)
    const double winter = idTime.QueryDateTime();
    queryInstant = 1784116800; // 2026-07-15 12:00 UTC, daylight-saving time (UTC+2)
    const double summer = idTime.QueryDateTime();
    SetTickMsSourceForTesting({});

    const double utc = 2.0 + (kCount + 0.5) / 86400.0;
    EXPECT_NEAR(winter, utc + 60 / 1440.0, 1e-9);
    EXPECT_NEAR(summer, utc + 120 / 1440.0, 1e-9);
    EXPECT_NEAR(summer - winter, 1 / 24.0, 1e-9);
    const LocalDateTime local = DecodeDateTime(winter); // 2026-03-01 00:00 UTC
    EXPECT_EQ(local.year, 2026);
    EXPECT_EQ(local.month, 3);
    EXPECT_EQ(local.day, 1);
    EXPECT_EQ(local.hour, 1);
}

TEST(IdTimeZoneTest, BiasIsReadAtTheMomentOfTheQuery) {
    // Without the seam the bias is the one in force now, under the zone set at that moment.
    TimeServerFixture server({TimeServerFixture::SendCount(kCount)});
    ASSERT_TRUE(server.Listening()) << server.Error();
    TIdTime idTime;
    idTime.Host = "127.0.0.1";
    idTime.Port = server.Port();
    SetTickMsSourceForTesting([] { return 0u; });
    double inUtc = 0, inTokyo = 0;
    {
        ScopedTimeZone utc("UTC");
        inUtc = idTime.QueryDateTime();
    }
    {
        ScopedTimeZone tokyo("Asia/Tokyo"); // UTC+9 all year
        inTokyo = idTime.QueryDateTime();
    }
    SetTickMsSourceForTesting({});
    EXPECT_NEAR(inTokyo - inUtc, 9 / 24.0, 1e-9);
}

} // namespace
