#include "ToolsWait.h"

#include "Sockets.h"
#include "Ticks.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

bool MessagesAllowed = true;

double MilliClock(double offset) {
    static const std::int64_t frequency = PerformanceFrequency();
    double value = frequency > 0 ? static_cast<double>(PerformanceCounter()) / static_cast<double>(frequency) * 1000.0
                                 : static_cast<double>(TickCount());
    return offset > 0 ? value - offset : value;
}

void ProcessPendingMessages() {
    if (MessagesAllowed && QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // What that round posted (a timer's queued handler, such as the clock display's) is
        // waiting too: dispatch it now rather than one wait slice later.
        QCoreApplication::sendPostedEvents();
    }
}

namespace {

// Whether this thread may handle the user-interface thread's events now.
bool canHandleEventsHere() {
    QCoreApplication* application = QCoreApplication::instance();
    return MessagesAllowed && application != nullptr && QThread::currentThread() == application->thread();
}

// Blocks in the thread's own event loop, handling each event the moment it arrives, until a
// source the caller connected sets `done` or `limitMs` have passed. A handler may switch event
// processing off (a window being built): then it returns early and the caller goes on without.
void handleEventsUntil(bool& done, int limitMs) {
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, [&done] { done = true; });
    limit.start(limitMs);
    while (!done && MessagesAllowed)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The event wait of the socket layer (Sockets.h): the socket in a notifier and the limit in a
// timer, both sources of the user-interface thread's own event loop, which blocks until the
// first of them or any window event arrives and handles each event as it comes.
bool waitForSocketProcessing(int fd, SocketReadiness readiness, int limitMs) {
    if (!canHandleEventsHere())
        return false;
    QSocketNotifier notifier(static_cast<qintptr>(fd),
                             readiness == SocketReadiness::Output ? QSocketNotifier::Write : QSocketNotifier::Read);
    bool done = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        done = true;
        notifier.setEnabled(false); // level-triggered: it would fire again until the data is read
    });
    handleEventsUntil(done, limitMs);
    QCoreApplication::sendPostedEvents();
    return true;
}

// One slice of WaitProcessing: its length as designed, with the events that arrive meanwhile
// handled at once instead of after it.
void sleepSlice(std::uint32_t ms) {
    if (!canHandleEventsHere()) {
        SleepMs(ms);
        return;
    }
    bool done = false;
    handleEventsUntil(done, static_cast<int>(ms));
}

} // namespace

void InstallSocketEventWait() {
    SetSocketEventWait(waitForSocketProcessing);
}

std::uint32_t WaitSliceMs(std::uint8_t sliceMode, std::int64_t remaining) {
    switch (sliceMode) {
    case 3:
        if (remaining >= 3000)
            return 2999;
        if (remaining >= 1000)
            return 999;
        if (remaining >= 3)
            return static_cast<std::uint32_t>(remaining - 1);
        return remaining == 2 ? 1 : 0;
    case 2:
        if (remaining >= 100)
            return 99;
        if (remaining >= 10)
            return 9;
        return 0;
    case 1:
        return remaining >= 3 ? 3 : 0;
    default:
        return 0;
    }
}

void WaitProcessing(std::uint32_t ms, std::uint8_t sliceMode) {
    auto wanted = static_cast<std::int32_t>(ms);
    if (wanted <= 0) {
        ProcessPendingMessages();
        return;
    }
    if (!MessagesAllowed) {
        SleepMs(static_cast<std::uint32_t>(wanted));
        return;
    }
    const double preciseStart = MilliClock();
    const std::uint32_t startTick = TickCount();
    std::int64_t remaining = wanted;
    while (remaining > 0) {
        if (std::uint32_t slice = WaitSliceMs(sliceMode, remaining))
            sleepSlice(slice);
        ProcessPendingMessages();
        std::uint32_t elapsed = TickCount() - startTick; // unsigned: survives the 32-bit wrap
        remaining = static_cast<std::int64_t>(wanted) - static_cast<std::int64_t>(elapsed);
    }
    // Whole-millisecond ticks can end the loop up to 1 ms early; never return before the time.
    while (MilliClock(preciseStart) < wanted)
        ProcessPendingMessages();
}
