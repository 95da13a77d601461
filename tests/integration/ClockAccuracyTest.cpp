// How close a run puts the clock to the true time. The main window's own synchronisation run
// asks a TIME server on a loopback address that answers with this machine's clock, and sets
// the dry clock. The truth is the machine's clock at the moment of each would-be setting: the
// modification time of the dry clock's log, written in that very moment. The runs start at
// moments spread over the second, so the server's count is cut at every fraction of it; with
// sounds on, the clips go to a file-backed ALSA device and take their real length.

#include "FormMsg.h"
#include "KV_Allg.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "DryClockLog.h"
#include "TempHome.h"
#include "Ticks.h"
#include "TimeServerFixture.h"
#include "ToolsCodePage.h"
#include "ToolsModalScript.h"
#include "ToolsSoundClips.h"
#include "ToolsWait.h"

#include <QCheckBox>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::LastLoggedUtc;
using testsupport::ClockLogWindowFixture;
using testsupport::ModificationTime;
using testsupport::TimeServerFixture;

constexpr int kRuns = 20;
std::string g_playedFile;

// The playing time of a built-in clip (8-bit mono at 11025 Hz), ms.
double ClipMs(const ClipImage& clip) {
    const std::size_t length = clip.data[40] | clip.data[41] << 8 | clip.data[42] << 16;
    return static_cast<double>(length) * 1000.0 / 11025.0;
}

// Sleeps until the wall clock stands at `ms` milliseconds into a second.
void WaitForFraction(int ms) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int current = static_cast<int>(now.tv_nsec / 1000000);
    SleepMs(static_cast<std::uint32_t>((ms - current + 1000) % 1000));
}

class ClockAccuracyTest : public ClockLogWindowFixture {
protected:
    static void SetUpTestSuite() {
        // Before the first ALSA call of this process: ALSA reads its configuration once.
        const std::string dir = testsupport::MakeTempDir("alsa");
        g_playedFile = dir + "/played.raw";
        const std::string config = dir + "/asound.conf";
        testsupport::WriteFileBytes(config, "pcm.!default {\n    type file\n    slave.pcm { type null }\n    file \"" +
                                                g_playedFile + "\"\n    format \"raw\"\n}\n");
        ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        ::unsetenv("KELVARI_AUDIO_DEVICE");
    }
    void SetUp() override {
        ClockLogWindowFixture::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "the TIME port 37 can only be bound by root";
        m_host = testsupport::RandomLoopbackAddress();
        CorrectionMs = 0;
    }

    std::string Status(int line) const {
        const QLabel* label = line == 1 ? m_window->LabelMeldung1 : m_window->LabelMeldung2;
        return Utf8ToCp1252(label->text().toStdString());
    }

    // `kRuns` runs from the main window, with the result window option on; each run's error
    // (setting minus truth) in seconds.
    std::vector<double> MeasureRuns(bool sounds) {
        std::vector<double> errors;
        TimeServerFixture server({TimeServerFixture::SendNow()}, m_host, 37);
        if (!server.Listening()) {
            ADD_FAILURE() << server.Error();
            return errors;
        }
        // Autostart, AutoWahl, Autoende, Ton, AutoendeDelay, KorrWin, Tipps, Intervall; minutes
        WriteStandardIni(std::string("0;0;0;") + (sounds ? "1" : "0") + ";0;1;0;0;360", "Lokal : " + m_host,
                         "Lokal : " + m_host);
        TFL& fl = OpenWindow();
        EXPECT_EQ(fl.CheckBoxTon->isChecked(), sounds);
        EXPECT_TRUE(fl.CheckBoxKorrWin->isChecked());

        // Start moments spread evenly over the second, in random order.
        std::mt19937 random(std::random_device{}());
        std::vector<int> startOrder(kRuns);
        std::iota(startOrder.begin(), startOrder.end(), 0);
        std::shuffle(startOrder.begin(), startOrder.end(), random);
        std::uniform_int_distribution<int> within(0, 1000 / kRuns - 1);
        for (int slot : startOrder) {
            WaitForFraction(slot * 1000 / kRuns + within(random));
            const std::int64_t started = MonotonicNs();
            SynchronizeClock(fl.CheckBoxKorrWin->isChecked(), true);
            const double runMs = static_cast<double>(MonotonicNs() - started) / 1e6;
            const std::string log = testsupport::ReadFileBytes(m_clockLog);
            EXPECT_EQ(Status(1), "Systemzeit mit \"" + m_host + "\" synchronisiert.");
            // A clock that was right moved by less than a second: "0,x Sekunden" at most.
            const std::string moved = Status(2);
            EXPECT_TRUE(moved == W("Die PC-Zeit stimmt mit der Server-Zeit überein.") ||
                        moved.rfind("Die PC-Uhr wurde um 0,", 0) == 0)
                << moved;
            // The rhythm is kept: 1 s before the query, 333 ms, the connect pause or clip.
            EXPECT_GE(runMs, 1000 + 333 + (sounds ? ClipMs(ConnectClipImage) : 1000)) << "run took " << runMs << " ms";
            errors.push_back(LastLoggedUtc(log) - ModificationTime(m_clockLog));
        }
        const std::string log = testsupport::ReadFileBytes(m_clockLog);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kRuns);
        EXPECT_EQ(MessageWindowsShown(), 0) << "no result window for a clock that was right";
        EXPECT_EQ(UnansweredModalWindows(), 0);
        m_window.reset();
        return errors;
    }

    static void Judge(const char* what, const std::vector<double>& errors) {
        ASSERT_EQ(errors.size(), static_cast<std::size_t>(kRuns));
        const double mean = std::accumulate(errors.begin(), errors.end(), 0.0) / kRuns;
        const double worst = *std::max_element(errors.begin(), errors.end(),
                                               [](double a, double b) { return std::fabs(a) < std::fabs(b); });
        std::cout << what << ": mean " << mean * 1000 << " ms, worst " << worst * 1000 << " ms over " << kRuns
                  << " runs\n";
        ::testing::Test::RecordProperty(std::string(what) + "_mean_ms", static_cast<int>(std::lround(mean * 1000)));
        ::testing::Test::RecordProperty(std::string(what) + "_worst_ms", static_cast<int>(std::lround(worst * 1000)));
        for (double error : errors)
            EXPECT_LE(std::fabs(error), 0.6) << what << ": a setting " << error * 1000 << " ms off the true time";
        EXPECT_LE(std::fabs(mean), 0.15) << what << ": mean " << mean * 1000 << " ms";
    }

    std::string m_host;
};

TEST_F(ClockAccuracyTest, SoundsOff) {
    Judge("sounds off", MeasureRuns(false));
}

TEST_F(ClockAccuracyTest, SoundsOn) {
    std::filesystem::remove(g_playedFile);
    Judge("sounds on", MeasureRuns(true));
    // The clips reached the device: connect and done, twenty times each.
    EXPECT_GT(std::filesystem::exists(g_playedFile) ? std::filesystem::file_size(g_playedFile) : 0u, 0u);
}

} // namespace
