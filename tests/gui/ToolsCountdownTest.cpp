// The countdown of the input and info windows, stepped by hand on a real dialog: rounding,
// timer interval, caption and panel texts, pause by panel click, and the end.

#include "ToolsCountdown.h"

#include <QDialog>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Countdown : ::testing::Test {
    QDialog window;
    QLabel* panel = new QLabel(&window);
    FormCountdown countdown{&window, panel, 3, "TimerTimeout"};
};

TEST_F(Countdown, NegativeValuesShowTheTimeInTheCaptionRoundedToTenths) {
    std::int32_t ms = -1234;
    countdown.Init(&ms, 0, 0, "");
    countdown.Start("Titel");
    EXPECT_TRUE(countdown.Active());
    EXPECT_FALSE(countdown.ShowsPanel());
    EXPECT_EQ(countdown.LeftMs(), 1200);
    EXPECT_EQ(countdown.IntervalMs(), 100);
    EXPECT_EQ(ms, 0); // tells afterwards whether the window timed out
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Titel      – 1,2 s –"));
}

TEST_F(Countdown, WithoutCaptionOrPanelThereIsNone) {
    std::int32_t ms = 5000;
    countdown.Init(&ms, 4 | 8, 0, "");
    countdown.Start("Titel");
    EXPECT_FALSE(countdown.Active());
    EXPECT_EQ(ms, 5000);
}

struct IntervalCase {
    std::int32_t ms;
    int flags;
    std::int32_t tick;
    int interval;
};

TEST(CountdownInterval, LargestStepThatDividesCountdownAndTicks) {
    const IntervalCase cases[] = {
        {3000, 1, 0, 1000},      {2500, 1, 0, 500},       {3000, 2, 0, 200},
        {3000, 1 | 4, 500, 500}, {3000, 1 | 4, 300, 100}, {1300, 1, 0, 100},
        {3000, 1, 300, 100}, // the tick interval counts without tick sounds too, as in the message window
        {3000, 2, 500, 200},
    };
    for (const IntervalCase& c : cases) {
        QDialog window;
        auto* panel = new QLabel(&window);
        FormCountdown countdown(&window, panel, 3, "TimerTimeout");
        std::int32_t ms = c.ms;
        countdown.Init(&ms, c.flags, c.tick, "");
        EXPECT_EQ(countdown.IntervalMs(), c.interval) << c.ms << " flags " << c.flags << " tick " << c.tick;
    }
}

TEST_F(Countdown, RunsOutClosesTheWindowAndMarksTheVariable) {
    std::int32_t ms = 300;
    countdown.Init(&ms, 2, 0, "");
    window.show();
    countdown.Start("Titel");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->text(), QStringLiteral("0,3 s"));
    countdown.TimerTimer();
    countdown.TimerTimer();
    EXPECT_EQ(panel->text(), QStringLiteral("0,1 s"));
    EXPECT_TRUE(window.isVisible());
    countdown.TimerTimer();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), 3);
    EXPECT_TRUE(countdown.TimedOut());
    EXPECT_EQ(ms, CountdownRanOut);
}

TEST_F(Countdown, AClickOnThePanelPausesAndResumesOnlyWhenAllowed) {
    std::int32_t ms = 1000;
    countdown.Init(&ms, 2, 0, "");
    window.show();
    countdown.Start("Titel");
    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_FALSE(countdown.Paused()); // flag 8 missing

    std::int32_t again = 1000;
    countdown.Init(&again, 2 | 8, 0, "");
    countdown.Start("Titel");
    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_TRUE(countdown.Paused());
    EXPECT_TRUE(panel->font().italic());
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), QColor(Qt::red));
    const std::int32_t left = countdown.LeftMs();
    countdown.TimerTimer();
    EXPECT_EQ(countdown.LeftMs(), left);
    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_FALSE(countdown.Paused());
    countdown.TimerTimer();
    EXPECT_LT(countdown.LeftMs(), left);
}

} // namespace
