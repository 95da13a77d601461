// The synchronisation run from the main window with "nts://" entries: the same status lines
// as for the other kinds, the would-be setting of the dry clock against chronyd's NTS server,
// the cookies kept from run to run, and failures (a forger on the way, a certificate nobody
// trusts) that leave the clock alone within the run's designed waits.

#include "ChronyNtsFixture.h"
#include "DryClockLog.h"
#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "NtsTestPeers.h"
#include "TempHome.h"
#include "TimeServerFixture.h"
#include "ToolsCodePage.h"
#include "ToolsModalScript.h"

#include <QLabel>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using testsupport::ChronyNtsFixture;
using testsupport::ClockLogWindowFixture;
using testsupport::LastLoggedUtc;
using testsupport::ModificationTime;

class NtsServerRunTest : public ClockLogWindowFixture {
protected:
    void SetUp() override {
        std::string why;
        if (!ChronyNtsFixture::Available(why))
            GTEST_SKIP() << why;
        ClockLogWindowFixture::SetUp();
        CorrectionMs = 0;
    }
    void TearDown() override {
        ::unsetenv("SSL_CERT_FILE");
        ClockLogWindowFixture::TearDown();
    }

    TFL& OpenWith(const std::string& entry) {
        WriteStandardIni("0;1;0;0;0;1;1;0;360", entry, "TIME : 127.0.0.1\n" + entry);
        return OpenWindow();
    }

    std::string Status(int line) const {
        return Utf8ToCp1252((line == 1 ? m_window->LabelMeldung1 : m_window->LabelMeldung2)->text().toStdString());
    }

    static std::string Entry(const ChronyNtsFixture& server) {
        return "nts://" + server.Address() + ":" + std::to_string(server.KePort());
    }
};

TEST_F(NtsServerRunTest, RunsSetTheClockFromChronydAndTheSecondNeedsNoKeyExchange) {
    ChronyNtsFixture::Options options;
    options.address = testsupport::RandomLoopbackAddress();
    ChronyNtsFixture server(options);
    ASSERT_TRUE(server.Running()) << server.Error();
    ::setenv("SSL_CERT_FILE", server.CertificatePath().c_str(), 1);
    const std::string host = Entry(server);
    OpenWith("Chrony (NTS) : " + host);
    ASSERT_EQ(ServerHost, host);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        SynchronizeClock(true, true);
        EXPECT_EQ(Status(1), "Systemzeit mit \"" + host + "\" synchronisiert.");
        EXPECT_EQ(Status(2), W("Die PC-Zeit stimmt mit der Server-Zeit überein."));
        const double errorMs =
            (LastLoggedUtc(testsupport::ReadFileBytes(m_clockLog)) - ModificationTime(m_clockLog)) * 1e3;
        EXPECT_LT(std::fabs(errorMs), 50.0);
        EXPECT_EQ(m_window->IdNTS.KeyExchangeCount, 1);
        EXPECT_EQ(m_window->IdNTS.LastQueryExchangedKeys, run == 1);
    }
    EXPECT_EQ(MessageWindowsShown(), 0);
}

TEST_F(NtsServerRunTest, AForgedAnswerOrAnUntrustedServerFailsAndLeavesTheClock) {
    const std::string address = testsupport::RandomLoopbackAddress();
    std::string proxyAddress = testsupport::RandomLoopbackAddress();
    while (proxyAddress == address)
        proxyAddress = testsupport::RandomLoopbackAddress();
    ChronyNtsFixture::Options options;
    options.address = address;
    options.ntpServerName = proxyAddress;
    ChronyNtsFixture server(options);
    ASSERT_TRUE(server.Running()) << server.Error();
    testsupport::UdpTamperProxy forger(proxyAddress, server.NtpPort(), address, server.NtpPort(),
                                       [](std::vector<std::uint8_t>& reply) {
                                           reply[41] ^= 0x04; // the seconds of the transmit timestamp
                                           return true;
                                       });
    ASSERT_TRUE(forger.Listening());
    const std::string host = Entry(server);

    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "forged answer" : "untrusted certificate");
        if (trusted)
            ::setenv("SSL_CERT_FILE", server.CertificatePath().c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE"); // the system's store knows no throw-away certificate
        ResetApplicationState();
        ResetMessageWindowRecord();
        OpenWith("Falsch : " + host);
        ScriptModalKey(Qt::Key_Return);
        const int repliesBefore = forger.RepliesSeen();
        const auto start = std::chrono::steady_clock::now();
        SynchronizeClock(true, true);
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const std::string text = "Fehler bei der Synchronisation mit \"" + host + "\"";
        EXPECT_EQ(Status(1), text + ".");
        EXPECT_EQ(MessageWindowsShown(), 1);
        EXPECT_EQ(SyncDelay, RetryDelay);
        EXPECT_EQ(forger.RepliesSeen() > repliesBefore, trusted);
        // 1 s before the query, 333 ms, the key exchange on loopback, one wait of 2.5 s; room
        // for a loaded machine.
        EXPECT_LT(tookMs, 1000 + 333 + 1000 + 2500 + 3000);
        m_window.reset();
    }
    EXPECT_FALSE(std::filesystem::exists(m_clockLog)) << "no failure ever sets the clock";
}

} // namespace
