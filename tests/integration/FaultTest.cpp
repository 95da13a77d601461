// The program under faults: killed at random moments while it writes its settings file, a full
// disk, a configuration folder that goes away while it runs, hostile peers on its
// single-instance socket, and a thousand synchronisations in one process. Real processes,
// real files and real sockets throughout; everything lives in the test's private folders.

#include "InstanceChannel.h"
#include "KV_Allg.h"
#include "KV_Datei.h"
#include "KV_FL.h"
#include "KV_Var.h"
#include "IdException.h"
#include "IdTime.h"
#include "ToolsDate.h"
#include "MainWindowFixture.h"
#include "TempHome.h"
#include "TimeServerFixture.h"
#include "FormMsg.h"
#include "ToolsInst2.h"
#include "ToolsModalScript.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::MainWindowFixture;
using testsupport::ReadFileBytes;
using testsupport::TimeServerFixture;
using testsupport::WriteFileBytes;

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A settings file of `servers` entries (a few dozen bytes each): big enough that writing it
// takes a while.
IniSettings manyServers(int servers) {
    IniSettings settings;
    settings.options = {false, false, false, false, false, false, false, false};
    for (int i = 0; i < servers; ++i)
        AddServerEntry(settings.servers, "Server " + std::to_string(i) + " : 127.0.0." + std::to_string(1 + i % 250));
    SelectWantedServer(settings.servers, "Server 0 : 127.0.0.1");
    return settings;
}

// A copy of the built program in a folder of its own (it keeps its settings beside itself).
std::string installProgram(const std::string& folder) {
    const std::string path = folder + "/Kelvari";
    fs::copy_file(KELVARI_PROGRAM, path);
    return path;
}

// Starts the program (dry clock, no display) and returns its process id.
pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("KELVARI_CLOCK", "dry", 1);
        const std::string folder = fs::path(program).parent_path().string();
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits at most `limit` for the process to end; its wait status, or -1 when it still runs.
int waitFor(pid_t pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

// ---- Killed while writing ------------------------------------------------------------------

// The program's end writes its settings file ("/?" shows the help and ends at once). Killed at
// random moments around that write, a hundred times, the file is always the old or the new one
// and nothing else is left in the program's folder.
TEST(Faults, KilledWhileWritingItsSettingsLeavesOldOrNewFileNeverTorn) {
    const std::string folder = testsupport::MakeTempDir("killed");
    const std::string program = installProgram(folder);
    const std::string ini = program + ".ini";
    // A comment line of our own at the end: the program's own file leaves it out.
    const std::string oldBytes = IniFileText(manyServers(4000)) + "' alte Datei\r\n";
    ASSERT_GT(oldBytes.size(), 100000u);
    const std::vector<std::string> expectedFiles = {"Kelvari", "Kelvari.ini"};

    // One undisturbed run: how long it takes and what it writes.
    WriteFileBytes(ini, oldBytes);
    auto started = std::chrono::steady_clock::now();
    pid_t pid = startProgram(program, {"/?"});
    int status = waitFor(pid, 60s);
    ASSERT_NE(status, -1) << "the program did not end after /?";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto undisturbed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const std::string newBytes = ReadFileBytes(ini);
    ASSERT_TRUE(newBytes != oldBytes) << "the program's own file must differ from the old one";
    ASSERT_EQ(filesIn(folder), expectedFiles);

    std::mt19937 random(static_cast<unsigned>(::getpid()));
    int sawOld = 0, sawNew = 0, leftTemporaries = 0;
    for (int round = 0; round < 100; ++round) {
        WriteFileBytes(ini + ".old", oldBytes);
        ASSERT_EQ(::rename((ini + ".old").c_str(), ini.c_str()), 0);
        pid = startProgram(program, {"/?"});
        // Mostly the last part of the run, where the file is written.
        std::uniform_int_distribution<long> moment(undisturbed.count() / 3, undisturbed.count() * 11 / 10);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, SIGKILL);
        ASSERT_NE(waitFor(pid, 10s), -1);

        const std::string now = ReadFileBytes(ini);
        ASSERT_TRUE(now == oldBytes || now == newBytes)
            << "round " << round << ": a torn file of " << now.size() << " bytes";
        (now == oldBytes ? sawOld : sawNew)++;
        // A kill in the instant between naming the new file and renaming it over the old one
        // leaves that file, complete; the next write clears it away.
        for (const std::string& name : filesIn(folder)) {
            if (name == "Kelvari" || name == "Kelvari.ini")
                continue;
            ASSERT_EQ(name.rfind(".Kelvari.ini.", 0), 0u) << "round " << round << ": " << name << " was left behind";
            const std::string left = ReadFileBytes(folder + "/" + name);
            EXPECT_TRUE(left == oldBytes || left == newBytes) << "round " << round << ": a torn " << name;
            ++leftTemporaries;
        }
    }
    std::printf("killed 100 times: %d old files, %d new files, never torn; %d temporary files left\n", sawOld,
                sawNew, leftTemporaries);
    // The next undisturbed run leaves nothing behind.
    status = waitFor(startProgram(program, {"/?"}), 60s);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFileBytes(ini), newBytes);
    EXPECT_EQ(filesIn(folder), expectedFiles);
}

