// The synchronisation run from the main window with "ntp://" server entries: the same status
// lines, windows and schedule as for a TIME server, with the host as the entry writes it; the
// would-be setting of the dry clock against chronyd; and every kind of unusable answer a
// failure that leaves the clock alone and ends within the run's designed waits.

#include "ChronyPeerFixture.h"
#include "DryClockLog.h"
#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "SntpServerFixture.h"
#include "SystemClock.h"
#include "TempHome.h"
#include "ToolsCodePage.h"
#include "ToolsModalScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kNtpdig = "/usr/bin/ntpdig";

using testsupport::ChronyPeerFixture;
using testsupport::LastLoggedUtc;
using testsupport::ClockLogWindowFixture;
using testsupport::ModificationTime;
using testsupport::SntpDatagram;
using testsupport::SntpReplyFields;
using testsupport::SntpServerFixture;

class NtpServerRunTest : public ClockLogWindowFixture {
protected:
    void SetUp() override {
        ClockLogWindowFixture::SetUp();
        CorrectionMs = 0;
    }

    // A window with sounds and the automatic end off and `entry` selected.
    TFL& OpenWith(const std::string& entry, const std::string& optionen = "0;1;0;0;0;1;1;0;360") {
        WriteStandardIni(optionen, entry, "TIME : 127.0.0.1\n" + entry);
        return OpenWindow();
    }

    std::string Status(int line) const {
        return Utf8ToCp1252((line == 1 ? m_window->LabelMeldung1 : m_window->LabelMeldung2)->text().toStdString());
    }

    // Runs SynchronizeClock and records every text status line 1 shows meanwhile.
    std::vector<std::string> RunRecordingStatus() {
        std::vector<std::string> seen;
        QTimer sampler;
        sampler.setInterval(10);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const std::string text = Status(1);
            if (seen.empty() || seen.back() != text)
                seen.push_back(text);
        });
        sampler.start();
        SynchronizeClock(m_window->CheckBoxKorrWin->isChecked(), true);
        sampler.stop();
        return seen;
    }

};

// ntpdig's offset and round trip (ms) to the server at `address` (port 123); NAN when it
// gives none.
double NtpdigOffsetMs(const std::string& address, double& delayMs, std::string& output) {
    const std::string command = std::string(kNtpdig) + " -j -t 2 " + address + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return NAN;
    char line[512];
    output.clear();
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        output += line;
    ::pclose(pipe);
    const auto offset = output.find("\"offset\":");
    if (offset == std::string::npos)
        return NAN;
    // Its JSON names no round trip: its own is taken to be like ours.
    const auto delay = output.find("\"delay\":");
    delayMs = delay == std::string::npos ? NAN : std::atof(output.c_str() + delay + 8) * 1000.0;
    return std::atof(output.c_str() + offset + 9) * 1000.0;
}

