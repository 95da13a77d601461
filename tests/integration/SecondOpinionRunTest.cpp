// A step above 15 hours is set only when a second server of the list agrees: the main
// window's run against TIME and SNTP servers on loopback, with the dry clock. A wrapped TIME
// count (read as 2036) or a well-formed SNTP answer decades ahead, against a second server
// that tells the truth, fails with its own text and leaves the clock and the settings file
// alone; two servers that agree on a far time (a machine whose clock is years off) move it.

#include "DryClockLog.h"
#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "SntpServerFixture.h"
#include "SystemLog.h"
#include "TempHome.h"
#include "TimeServerFixture.h"
#include "ToolsCodePage.h"
#include "ToolsModalScript.h"

#include <QLabel>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::ClockLogWindowFixture;
using testsupport::SntpReplyFields;
using testsupport::SntpServerFixture;
using testsupport::TimeServerFixture;

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kYear = 365 * 24 * kHour;

// One server of a case: TIME with a fixed count or a clock ahead, or SNTP with a clock ahead.
struct ServerPlan {
    enum class Kind { TimeCount, TimeAhead, SntpAhead, Silent } kind;
    std::int64_t value = 0; // the count, or the seconds ahead
};

// A running server of a plan, and the entry host that names it.
struct RunningServer {
    std::unique_ptr<TimeServerFixture> time;
    std::unique_ptr<SntpServerFixture> sntp;
    std::string host;
    int Served() const { return time ? time->WaitServed(1, 100) : sntp->Requests(); }
};

class SecondOpinionRunTest : public ClockLogWindowFixture {
protected:
    void SetUp() override {
        ClockLogWindowFixture::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "the TIME port 37 can only be bound by root";
        CorrectionMs = 0;
        SetSystemLogSinkForTesting([this](SystemLogLevel, const std::string& line) { m_journal.push_back(line); });
    }
    void TearDown() override {
        SetSystemLogSinkForTesting({});
        ClockLogWindowFixture::TearDown();
    }

    RunningServer Start(const ServerPlan& plan) {
        RunningServer server;
        const std::string address = testsupport::RandomLoopbackAddress();
        switch (plan.kind) {
        case ServerPlan::Kind::TimeCount:
        case ServerPlan::Kind::TimeAhead:
            server.time = std::make_unique<TimeServerFixture>(
                std::vector{plan.kind == ServerPlan::Kind::TimeCount
                                ? TimeServerFixture::SendCount(static_cast<std::uint32_t>(plan.value))
                                : TimeServerFixture::SendNow(plan.value)},
                address, 37);
            EXPECT_TRUE(server.time->Listening()) << server.time->Error();
            server.host = address;
            break;
        case ServerPlan::Kind::SntpAhead:
        case ServerPlan::Kind::Silent: {
            SntpReplyFields ahead;
            ahead.offsetMs = plan.value * 1000;
            server.sntp = std::make_unique<SntpServerFixture>(
                plan.kind == ServerPlan::Kind::Silent
                    ? testsupport::SntpResponder([](const std::string&) { return std::vector<testsupport::SntpDatagram>{}; })
                    : SntpServerFixture::Answer(ahead),
                address);
            EXPECT_TRUE(server.sntp->Listening()) << server.sntp->Error();
            server.host = "ntp://" + address + ":" + std::to_string(server.sntp->Port());
            break;
        }
        }
        return server;
    }

    // One run with the first server selected and the others after it in the list.
    void Run(std::vector<RunningServer>& servers) {
        std::string list;
        for (std::size_t i = 0; i < servers.size(); ++i)
            list += (i ? "\n" : "") + std::string("Server ") + std::to_string(i) + " : " + servers[i].host;
        WriteStandardIni("0;1;0;0;0;1;1;0;360", "Server 0 : " + servers[0].host, list);
        m_iniBefore = testsupport::ReadFileBytes(m_iniPath);
        OpenWindow();
        ScriptModalKey(Qt::Key_Return);
        SynchronizeClock(true, true);
    }

    std::string Status(int line) const {
        const QLabel* label = line == 1 ? m_window->LabelMeldung1 : m_window->LabelMeldung2;
        return Utf8ToCp1252(label->text().toStdString());
    }

    std::vector<std::string> m_journal;
    std::string m_iniBefore;
};

struct StepCase {
    const char* name;
    std::vector<ServerPlan> servers; // the first is selected
    bool applied;
    std::int64_t expectedAheadSeconds; // of the setting, when applied
    std::vector<int> asked;            // requests each server saw
};