// ---- Full disk -----------------------------------------------------------------------------

// The part of the full-disk test that runs in a mount namespace of its own (started by the
// test below through unshare), with a small tmpfs as the program's folder.
TEST(FaultsInsideMountNamespace, FullDiskKeepsTheOldFileAndShowsTheWriteError) {
    const char* mountPoint = std::getenv("KELVARI_FULL_DISK_MOUNT");
    if (mountPoint == nullptr)
        GTEST_SKIP() << "part of Faults.FullDisk..., started by it";
    ASSERT_EQ(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount("kelvari-full", mountPoint, "tmpfs", 0, "size=256k,mode=0700"), 0) << std::strerror(errno);

    const std::string ini = std::string(mountPoint) + "/Kelvari.ini";
    const std::string oldBytes = IniFileText(manyServers(20));
    WriteFileBytes(ini, oldBytes);
    // Fill the disk up to a few bytes.
    {
        std::ofstream filler(std::string(mountPoint) + "/filler", std::ios::binary);
        std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            ;
    }
    SetIniFilePathForTesting(ini);
    ScriptModalStrict(true);
    ResetMessageWindowRecord();
    ResetApplicationState();
    TFL::SetTerminateForTesting([](int) {});
    {
        auto window = std::make_unique<TFL>(QStringList{});
        window->show();
        QCoreApplication::processEvents();
        const int shownBefore = MessageWindowsShown();
        SaveIniFile(); // the window's write, as housekeeping and the end do it
        EXPECT_EQ(MessageWindowsShown(), shownBefore + 1) << "the user is told";
        EXPECT_NE(LastMessageWindow().text.find(IniWriteErrorMessage(IniPathText())), std::string::npos)
            << LastMessageWindow().text;
        EXPECT_TRUE(ReadFileBytes(ini) == oldBytes) << "the old file survives";
        EXPECT_EQ(filesIn(mountPoint), (std::vector<std::string>{"Kelvari.ini", "filler"}));

        // Room again: the next write goes through.
        fs::remove(std::string(mountPoint) + "/filler");
        SaveIniFile();
        EXPECT_EQ(MessageWindowsShown(), shownBefore + 1);
        EXPECT_TRUE(ReadFileBytes(ini) != oldBytes);
        window.reset();
    }
    TFL::SetTerminateForTesting({});
    SetIniFilePathForTesting(testsupport::DefaultIniPath());
    ::umount(mountPoint);
}

TEST(Faults, FullDiskKeepsTheOldFileAndShowsTheWriteError) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace allowed here (unshare -m failed)";
    const std::string mountPoint = testsupport::MakeTempDir("fulldisk");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "KELVARI_FULL_DISK_MOUNT='" + mountPoint + "' unshare -m '" + self +
                                "' --gtest_filter=FaultsInsideMountNamespace.* --gtest_brief=1 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

// ---- The configuration folder goes away ----------------------------------------------------

class FaultsWindow : public MainWindowFixture {};

