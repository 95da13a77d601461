#pragma once
// The toolkit's message window and the operations that open it. The program never talks to
// the window directly: ShowErrorMessage, ShowMessageWindow and AskConfirmation fill in its
// many parameters (icon, title, buttons, answer letters, format codes) and all end in
// OpenMessageWindow, which shows TFormMsg modally, frees it and turns the pressed button into
// its answer letter. Every parameter is taken by value in one call.
//
// Texts are Windows-1252. Lines are separated by "\n"; their look comes from the per-line
// code strings of ToolsLineFormat.h. Tests answer the window in advance through
// ToolsModalScript.h (ScriptModalKey / ScriptModalClick / ScriptModalCall).

#include "ToolsLineFormat.h"
#include "ToolsModalScript.h"

#include <cstdint>
#include <string>

// Answer letter of a cancel position (the Esc character).
inline constexpr char AnswerEsc = '\x1b';

// Icon kinds; any other value shows no icon.
inline constexpr int IconWarning = 0;
inline constexpr int IconError = 1;
inline constexpr int IconInformation = 2;
inline constexpr int IconConfirmation = 3;

// Placement codes for the left and top position values. Positive: relative to the window that
// is active when the message window is placed; negative (or whole screen = true): the screen.
// Any other value is a pixel offset from the area's left or top edge.
inline constexpr std::int32_t PosCentre = 2147483631;    // 0x7FFFFFEF: d / 2
inline constexpr std::int32_t PosNear29 = 2147483630;    // 0x7FFFFFEE: 0.58 d / 2 (29 % of the free space)
inline constexpr std::int32_t PosNear14 = 2147483629;    // 0x7FFFFFED: 0.29 d / 2
inline constexpr std::int32_t PosFar29 = 2147483628;     // 0x7FFFFFEC: d - 0.58 d / 2
inline constexpr std::int32_t PosFar14 = 2147483627;     // 0x7FFFFFEB: d - 0.29 d / 2

// Optional record of where the window finally stood (pixels) and whether each coordinate
// is the one that was asked for.
struct MessagePosition {
    int left = 0;
    int top = 0;
    bool leftKept = false;
    bool topKept = false;
};

// Countdown colours as passed by the program: three characters 0 (= the defaults).
inline const std::string NoCountdownColors(3, '\0');

// The common operation. Returns the answer letter of the pressed button (0 when the button
// has none or the countdown closed the window). Afterwards the window that had the
// foreground gets it back. minWindowWidth/minTextWidth in pixels (0 = none / at least 300);
// transparency in per cent (0 opaque, > 100 counts as 50); countdownMs in ms (0 = none,
// negative = also shown in the caption); tickIntervalMs in ms.
char OpenMessageWindow(std::string title, std::string text, std::string alignCodes, std::string colorCodes,
                       std::string sizeCodes, std::string styleCodes, std::string fontCodes, int iconKind,
                       std::string buttons, std::string answers, bool autoAccelerators, int minWindowWidth,
                       int minTextWidth, int helpContext, int linkOptions, std::int32_t left, std::int32_t top,
                       bool wholeScreen, int transparency, bool stayOnTop, bool activate, MessagePosition* position,
                       bool copyToClipboard, std::int32_t countdownMs, int countdownFlags, std::int32_t tickIntervalMs,
                       std::string countdownColors);

// An error window titled "Fehler". buttonSet: 2 = "Abbruch", 3 = "Weiter" + "Abbruch",
// other = "OK" (which Esc presses as well). sound plays ClipAlert first.
// Returns false when the answer is Esc or none, true otherwise.
bool ShowErrorMessage(std::string text, std::string colorCodes, std::string sizeCodes, std::string styleCodes,
                      bool sound, int buttonSet, int minWindowWidth, int linkOptions, std::int32_t left,
                      std::int32_t top, bool wholeScreen, int transparency, bool stayOnTop, bool activate,
                      bool copyToClipboard = false, std::int32_t countdownMs = 0, int countdownFlags = 0,
                      std::int32_t tickIntervalMs = 0, std::string countdownColors = NoCountdownColors);

// An information window with one "OK" button (Enter and Esc both press it). sound plays
// ClipClick first.
void ShowMessageWindow(std::string title, std::string text, std::string alignCodes, std::string colorCodes,
                       std::string sizeCodes, std::string styleCodes, bool sound, int minWindowWidth,
                       int linkOptions, std::int32_t left, std::int32_t top, bool wholeScreen, int transparency,
                       bool stayOnTop, bool activate, bool copyToClipboard = false, std::int32_t countdownMs = 0,
                       int countdownFlags = 0, std::int32_t tickIntervalMs = 0,
                       std::string countdownColors = NoCountdownColors);

// A yes/no question titled "Bestätigung". focusVariant: 2 = "Nein" focused, 3 = "Abbruch"
// focused (with the cancel button only), other = "Ja". Returns 'J', 'N', AnswerEsc (with the
// cancel button) or 0; without the cancel button Esc answers 'N'. sound plays ClipClick first.
char AskConfirmation(std::string text, std::string colorCodes, std::string sizeCodes, std::string styleCodes,
                     int focusVariant, bool withCancel, bool sound, int minWindowWidth, int linkOptions,
                     std::int32_t left, std::int32_t top, bool wholeScreen, int transparency, bool stayOnTop,
                     bool activate, bool copyToClipboard = false, std::int32_t countdownMs = 0,
                     int countdownFlags = 0, std::int32_t tickIntervalMs = 0,
                     std::string countdownColors = NoCountdownColors);

// Number of message windows currently open.
extern int OpenMessageWindows;

// What the last message window showed and answered (for tests of the callers).
struct MessageWindowRecord {
    std::string title;   // the title as shown source (after the default title rule), with "#"
    std::string text;    // the message text
    std::string buttons; // the button specification
    std::string answers; // the answer letters
    int iconKind = -1;
    char answer = 0;     // the answer letter returned
};
const MessageWindowRecord& LastMessageWindow();
// Number of message windows opened since the start (or since the last reset).
int MessageWindowsShown();
void ResetMessageWindowRecord();
