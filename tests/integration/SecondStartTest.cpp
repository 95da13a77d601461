// Second starts between real processes. The "program" of these tests is a copy of this test
// binary that runs only ProbeProcess.Run: it makes the single-instance check exactly as the
// program's start does and then either reports the running copy's answer as its exit code
// (a second start) or waits for hand-overs (the first copy), writing what it sees to a file.

#include "InstanceChannel.h"
#include "TempHome.h"
#include "ToolsCodePage.h"
#include "ToolsInst2.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
    return testsupport::ReadFileBytes(path);
}

void append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << text;
}

std::vector<std::string> ownArguments() {
    std::vector<std::string> args;
    std::string all = readAll("/proc/self/cmdline");
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(Utf8ToCp1252(all.substr(start, end - start)));
        start = end + 1;
    }
    return args;
}

// The helper process. Skipped unless another test started this binary for it.
TEST(ProbeProcess, Run) {
    const char* mode = std::getenv("KELVARI_INSTANCE_PROBE");
    if (mode == nullptr)
        GTEST_SKIP() << "helper process of the second-start tests";
    ::setenv("XDG_RUNTIME_DIR", std::getenv("KELVARI_PROBE_RUNTIME"), 1);
    const std::string out = std::getenv("KELVARI_PROBE_OUT");
    const int answer = std::atoi(std::getenv("KELVARI_PROBE_ANSWER"));

    char exe[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    char cwd[PATH_MAX] = {};
    if (n <= 0 || ::getcwd(cwd, sizeof cwd) == nullptr)
        ::_exit(90);
    InstanceStart start = StartSingleInstance(Utf8ToCp1252(exe), Utf8ToCp1252(cwd), CommandLineText(ownArguments()));
    if (start.secondStart) {
        append(out, "second " + std::to_string(start.exitCode) + "\n");
        ::_exit(start.exitCode);
    }
    OnSecondStart = [&] {
        append(out, "second-start|" + Cp1252ToUtf8(ReceivedFolder) + "|" + Cp1252ToUtf8(ReceivedCommandLine) + "\n");
        return answer;
    };
    append(out, "ready\n");
    QElapsedTimer alive;
    alive.start();
    while (!fs::exists(out + ".stop") && alive.elapsed() < 60000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EndSingleInstance();
    ::_exit(0);
}

class SecondStart : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::MakeTempDir("second-start");
        ReceivedFolder.clear();
        ReceivedCommandLine.clear();
    }
    void TearDown() override {
        for (auto& p : probes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        OnSecondStart = nullptr;
    }

    // A copy of this binary under `name`: the name decides the instance.
    std::string program(const std::string& name) {
        std::string path = dir + "/" + name;
        if (!fs::exists(path)) {
            char exe[PATH_MAX] = {};
            EXPECT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
            std::error_code linkError;
            fs::create_hard_link(exe, path, linkError);
            if (linkError)
                fs::copy_file(exe, path);
        }
        return path;
    }

    QProcess* start(const std::string& programPath, const std::string& out, int answer, const QStringList& extra = {},
                    const std::string& workDir = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELVARI_INSTANCE_PROBE", "1");
        env.insert("KELVARI_PROBE_RUNTIME", std::getenv("XDG_RUNTIME_DIR"));
        env.insert("KELVARI_PROBE_OUT", QString::fromStdString(out));
        env.insert("KELVARI_PROBE_ANSWER", QString::number(answer));
        // The probe ends with _exit (or is killed), so its own temporary home goes inside this
        // test's folder, which this process removes.
        env.insert("TMPDIR", QString::fromStdString(dir));
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(QString::fromStdString(workDir.empty() ? dir : workDir));
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(QString::fromStdString(programPath), QStringList{"--gtest_filter=ProbeProcess.Run"} + extra);
        EXPECT_TRUE(process->waitForStarted(10000));
        probes.push_back(std::move(process));
        return probes.back().get();
    }

    // Processes events (this process may be the receiving copy) until `done` or 20 s.
    template <typename Done> bool waitUntil(Done done, int limitMs = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > limitMs)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    bool waitForReady(const std::string& out) {
        return waitUntil([&] { return readAll(out).find("ready\n") != std::string::npos; });
    }

    // Exit code of a process that ends by itself, or -1.
    int exitCodeOf(QProcess* process) {
        if (!waitUntil([&] { return process->state() == QProcess::NotRunning; }))
            return -1;
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    void stop(const std::string& out, QProcess* process) {
        append(out + ".stop", "");
        EXPECT_EQ(exitCodeOf(process), 0);
    }

    std::string dir;
    std::vector<std::unique_ptr<QProcess>> probes;
};

TEST_F(SecondStart, HandsOverAndEndsWithTheRunningCopysAnswer) {
    const std::string kelvari = program("Kelvari");
    const std::string firstOut = dir + "/first.txt";
    QProcess* first = start(kelvari, firstOut, 0);
    ASSERT_TRUE(waitForReady(firstOut));

    std::string work = testsupport::MakeTempDir("work dir");
    QProcess* second = start(kelvari, dir + "/second.txt", 0, {"/SysTray", "zwei worte"}, work);
    EXPECT_EQ(exitCodeOf(second), 0);
    EXPECT_EQ(readAll(dir + "/second.txt"), "second 0\n");
    std::string seen = readAll(firstOut);
    EXPECT_NE(seen.find("second-start|" + work + "/|" + kelvari +
                        " --gtest_filter=ProbeProcess.Run /SysTray \"zwei worte\"\n"),
              std::string::npos)
        << seen;
    stop(firstOut, first);
}

TEST_F(SecondStart, ExitCodeIsTheAnswerOfTheRunningCopy) {
    const std::string kelvari = program("Kelvari");
    const std::string firstOut = dir + "/first.txt";
    QProcess* first = start(kelvari, firstOut, 42);
    ASSERT_TRUE(waitForReady(firstOut));
    EXPECT_EQ(exitCodeOf(start(kelvari, dir + "/2.txt", 0)), 42);
    EXPECT_EQ(exitCodeOf(start(kelvari, dir + "/3.txt", 0)), 42);
    std::string seen = readAll(firstOut);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 3) << seen; // ready + two hand-overs
    stop(firstOut, first);
}

TEST_F(SecondStart, ProgramFilesWithOtherNamesRunSideBySide) {
    const std::string aOut = dir + "/a.txt";
    const std::string bOut = dir + "/b.txt";
    QProcess* a = start(program("Kelvari"), aOut, 0);
    QProcess* b = start(program("Uhrabgleich.bin"), bOut, 0);
    ASSERT_TRUE(waitForReady(aOut));
    ASSERT_TRUE(waitForReady(bOut));
    // "KELVARI.x" is the instance "Kelvari": it hands over to the first.
    EXPECT_EQ(exitCodeOf(start(program("KELVARI.x"), dir + "/c.txt", 0)), 0);
    EXPECT_NE(readAll(aOut).find("second-start|"), std::string::npos);
    EXPECT_EQ(readAll(bOut).find("second-start|"), std::string::npos);
    stop(aOut, a);
    stop(bOut, b);
}

// This process plays the first copy: it holds the lock but does not listen yet.
TEST_F(SecondStart, WaitsForAFirstCopyThatIsStillStarting) {
    auto channel = std::make_unique<InstanceChannel>("Kelvari", InstanceChannelFolder());
    ASSERT_TRUE(channel->TryClaim());
    QProcess* second = start(program("Kelvari"), dir + "/second.txt", 0, {"/SysTray"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(second->state(), QProcess::Running);

    int calls = 0;
    OnSecondStart = [&] {
        ++calls;
        return 5;
    };
    ASSERT_TRUE(channel->Listen());
    InstanceReceiver receiver(std::move(channel));
    EXPECT_EQ(exitCodeOf(second), 5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(receiver.MessagesAnswered(), 2);
    EXPECT_EQ(ReceivedFolder, Utf8ToCp1252(dir) + "/");
    EXPECT_NE(ReceivedCommandLine.find("Kelvari --gtest_filter=ProbeProcess.Run /SysTray"), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return receiver.OpenConnections() == 0; }));
}

TEST_F(SecondStart, GivesUpAfterFiveSecondsWithoutSending) {
    InstanceChannel channel("Kelvari", InstanceChannelFolder());
    ASSERT_TRUE(channel.TryClaim()); // held, never listening
    auto begin = std::chrono::steady_clock::now();
    QProcess* second = start(program("Kelvari"), dir + "/second.txt", 0);
    EXPECT_EQ(exitCodeOf(second), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(FirstCopyWaitMs));
    EXPECT_EQ(readAll(dir + "/second.txt"), "second 0\n");
}

TEST_F(SecondStart, KilledFirstCopyNeverBlocksANewStart) {
    const std::string kelvari = program("Kelvari");
    QProcess* crashed = start(kelvari, dir + "/crashed.txt", 0);
    ASSERT_TRUE(waitForReady(dir + "/crashed.txt"));
    ::kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
    crashed->waitForFinished(5000);
    InstanceChannel probe("Kelvari", InstanceChannelFolder());
    struct stat st {};
    ASSERT_EQ(::lstat(probe.SocketPath().c_str(), &st), 0) << "the killed copy leaves its socket behind";

    const std::string newOut = dir + "/new.txt";
    QProcess* fresh = start(kelvari, newOut, 3);
    ASSERT_TRUE(waitForReady(newOut));
    EXPECT_EQ(exitCodeOf(start(kelvari, dir + "/second.txt", 0)), 3);
    EXPECT_NE(readAll(newOut).find("second-start|"), std::string::npos);
    stop(newOut, fresh);
}

// Connects to `path` without any check of our own and sends `bytes`; true when an answer
// came back, false when the other side closed the connection.
bool sendRaw(const std::string& path, const std::string& bytes, const std::function<void()>& pump) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    std::size_t sent = 0;
    bool answered = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN)
                break;
        }
        char answer[4];
        ssize_t n = ::recv(fd, answer, sizeof answer, 0);
        if (n > 0) {
            answered = true;
            break;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN))
            break;
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
    return answered;
}

