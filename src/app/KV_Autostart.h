#pragma once
// Keeps the autostart registration in line with "Programm automatisch starten": the
// program registered to start at logon in the notification area ("/SysTray"), or no
// registration at all. Runs at start-up, at every housekeeping step and at the end; a
// click on the box itself writes nothing. Registrations live in the AutostartStore.

#include "AutostartStore.h"

#include <optional>
#include <string>
#include <vector>

// The registered value as the program compares it: the quoted program path and its
// arguments ("\"/opt/kelvari/Kelvari\" /SysTray"); empty for no registration.
std::string RegistrationText(const std::vector<std::string>& argv);

// The command registered for the program file `programPath`: the program in the tray
// ({program, "/SysTray"}). A program running with the dry clock registers itself as
// {"/usr/bin/env", "KELVARI_CLOCK=dry", program, "/SysTray"}, so a try-out's registration never
// sets the clock at the next logon.
std::vector<std::string> AutostartCommandFor(const std::string& programPath, bool dryClock);

// Whether the program may register in the scope.
bool ProbeWritable(AutostartScope scope);

// Where the registration goes: for all users when that is writable, else for this user;
// nullopt when neither is.
std::optional<AutostartScope> ChooseRoot();

// Brings the registration in line with `checked` for the program file `programPath`
// (file-system bytes; the command as AutostartCommandFor gives it for the clock in use): leaves an equal registration (byte for byte: letter case counts in
// file names here) alone, else removes it from every place and, when checked, writes it
// where ChooseRoot says. Only writing an entry creates an autostart folder.
void UpdateAutostartFor(bool checked, const std::string& programPath);
