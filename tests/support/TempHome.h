#pragma once
// A private temporary folder for one test process. HOME, the XDG folders and the runtime
// folder are pointed into it, so no test ever writes into the real user's or the system's
// configuration (as root the system-wide autostart folder would otherwise be writable).

#include <string>

namespace testsupport {

// Creates the folder and sets the environment; called once by the test main.
void InstallTempHome();

// The temporary folder of this process (no trailing separator).
const std::string& TempRoot();

// The settings file every test process uses unless a test chooses another.
std::string DefaultIniPath();

// A fresh, empty sub-folder of TempRoot() named after `hint`.
std::string MakeTempDir(const std::string& hint);

// Settings for a program a test starts: every option off (no autostart, no interval, no
// automatic end), one server on loopback.
inline const std::string kQuietProgramIni = "[Allgemein]\r\n"
                                            "Optionen     \xA0=\xA0"
                                            "0;0;0;0;0;0;0;0;360\r\n"
                                            "\r\n[Timeserver]\r\nLokal : 127.0.0.1\r\n";

// Reads or writes a whole file as bytes.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

} // namespace testsupport
