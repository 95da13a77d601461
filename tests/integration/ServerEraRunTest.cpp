// The main window's run with servers from either side of the 32-bit wrap of the protocol's
// count, with the dry clock: a wrapped count is a date after 2036-02-07 (years ahead, so a
// second server of the list confirms it), and an answer that
// would put the clock before the program's build date is a failed run with the usual text,
// the clock left alone.

#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "TempHome.h"
#include "TimeServerFixture.h"
#include "ToolsCodePage.h"
#include "ToolsModalScript.h"

#include <QLabel>
#include <unistd.h>

namespace {

using testsupport::ClockLogWindowFixture;
using testsupport::TimeServerFixture;

class ServerEraRunTest : public ClockLogWindowFixture {
protected:
    void SetUp() override {
        ClockLogWindowFixture::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "the TIME port 37 can only be bound by root";
        m_host = testsupport::RandomLoopbackAddress();
    }
    // One run from the main window (sounds off, no result window) against a server sending
    // `count`, with a second one in the list that sends the same when `confirmed`.
    void RunAgainst(std::uint32_t count, bool confirmed = false) {
        TimeServerFixture server({TimeServerFixture::SendCount(count)}, m_host, 37);
        ASSERT_TRUE(server.Listening()) << server.Error();
        const std::string secondHost = testsupport::RandomLoopbackAddress();
        TimeServerFixture second({TimeServerFixture::SendCount(count)}, secondHost, 37);
        ASSERT_TRUE(second.Listening()) << second.Error();
        std::string list = "Lokal : " + m_host;
        if (confirmed)
            list += "\nZweiter : " + secondHost;
        WriteStandardIni("0;0;0;0;0;0;0;0;360", "Lokal : " + m_host, list);
        OpenWindow();
        SynchronizeClock(false, false);
        EXPECT_EQ(server.WaitServed(1), 1);
    }
    std::string Status(int line) const {
        const QLabel* label = line == 1 ? m_window->LabelMeldung1 : m_window->LabelMeldung2;
        return Utf8ToCp1252(label->text().toStdString());
    }

    std::string m_host;
};

TEST_F(ServerEraRunTest, WrappedCountIsADateAfter2036) {
    // Years ahead: set only because a second server confirms it.
    RunAgainst(1u, true); // 2036-02-07 06:28:17 UTC
    EXPECT_EQ(Status(1), "Systemzeit mit \"" + m_host + "\" synchronisiert.");
    const std::string log = testsupport::ReadFileBytes(m_clockLog);
    EXPECT_NE(log.find(" utc 2036-02-07T06:28:1"), std::string::npos) << log;
}

TEST_F(ServerEraRunTest, AnswerBeforeTheBuildDateIsAFailedRun) {
    for (std::uint32_t count : {0x80000000u, 2208988800u /* 1970-01-01 */}) {
        RunAgainst(count);
        EXPECT_EQ(Status(1), "Fehler bei der Synchronisation mit \"" + m_host + "\".") << count;
        EXPECT_EQ(Status(2), "") << count;
        EXPECT_FALSE(AutoSyncDone) << count << ": the next automatic attempt follows after the retry delay";
        m_window.reset();
    }
    EXPECT_EQ(testsupport::ReadFileBytes(m_clockLog), "");
    EXPECT_EQ(MessageWindowsShown(), 0);
}

} // namespace
