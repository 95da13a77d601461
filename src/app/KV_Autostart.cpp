#include "KV_Autostart.h"

#include "SystemClock.h"

namespace {

constexpr const char* TraySwitch = "/SysTray";
// The program that starts another with a changed environment, at its fixed place.
constexpr const char* EnvProgram = "/usr/bin/env";

} // namespace

std::vector<std::string> AutostartCommandFor(const std::string& programPath, bool dryClock) {
    if (dryClock)
        return {EnvProgram, "KELVARI_CLOCK=dry", programPath, TraySwitch};
    return {programPath, TraySwitch};
}

std::string RegistrationText(const std::vector<std::string>& argv) {
    if (argv.empty())
        return {};
    std::string text = "\"" + argv[0] + "\"";
    for (std::size_t i = 1; i < argv.size(); ++i)
        text += " " + argv[i];
    return text;
}

bool ProbeWritable(AutostartScope scope) {
    return AutostartWritable(scope);
}

std::optional<AutostartScope> ChooseRoot() {
    // Linux counts as a recent system version: the all-users place only when writable.
    if (ProbeWritable(AutostartScope::System))
        return AutostartScope::System;
    if (ProbeWritable(AutostartScope::User))
        return AutostartScope::User;
    return std::nullopt;
}

void UpdateAutostartFor(bool checked, const std::string& programPath) {
    std::vector<std::string> wanted = AutostartCommandFor(programPath, DryClockSelected());
    std::optional<AutostartScope> root = ChooseRoot();
    if (!root)
        return;
    std::string current = RegistrationText(ReadAutostartCommand(*root));
    // Compared exactly: on this system a path in other letters names another file, and a
    // registration of it would start nothing at the next logon.
    if (checked && current == RegistrationText(wanted))
        return;
    // Unchecked: a registration left in the other place (say from a run with other rights)
    // is removed as well, so no logon starts the program any more.
    bool anywhere = !current.empty() || !ReadAutostartCommand(AutostartScope::User).empty() ||
                    !ReadAutostartCommand(AutostartScope::System).empty();
    if (checked || anywhere) {
        DeleteAutostartEntry(AutostartScope::User);
        DeleteAutostartEntry(AutostartScope::System);
    }
    if (checked)
        WriteAutostartCommand(*root, wanted);
}
