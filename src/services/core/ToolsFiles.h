#pragma once
// Paths, files, the environment with the library's own table of local variables, and the
// registry values the program reads and writes as text. Paths are the program's texts
// (Windows-1252) with "/" as separator; they become the file system's UTF-8 only at the calls
// into the platform layer (FileSystem.h). The registry has no counterpart on this platform:
// each key is a small file of our own under $XDG_CONFIG_HOME/kelvari/registry/. All helpers
// report failure through their result (empty text, false) and show nothing.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The separator of folder names in a path ("\" in the design, "/" here).
inline constexpr char PathDelimiter = '/';

// The design's Windows version index: Linux is "any other version".
inline constexpr std::uint8_t WindowsVersionIndex = 17;

// Appends "/" unless the path is empty or already ends in one.
void EnsureTrailingBackslash(std::string& path);

// Removes one trailing "/": with `force` always, without it unless the path is the root "/"
// (the counterpart of keeping "C:\").
void StripTrailingBackslash(std::string& path, bool force);

// False for a path that is empty after trimming blanks, or whose folder does not exist;
// otherwise whether a file (not a folder) exists there.
bool FileThere(const std::string& path);

// The process's current working folder (no trailing "/" except for "/" itself), its first
// character upper-cased; empty when it cannot be determined.
std::string CurrentFolder();

// Part codes of PathPart.
enum PathPartCode : int {
    PathNameWithExtension = 4097, // "Kelvari.ini"
    PathNameOnly = 4098,          // "Kelvari"
    PathExtension = 4099,         // "ini" (without the ".")
    PathFolder = 4101,            // "/opt/kelvari/" (with the "/")
    PathFolderAndName = 4103,     // "/opt/kelvari/Kelvari"
};

// A piece of `path`; empty for an empty path, a path longer than 25900 characters or an
// unknown part code.
std::string PathPart(int part, const std::string& path);

// A new, empty file "$$$$$$$<n>.tmp" for the first n whose name is free, created exclusively
// (an existing file or link of that name is never reused). With `inTemp` in the temporary
// folder (see TempFolder), without it in the current folder (the bare name is returned).
// Empty when no file could be created.
std::string TempFileName(bool inTemp);

// The temporary folder without a trailing "/": "Temp" (local variable or environment, any
// letter case), else TMPDIR, else /tmp, else the current folder; the first that exists.
std::string TempFolder();

// Option bits of RenameFile.
enum RenameOption : unsigned {
    RenameFullPath = 1,         // the new path is a full path
    RenameNewExtension = 2,     // the new path is only a new extension ("." added when missing)
    RenameNormalAttributes = 4, // make the renamed file writable for its owner
    RenameKeepTarget = 8,       // never replace an existing target
};

// Renames (moves) an existing file. Without option 1 or 2 the new path is a new name in the
// old file's folder. An existing target is replaced atomically (never deleted first) unless
// option 8 is set or it differs from the old path only in letter case; the target's folder
// is created when missing. Returns the target path, or empty when nothing was renamed.
std::string RenameFile(unsigned options, const std::string& oldPath, const std::string& newPath);

// The value of the first local variable of that name (any letter case), else of the process
// environment variable (exact name first, then any letter case), else empty.
std::string EnvironmentValue(const std::string& name);

// Replaces every "%NAME%" of a known variable (EnvironmentValue) by its value; other "%"
// characters stay as they are.
std::string ExpandVariableReferences(const std::string& text);

// One entry of the local variables table.
struct LocalVariable {
    int kind = 0;        // 1: section GLOBAL, 2: this machine's section
    std::string section; // the section it came from
    std::string name;    // upper-cased
    std::string value;
};

// The local variables, loaded at start-up by LoadLocalVariables; empty without a file.
const std::vector<LocalVariable>& LocalVariableTable();

// Clears the table, then loads the file named by the environment variable "LocalEnvirVar"
// ("<section>;<file>"; ";" alone means this machine's name and a file found by searching):
// the sections GLOBAL and the named one, "%NAME%" references expanded, "$$$...$$$" values
// replaced. A search result is stored back into "LocalEnvirVar" (process and user values).
// The file "LocalEnvirVar.ini" is searched with `findProgramFile` (the program-file search,
// FindProgramFile of the services layer, which this plain layer cannot call itself).
void LoadLocalVariables(const std::function<std::string(const std::string&)>& findProgramFile);

// The monitor size that "$$$MONITORSIZE$$$" stands for (inches, diagonal, shown with one
// decimal); the window side sets it from the screen. Unset (0), the value is empty.
void SetMonitorSizeForVariables(double inches);

// The diagonal in inches of a screen of that physical size (millimetres); 0 when either is
// unknown (0 or less).
double DiagonalInches(double widthMm, double heightMm);

// Registry locations. The remote machine name must be empty; a trailing "\" of the key path
// is removed before use; key paths and value names compare without regard to letter case.
enum class RegRoot { CurrentUser, LocalMachine };
struct RegLocation {
    std::string machine;
    RegRoot root = RegRoot::CurrentUser;
    std::string key;       // e.g. "Environment" or "Software\\Kelvari"
    std::string valueName; // empty: the key's default value (read/write) or the key (delete)
};

// The value as text: with `plain` the string itself, without it in double quotes (the
// notation of registry export files). Empty when the key or the value is missing.
std::string RegReadValueText(const RegLocation& location, bool plain);

// Writes a string value (marked expandable when `expandable`), creating the key if missing.
bool RegWriteValueText(const RegLocation& location, bool expandable, const std::string& data);

// With a value name (not empty after trimming blanks): deletes that value; without: deletes
// the key. False when there was nothing to delete, or when key path and value name are both
// empty.
bool RegDeleteValueAt(const RegLocation& location);
