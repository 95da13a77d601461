#pragma once
// The autostart registration on this platform: XDG autostart desktop entries in place of
// the registry's Run keys. HKEY_CURRENT_USER's Run key is the user's entry
// $XDG_CONFIG_HOME/autostart/Kelvari.desktop (default ~/.config/autostart), the
// HKEY_LOCAL_MACHINE one is the first folder of $XDG_CONFIG_DIRS (default /etc/xdg) +
// /autostart/Kelvari.desktop. The registered command is the entry's Exec= line, quoted by
// the Desktop Entry rules, so blanks, quotes, "$", "%" and backslashes in the program's
// path survive the round trip. Paths and arguments are file-system (UTF-8) bytes.

#include <optional>
#include <string>
#include <vector>

enum class AutostartScope {
    User,   // this user's logons (HKEY_CURRENT_USER)
    System, // every user's logons (HKEY_LOCAL_MACHINE)
};

// The folder and the entry file of a scope, from the environment at the time of the call.
std::string AutostartFolder(AutostartScope scope);
std::string AutostartEntryFile(AutostartScope scope);

// The value of an Exec= key for the argument vector, in the file's escaped form.
std::string QuoteExecLine(const std::vector<std::string>& argv);
// The argument vector of an Exec= value as a launcher reads it (string escapes, quoting,
// "%%"; other field codes are dropped); nullopt for an unterminated quote.
std::optional<std::vector<std::string>> ParseExecLine(const std::string& value);

// The registered command of the scope; empty when there is no entry, the entry is hidden
// (Hidden=true) or has no readable Exec= line.
std::vector<std::string> ReadAutostartCommand(AutostartScope scope);

// Registers `argv` (program first) for the scope, replacing any entry; creates the folder
// when missing. The file is written beside the old one and renamed over it.
bool WriteAutostartCommand(AutostartScope scope, const std::vector<std::string>& argv);

// Removes the scope's entry; false when there was none or it could not be removed.
bool DeleteAutostartEntry(AutostartScope scope);

// Whether the program can create and replace the scope's entry: a scratch file is made and
// removed in an existing folder; for a missing one the nearest existing parent must be
// writable (nothing is created; the entry itself is not touched).
bool AutostartWritable(AutostartScope scope);
