#pragma once
// The program's logic behind the main window: the synchronisation run, the automatic
// schedule and end, the tray, autostart, the settings file as the window sees it, tips and
// help. Everything runs on the user-interface thread and works on the application state of
// KV_Var.h and the controls of the main window FL.

#include <string>

class QObject;
class QWidget;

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
// What an option click changes in the schedule (shared click handler of the options).
void OptionClickReaction(QObject* clicked);

// --- Tray and autostart ---------------------------------------------------------------------
void GoToTray();
void RestoreFromTray();
void RemoveTrayIcon();
// Keeps the tray icon's tip in step with status line 1.
void UpdateTrayTip();
// Registers or removes the program in the autostart places, by CheckBoxAutostart.
void UpdateAutostart();

// --- Settings file ----------------------------------------------------------------------------
// Path of Kelvari.ini as used (beside the program, or the user's configuration folder).
extern std::string IniPath;
void InitIniPath();
void ClearServerList();
void LoadIniFile();
void SaveIniFile();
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
// Opens the help file as a document (the "?" switch of the command line).
void OpenHelpFileDirectly();
// Makes the main window's OnSecondStart answer a second start of the program.
void RegisterSecondStartHandler();