class Receiving : public SecondStart {
protected:
    void SetUp() override {
        SecondStart::SetUp();
        auto channel = std::make_unique<InstanceChannel>("Kelvari", InstanceChannelFolder());
        ASSERT_TRUE(channel->TryClaim());
        ASSERT_TRUE(channel->Listen());
        receiver = std::make_unique<InstanceReceiver>(std::move(channel));
        OnSecondStart = [this] {
            ++calls;
            return 0;
        };
    }
    void TearDown() override {
        receiver.reset();
        SecondStart::TearDown();
    }
    std::string handOver() {
        return EncodeInstanceFrame({InstanceMarker, 0, "/x/"}) + EncodeInstanceFrame({0, InstanceMarker, "Kelvari"});
    }
    std::unique_ptr<InstanceReceiver> receiver;
    int calls = 0;
};

TEST_F(Receiving, OversizedMessageEndsTheConnectionUnanswered) {
    std::string header = EncodeInstanceFrame({0, InstanceMarker, ""});
    header[8] = 0x01; // byte count 65537
    header[10] = 0x01;
    EXPECT_FALSE(sendRaw(receiver->Channel().SocketPath(), header + std::string(70000, 'x'),
                         [] { QCoreApplication::processEvents(); }));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(waitUntil([&] { return receiver->OpenConnections() == 0; }));
    // The channel goes on serving the next start.
    EXPECT_TRUE(sendRaw(receiver->Channel().SocketPath(), handOver(), [] { QCoreApplication::processEvents(); }));
}

