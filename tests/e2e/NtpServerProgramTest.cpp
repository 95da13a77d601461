// The real program with an "ntp://" server entry, end to end, with the dry clock: against
// Debian's chronyd (serving this machine's clock on a loopback address, IPv4 and IPv6, at a
// port of its own), the would-be setting lies within 50 ms of the machine's clock at the moment
// it is made (the modification time of the dry clock's log). A server that refuses with a
// kiss-o'-death leaves the clock alone. The program starts with its automatic first run after
// 2 s and ends itself after a successful one. An "nts://" entry against chronyd's NTS service
// sets the clock as closely; the TLS library is mapped into the program only for it.

#include "ChildProcess.h"
#include "ChronyNtsFixture.h"
#include "ChronyPeerFixture.h"
#include "DryClockLog.h"
#include "SntpServerFixture.h"
#include "TempHome.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::ChronyPeerFixture;
using testsupport::LastLoggedUtc;
using testsupport::ModificationTime;
using testsupport::SntpServerFixture;

constexpr double kAgreementMs = 50.0;

std::string IniText(const std::string& entry, bool endAfterRun = true) {
    const std::string eq = "\xA0=\xA0"; // the file's key separator: NBSP "=" NBSP
    // Autostart, AutoWahl, Autoende, Ton, AutoendeDelay, KorrWin, Tipps, Intervall; minutes.
    // Registered for logon, so the first automatic run comes 2 s after the start (the entry goes
    // into the test's own XDG folders); no result window: the program must end on its own.
    return "[Allgemein]\r\nServer       " + eq + entry + "\r\nOptionen     " + eq +
           (endAfterRun ? "1;1;1;0;0;0;1;0;360" : "1;1;0;0;0;0;1;0;360") + "\r\nAutoZeiten   " + eq + "2;1200;3600;10\r\n\r\n[Timeserver]\r\nTIME : 127.0.0.1\r\n" +
           entry + "\r\n";
}

class NtpServerProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!ChronyPeerFixture::Available(why))
            GTEST_SKIP() << why;
        m_folder = testsupport::MakeTempDir("program");
        m_program = m_folder + "/Kelvari";
        std::filesystem::copy_file(KELVARI_PROGRAM, m_program);
        std::filesystem::permissions(m_program, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        m_clockLog = testsupport::MakeTempDir("clock") + "/clock.log";
    }

    // Starts the program with `entry` selected; its exit code, or -1 when it still ran
    // `afterAskedMs` after `asked` first said yes (or after 60 s): it is then stopped by its id.
    int Run(const std::string& entry, const std::function<bool()>& asked, int afterAskedMs) {
        testsupport::WriteFileBytes(m_folder + "/Kelvari.ini", IniText(entry));
        return testsupport::RunProgramWithClockLog(m_program, m_clockLog, asked, afterAskedMs);
    }

    // The one would-be setting in the log minus the machine's clock when it was made, ms.
    double settingError() {
        const std::string log = testsupport::ReadFileBytes(m_clockLog);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        return (LastLoggedUtc(log) - ModificationTime(m_clockLog)) * 1000.0;
    }

    std::string m_folder;
    std::string m_program;
    std::string m_clockLog;
};

TEST_F(NtpServerProgramTest, SetsTheClockFromChronydWithinMilliseconds) {
    struct Case {
        std::string address;
        std::string entryHost; // the entry's host, without the port
    };
    const std::string ipv4 = testsupport::RandomLoopbackAddress();
    for (const Case& c : {Case{ipv4, "ntp://" + ipv4}, Case{"::1", "ntp://[::1]"}}) {
        const std::uint16_t port = ChronyPeerFixture::FreeUdpPort(c.address);
        if (port == 0) {
            std::printf("%s: no such loopback address here, skipped\n", c.address.c_str());
            continue;
        }
        ChronyPeerFixture peer(c.address, port, 4);
        ASSERT_TRUE(peer.Running()) << peer.Error();
        std::filesystem::remove(m_clockLog);
        const std::string entry = "Chrony (NTP) : " + c.entryHost + ":" + std::to_string(port);
        ASSERT_EQ(Run(
                      entry, [] { return false; }, 0),
                  0)
            << entry << ": the run succeeded and the program ended";
        const double errorMs = settingError();
        std::printf("%s: would-be setting %+.1f ms from the machine's clock\n", entry.c_str(), errorMs);
        EXPECT_LT(std::fabs(errorMs), kAgreementMs) << entry;
    }
}

TEST_F(NtpServerProgramTest, KissOfDeathLeavesTheClockAlone) {
    testsupport::SntpReplyFields kiss;
    kiss.stratum = 0;
    kiss.referenceId = "RATE";
    SntpServerFixture server(SntpServerFixture::Answer(kiss), testsupport::RandomLoopbackAddress());
    ASSERT_TRUE(server.Listening()) << server.Error();
    const std::string entry = "Gesperrt (NTP) : ntp://" + server.Address() + ":" + std::to_string(server.Port());
    // A failed run neither sets the clock nor ends the program: it waits for its retry.
    EXPECT_EQ(Run(
                  entry, [&] { return server.Requests() > 0; }, 3000),
              -1);
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_FALSE(std::filesystem::exists(m_clockLog)) << testsupport::ReadFileBytes(m_clockLog);
}

// Whether the running process `pid` has the TLS library mapped.
bool MapsTlsLibrary(pid_t pid) {
    return testsupport::ReadFileBytes("/proc/" + std::to_string(pid) + "/maps").find("libgnutls") != std::string::npos;
}

TEST_F(NtpServerProgramTest, NtsEntrySetsTheClockAndOnlyItLoadsTheTlsLibrary) {
    std::string why;
    if (!testsupport::ChronyNtsFixture::Available(why))
        GTEST_SKIP() << why;
    const std::string address = testsupport::RandomLoopbackAddress();
    testsupport::ChronyNtsFixture::Options options;
    options.address = address;
    testsupport::ChronyNtsFixture server(options);
    ASSERT_TRUE(server.Running()) << server.Error();
    struct Case {
        std::string entry;
        bool tlsMapped;
    };
    const Case cases[] = {
        {"Chrony (NTP) : ntp://" + address + ":" + std::to_string(server.NtpPort()), false},
        {"Chrony (NTS) : nts://" + address + ":" + std::to_string(server.KePort()), true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m_clockLog);
        // The program stays after its run, so its mappings can be read afterwards.
        testsupport::WriteFileBytes(m_folder + "/Kelvari.ini", IniText(c.entry, false));
        testsupport::ChildProcess child({m_program},
                                        {"KELVARI_CLOCK_LOG=" + m_clockLog, "SSL_CERT_FILE=" + server.CertificatePath()});
        ASSERT_TRUE(child.Started());
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(m_clockLog) && std::chrono::steady_clock::now() < limit && !child.WaitExit(50)) {
        }
        ASSERT_TRUE(std::filesystem::exists(m_clockLog)) << c.entry << ": no setting; " << server.Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the log line is complete
        ASSERT_EQ(child.ExitCode(), -1) << c.entry << ": the program stays after the run";
        EXPECT_EQ(MapsTlsLibrary(child.Pid()), c.tlsMapped) << c.entry;
        const double errorMs = settingError();
        std::printf("%s: would-be setting %+.1f ms from the machine's clock\n", c.entry.c_str(), errorMs);
        EXPECT_LT(std::fabs(errorMs), kAgreementMs) << c.entry;
        child.Stop();
    }
}

} // namespace