// Twenty runs of the main window against chronyd, which serves this machine's clock. The real
// clock route runs with clock_settime replaced: the instant handed to it against the machine's
// clock read at that very moment is exactly what the setting would move the clock. The mean is
// compared with Debian's SNTP client ntpdig asking the same peer.
TEST_F(NtpServerRunTest, RunAgainstChronydSetsTheClockAsNtpdigSeesIt) {
    std::string why;
    if (!ChronyPeerFixture::Available(why))
        GTEST_SKIP() << why;
    // Port 123, where ntpdig asks.
    const std::string address = testsupport::RandomLoopbackAddress();
    ChronyPeerFixture peer(address, 123, 6);
    ASSERT_TRUE(peer.Running()) << peer.Error();
    const std::string host = "ntp://" + address;
    OpenWith("Chrony (NTP) : " + host);
    ASSERT_EQ(ServerHost, host);

    std::vector<double> stepsMs; // what each setting would have moved the clock
    SetClockSetterForTesting([&stepsMs](const timespec& setting) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        stepsMs.push_back(static_cast<double>(setting.tv_sec - now.tv_sec) * 1e3 +
                          static_cast<double>(setting.tv_nsec - now.tv_nsec) / 1e6);
        return 0; // "set": the machine's clock stays as it is
    });
    ::unsetenv("KELVARI_CLOCK");
    struct BackToTheDryClock {
        ~BackToTheDryClock() {
            ::setenv("KELVARI_CLOCK", "dry", 1);
            SetClockSetterForTesting({});
        }
    } backToTheDryClock;

    constexpr int kRuns = 20;
    double roundTripSum = 0.0;
    for (int run = 0; run < kRuns; ++run) {
        const std::vector<std::string> seen = RunRecordingStatus();
        EXPECT_EQ(Status(1), "Systemzeit mit \"" + host + "\" synchronisiert.");
        EXPECT_EQ(Status(2), W("Die PC-Zeit stimmt mit der Server-Zeit überein."));
        EXPECT_NE(std::find(seen.begin(), seen.end(), "Zeitsynchronisation mit dem Server \"" + host + "\"."),
                  seen.end());
        EXPECT_NE(std::find(seen.begin(), seen.end(), " Verbindung zu \"" + host + "\" hergestellt."), seen.end());
        roundTripSum += static_cast<double>(m_window->IdSNTP.RoundTripNs) / 1e6;
    }
    ASSERT_EQ(stepsMs.size(), static_cast<std::size_t>(kRuns));
    double sum = 0.0;
    double worst = 0.0;
    for (double step : stepsMs) {
        sum += step;
        worst = std::max(worst, std::fabs(step));
    }
    const double mean = sum / kRuns;
    std::printf("%d runs: mean %.3f ms, worst %.3f ms from the machine's clock\n", kRuns, mean, worst);
    EXPECT_LT(worst, 50.0);
    EXPECT_EQ(MessageWindowsShown(), 0) << "a clock that was right opens no result window";

    if (::access(kNtpdig, X_OK) != 0)
        GTEST_SKIP() << kNtpdig << " missing: install ntpsec-ntpdig with scripts/setup --test";
    double ntpdigSum = 0.0;
    double ntpdigDelaySum = 0.0;
    for (int query = 0; query < kRuns; ++query) {
        std::string output;
        double delayMs = 0.0;
        const double offset = NtpdigOffsetMs(address, delayMs, output);
        ASSERT_FALSE(std::isnan(offset)) << output;
        ntpdigSum += offset;
        ntpdigDelaySum += std::isnan(delayMs) ? static_cast<double>(m_window->IdSNTP.RoundTripNs) / 1e6 : delayMs;
    }
    const double ntpdigMean = ntpdigSum / kRuns;
    std::printf("ntpdig: mean offset %.3f ms over %d queries\n", ntpdigMean, kRuns);
    ::testing::Test::RecordProperty("mean_us", std::to_string(std::lround(mean * 1000)));
    ::testing::Test::RecordProperty("ntpdig_mean_us", std::to_string(std::lround(ntpdigMean * 1000)));
    // 0.2 ms, and no more than either measurement can know: an offset is certain only to half
    // its round trip, which a busy machine stretches (on an idle one both are well below 0.1 ms).
    const double bound = 0.2 + (roundTripSum + ntpdigDelaySum) / kRuns / 2;
    std::printf("mean round trips: ours %.3f ms, ntpdig %.3f ms; bound %.3f ms\n", roundTripSum / kRuns,
                ntpdigDelaySum / kRuns, bound);
    EXPECT_NEAR(mean, ntpdigMean, bound) << "the run's settings and ntpdig disagree about the same server";
}