TEST_F(Receiving, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer under another uid";
    // Open the private folder for the test only, so that the other user can reach the socket
    // at all: the refusal then comes from the peer check itself.
    const std::string socketPath = receiver->Channel().SocketPath();
    const std::string folder = socketPath.substr(0, socketPath.rfind('/'));
    ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(socketPath.c_str(), 0666), 0);
    std::vector<std::pair<std::string, mode_t>> opened; // put back afterwards: the runtime folder must stay private
    for (std::string up = fs::path(folder).parent_path(); up.size() > 1; up = fs::path(up).parent_path().string()) {
        struct stat st {};
        if (::stat(up.c_str(), &st) == 0) {
            opened.emplace_back(up, st.st_mode & 07777);
            ::chmod(up.c_str(), st.st_mode | 0111);
        }
    }
    const std::string frames = handOver();

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(10);
        bool answered = sendRaw(socketPath, frames, [] {});
        // Our own hand-over refuses a socket of another user before sending anything.
        InstanceChannel channel("Kelvari", folder);
        HandOverResult result = HandOverToRunningCopy(channel, {{InstanceMarker, 0, "/x/"}}, 1000, 1000);
        ::_exit(answered ? 11 : result.status == HandOverStatus::Refused ? 0 : 12);
    }
    int status = 0;
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(waitUntil([&] { return receiver->Channel().RefusedPeers() == 2; }, 2000));
    EXPECT_EQ(receiver->MessagesAnswered(), 0);
    ::chmod(folder.c_str(), 0700);
    for (const auto& [path, mode] : opened)
        ::chmod(path.c_str(), mode);
}

