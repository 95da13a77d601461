// Which servers are asked when a step needs a second opinion, and when two answers agree.

#include "KV_Allg.h"
#include "KV_Datei.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(SecondOpinionTest, HostsNameTheServerWithoutProtocolPortOrBrackets) {
    const std::pair<const char*, const char*> cases[] = {
        {"time.example.org", "time.example.org"},     {" Time.Example.ORG ", "time.example.org"},
        {"ntp://Time.Example.org", "time.example.org"}, {"NTP://time.example.org:1123", "time.example.org"},
        {"ntp://[::1]:123", "::1"},                    {"ntp://[::1]", "::1"},
        {"::1", "::1"},                                {"[::1]", "::1"},
    };
    for (const auto& [entry, identity] : cases)
        EXPECT_EQ(ServerIdentity(entry), identity) << entry;
}

TEST(SecondOpinionTest, EntriesAfterTheChosenOneWrappingRoundEachHostOnce) {
    const std::vector<std::string> list = {
        " A : a.example",          // 0
        " B : ntp://b.example",    // 1
        " A again : ntp://A.example:123", // 2: the first server's host
        " No host",                // 3
        " B as TIME : b.example",  // 4: taken already
        " C : c.example",          // 5
        " D : ntp://[2001:db8::1]", // 6
        " E : e.example",          // 7
    };
    struct Case {
        const char* name;
        int selected;
        std::vector<std::string> skipped;
        std::size_t most;
        std::vector<std::string> hosts;
    };
    const Case cases[] = {
        {"three after the first", 0, {}, 3, {"ntp://b.example", "c.example", "ntp://[2001:db8::1]"}},
        {"wrapping round", 6, {}, 3, {"e.example", "a.example", "ntp://b.example"}},
        {"refusing servers are skipped", 0, {"ntp://b.example"}, 3, {"b.example", "c.example", "ntp://[2001:db8::1]"}},
        {"all there are", 0, {}, 10, {"ntp://b.example", "c.example", "ntp://[2001:db8::1]", "e.example"}},
        {"none selected counts from the top", -1, {}, 1, {"ntp://b.example"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecondOpinionHosts(list, c.selected, [&] {
                      std::string host, label;
                      ApplyServerEntry(list[static_cast<std::size_t>(c.selected < 0 ? 0 : c.selected)], host, label);
                      return host;
                  }(),
                                     c.skipped, c.most),
                  c.hosts)
            << c.name;
    EXPECT_TRUE(SecondOpinionHosts({" A : a.example"}, 0, "a.example", {}).empty());
    EXPECT_TRUE(SecondOpinionHosts({}, -1, "a.example", {}).empty());
}

TEST(SecondOpinionTest, AgreementWithinTwoSecondsOrHalfASecondForTwoPreciseAnswers) {
    constexpr double kSecond = 1.0 / 86400.0;
    constexpr std::int64_t kNsPerSecond = 1000000000;
    ServerReading first{"a", true, 40000.0, 10 * kNsPerSecond, true, ""};
    struct Case {
        const char* name;
        double secondsApart; // the second answer minus the first carried to its instant
        bool bothPrecise;
        bool agree;
    };
    const Case cases[] = {
        {"same time, precise", 0.0, true, true},      {"0.5 s, precise", 0.499, true, true},
        {"0.6 s, precise", 0.6, true, false},         {"0.6 s, a TIME answer", 0.6, false, true},
        {"-1.9 s, a TIME answer", -1.9, false, true}, {"2.1 s, a TIME answer", 2.1, false, false},
    };
    for (const Case& c : cases) {
        // Asked 3 s after the first answer: the first server's clock went on meanwhile.
        ServerReading second{"b", true, first.dateTime + (3.0 + c.secondsApart) * kSecond, 13 * kNsPerSecond,
                             c.bothPrecise, ""};
        EXPECT_EQ(ReadingsAgree(first, second), c.agree) << c.name;
    }
    ServerReading silent{"c", false, first.dateTime, first.instantNs, true, "keine Antwort"};
    EXPECT_FALSE(ReadingsAgree(first, silent));
}

} // namespace