TEST_F(NtpServerRunTest, AServerAheadOpensTheResultWindowWithTheEntrysHost) {
    SntpReplyFields ahead;
    ahead.offsetMs = 90500;
    SntpServerFixture server(SntpServerFixture::Answer(ahead), "::1");
    if (!server.Listening())
        GTEST_SKIP() << "no IPv6 loopback here: " << server.Error();
    const std::string host = "ntp://[::1]:" + std::to_string(server.Port());
    OpenWith("IPv6 (NTP) : " + host);
    ScriptModalKey(Qt::Key_Return);
    SynchronizeClock(true, true);
    EXPECT_EQ(Status(1), "Systemzeit mit \"" + host + "\" synchronisiert.");
    EXPECT_EQ(Status(2).rfind("Die PC-Uhr wurde um 1 Minute und 30,", 0), 0u) << Status(2);
    EXPECT_NE(Status(2).find(W("vor`´gestellt")), std::string::npos) << Status(2);
    EXPECT_EQ(MessageWindowsShown(), 1);
    EXPECT_EQ(LastMessageWindow().title, "Zeitkorrektur");
    const double errorMs = (LastLoggedUtc(testsupport::ReadFileBytes(m_clockLog)) - ModificationTime(m_clockLog)) * 1e3;
    EXPECT_NEAR(errorMs, 90500.0, 50.0);
    EXPECT_TRUE(AutoSyncDone);
}

TEST_F(NtpServerRunTest, UnusableAnswersFailWithTheOneStatusTextAndLeaveTheClock) {
    struct Case {
        const char* name;
        testsupport::SntpResponder responder;
    };
    SntpReplyFields kiss;
    kiss.stratum = 0;
    kiss.referenceId = "DENY";
    SntpReplyFields leap3;
    leap3.leap = 3;
    SntpReplyFields forged;
    forged.originate = 0xE000000000000001ull;
    SntpReplyFields broadcast;
    broadcast.mode = 5;
    // What RFC 5905 rules out: a server too far from any reference, and timestamps that
    // make the round trip impossible.
    SntpReplyFields rootDistance;
    rootDistance.rootDelay = rootDistance.rootDispersion = 0xFFFFFFFFu;
    SntpReplyFields transmitYearsLater;
    transmitYearsLater.claimedTransmitShiftMs = std::int64_t{10} * 365 * 86400 * 1000;
    SntpReplyFields receiveLongBefore;
    receiveLongBefore.claimedTransmitShiftMs = 1000 * 1000;
    SntpReplyFields transmitBeforeReceive;
    transmitBeforeReceive.claimedTransmitShiftMs = -1000;
    const Case cases[] = {
        {"rootDistance", SntpServerFixture::Answer(rootDistance)},
        {"transmitYearsLater", SntpServerFixture::Answer(transmitYearsLater)},
        {"receiveLongBefore", SntpServerFixture::Answer(receiveLongBefore)},
        {"transmitBeforeReceive", SntpServerFixture::Answer(transmitBeforeReceive)},
        {"kiss", SntpServerFixture::Answer(kiss)},
        {"leap3", SntpServerFixture::Answer(leap3)},
        {"forged", SntpServerFixture::Answer(forged)},
        {"broadcast", SntpServerFixture::Answer(broadcast)},
        {"silent", [](const std::string&) { return std::vector<SntpDatagram>{}; }},
    };
    for (const Case& c : cases) {
        SntpServerFixture server(c.responder, testsupport::RandomLoopbackAddress());
        ASSERT_TRUE(server.Listening()) << server.Error();
        ResetApplicationState();
        ResetMessageWindowRecord();
        const std::string host = "ntp://" + server.Address() + ":" + std::to_string(server.Port());
        OpenWith("Skript : " + host);
        ScriptModalKey(Qt::Key_Return);
        const auto start = std::chrono::steady_clock::now();
        SynchronizeClock(true, true);
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const std::string text = "Fehler bei der Synchronisation mit \"" + host + "\"";
        EXPECT_EQ(Status(1), text + ".") << c.name;
        EXPECT_EQ(MessageWindowsShown(), 1) << c.name;
        EXPECT_EQ(LastMessageWindow().text, text + " !") << c.name;
        EXPECT_EQ(server.Requests(), 1) << c.name;
        EXPECT_EQ(SyncDelay, RetryDelay) << c.name;
        EXPECT_FALSE(RunActive) << c.name;
        EXPECT_TRUE(m_window->AcAbgleich->isEnabled()) << c.name;
        // 1 s before the query, 333 ms, at most one wait of 2.5 s; generous room for a loaded machine.
        EXPECT_LT(tookMs, 1000 + 333 + 2500 + 2000) << c.name;
        m_window.reset();
    }
    EXPECT_FALSE(std::filesystem::exists(m_clockLog)) << "no failure ever sets the clock";
}

