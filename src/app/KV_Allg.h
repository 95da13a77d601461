#pragma once
// The program's logic behind the main window. Synchronisation: turning the time server's
// answer into a new setting of the computer's clock, describing the change in German for the
// status line and the message window, and speaking it through the external speech runner
// (these pieces take what only the window has, its display refresh and the width of a text
// in the status-line font, as callbacks). Around them: the synchronisation run, the
// automatic schedule and end, the tray, autostart, the settings file as the window sees it,
// tips and help, working on the application state of KV_Var.h and the main window's controls.

#include "SystemClock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QObject;
class QWidget;
class TIdTime;
class TIdSNTP;
class TIdNTS;

// ---- Clock adjustment ----------------------------------------------------------------------

// What one adjustment did.
struct ClockAdjustment {
    bool success = false;    // the server answered usably and the new setting was computed
    double difference = 0.0; // days: new setting minus the clock reading just before; > 0 = put forward
    bool clockSet = false;   // the system accepted the new setting
    ClockRefusal refusal = ClockRefusal::Other; // why not (when success and !clockSet)
    std::string refusalDetail;                  // the system's words, for a log or a message
    // Not success: the step was larger than kLargeStepDays and no second server confirmed
    // it (`difference` holds the step that was not taken).
    bool unconfirmedStep = false;
    // Not success: why the answer was not usable, in words for the log ("" = no answer).
    std::string unusableReason;
};

// A step larger than this (days, either way) is taken only when a second server agrees:
// no single answer moves the clock that far. The operating system's own time service draws
// its line at the same place.
inline constexpr double kLargeStepDays = 15.0 / 24.0;

// Asked before a step larger than kLargeStepDays is set, with the first server's answer:
// the local date-time `serverTime` that held at the monotonic instant `answerInstantNs` (ns,
// 0 = now). True when another server confirms that time.
using LargeStepConfirmation = std::function<bool(double serverTime, std::int64_t answerInstantNs)>;

// The server's answer as AdjustClock reads it: the local date-time of the server (0.0 or less
// = no usable answer), the receive delay (ms) left by the previous query, and the instant at
// which the answer was the server's time. Every time client fills these the same way: the
// date-time it returns, and the CLOCK_MONOTONIC nanoseconds (MonotonicNs() of Ticks.h) at
// which that date-time held, read after the query (TIdTime::AnswerInstantNs). An empty
// `answerInstantNs`, or one that gives 0, leaves the time since the answer out.
struct ServerTimeSource {
    std::function<double()> queryDateTime;
    std::function<std::uint32_t()> receiveDelay;
    std::function<std::int64_t()> answerInstantNs;
};

// Asks the time client (configured by the caller) for the time, adds CorrectionMs, the
// previous query's receive delay and the time passed since the answer held (read right before
// setting), sets the clock and calls `refreshDisplay`. Exceptions of the query pass through.
// `success` false: no usable answer (none at all, or one that would set the clock before
// EarliestClockSetting()), or a step above kLargeStepDays that `confirmLargeStep` (none:
// nobody) did not confirm; the clock is untouched. A confirmed step is carried to the moment
// of setting like any other.
ClockAdjustment AdjustClock(TIdTime& client, const std::function<void()>& refreshDisplay,
                            const LargeStepConfirmation& confirmLargeStep = {});
// The same with an SNTP server (no receive delay: the protocol measures its round trip).
ClockAdjustment AdjustClock(TIdSNTP& client, const std::function<void()>& refreshDisplay,
                            const LargeStepConfirmation& confirmLargeStep = {});
// The same for an entry written "nts://HOST[:PORT]": the client is set up from the entry
// (an entry this form cannot name fails as an unknown host) and asked with NTS.
ClockAdjustment AdjustClockFromNtsEntry(TIdNTS& client, const std::string& entryHost,
                                        const std::function<void()>& refreshDisplay,
                                        const LargeStepConfirmation& confirmLargeStep = {});
ClockAdjustment AdjustClock(const ServerTimeSource& source, const std::function<void()>& refreshDisplay,
                            const LargeStepConfirmation& confirmLargeStep = {});

// ---- A second opinion ----------------------------------------------------------------------

// One server's time, asked without setting anything.
struct ServerReading {
    std::string host;          // the entry's host as written
    bool answered = false;     // a usable answer came
    double dateTime = 0.0;     // the server's local date-time, held at instantNs
    std::int64_t instantNs = 0; // CLOCK_MONOTONIC ns
    bool precise = false;      // the protocol carries fractions and measures its round trip (SNTP, NTS)
    std::string failure;       // no answer: why, in words for the log
};

// Asks the server of an entry's host (any protocol) once, with the usual time-outs, calling
// `waitSlice` between the slices of every wait. Never raises; answers from before
// EarliestClockSetting() count as none.
ServerReading ReadServerTime(const std::string& entryHost, const std::function<void()>& waitSlice);

// The host a server entry names, for telling entries apart: the name or address without
// protocol, port or brackets, in lower case ("ntp://[::1]:123" and "::1" name the same).
std::string ServerIdentity(const std::string& entryHost);

// The hosts to ask for a second opinion on the entry `selected` of `entries` (server list
// lines as the list shows them): the entries after it in list order, wrapping round, without
// entries that name the first server's host or one already taken, or that have no host, or
// are in `skipped` (as written), at most `most`.
std::vector<std::string> SecondOpinionHosts(const std::vector<std::string>& entries, int selected,
                                            const std::string& firstHost, const std::vector<std::string>& skipped,
                                            std::size_t most = 3);

