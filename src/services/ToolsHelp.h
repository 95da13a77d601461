#pragma once
// The help launcher: which help file belongs to the program, and opening it at a topic.
//
// The help is a compiled HTML help file (".chm") beside the program with the program's name;
// it is shown in the program's own help window (HelpWindow.h). An old Windows help file
// (".hlp") is still recognised by the file rule; it is shown by the viewer that the variable
// "$WinHlp32Pfad$" names (EnvironmentValue), and without one takes the open-error path.
// Paths are Windows-1252 texts, like every text of the program.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

// The application's help file (full path), set once at start-up from HelpFileName.
extern std::string ApplicationHelpFile;

// Shows an error text in the toolkit's error window. Set by the program at start-up (the
// toolkit lives above this library); until then a plain Qt message box stands in.
extern std::function<void(const std::string& text)> HelpErrorReporter;

// The help file for the program file `programPath`: its ".chm" (beside it or in the usual
// places of FindProgramFile), else its ".hlp", else the ".chm" name beside the program even if it is missing.
std::string HelpFileName(const std::string& programPath);

// The two error messages, in the language of LanguageIndex.
enum class HelpErrorKind { Open, Context };
std::string HelpErrorText(HelpErrorKind kind, const std::string& helpFile, const std::string& keyword,
                          std::int32_t context);

// Opens `helpFile` (empty = ApplicationHelpFile) at `context` (not 0), else at `keyword`
// (not empty), else at its contents. A missing file, or one without a viewer, is reported
// through HelpErrorReporter when `reportErrors`. Failures of the help window itself are
// silent. Returns the help window, or null. The popup arguments are not used (no popups).
QWidget* ShowHelp(const std::string& keyword, std::int32_t context, const std::string& helpFile, bool reportErrors,
                  int popupX = 0, int popupY = 0, bool popup = false, QWidget* owner = nullptr);

// The command-line help request: starts this program again as a help viewer of its own
// (kHelpViewerSwitch) at `helpFile`'s start topic and returns at once, so the program can end
// while the help stays open. false when the file cannot be shown or the start failed
// (nothing is reported).
bool StartHelpViewerProcess(const std::string& helpFile);

// Starts the help viewer's process: this program's file and its arguments (locale bytes).
// 0 or the errno value of the failed start. Replaceable (tests).
extern std::function<int(const std::string& program, const std::vector<std::string>& arguments)> HelpViewerStarter;

// The first argument that makes the program the help viewer of the command-line help
// request; the second is the help file (locale bytes).
inline constexpr const char* kHelpViewerSwitch = "--help-viewer";

// The help viewer's process: opens `helpFile` at its start topic in a normal window and
// returns when the user has closed it (at once when the file cannot be shown).
void OpenHelpFileAndWait(const std::string& helpFile);
