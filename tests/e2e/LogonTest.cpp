// The program left alone, end to end: a copy of the real program with its own Kelvari.ini
// ("Programm automatisch starten" and "Programm automatisch beenden" ticked, first
// automatic run 2 s after start) and a TIME server on a loopback address. The first start
// registers the program for logon, synchronises and ends itself; then the logon is
// simulated by starting exactly the command of the written autostart entry, which starts
// in the tray (here: no notification area, so minimised), synchronises and ends as well.
// The clock is the dry one; its log shows each would-be setting. The entry carries the dry
// clock itself, so the logon needs no KELVARI_CLOCK of its own.

#include "AutostartStore.h"
#include "ChildProcess.h"
#include "TempHome.h"
#include "TimeServerFixture.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using testsupport::TimeServerFixture;

constexpr const char* ServerAddress = "127.0.0.37";

std::string IniText() {
    const std::string eq = "\xA0=\xA0"; // the file's key separator: NBSP "=" NBSP
    return "[Allgemein]\r\n"
           "Server       " +
           eq + "Loopback : " + ServerAddress +
           "\r\n"
           // Autostart, AutoWahl, Autoende, Ton, AutoendeDelay, KorrWin, Tipps, Intervall; minutes
           "Optionen     " +
           eq +
           "1;1;1;0;0;0;1;0;360\r\n"
           "AutoZeiten   " +
           eq +
           "2;1200;3600;10\r\n"
           "\r\n[Timeserver]\r\n"
           "Loopback : " +
           std::string(ServerAddress) + "\r\n";
}

// Runs argv with the test's environment plus the clock log; the exit code, or -1 when the
// program did not end within `limitMs` (it is then stopped by its process id).
int RunProgram(const std::vector<std::string>& argv, const std::string& clockLog, int limitMs,
               std::vector<std::string> environment = {}) {
    environment.push_back("KELVARI_CLOCK_LOG=" + clockLog);
    return testsupport::RunToEnd(argv, environment, limitMs);
}

int LineCount(const std::string& path) {
    std::istringstream in(testsupport::ReadFileBytes(path));
    int lines = 0;
    for (std::string line; std::getline(in, line);)
        lines += line.empty() ? 0 : 1;
    return lines;
}

TEST(Logon, RegisteredStartedAtLogonSynchronisedAndEnded) {
    TimeServerFixture server({TimeServerFixture::SendNow()}, ServerAddress, 37);
    if (!server.Listening())
        GTEST_SKIP() << "no TIME server on " << ServerAddress << ":37 (" << server.Error() << ")";

    // The program in a folder whose name needs quoting in the autostart entry.
    std::string folder = testsupport::MakeTempDir("apps") + "/Zeit $ist 'Geld'";
    std::filesystem::create_directories(folder);
    std::string program = folder + "/Kelvari";
    std::filesystem::copy_file(KELVARI_PROGRAM, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    testsupport::WriteFileBytes(folder + "/Kelvari.ini", IniText());
    std::string clockLog = testsupport::MakeTempDir("clock") + "/clock.log";

    // First start by hand: registers itself, synchronises after 2 s and ends (exit code 0).
    ASSERT_EQ(RunProgram({program}, clockLog, 30000), 0);
    EXPECT_EQ(LineCount(clockLog), 1);
    std::vector<std::string> command = ReadAutostartCommand(AutostartScope::System);
    // A try-out with the dry clock registers the dry clock: the logon cannot set the real one.
    ASSERT_EQ(command, std::vector<std::string>({"/usr/bin/env", "KELVARI_CLOCK=dry", program, "/SysTray"}));

    // The logon: the session starts what the entry says, in a session that knows nothing of
    // the dry clock; the setting still lands in the dry clock's log.
    ASSERT_EQ(RunProgram(command, clockLog, 30000, {"KELVARI_CLOCK"}), 0);
    EXPECT_EQ(LineCount(clockLog), 2);
    EXPECT_EQ(server.WaitServed(2, 1000), 2);
    EXPECT_EQ(ReadAutostartCommand(AutostartScope::System), command); // still registered
}

} // namespace
