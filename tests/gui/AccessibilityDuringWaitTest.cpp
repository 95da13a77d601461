// A screen reader and the keyboard while a run waits for the network, on a real desktop: the
// outer test starts a private session bus, on which the accessibility bus of at-spi2-core is
// started on demand, and an X server with openbox. The inner test opens the main window, whose
// Qt accessibility bridge registers there, and plays the screen reader itself: over its own
// connection to the accessibility bus it reads the clock label as Orca would, from another
// thread, while the window's thread is held in a connect that hangs. Keys typed with xdotool
// are timed by the X server's own stamp on each event.

#include "KV_Allg.h"
#include "KV_FL.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "PrivateSessionBus.h"
#include "TempHome.h"
#include "TimeServerFixture.h"
#include "ToolsCodePage.h"
#include "ToolsModalScript.h"
#include "XDesktop.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>


namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

TEST(AccessibilityDuringWait, OnADesktop) {
    if (::access(kBusLauncher, X_OK) != 0)
        GTEST_SKIP() << kBusLauncher << " missing: install at-spi2-core with scripts/setup --test";
    if (::geteuid() != 0)
        GTEST_SKIP() << "the TIME port 37 can only be bound by root";
    // The session bus starts the accessibility bus launcher when it is first asked for it; the
    // launcher and its bus end with the session bus.
    const testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.Running()) << bus.Error();
    RunOnDesktop("AccessibilityDuringWaitInner.*", {},
                 {{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
}

// The screen reader's side: blocking AT-SPI calls over a connection of its own, from any thread.
class ScreenReader {
public:
    ScreenReader() {
        QDBusConnection session =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("screen-reader-session"));
        const QDBusMessage reply =
            session.call(QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
                         QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            m_address = reply.arguments().first().toString();
        QDBusConnection::disconnectFromBus(QStringLiteral("screen-reader-session"));
        if (!m_address.isEmpty())
            m_bus = QDBusConnection::connectToBus(m_address, QStringLiteral("screen-reader"));
    }
    ~ScreenReader() { QDBusConnection::disconnectFromBus(QStringLiteral("screen-reader")); }

    bool Connected() const { return m_bus.isConnected(); }

    struct Node {
        QString service;
        QString path;
    };

    std::vector<Node> Children(const Node& node, bool* ok = nullptr) const {
        std::vector<Node> children;
        const QDBusMessage reply = call(node, "org.a11y.atspi.Accessible", "GetChildren", {});
        if (ok != nullptr)
            *ok = reply.type() == QDBusMessage::ReplyMessage;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return children;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            Node child;
            QDBusObjectPath path;
            list.beginStructure();
            list >> child.service >> path;
            list.endStructure();
            child.path = path.path();
            children.push_back(child);
        }
        list.endArray();
        return children;
    }

    // The accessible name, as a screen reader speaks it; `ok` false when the call failed.
    QString Name(const Node& node, bool& ok) const {
        const QDBusMessage reply = call(node, "org.freedesktop.DBus.Properties", "Get",
                                        {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
        return ok ? reply.arguments().first().value<QDBusVariant>().variant().toString() : QString();
    }

    // The first node below `root` whose name `match` accepts (breadth first).
    bool Find(const Node& root, const std::function<bool(const QString&)>& match, Node& found) const {
        std::vector<Node> queue = {root};
        for (std::size_t i = 0; i < queue.size() && i < 500; ++i) {
            bool ok = false;
            if (i > 0 && match(Name(queue[i], ok)) && ok) {
                found = queue[i];
                return true;
            }
            for (const Node& child : Children(queue[i]))
                queue.push_back(child);
        }
        return false;
    }

private:
    QDBusMessage call(const Node& node, const char* interface, const char* method, const QVariantList& args) const {
        QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(args);
        return m_bus.call(message, QDBus::Block, 5000);
    }

    QString m_address;
    QDBusConnection m_bus{QString()};
};

// Notes every key press the window gets, with its delay after the X server stamped it (ms).
class KeyDelays : public QObject {
public:
    std::vector<double> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> delays;
        delays.swap(m_delays);
        return delays;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delays.size();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Once per key: at the window, before it goes on to the focused control.
        if (event->type() == QEvent::KeyPress && qobject_cast<QWindow*>(watched) != nullptr) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            // The X server stamps events with its monotonic clock in ms, 32 bits wide.
            const auto nowMs = static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
            const auto stamp = static_cast<std::uint32_t>(static_cast<QKeyEvent*>(event)->timestamp());
            std::lock_guard<std::mutex> lock(m_mutex);
            m_delays.push_back(static_cast<double>(static_cast<std::int32_t>(nowMs - stamp)));
        }
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<double> m_delays;
};

double Median(std::vector<double> values) {
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int kReads = 50;
constexpr int kKeys = 15;

class AccessibilityDuringWaitInner : public ClockLogWindowFixture {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        ClockLogWindowFixture::SetUp();
    }

    // Types kKeys Shift presses, one xdotool each, and waits until the window has had them.
    static void TypeKeys(KeyDelays& keys) {
        const std::size_t before = keys.Count();
        for (int i = 0; i < kKeys; ++i) {
            Shell("xdotool key shift");
            for (int wait = 0; wait < 200 && keys.Count() < before + i + 1; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + (i * 7) % 16));
        }
    }

    // Runs the event loop of this thread until `work`, on a thread of its own, is done.
    static void RunWhile(const std::function<void()>& work) {
        QEventLoop loop;
        std::thread worker([&] {
            work();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
    }
};

TEST_F(AccessibilityDuringWaitInner, TheClockIsReadAndKeysArriveWhileAConnectHangs) {
    const std::string host = RandomLoopbackAddress();
    FullAcceptQueue listener(host, 37);
    ASSERT_NE(listener.Port(), 0) << listener.Error();
    WriteStandardIni("0;1;0;0;0;1;1;0;360", "Haengt : " + host, "Haengt : " + host);
    TFL& fl = OpenWindow();
    ASSERT_EQ(ServerHost, host);
    Shell("xdotool windowactivate --sync " + std::to_string(fl.winId()));
    KeyDelays keys;
    qApp->installEventFilter(&keys);

    // The clock label as the screen reader finds it: below the program's node of the registry,
    // the node whose name is a time of day.
    const QRegularExpression timeOfDay(QStringLiteral("^\\d{1,2}:\\d\\d:\\d\\d$"));
    std::unique_ptr<ScreenReader> reader;
    ScreenReader::Node clock;
    bool found = false;
    std::vector<double> idleReadsMs;
    RunWhile([&] {
        reader = std::make_unique<ScreenReader>();
        if (!reader->Connected())
            return;
        const ScreenReader::Node registry{QStringLiteral("org.a11y.atspi.Registry"),
                                          QStringLiteral("/org/a11y/atspi/accessible/root")};
        for (int attempt = 0; attempt < 100 && !found; ++attempt) {
            for (const ScreenReader::Node& application : reader->Children(registry)) {
                bool ok = false;
                if (reader->Name(application, ok) == QCoreApplication::applicationName() && ok)
                    found = reader->Find(
                        application, [&](const QString& name) { return timeOfDay.match(name).hasMatch(); }, clock);
            }
            if (!found)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int i = 0; found && i < 10; ++i) {
            const auto started = Clock::now();
            bool ok = false;
            reader->Name(clock, ok);
            idleReadsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        }
    });
    ASSERT_TRUE(reader->Connected()) << "no accessibility bus";
    ASSERT_TRUE(found) << "the screen reader did not find the clock label";
    RunWhile([&] { TypeKeys(keys); });
    const std::vector<double> idleKeys = keys.Take();

    // The run: its connect hangs for about 15 s; the screen reader starts once the connect's
    // wait is under way and is done long before it ends.
    std::atomic<bool> connecting{false};
    std::atomic<bool> runOver{false};
    const auto waitSlice = fl.IdTime.OnWaitSlice;
    fl.IdTime.OnWaitSlice = [&] {
        connecting = true;
        waitSlice();
    };
    std::vector<double> readsMs;
    std::vector<QString> names;
    bool readsFailed = false;
    bool doneDuringRun = false;
    std::thread screenReader([&] {
        while (!connecting && !runOver)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (int i = 0; i < kReads && !runOver; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + (i * 7) % 16)); // not in step with any slice
            const auto started = Clock::now();
            bool ok = false;
            names.push_back(reader->Name(clock, ok));
            readsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            readsFailed = readsFailed || !ok;
        }
        TypeKeys(keys);
        doneDuringRun = !runOver;
    });
    ScriptModalKey(Qt::Key_Return); // the error window at the end
    const auto runStarted = Clock::now();
    SynchronizeClock(true, true);
    runOver = true;
    const double runSeconds = std::chrono::duration<double>(Clock::now() - runStarted).count();
    screenReader.join();
    fl.IdTime.OnWaitSlice = waitSlice;
    qApp->removeEventFilter(&keys);
    const std::vector<double> busyKeys = keys.Take();

    std::printf("idle: reads median %.1f ms; keys median %.1f ms after the X server's stamp\n", Median(idleReadsMs),
                Median(idleKeys));
    std::printf("hanging connect (%.1f s): reads median %.1f ms, worst %.1f ms; keys median %.1f ms, worst %.1f ms\n",
                runSeconds, Median(readsMs), readsMs.empty() ? NAN : *std::max_element(readsMs.begin(), readsMs.end()),
                Median(busyKeys), busyKeys.empty() ? NAN : *std::max_element(busyKeys.begin(), busyKeys.end()));
    EXPECT_TRUE(doneDuringRun) << "the connect ended before the screen reader and the keys were done";
    EXPECT_EQ(Utf8ToCp1252(fl.LabelMeldung1->text().toStdString()),
              "Fehler bei der Synchronisation mit \"" + host + "\".");
    ASSERT_EQ(readsMs.size(), static_cast<std::size_t>(kReads));
    EXPECT_FALSE(readsFailed);
    for (std::size_t i = 0; i < readsMs.size(); ++i) {
        EXPECT_LE(readsMs[i], 100.0) << "read " << i;
        EXPECT_TRUE(timeOfDay.match(names[i]).hasMatch()) << "read " << i << ": " << names[i].toStdString();
    }
    // The label moves on with the clock while the connect hangs.
    EXPECT_NE(names.front(), names.back());
    // And as fast as when idle: a wait that looked at events only between its 50 ms slices
    // would add 25 ms to the middle read.
    EXPECT_LE(Median(readsMs), Median(idleReadsMs) + 10.0);
    ASSERT_EQ(idleKeys.size(), static_cast<std::size_t>(kKeys));
    ASSERT_EQ(busyKeys.size(), static_cast<std::size_t>(kKeys));
    // The keys as fast as when idle too.
    EXPECT_LE(Median(busyKeys), Median(idleKeys) + 10.0);
    for (double delay : busyKeys)
        EXPECT_LE(delay, 100.0);
}

} // namespace
