#pragma once
// External programs: finding a program file by name in the usual places, starting it with
// one parameter text, and the program's own path. Texts are the program's Windows-1252
// strings; file names reach the system as UTF-8. Paths use "/" here.

#include <cstdint>
#include <string>

// Search places of FindProgramFile, one bit each.
enum ProgramSearchPlace : unsigned {
    SearchWorkingFolder = 1u << 0, // the program's own folder (never the process's current folder)
    SearchPathVariable = 1u << 1,  // the folders of PATH (":"-separated, as on this platform)
    SearchExtraFolders = 1u << 2,  // the caller's ";"-separated folder list
    SearchAppPaths = 1u << 3,      // registered application paths: none exist here
    SearchSystemFolder = 1u << 4,  // the system's own program folders: none here
    SearchProgramsFolder = 1u << 5,
};
inline constexpr unsigned DefaultSearchPlaces =
    SearchWorkingFolder | SearchPathVariable | SearchExtraFolders | SearchAppPaths;

// Full path of the first folder that holds `fileName` (a regular file), or "". The folder
// part of `fileName`, if it has one, is searched first, then the places in the order of
// their bits; `places` 0 means DefaultSearchPlaces. Every folder has its double quotes
// removed, blanks trimmed, %NAME% replaced by the environment variable's value (an unknown
// name stays as written) and a trailing "/" added; a folder that cannot be listed is
// skipped, and each folder is searched once. A folder that does not start at the root is
// read against the program's own folder, except in PATH, where such an entry (and an empty
// one, both meaning the current folder) is skipped: the current folder is never searched.
std::string FindProgramFile(const std::string& fileName, unsigned places = 0, const std::string& extraFolders = "");

// The folder list FindProgramFile searches, in order (exposed for diagnostics and tests).
std::string ProgramSearchFolders(const std::string& fileName, unsigned places, const std::string& extraFolders,
                                 char separator = '\n');

// Result codes of StartProgram.
inline constexpr std::int32_t StartProgramDone = 0;
inline constexpr std::int32_t StartProgramMissing = 2;
inline constexpr std::int32_t StartProgramException = -1;

// Starts `programFile` with `parameters` as its one argument (none when empty), in
// `workingFolder` (empty: ours), without waiting for it. `showMode` (the original platform's
// window show codes) has no counterpart here; `priorityLevel` 1 idle, 2 below normal,
// 3 normal, 4 above normal, 5 high, 6 real time (as nice values; any other level: normal).
// Returns 0 when the program was started, 2 when the file does not exist (nothing is
// started), -1 when the start raised an exception, otherwise the system's error number.
std::int32_t StartProgram(const std::string& programFile, const std::string& parameters,
                          const std::string& workingFolder, int showMode, int priorityLevel);

// Collects the programs started by SpawnDetached (Process.h) as they end, from the event
// loop, as long as any run: no ended program lingers.
void WatchStartedPrograms();

// This program's own file path.
std::string ProgramPath();
// The folder of ProgramPath(), with a trailing "/" ("" when unknown).
std::string ProgramFolder();
// Makes ProgramFolder() answer `folder` (tests); "" restores the real one.
void SetProgramFolderForTesting(const std::string& folder);

// Why `programFile` may not be started as a helper of ours, in words for the log, or "" when
// it may: a regular file owned by root or by us and writable by nobody else, the same test
// sudo and ssh make of the files they run.
std::string UntrustedProgramReason(const std::string& programFile);

// The n-th blank-separated token of a command line (0 = the program). A token that starts
// with a double quote and has a closing one later runs to it and loses both quotes.
std::string CommandLineToken(const std::string& line, int n);

// Nice value increment for a priority level of StartProgram.
int NiceIncrementOfPriority(int priorityLevel);

// The start-up loading of the local variables: the primary screen's diagonal for
// "$$$MONITORSIZE$$$", then LoadLocalVariables with FindProgramFile as its search. Needs the
// application object (for the screen); without a screen the monitor size stays empty.
void LoadProgramLocalVariables();
