// Waiting on the user-interface thread: events keep flowing during a wait, never before
// the wait is over, and not at all while a window is being built.

#include "Ticks.h"
#include "ToolsWait.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

class MessagesGuard {
public:
    explicit MessagesGuard(bool allowed) : m_saved(MessagesAllowed) { MessagesAllowed = allowed; }
    ~MessagesGuard() { MessagesAllowed = m_saved; }

private:
    bool m_saved;
};

TEST(ToolsWait, SliceTable) {
    struct Case {
        std::uint8_t mode;
        std::int64_t remaining;
        std::uint32_t slice;
    };
    const Case cases[] = {
        {3, 5000, 2999}, {3, 3000, 2999}, {3, 2999, 999}, {3, 1000, 999}, {3, 999, 998}, {3, 50, 49},
        {3, 3, 2},       {3, 2, 1},       {3, 1, 0},      {2, 5000, 99},  {2, 100, 99},  {2, 99, 9},
        {2, 10, 9},      {2, 9, 0},       {2, 1, 0},      {1, 5000, 3},   {1, 3, 3},     {1, 2, 0},
        {0, 5000, 0},    {7, 50, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WaitSliceMs(c.mode, c.remaining), c.slice) << int(c.mode) << "/" << c.remaining;
}

TEST(ToolsWait, WaitKeepsTimersFiringAndLastsLongEnough) {
    int ticks = 0;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();

    double start = MilliClock();
    WaitProcessing(1000, 2);
    double elapsed = MilliClock(start);
    EXPECT_GE(elapsed, 1000.0);
    EXPECT_GE(ticks, 5);
}

TEST(ToolsWait, ZeroOrNegativeProcessesOnce) {
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    double start = MilliClock();
    WaitProcessing(0, 2);
    EXPECT_TRUE(fired);
    EXPECT_LT(MilliClock(start), 500.0);

    fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    WaitProcessing(0xFFFFFFFFu, 2); // -1 as a signed number
    EXPECT_TRUE(fired);
}

TEST(ToolsWait, NothingIsProcessedWhileMessagesAreOff) {
    MessagesGuard off(false);
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    double start = MilliClock();
    WaitProcessing(300, 2);
    EXPECT_GE(MilliClock(start), 300.0);
    ProcessPendingMessages();
    EXPECT_FALSE(fired);

    MessagesAllowed = true;
    ProcessPendingMessages();
    EXPECT_TRUE(fired);
}

TEST(ToolsWait, WaitAcrossTheTickWrapEndsOnTime) {
    // Put the 32-bit wrap 100 ms ahead of now.
    std::uint32_t raw = TickCount();
    SetTickOffsetForTesting(0xFFFFFFFFu - raw - 100u);
    double start = MilliClock();
    WaitProcessing(300, 2);
    double elapsed = MilliClock(start);
    SetTickOffsetForTesting(0);
    EXPECT_GE(elapsed, 300.0);
    EXPECT_LT(elapsed, 5000.0);
}

TEST(ToolsWait, MilliClockOffset) {
    double now = MilliClock();
    EXPECT_GT(now, 0.0);
    EXPECT_GE(MilliClock(now), 0.0);
    EXPECT_LT(MilliClock(now), 1000.0);
    EXPECT_GE(MilliClock(-5.0), now); // no offset for 0 or less
}

} // namespace