// A kiss-o'-death DENY or RSTR: that server is not asked again until the user chooses it again.
TEST_F(NtpServerRunTest, AServerThatDeniesIsNotAskedAgainUntilChosenAgain) {
    for (const char* code : {"DENY", "RSTR"}) {
        SntpReplyFields kiss;
        kiss.stratum = 0;
        kiss.referenceId = code;
        SntpServerFixture server(SntpServerFixture::Answer(kiss), testsupport::RandomLoopbackAddress());
        ASSERT_TRUE(server.Listening()) << server.Error();
        ResetApplicationState();
        const std::string host = "ntp://" + server.Address() + ":" + std::to_string(server.Port());
        TFL& fl = OpenWith("Abweisend : " + host);
        for (int run = 1; run <= 3; ++run) {
            SynchronizeClock(false, false);
            EXPECT_EQ(Status(1), "Fehler bei der Synchronisation mit \"" + host + "\".") << code << " run " << run;
            EXPECT_EQ(server.Requests(), 1) << code << " run " << run;
        }
        emit fl.ComboBoxServer->activated(fl.ComboBoxServer->currentIndex());
        SynchronizeClock(false, false);
        EXPECT_EQ(server.Requests(), 2) << code << ": chosen again, asked again";
        m_window.reset();
    }
    EXPECT_FALSE(std::filesystem::exists(m_clockLog));
}

// A kiss-o'-death RATE: each automatic retry waits twice as long as the last, up to the
// interval; an answer ends the back-off.
TEST_F(NtpServerRunTest, AfterRateEachRetryWaitsTwiceAsLongUpToTheInterval) {
    std::atomic<bool> answer{false};
    SntpReplyFields rate;
    rate.stratum = 0;
    rate.referenceId = "RATE";
    SntpServerFixture server(
        [&](const std::string& request) {
            return std::vector<SntpDatagram>{{SntpServerFixture::Reply(request, answer ? SntpReplyFields{} : rate)}};
        },
        testsupport::RandomLoopbackAddress());
    ASSERT_TRUE(server.Listening()) << server.Error();
    const std::string host = "ntp://" + server.Address() + ":" + std::to_string(server.Port());
    TFL& fl = OpenWith("Gebremst : " + host);
    fl.SetIntervalHours(3);
    ASSERT_EQ(RetryDelay, 1200);
    for (std::int64_t expected : {2400, 4800, 9600, 10800, 10800}) {
        SynchronizeClock(false, false);
        EXPECT_EQ(SyncDelay, expected);
    }
    answer = true;
    SynchronizeClock(false, false);
    EXPECT_EQ(Status(1), "Systemzeit mit \"" + host + "\" synchronisiert.");
    answer = false;
    SynchronizeClock(false, false);
    EXPECT_EQ(SyncDelay, 2400) << "a new RATE starts again from twice the retry delay";
    EXPECT_EQ(server.Requests(), 7);
}

TEST_F(NtpServerRunTest, AMalformedEntryIsAFailedRun) {
    for (const std::string host : {"ntp://host:70000", "ntp://[::1", "ntp://"}) {
        ResetApplicationState();
        ResetMessageWindowRecord();
        OpenWith("Kaputt : " + host);
        ASSERT_EQ(ServerHost, host);
        ScriptModalKey(Qt::Key_Return);
        SynchronizeClock(true, true);
        EXPECT_EQ(Status(1), "Fehler bei der Synchronisation mit \"" + host + "\".") << host;
        EXPECT_EQ(MessageWindowsShown(), 1) << host;
        m_window.reset();
    }
    EXPECT_FALSE(std::filesystem::exists(m_clockLog));
}

} // namespace
