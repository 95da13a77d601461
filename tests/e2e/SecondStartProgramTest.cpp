// Starting the real program twice. Each test runs copies of the built Kelvari from a private
// folder with its own Kelvari.ini (no automatic synchronisation, a server on loopback only),
// with the dry clock and the test's private HOME, XDG and runtime folders.

#include "InstanceChannel.h"
#include "TempHome.h"
#include "XDesktop.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

class ProgramSecondStart : public ::testing::Test {
protected:
    void SetUp() override { dir = testsupport::MakeTempDir("program"); }
    void TearDown() override {
        for (auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        xvfb.reset();
    }

    std::string install(const std::string& name) {
        std::string path = dir + "/" + name;
        fs::copy_file(KELVARI_PROGRAM, path);
        testsupport::WriteFileBytes(path + ".ini", testsupport::kQuietProgramIni);
        return path;
    }

    QProcess* start(const std::string& program, const QStringList& arguments, const QProcessEnvironment& env) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(QString::fromStdString(dir));
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QString::fromStdString(program), arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    static QProcessEnvironment offscreen() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KELVARI_CLOCK", "dry");
        return env;
    }

    // The running copy of `instance` accepts hand-overs.
    static bool listening(const std::string& instance, int limitMs = 20000) {
        InstanceChannel channel(instance, InstanceChannelFolder());
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limitMs) {
            if (fs::exists(channel.SocketPath()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    static int exitCodeOf(QProcess* process) {
        if (!process->waitForFinished(20000))
            return -1;
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    std::string dir;
    std::vector<std::unique_ptr<QProcess>> processes;
    std::unique_ptr<testsupport::XDisplay> xvfb;
};

TEST_F(ProgramSecondStart, SecondCopyHandsOverAndEndsWithZero) {
    const std::string kelvari = install("Kelvari");
    QProcess* first = start(kelvari, {}, offscreen());
    ASSERT_TRUE(listening("Kelvari"));
    QProcess* second = start(kelvari, {"/SysTray"}, offscreen());
    EXPECT_EQ(exitCodeOf(second), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    // A third start finds the first still answering.
    EXPECT_EQ(exitCodeOf(start(kelvari, {}, offscreen())), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(ProgramSecondStart, CopiesUnderOtherNamesRunSideBySide) {
    QProcess* a = start(install("Kelvari"), {}, offscreen());
    QProcess* b = start(install("Zeitabgleich"), {}, offscreen());
    ASSERT_TRUE(listening("Kelvari"));
    ASSERT_TRUE(listening("Zeitabgleich"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(a->state(), QProcess::Running);
    EXPECT_EQ(b->state(), QProcess::Running);
}

TEST_F(ProgramSecondStart, KilledCopyDoesNotStopTheNextStart) {
    const std::string kelvari = install("Kelvari");
    QProcess* crashed = start(kelvari, {}, offscreen());
    ASSERT_TRUE(listening("Kelvari"));
    crashed->kill();
    crashed->waitForFinished(5000);
    QProcess* next = start(kelvari, {}, offscreen());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(next->state(), QProcess::Running) << next->readAll().toStdString();
    EXPECT_EQ(exitCodeOf(start(kelvari, {}, offscreen())), 0);
    EXPECT_EQ(next->state(), QProcess::Running);
}

// On a real X server: a second start brings the running copy to the front (the keyboard focus
// moves to its window) and shows no window of its own. Two instances under different names
// stand in for "another program in front".
TEST_F(ProgramSecondStart, RunningCopyComesToTheFrontOnAnXServer) {
    if (QProcess::execute("sh", {"-c", "command -v Xvfb && command -v xdotool"}) != 0)
        GTEST_SKIP() << "Xvfb and xdotool are installed by scripts/setup --test";
    xvfb = std::make_unique<testsupport::XDisplay>();
    const QString display = QString::fromStdString(xvfb->Name());
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";

    QProcessEnvironment env = offscreen();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
    auto xdotool = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start("xdotool", arguments);
        process.waitForFinished(10000);
        return QString::fromLatin1(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    // The visible main windows ("   K e l v a r i   (V-250824)") by the process that owns them.
    auto windowsOf = [&](qint64 pid) {
        QStringList own;
        for (const QString& window : xdotool({"search", "--onlyvisible", "--name", "K e l v a r i"}))
            if (xdotool({"getwindowpid", window}).value(0).toLongLong() == pid)
                own << window;
        return own;
    };
    auto waitForWindow = [&](qint64 pid) {
        for (int i = 0; i < 200; ++i) {
            QStringList own = windowsOf(pid);
            if (!own.isEmpty())
                return own.first();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return QString();
    };
    auto focusBecomes = [&](const QString& window) {
        for (int i = 0; i < 100; ++i) {
            if (xdotool({"getwindowfocus"}).value(0) == window)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };

    const std::string kelvari = install("Kelvari");
    const std::string other = install("Anders");
    QProcess* first = start(kelvari, {}, env);
    QProcess* another = start(other, {}, env);
    const QString firstWindow = waitForWindow(first->processId());
    const QString anotherWindow = waitForWindow(another->processId());
    ASSERT_FALSE(firstWindow.isEmpty());
    ASSERT_FALSE(anotherWindow.isEmpty());
    ASSERT_TRUE(listening("Kelvari"));

    // Another program in front (asked again until the fresh window takes the focus).
    bool focused = false;
    for (int i = 0; i < 50 && !focused; ++i) {
        xdotool({"windowfocus", anotherWindow});
        focused = xdotool({"getwindowfocus"}).value(0) == anotherWindow;
        if (!focused)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(focused);
    // Qt notices a lost focus only after a short grace period of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QProcess* second = start(kelvari, {"/SysTray"}, env);
    EXPECT_EQ(exitCodeOf(second), 0);
    EXPECT_TRUE(focusBecomes(firstWindow)) << "the running copy came to the front";
    EXPECT_EQ(xdotool({"search", "--onlyvisible", "--name", "K e l v a r i"}).size(), 2)
        << "and no other window appeared";
    EXPECT_EQ(first->state(), QProcess::Running);

    // The other instance answers its own second start in the same way.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(exitCodeOf(start(other, {}, env)), 0);
    EXPECT_TRUE(focusBecomes(anotherWindow));
}

} // namespace
