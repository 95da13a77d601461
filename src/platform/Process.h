#pragma once
// Starting other programs and knowing our own. A program is started with posix_spawn and an
// argument vector, never through a shell, so no argument is ever re-read as a command. The
// started program runs on its own; its exit is collected later by ReapStartedPrograms, so
// it never lingers as a zombie. Paths and arguments are locale (UTF-8) byte strings.

#include <string>
#include <sys/types.h>
#include <vector>

struct SpawnRequest {
    std::string program;                // path of the program file
    std::vector<std::string> arguments; // argv[1..]; argv[0] is `program`
    std::string workingFolder;          // empty: the caller's
    int niceIncrement = 0;              // added to our nice value right after the start; 0 = unchanged
};

// Starts the program without waiting for it. Returns 0 and sets `pid`, or the errno value of
// the failed start (ENOENT, EACCES, ENOEXEC, ...). stdin reads /dev/null, stdout and stderr
// are ours, no other descriptor is inherited.
int SpawnDetached(const SpawnRequest& request, pid_t* pid = nullptr);

// Collects every program started by SpawnDetached that has ended (never blocks).
void ReapStartedPrograms();

// How a program started by SpawnDetached ended: its exit code (128 + signal number when a
// signal ended it), or -1 while it runs or when it was already collected. Collects it.
int StartedProgramExitCode(pid_t pid);

// Number of started programs not yet collected.
int StartedProgramsRunning();

// Absolute path of this program's file (/proc/self/exe); empty when it cannot be read.
std::string OwnExecutablePath();
