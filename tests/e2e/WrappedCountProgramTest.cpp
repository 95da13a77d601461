// The real program against TIME servers on a loopback address, with the dry clock: a server
// whose 32-bit count has wrapped (after 2036-02-07 06:28:16 UTC) sets the clock to its date
// in 2036 (confirmed by a second server of the list), not to one in 1900; a server whose
// answer lies before the program's build date is not believed, and the clock stays as it is. The program starts with its automatic first
// run after 2 s and ends itself after a successful one.

#include "DryClockLog.h"
#include "TempHome.h"
#include "TimeServerFixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using testsupport::TimeServerFixture;

std::string IniText(const std::string& address, const std::string& secondAddress) {
    const std::string eq = "\xA0=\xA0"; // the file's key separator: NBSP "=" NBSP
    // Autostart, AutoWahl, Autoende, Ton, AutoendeDelay, KorrWin, Tipps, Intervall; minutes.
    // Autostart on (it brings the automatic first run); no result window: the program must end
    // on its own.
    return "[Allgemein]\r\nServer       " + eq + "Loopback : " + address + "\r\nOptionen     " + eq +
           "1;1;1;0;0;0;1;0;360\r\nAutoZeiten   " + eq + "2;1200;3600;10\r\n\r\n[Timeserver]\r\nLoopback : " + address +
           "\r\nZweiter : " + secondAddress + "\r\n";
}

class WrappedCountProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the TIME port 37 can only be bound by root";
        m_address = testsupport::RandomLoopbackAddress();
        do
            m_secondAddress = testsupport::RandomLoopbackAddress();
        while (m_secondAddress == m_address);
        const std::string folder = testsupport::MakeTempDir("program");
        m_program = folder + "/Kelvari";
        std::filesystem::copy_file(KELVARI_PROGRAM, m_program);
        std::filesystem::permissions(m_program, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        testsupport::WriteFileBytes(folder + "/Kelvari.ini", IniText(m_address, m_secondAddress));
        m_clockLog = testsupport::MakeTempDir("clock") + "/clock.log";
    }

    // Starts the program; its exit code, or -1 when it still ran `afterServedMs` after the
    // server had served its first connection (or after 60 s): it is then stopped by its id.
    int Run(TimeServerFixture& server, int afterServedMs) {
        return testsupport::RunProgramWithClockLog(
            m_program, m_clockLog, [&server] { return server.Served() > 0; }, afterServedMs);
    }

    std::string m_address;
    std::string m_secondAddress; // a second server of the list, asked to confirm a large step
    std::string m_program;
    std::string m_clockLog;
};

TEST_F(WrappedCountProgramTest, CountAfterTheWrapSetsTheClockIn2036) {
    // 30 days after the wrap: 2036-03-08 06:28:16 UTC.
    TimeServerFixture server({TimeServerFixture::SendCount(30u * 86400u)}, m_address, 37);
    ASSERT_TRUE(server.Listening()) << server.Error();
    // Years ahead: set only because the second server of the list agrees.
    TimeServerFixture second({TimeServerFixture::SendCount(30u * 86400u)}, m_secondAddress, 37);
    ASSERT_TRUE(second.Listening()) << second.Error();
    ASSERT_EQ(Run(server, 30000), 0) << "the run succeeded and the program ended itself";
    const std::string log = testsupport::ReadFileBytes(m_clockLog);
    // The count's middle of the second plus the second or so the run took after the answer.
    EXPECT_NE(log.find(" utc 2036-03-08T06:28:1"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(WrappedCountProgramTest, AnswerBeforeTheBuildDateLeavesTheClockAlone) {
    // The first count of the 1900 era still in use: 1968-01-20 03:14:08 UTC.
    TimeServerFixture server({TimeServerFixture::SendCount(0x80000000u)}, m_address, 37);
    ASSERT_TRUE(server.Listening()) << server.Error();
    // A failed run neither sets the clock nor ends the program: it waits for its retry.
    EXPECT_EQ(Run(server, 3000), -1);
    EXPECT_EQ(server.Served(), 1);
    EXPECT_FALSE(std::filesystem::exists(m_clockLog)) << testsupport::ReadFileBytes(m_clockLog);
}

} // namespace
