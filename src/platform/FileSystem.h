#pragma once
// The file-system side of the program: existence tests, folders, the program's own path
// and the one safe way to replace a file's contents. Paths here are the
// file system's own bytes (UTF-8 on this platform); the services layer converts to and from
// the program's Windows-1252 texts. Failures come back as results; where a caller may want
// the reason, it is "<call>: <errno text>" in the optional `error` argument.

#include <cstddef>
#include <string>
#include <vector>

// True when `path` names an existing object that is not a directory (symbolic links followed).
bool PathIsFile(const std::string& path);

// True when `path` names an existing directory (symbolic links followed).
bool PathIsDirectory(const std::string& path);

// True when anything exists at `path`, a dangling symbolic link included.
bool PathExists(const std::string& path);

// True when the current user may create and rename files in the folder `path`.
bool FolderWritable(const std::string& path);

// The process's current working folder, without a trailing "/" (except for "/" itself);
// empty when it cannot be determined.
std::string WorkingFolder();

// The running program's own file (/proc/self/exe); empty when unavailable.
std::string ExecutablePath();

// Creates `path` and every missing parent folder with `mode` (before the umask).
// True when the folder exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode = 0700);

// Deletes a file (not a folder).
bool RemoveFile(const std::string& path, std::string* error = nullptr);

// Moves `from` to `to`. With `replace` an existing `to` is replaced atomically; without it
// an existing `to` makes the move fail and stay undone. Works across file systems for files
// (copied with ReplaceFileContents, then the original removed).
bool MovePath(const std::string& from, const std::string& to, bool replace, std::string* error = nullptr);

// Adds write permission for the owner (the closest thing to "normal attributes").
bool MakeOwnerWritable(const std::string& path);

// Creates an empty file exclusively (never follows or reuses an existing name), private mode.
// False when anything exists at `path` or the file cannot be created.
bool CreateFileExclusive(const std::string& path, std::string* error = nullptr);

// Reads the whole file. On a failure `bytes` holds what was read before it.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error = nullptr);

// The lines of a small file, without their "\n" (a "\r" before it stays); none when the file
// cannot be read. Plain reads: no C++ stream, whose locale set-up costs every process that makes
// its first one.
std::vector<std::string> ReadFileLines(const std::string& path);

// Replaces the contents of `path` with `bytes` so that the file is always either the old or
// the new one, also when the program is killed or the disk fills up on the way: the new
// contents go into a new file in the same folder (an anonymous file where the file system
// offers one, else a private file created exclusively under an unpredictable name), are
// flushed to the disk, and only then renamed over `path`. The folder must exist. A new file
// takes the permissions of the file it replaces, never fewer than read and write for its owner
// (private for a first file); a symbolic link at `path` stays and the file it points to is
// replaced. On failure the old file is untouched and the temporary file is removed.
bool ReplaceFileContents(const std::string& path, const std::string& bytes, std::string* error = nullptr);

// Test seam: called by ReplaceFileContents after each block of the new contents reached the
// new file (bytes written so far, total). Null (the default) calls nothing.
using WriteProgressHook = void (*)(std::size_t written, std::size_t total);
void SetWriteProgressHookForTesting(WriteProgressHook hook);

// Test seam: false makes ReplaceFileContents use the named temporary file it otherwise keeps
// for file systems without anonymous files.
void UseAnonymousTemporaryFilesForTesting(bool use);

// Blocks that ReplaceFileContents writes at a time (bytes).
inline constexpr std::size_t kReplaceBlockSize = 4096;

// Text of `length` characters from [a-zA-Z0-9], drawn from the kernel's random source.
std::string RandomName(std::size_t length);
