// The window answers while the network works: a socket wait given a slice function waits on
// its socket and on the user-interface thread's event sources together, so an event that
// arrives meanwhile (a screen reader's request comes as an event posted from the D-Bus thread)
// is handled at once instead of at the end of the current wait slice. Measured from another
// thread that posts the events and notes when each was handled.

#include "IdSNTP.h"
#include "Sockets.h"
#include "ToolsWait.h"
#include "UdpSockets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEvents = 50;

// Notes when each posted event was handled.
class Receiver : public QObject {
public:
    std::vector<Clock::time_point> handled;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        handled.push_back(Clock::now());
        return true;
    }
};

// Posts kEvents events, one every 30 to 45 ms (not in step with any slice), then calls `done`.
// The latency of each, in ms, once `receiver` has handled them all.
class Poster {
public:
    Poster(Receiver& receiver, std::function<void()> done) : m_receiver(receiver) {
        m_thread = std::thread([this, done = std::move(done)] {
            for (int i = 0; i < kEvents; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30 + (i * 7) % 16));
                m_posted.push_back(Clock::now());
                QCoreApplication::postEvent(&m_receiver, new QEvent(QEvent::User));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            done();
        });
    }
    ~Poster() { Join(); }
    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<double> LatenciesMs() {
        Join();
        std::vector<double> latencies;
        for (std::size_t i = 0; i < m_posted.size() && i < m_receiver.handled.size(); ++i)
            latencies.push_back(std::chrono::duration<double, std::milli>(m_receiver.handled[i] - m_posted[i]).count());
        return latencies;
    }

private:
    Receiver& m_receiver;
    std::vector<Clock::time_point> m_posted;
    std::thread m_thread;
};

// Each event within 100 ms (a loaded machine's margin), and most of them at once: a wait that
// looks at events only between its 50 ms slices answers four in five later than 10 ms.
void ExpectAnsweredAtOnce(const std::vector<double>& latencies, const char* what) {
    ASSERT_EQ(latencies.size(), static_cast<std::size_t>(kEvents)) << what;
    const auto prompt = std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms <= 10.0; });
    const double worst = *std::max_element(latencies.begin(), latencies.end());
    std::printf("%s: %ld of %d events within 10 ms, worst %.1f ms\n", what, static_cast<long>(prompt), kEvents, worst);
    EXPECT_LE(worst, 100.0) << what;
    EXPECT_GE(prompt, kEvents / 2) << what;
}

class NetworkWaitEvents : public ::testing::Test {
protected:
    void SetUp() override { InstallSocketEventWait(); }
    void TearDown() override { SetSocketEventWait({}); }
};

TEST_F(NetworkWaitEvents, AStreamWaitHandlesEventsAsTheyArrive) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Receiver receiver;
    int slices = 0;
    Poster poster(receiver, [&] { (void)::write(pair[1], "x", 1); });
    // The data arrives only after the last event: the whole time is one network wait.
    const int ready = SocketWaitReadable(pair[0], 10000, [&] {
        ++slices;
        ProcessPendingMessages();
    });
    EXPECT_EQ(ready, 1);
    EXPECT_GE(slices, 10) << "the slice function still runs between the waits";
    ExpectAnsweredAtOnce(poster.LatenciesMs(), "stream socket");
    ::close(pair[0]);
    ::close(pair[1]);
}

// The SNTP client's wait for its answer, from a server that never answers: the limit, the
// error and its text stay as they were, and the window answers throughout.
TEST_F(NetworkWaitEvents, TheSntpWaitHandlesEventsAndKeepsItsLimit) {
    const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7F000001);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);

    TIdSNTP client;
    client.Host = "127.0.0.1";
    client.Port = ntohs(address.sin_port);
    client.Timeout = 2500;
    client.OnWaitSlice = [] { ProcessPendingMessages(); };
    Receiver receiver;
    Poster poster(receiver, [] {});
    const auto started = Clock::now();
    try {
        client.QueryDateTime();
        ADD_FAILURE() << "a silent server answered";
    } catch (const EIdReadTimeout& timeout) {
        EXPECT_EQ(timeout.Message(), "Read Timeout");
    }
    const double waitedMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    EXPECT_GE(waitedMs, 2500.0);
    EXPECT_LT(waitedMs, 4000.0);
    ExpectAnsweredAtOnce(poster.LatenciesMs(), "SNTP answer");
    ::close(silent);
}

// The run's own pauses between its network steps (the 1 s after the connect, the 333 ms
// before the setting) answer at once as well, and still last their time.
TEST_F(NetworkWaitEvents, APauseHandlesEventsAsTheyArrive) {
    Receiver receiver;
    Poster poster(receiver, [] {});
    const auto started = Clock::now();
    WaitProcessing(2500, 2);
    const double waitedMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    EXPECT_GE(waitedMs, 2500.0);
    ExpectAnsweredAtOnce(poster.LatenciesMs(), "pause");
}

// While a window is being built (event processing off), a wait handles nothing, as designed:
// the events wait for the end of the build.
TEST_F(NetworkWaitEvents, NoEventsWhileProcessingIsSwitchedOff) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Receiver receiver;
    const bool saved = MessagesAllowed;
    MessagesAllowed = false;
    std::thread writer([&] {
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        (void)::write(pair[1], "x", 1);
    });
    EXPECT_EQ(SocketWaitReadable(pair[0], 5000, [] { ProcessPendingMessages(); }), 1);
    writer.join();
    EXPECT_TRUE(receiver.handled.empty());
    MessagesAllowed = saved;
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(receiver.handled.size(), 1u);
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace
