#pragma once
// The configuration file Kelvari.ini: where it lives, how it is read and written, and the
// time-server list it carries. Plain C++: the loader reads into an IniSettings record and the
// writer writes from one; the main window copies those values into its controls and the
// application state (and back before writing). Problems come back as the program's German
// message texts (Windows-1252); the caller shows them in its error window.
//
// The file is the program's own line format, not the usual INI conventions: everything from
// the first apostrophe of a line is a comment, and a key line needs the three characters
// NBSP "=" NBSP (bytes A0 3D A0) between key and value. Lines end with CR LF, text is
// Windows-1252.
//
// The design's operations and where they are here:
//   IniPath             the window side's variable (KV_Allg) takes IniPathText() at start-up
//                       (the path as the program's text, for messages and tips); the file
//                       itself is IniFilePath() (the file system's bytes)
//   LoadIniFile         LoadIniFile(settings, screen): fills `settings`; the result says which
//                       keys were read (the window then sets its check boxes, running their
//                       click handling for changed states, applies the enabling rules and the
//                       IntervalPhase/AutoSyncDone rule when `optionsRead`, sets its position
//                       and SavedPosition when `positionRead`, copies FirstSyncDelay/AutoEndDelay
//                       into SyncDelay/EndDelay when `timingsRead`, and shows `message`)
//   SaveIniFile         SaveIniFile(settings): writes the whole file safely; returns the message
//   ServerList          ServerList (entries, the item ComboBoxServer shows, ServerHost/-Label)
//   AddServerEntry      AddServerEntry(list, line)
//   SelectWantedServer  SelectWantedServer(list, wanted)
//   ApplyServerEntry    ApplyServerEntry(text, host, label) (the window's one-argument form
//                       passes ServerHost and ServerLabel)
//   WriteServerSection  WriteServerSection(list, out)
//   ShowErrorMessage    not called here: the message texts are returned to the caller, who
//                       shows them with the configuration-file parameters (colour code "R",
//                       size code "\001", style code "N", sound on, button set 1)
//
// Start-up: fill an IniSettings from the defaults (and the window's centred position), call
// LoadIniFile, apply the result as above. Writing: fill an IniSettings from SavedPosition, the
// check boxes, the up-down, the timing values, CorrectionMs, SpeechVoice and the server list
// with `selected` = the combo box's index, call SaveIniFile, show a non-empty result.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The eight option check boxes, in the order of the "Optionen" fields.
enum OptionBox {
    OptionAutostart,     // CheckBoxAutostart
    OptionAutoWahl,      // CheckBoxAutoWahl
    OptionAutoende,      // CheckBoxAutoende
    OptionTon,           // CheckBoxTon
    OptionAutoendeDelay, // CheckBoxAutoendeDelay
    OptionKorrWin,       // CheckBoxKorrWin
    OptionShowTooltips,  // CheckBoxShowTooltips
    OptionSyncIntervall, // CheckBoxSyncIntervall
    OptionCount
};

// Design-time states of the check boxes (the defaults before the file is read).
inline constexpr std::array<bool, OptionCount> kDefaultOptions = {true, true, true, true, false, true, true, false};

// Defaults of the timing values (seconds) and of the interval (hours, range 1 to 24).
inline constexpr std::int64_t kDefaultFirstSyncDelay = 60;
inline constexpr std::int64_t kDefaultRetryDelay = 1200;
inline constexpr std::int64_t kDefaultSaveInterval = 3600;
inline constexpr std::int64_t kDefaultAutoEndDelay = 10;
inline constexpr int kDefaultIntervalHours = 6;
inline constexpr int kMinIntervalHours = 1;
inline constexpr int kMaxIntervalHours = 24;

// The time servers of the section "Timeserver" and the one in use.
struct ServerList {
    std::vector<std::string> entries; // " " + the line as read, in file order, duplicates kept
    int selected = -1;                // index of the entry ComboBoxServer shows; -1: none
    std::string host;                 // ServerHost: host of the applied entry, empty = none usable
    std::string label;                // ServerLabel: label of the applied entry
};

// Everything the file carries. Fill it with the current values (defaults at start-up) before
// loading: keys that are missing or invalid leave the value as it was.
struct IniSettings {
    int top = 0; // window position in pixels (SavedPosition)
    int left = 0;
    std::string wantedServer; // the "Server" value read (the writer takes the selected entry)
    std::array<bool, OptionCount> options = kDefaultOptions;
    int intervalHours = kDefaultIntervalHours;            // position of UpDownSyncIntervall
    std::int64_t firstSyncDelay = kDefaultFirstSyncDelay; // s
    std::int64_t retryDelay = kDefaultRetryDelay;         // s
    std::int64_t saveInterval = kDefaultSaveInterval;     // s
    std::int64_t autoEndDelay = kDefaultAutoEndDelay;     // s
    std::int32_t correctionMs = 0;                        // ms, within +-2147483647
    std::string speechVoice;                              // upper-case voice code, empty = no speech
    ServerList servers;
};

// What the Position rule needs from the screen and the window (pixels).
struct IniScreen {
    int workAreaWidth = 0;
    int workAreaHeight = 0;
    int windowWidth = 0;
    int windowHeight = 0;
};

struct IniLoadResult {
    bool fileFound = false;    // false: the missing-file message, nothing else happened
    bool positionRead = false; // "Position" applied at least once
    bool optionsRead = false;  // "Optionen" applied at least once
    bool timingsRead = false;  // "AutoZeiten" applied at least once
    bool readFailed = false;   // the file exists but could not be read whole: never replace it
    std::string message;       // empty, or the missing-file or read-error text to show
};

// The file in use, as the file system names it. Fixed at first call.
//  - Installed (the program is <prefix>/lib/kelvari/Kelvari): $XDG_CONFIG_HOME/kelvari/<name>.ini
//    (default ~/.config) for every user, root included, first copied from the shipped defaults
//    (DefaultIniFiles): nothing below the prefix is ever written.
//  - Elsewhere (a build folder, a copy in a folder of its own): the program's path with the
//    extension ".ini" beside the program, or, when that folder is not writable for the user,
//    $XDG_CONFIG_HOME/kelvari/<name>.ini first copied from the file beside the program.
const std::string& IniFilePath();

// Replaces IniFilePath() (tests keep the file in a temporary folder); "" restores it.
void SetIniFilePathForTesting(const std::string& path);
// The same path as the program's text (Windows-1252), for messages and tips.
const std::string& IniPathText();

// How IniFilePath() is worked out, for a given program path; `folderWritable` says whether the
// program's folder may be written. Seeds the user's file when it does not exist yet. Empty for
// an installed program when the user has no configuration folder (no XDG_CONFIG_HOME, no HOME).
std::string ResolveIniFilePath(const std::string& programPath, bool folderWritable);

// The installation prefix when `programPath` is an installed program (an absolute path
// <prefix>/lib/kelvari/<name>), else "".
std::string InstalledPrefixOf(const std::string& programPath);

// Where an installed program finds its defaults, in the order they are tried: <dir>/kelvari/<name>
// for each absolute folder of $XDG_CONFIG_DIRS (default /etc/xdg), then
// <prefix>/etc/xdg/kelvari/<name> (an installation into a prefix such as /usr/local).
std::vector<std::string> DefaultIniFiles(const std::string& prefix, const std::string& name);

// Reads the file (line rules, keys, server section) into `settings`, then selects the wanted
// server. `path` is a file-system path; messages name it.
IniLoadResult LoadIniFile(IniSettings& settings, const IniScreen& screen, const std::string& path = IniFilePath());

// The complete file text that SaveIniFile writes for `settings`: the "Server" line holds the
// entry settings.servers.selected points at (trimmed; empty when none is selected).
std::string IniFileText(const IniSettings& settings);

// Replaces the file safely with IniFileText(settings). Returns the write-error text when the
// new file could not be written or put in place (the old file then stays as it was), else "".
std::string SaveIniFile(const IniSettings& settings, const std::string& path = IniFilePath());

// Appends " " + line to the list.
void AddServerEntry(ServerList& list, const std::string& line);

// Selects the entry that equals `wanted` when trimmed (letter case counts) and applies it;
// with no match: no host or label, and the first entry (if any) is shown as selected.
void SelectWantedServer(ServerList& list, const std::string& wanted);

// Splits an entry at its first ":" or "=" into label and host (both trimmed); without either,
// all of it is the label and the host is empty.
void ApplyServerEntry(const std::string& text, std::string& host, std::string& label);

// Appends the server section (empty line, header, comment block, the entries) to `out`.
void WriteServerSection(const ServerList& list, std::string& out);

// The message texts (Windows-1252), for a path given as the program's text.
std::string IniMissingMessage(const std::string& iniPath);
std::string IniReadErrorMessage(const std::string& iniPath);
std::string IniWriteErrorMessage(const std::string& iniPath);
// Why the file is not written: it could not be read at start-up, and writing would replace
// every setting and server in it with what little was read.
std::string IniNotReplacedMessage(const std::string& iniPath);