TEST_F(SecondOpinionRunTest, ALargeStepNeedsASecondServerThatAgrees) {
    using K = ServerPlan::Kind;
    const StepCase cases[] = {
        // The count 1 is read, by the era rule, as 2036-02-07: ten years ahead.
        {"time count 1 against the truth", {{K::TimeCount, 1}, {K::TimeAhead, 0}}, false, 0, {1, 1}},
        {"sntp 30 years ahead against the truth", {{K::SntpAhead, 30 * kYear}, {K::TimeAhead, 0}}, false, 0, {1, 1}},
        {"sntp 30 years ahead against a silent and a true sntp",
         {{K::SntpAhead, 30 * kYear}, {K::Silent, 0}, {K::SntpAhead, 0}},
         false,
         0,
         {1, 1, 1}},
        {"both far ahead: a clock years off", {{K::SntpAhead, 10 * kYear}, {K::TimeAhead, 10 * kYear}}, true,
         10 * kYear, {1, 1}},
        {"agreement found at the third", {{K::TimeAhead, 20 * kHour}, {K::TimeAhead, 0}, {K::TimeAhead, 20 * kHour}},
         true, 20 * kHour, {1, 1, 1}},
        {"one entry, 16 hours ahead", {{K::SntpAhead, 16 * kHour}}, false, 0, {1}},
        {"one entry, 16 hours ahead over TIME", {{K::TimeAhead, 16 * kHour}}, false, 0, {1}},
        {"one entry, 14 hours ahead: as ever", {{K::SntpAhead, 14 * kHour}}, true, 14 * kHour, {1}},
        {"14 hours: nobody else is asked", {{K::TimeAhead, 14 * kHour}, {K::TimeAhead, 0}}, true, 14 * kHour, {1, 0}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetApplicationState();
        ResetMessageWindowRecord();
        m_journal.clear();
        testsupport::WriteFileBytes(m_clockLog, "");
        std::vector<RunningServer> servers;
        for (const ServerPlan& plan : c.servers)
            servers.push_back(Start(plan));
        Run(servers);
        const std::string host = servers[0].host;
        const std::string log = testsupport::ReadFileBytes(m_clockLog);
        if (c.applied) {
            EXPECT_EQ(Status(1), "Systemzeit mit \"" + host + "\" synchronisiert.") << m_journal.at(0);
            ASSERT_FALSE(log.empty());
            const double aheadSeconds =
                testsupport::LastLoggedUtc(log) - static_cast<double>(testsupport::ModificationTime(m_clockLog));
            EXPECT_NEAR(aheadSeconds, static_cast<double>(c.expectedAheadSeconds), 2.5) << log;
        } else {
            const std::string text = "Die Zeit von \"" + host + "\" weicht um ";
            EXPECT_EQ(Status(1).rfind(text, 0), 0u) << Status(1);
            const std::string end = W(" ab und wurde von keinem zweiten Server bestätigt");
            const std::string shown = LastMessageWindow().text;
            EXPECT_EQ(MessageWindowsShown(), 1);
            ASSERT_GE(shown.size(), end.size() + 2);
            EXPECT_EQ(shown.substr(shown.size() - end.size() - 2), end + " !") << shown;
            EXPECT_EQ(Status(1), shown.substr(0, shown.size() - 2) + ".");
            EXPECT_EQ(Status(2), "");
            EXPECT_EQ(log, "") << "no unconfirmed step ever reaches the clock";
            EXPECT_FALSE(AutoSyncDone);
            EXPECT_EQ(SyncDelay, RetryDelay);
        }
        for (std::size_t i = 0; i < servers.size(); ++i)
            EXPECT_EQ(servers[i].Served(), c.asked[i]) << "server " << i;
        // The journal names the first answer's step and every second opinion.
        ASSERT_EQ(m_journal.size(), 1u);
        for (std::size_t i = 1; i < servers.size(); ++i) {
            if (c.asked[i] > 0) {
                EXPECT_NE(m_journal[0].find(Cp1252ToUtf8("\"" + servers[i].host + "\"")), std::string::npos)
                    << m_journal[0];
            }
        }
        EXPECT_EQ(testsupport::ReadFileBytes(m_iniPath), m_iniBefore) << "the settings file is untouched";
        m_window.reset();
    }
}

// The years of a count 1, in the words of the result texts.
TEST_F(SecondOpinionRunTest, TheTextGivesTheStepAsTheResultTextsDo) {
    std::vector<RunningServer> servers;
    servers.push_back(Start({ServerPlan::Kind::SntpAhead, 3652 * 86400 + 6 * kHour}));
    Run(servers);
    EXPECT_EQ(Status(1).rfind("Die Zeit von \"" + servers[0].host + "\" weicht um 3.652 Tage und 6 Stunden", 0), 0u)
        << Status(1);
    EXPECT_NE(m_journal.at(0).find("kein weiterer Server"), std::string::npos) << m_journal.at(0);
}

} // namespace