TEST_F(Receiving, ManySilentPeersDoNotStopTheNextStart) {
    std::vector<int> silent;
    for (int i = 0; i < MaxHandOverConnections + 4; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", receiver->Channel().SocketPath().c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        silent.push_back(fd);
    }
    waitUntil([&] { return false; }, 200);
    EXPECT_EQ(receiver->OpenConnections(), MaxHandOverConnections);
    for (int fd : silent)
        ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return receiver->OpenConnections() == 0; }));
    EXPECT_TRUE(sendRaw(receiver->Channel().SocketPath(), handOver(), [] { QCoreApplication::processEvents(); }));
    EXPECT_EQ(calls, 1);
}

// Every hand-over place held by a silent connection: each is closed after a short while, and
// a real second start that meanwhile finds no place waits and gets through.
TEST_F(Receiving, SilentConnectionsAreClosedAndASecondStartGetsThrough) {
    std::vector<int> silent;
    for (int i = 0; i < MaxHandOverConnections; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", receiver->Channel().SocketPath().c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        silent.push_back(fd);
    }
    // Half a header from one of them: a part of a message does not keep the place either.
    ASSERT_EQ(::send(silent[0], "\x15\xCD", 2, MSG_NOSIGNAL), 2);
    ASSERT_TRUE(waitUntil([&] { return receiver->OpenConnections() == MaxHandOverConnections; }, 5000));

    // A real second start in another process while all places are taken.
    QProcess* second = start(program("Kelvari"), dir + "/second.txt", 0);
    EXPECT_EQ(exitCodeOf(second), 0);
    EXPECT_EQ(calls, 1) << readAll(dir + "/second.txt");
    EXPECT_EQ(readAll(dir + "/second.txt"), "second 0\n");
    // Each silent connection was closed by the running copy (the peer reads the end).
    for (int fd : silent) {
        char byte = 0;
        EXPECT_TRUE(waitUntil([&] { return ::recv(fd, &byte, 1, 0) == 0; }, 5000));
        ::close(fd);
    }
    EXPECT_EQ(receiver->OpenConnections(), 0);
}

} // namespace