// True when `second` agrees with `first` (first carried to the second's instant): within
// 0.5 s when both are precise, within 2 s otherwise (a TIME answer knows whole seconds only).
bool ReadingsAgree(const ServerReading& first, const ServerReading& second);

// The amount of a difference in days as the result texts write it ("3.652 Tage, 6 Stunden und
// 12 Minuten"), without direction.
std::string DifferenceAmountText(double difference);

// The earliest local date-time the clock may be set to: the program's build date, 00:00. A
// server answer from before it is wrong (a broken server, or a count read in the wrong era).
double EarliestClockSetting();
// Replaces the build date as that limit (tests); 0.0 restores it.
void SetEarliestClockSettingForTesting(double dateTime);

// ---- Result text ---------------------------------------------------------------------------

// Width in pixels of a text in the font of the status lines (the main window's LabelTest).
using TextWidthMeasure = std::function<int(const std::string& text)>;

// Width of status line 2 (LabelMeldung2) in the window design, pixels.
inline constexpr int StatusLineWidth = 431;

struct DifferenceDescription {
    std::string LongText;  // for the message window and the speech
    std::string ShortText; // fits status line 2 where any form does
    bool Moved = false;    // the clock moved by at least one second
};

// The German sentences for a clock difference in days (New - Before). The short text is the
// first of the long, compact and clock forms that `measure` finds no wider than
// `availableWidth` (the clock form in any case); an empty `measure` takes the long form.
DifferenceDescription DescribeDifference(double difference, const TextWidthMeasure& measure,
                                         int availableWidth = StatusLineWidth);

// Appends "number unit[ending]" to `text`, after ", " when `text` is not empty; nothing for
// number <= 0. With `decimal`, `number` is in tenths and written with one decimal place
// (separator held as character 1 until JoinLast) and the ending always applies.
void AppendPart(std::string& text, std::int64_t number, const std::string& unit, bool decimal,
                const std::string& ending);

// The last "," becomes " und"; the held decimal separators come back.
std::string JoinLast(std::string text);

// "Die PC-Uhr wurde um " + text + " zurückgestellt" (back) or " vor`´gestellt".
std::string WrapSentence(const std::string& text, bool back);

// `text` is not wider than `availableWidth` in the status-line font.
bool Fits(const std::string& text, const TextWidthMeasure& measure, int availableWidth = StatusLineWidth);

// Width of `text` in an auto-sized label (the main window's measuring label).
int LabelTextWidth(QLabel& label, const std::string& text);

// ---- Speech --------------------------------------------------------------------------------

// Speaks `text` with SpeechVoice through the speech runner "Taloq.exe", if it is found and
// the voice code is a plain code (letters and digits of the code page); silent otherwise.
// Does not wait.
void SpeakDifference(const std::string& text);

// The sentence as the runner should read it: "PC-Uhr" becomes " Uhr" for voice "DM3" and
// "P.C.-Uhr" for every other voice.
std::string SpeechSentence(const std::string& voice, const std::string& text);

// The runner's command text: RunStr:"Echo off#10Speak <voice> #34<sentence>#34 /WW"
std::string SpeechCommand(const std::string& voice, const std::string& sentence);

// A voice code that cannot change the runner's script: letters of the code page (national
// letters such as "Ü" included) and digits only, not empty.
bool PlainVoiceCode(const std::string& voice);

// --- Synchronisation run ----------------------------------------------------------------
// One run: query the selected server, set the clock, report, decide what comes next.
// showResult: show the result in a message window; showError: show a failure in one.
void SynchronizeClock(bool showResult, bool showError);

// --- Schedule -----------------------------------------------------------------------------
// Resets the reference readings; unless resetOnly, arms the next automatic run.
void RearmSchedule(bool resetOnly);
// Date, time and the countdown lines (every second, and after a run or a correction).
void RefreshDisplay();
// Housekeeping, automatic run and automatic end (every second).
void ScheduleTick();
// Marks the automatic run done; a countdown to it left on status line 1 gives way to what
// the schedule says now (MarkAutoSyncDoneOn).
void MarkAutoSyncDone();
// What an option click changes in the schedule (shared click handler of the options).
void OptionClickReaction(QObject* clicked);

// --- Tray and autostart ---------------------------------------------------------------------
void GoToTray();
void RestoreFromTray();
void RemoveTrayIcon();
// Keeps the tray icon's tip in step with status line 1 (read from the window, or given as
// it was just shown there).
void UpdateTrayTip();
void UpdateTrayTip(const std::string& status1);
// Registers or removes the program in the autostart places, by CheckBoxAutostart.
void UpdateAutostart();

// --- Settings file ----------------------------------------------------------------------------
// Path of Kelvari.ini as used (beside the program, or the user's configuration folder).
extern std::string IniPath;
void InitIniPath();
void ClearServerList();
void LoadIniFile();
void SaveIniFile();
// SaveIniFile for an end without questions (a signal, the session's end): no window opens.
void SaveIniFileQuietly();
// Selects the server entry with this text (sets ServerLabel and ServerHost).
void ApplyServerEntry(const std::string& entryText);

// --- Tips ---------------------------------------------------------------------------------------
void BuildHintTexts();
void SetControlHint(QWidget* control, const std::string& hint);
std::string ServerHintText();
void ShowTips(bool on);

// --- Help and the second start -------------------------------------------------------------------
extern std::string HelpFile;
void InitHelpFile();
// Opens the help at a context number (0 = contents).
void ShowHelp(int context);
// Opens the help file as a document in a process of its own (the "?" switch of the command
// line), so the program can end at once.
void OpenHelpFileDirectly();
// Makes the main window's OnSecondStart answer a second start of the program.
void RegisterSecondStartHandler();