TEST_F(FaultsWindow, ConfigurationFolderVanishingWhileRunning) {
    WriteStandardIni("1;0;0;0;0;0;0;0;360", "Lokal : 127.0.0.1", "Lokal : 127.0.0.1");
    TFL& fl = OpenWindow();
    const int shownBefore = MessageWindowsShown();
    // The registration lives for this user or (as root) for all users: either way in a
    // configuration folder that goes away below.
    const std::string configHome = std::getenv("XDG_CONFIG_HOME");
    std::string configDirs = std::getenv("XDG_CONFIG_DIRS");
    configDirs = configDirs.substr(0, configDirs.find(':'));
    auto registered = [&] {
        return fs::exists(configHome + "/autostart/Kelvari.desktop") ||
               fs::exists(configDirs + "/autostart/Kelvari.desktop");
    };
    UpdateAutostart();
    ASSERT_TRUE(registered());

    // The program's folder and the configuration folders go away; a few timer seconds pass
    // and housekeeping runs: the folders come back with their files, and no error is shown.
    fs::remove_all(m_folder);
    fs::remove_all(configHome);
    fs::remove_all(configDirs);
    QElapsedTimer ticking;
    ticking.start();
    while (ticking.elapsed() < 2500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    UpdateAutostart();
    SaveIniFile();
    EXPECT_EQ(MessageWindowsShown(), shownBefore);
    EXPECT_TRUE(fs::exists(m_iniPath));
    EXPECT_TRUE(registered());

    // A folder that cannot come back (a file took its place): the user is told, nothing
    // crashes, and once the place is free again the next write puts the file back.
    fs::remove_all(m_folder);
    WriteFileBytes(m_folder, "not a folder");
    SaveIniFile();
    EXPECT_EQ(MessageWindowsShown(), shownBefore + 1);
    EXPECT_NE(LastMessageWindow().text.find(IniWriteErrorMessage(IniPathText())), std::string::npos)
        << LastMessageWindow().text;
    Idle();
    EXPECT_TRUE(fl.isVisible());
    fs::remove(m_folder);
    SaveIniFile();
    EXPECT_EQ(MessageWindowsShown(), shownBefore + 1);
    EXPECT_TRUE(fs::exists(m_iniPath));
    EXPECT_EQ(m_ends, 0);
}

// ---- Hostile peers on the single-instance socket -------------------------------------------

int connectUnix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A running copy of the real program, and peers that send garbage, a huge length or nothing at
// all (and keep their connections open): the copy neither hangs nor crashes, and a proper
// second start is still answered while they hang on. Holds whether or not the copy drops idle
// peers after a while.
TEST(Faults, HostilePeersOnTheInstanceSocketNeitherHangNorCrashTheRunningCopy) {
    const std::string folder = testsupport::MakeTempDir("peers");
    const std::string program = installProgram(folder);
    WriteFileBytes(program + ".ini", IniFileText(manyServers(1)));
    pid_t first = startProgram(program, {});
    InstanceChannel channel("Kelvari", InstanceChannelFolder());
    // Listening once a connection goes through (the socket file appears a moment earlier).
    QElapsedTimer timer;
    timer.start();
    int probe = -1;
    while ((probe = connectUnix(channel.SocketPath())) < 0 && timer.elapsed() < 30000)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(probe, 0) << "the first copy does not listen";
    ::close(probe);

    std::vector<int> peers;
    std::string garbage(3000, '\0');
    std::mt19937 random(7);
    for (char& ch : garbage)
        ch = static_cast<char>(random());
    std::string hugeLength = EncodeInstanceFrame({0, InstanceMarker, ""});
    hugeLength[8] = hugeLength[9] = hugeLength[10] = hugeLength[11] = '\xff';
    std::string halfFrame = EncodeInstanceFrame({InstanceMarker, 0, std::string(1000, 'a')}).substr(0, 600);
    for (const std::string& bytes : {garbage, hugeLength, halfFrame, std::string()}) {
        int fd = connectUnix(channel.SocketPath());
        ASSERT_GE(fd, 0);
        if (!bytes.empty())
            (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        peers.push_back(fd);
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(waitFor(first, 0ms), -1) << "the running copy ended";

    // A second start is answered and ends at once, while the hostile peers still hang on.
    pid_t second = startProgram(program, {"/SysTray"});
    int status = waitFor(second, 20s);
    ASSERT_NE(status, -1) << "the second start hangs";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(waitFor(first, 0ms), -1) << "the running copy ended";

    for (int fd : peers)
        ::close(fd);
    ::kill(first, SIGKILL);
    waitFor(first, 10s);
}

// ---- A thousand synchronisations in one process ----------------------------------------------

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false; // the sanitizer's quarantine holds freed memory
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// The network part of a run and its result text, a thousand times against a loopback server
// that answers, closes early or resets by turns (the run's designed waits left out): no
// descriptor more at the end, and resident memory flat after the first hundred runs.
TEST(Faults, ThousandSynchronisationsLeaveNoDescriptorsAndNoGrowingMemory) {
    TimeServerFixture server({TimeServerFixture::SendNow()});
    ASSERT_TRUE(server.Listening()) << server.Error();
    const std::vector<std::vector<testsupport::TimeServerStep>> scripts = {
        {TimeServerFixture::SendNow()},
        {TimeServerFixture::Send("\x01\x02"), TimeServerFixture::Close()},
        {TimeServerFixture::Reset()},
    };
    TIdTime client;
    client.Host = server.Address();
    client.Port = server.Port();
    client.Timeout = 2500;

    const int descriptors = testsupport::OpenDescriptorCount();
    long afterHundred = 0;
    int adjusted = 0, failed = 0;
    for (int run = 1; run <= 1000; ++run) {
        server.SetScript(scripts[static_cast<std::size_t>(run) % scripts.size()]);
        try {
            const double serverTime = client.QueryDateTime();
            if (serverTime > 0.0) {
                ++adjusted;
                (void)DescribeDifference(serverTime - LocalNow(), {});
            }
        } catch (const EIdException&) {
            ++failed;
        }
        ASSERT_EQ(server.WaitServed(run), run);
        if (run == 100)
            afterHundred = residentKilobytes();
    }
    const long afterThousand = residentKilobytes();
    EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptors);
    EXPECT_GE(adjusted, 300);
    EXPECT_GE(failed, 300);
    std::printf("resident memory after 100 runs %ld KB, after 1000 runs %ld KB\n", afterHundred, afterThousand);
    if (kMemoryIsMeasurable) {
        EXPECT_LE(afterThousand - afterHundred, 512) << "KB grown over 900 runs";
    }
}

} // namespace
