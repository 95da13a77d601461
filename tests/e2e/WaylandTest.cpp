// The program natively under a Wayland compositor (weston with its headless backend, no X
// server anywhere): it starts with Qt's wayland platform, opens its window as an xdg toplevel,
// synchronises once with a TIME server on a loopback address (dry clock) and ends itself
// after the successful run, with exit code 0. A compositor does not tell a window where it is:
// the position in the settings file stays the one the program started with.
//
// Weston's headless backend has no input devices and weston offers no protocol to inject
// keys, so the end comes from the program's own automatic end, not from Esc.

#include "ChildProcess.h"
#include "TempHome.h"
#include "TimeServerFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

using testsupport::ChildProcess;
using testsupport::TimeServerFixture;

std::string LoopbackAddress() {
    const int pid = static_cast<int>(::getpid());
    return "127.38." + std::to_string(pid / 250 % 250) + "." + std::to_string(1 + pid % 250);
}

// Top;left of the main window in the settings file, somewhere no compositor would put it by itself.
const std::string PositionInFile = "123;45";

std::string IniText(const std::string& address) {
    const std::string eq = "\xA0=\xA0";
    return "[Allgemein]\r\n"
           "Server       " +
           eq + "Loopback : " + address +
           "\r\n"
           // Autostart, AutoWahl, Autoende, Ton, AutoendeDelay, KorrWin, Tipps, Intervall; minutes
           "Optionen     " +
           eq +
           "1;1;1;0;0;0;1;0;360\r\n"
           "AutoZeiten   " +
           eq +
           "2;1200;3600;10\r\n"
           "Position     " +
           eq + PositionInFile + "\r\n"
           "\r\n[Timeserver]\r\n"
           "Loopback : " +
           address + "\r\n";
}

int Lines(const std::string& text) {
    std::istringstream in(text);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.empty() ? 0 : 1;
    return count;
}

// The title requests of a protocol log, for a failure message.
std::string TitleRequests(const std::string& protocol) {
    std::istringstream in(protocol);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("set_title") != std::string::npos)
            out += line + "\n";
    return out;
}

TEST(Wayland, StartsSynchronisesAndEndsUnderWestonWithoutX) {
    const std::string address = LoopbackAddress();
    TimeServerFixture server({TimeServerFixture::SendNow()}, address, 37);
    if (!server.Listening())
        GTEST_SKIP() << "no TIME server on " << address << ":37 (" << server.Error() << ")";

    const std::string runtime = testsupport::MakeTempDir("wayland");
    const std::string socket = "kelvari-test-" + std::to_string(::getpid());
    ChildProcess weston({"weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0",
                         "--no-config", "--width=1024", "--height=768"},
                        {"XDG_RUNTIME_DIR=" + runtime, "DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(weston.Started());
    for (int waited = 0; !std::filesystem::exists(runtime + "/" + socket) && waited < 20000; waited += 50)
        ASSERT_FALSE(weston.WaitExit(50)) << weston.Errors();
    ASSERT_TRUE(std::filesystem::exists(runtime + "/" + socket)) << weston.Errors();

    const std::string folder = testsupport::MakeTempDir("program");
    const std::string program = folder + "/Kelvari";
    std::filesystem::copy_file(KELVARI_PROGRAM, program);
    testsupport::WriteFileBytes(folder + "/Kelvari.ini", IniText(address));
    const std::string clockLog = folder + "/clock.log";

    ChildProcess kelvari({program},
                         {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + socket, "XDG_RUNTIME_DIR=" + runtime,
                          "DISPLAY", "WAYLAND_DEBUG=client", "KELVARI_CLOCK=dry", "KELVARI_CLOCK_LOG=" + clockLog});
    ASSERT_TRUE(kelvari.Started());
    ASSERT_TRUE(kelvari.WaitExit(60000)) << "the program did not end itself after the run";
    const std::string protocol = kelvari.Errors();
    EXPECT_EQ(kelvari.ExitCode(), 0) << protocol.substr(0, 2000);

    // Its window was a Wayland toplevel with the program's caption.
    EXPECT_NE(protocol.find("xdg_toplevel@"), std::string::npos);
    EXPECT_NE(protocol.find("set_title(\"   K e l v a r i   (V-250824)"), std::string::npos) << TitleRequests(protocol);
    // One query, one would-be setting of the clock.
    EXPECT_EQ(server.WaitServed(1, 1000), 1);
    EXPECT_EQ(Lines(testsupport::ReadFileBytes(clockLog)), 1);
    // Written at the end, with the position it was read with.
    const std::string ini = testsupport::ReadFileBytes(folder + "/Kelvari.ini");
    EXPECT_NE(ini.find("Position     \xA0=\xA0" + PositionInFile + "\r\n"), std::string::npos) << ini;

    weston.Stop();
}

} // namespace
