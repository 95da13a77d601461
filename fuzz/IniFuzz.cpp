// The settings file reader on arbitrary bytes (NUL bytes, no line ends, huge lines), and then
// what the loaded values do: one second of the schedule and the display runs with them, as
// the main window would after loading, under a time limit, so a value that stalls the
// program is a finding and not just a slow input. The file written from the loaded values
// must read back to the same file.
#include "FuzzSupport.h"
#include "KV_Datei.h"
#include "KV_Schedule.h"
#include "KV_Var.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace {

class QuietHost : public ScheduleHost {
public:
    explicit QuietHost(const IniSettings& settings) : m_settings(settings) {}
    bool Checked(ScheduleOption option) const override {
        switch (option) {
        case ScheduleOption::Autostart:
            return m_settings.options[OptionAutostart];
        case ScheduleOption::AutoWahl:
            return m_settings.options[OptionAutoWahl];
        case ScheduleOption::SyncIntervall:
            return m_settings.options[OptionSyncIntervall];
        case ScheduleOption::KorrWin:
            return m_settings.options[OptionKorrWin];
        case ScheduleOption::Other:
            return false;
        }
        return false;
    }
    int IntervalHours() const override { return m_settings.intervalHours; }
    void ShowDate(const std::string& text) override { m_shown += text.size(); }
    void ShowTime(const std::string& text) override { m_shown += text.size(); }
    void ShowStatus1(const std::string& text) override { m_shown += text.size(); }
    bool Online() override { return true; }
    void Housekeeping() override { ++m_housekeeping; }
    void Synchronize(bool, bool) override {
        // A failed run: the next attempt follows after RetryDelay.
        SyncDelay = RetryDelay;
    }
    void EndAtOnce() override {}
    void CancelAutoEnd() override { AutoEndCountdown = false; }

private:
    const IniSettings& m_settings;
    std::size_t m_shown = 0;
    int m_housekeeping = 0;
};

// What the main window does with the values after loading, then one timer second, then the
// display after a failed run and during the automatic-end countdown.
void RunScheduleSecond(const IniSettings& settings, const IniLoadResult& result) {
    ResetApplicationState();
    ResetScheduleState();
    AdoptLoadedSettings(settings, result);
    IntervalPhase = !settings.options[OptionAutostart];
    AutoSyncDone = settings.options[OptionAutostart] || !settings.options[OptionSyncIntervall];
    Started = true;

    QuietHost host(settings);
    RearmScheduleOn(host, false);
    RefreshDisplayOn(host);
    SyncRef -= SyncDelay < 0 ? 0 : 1; // as if a second had passed
    ScheduleTickOn(host);
    RefreshDisplayOn(host);
    SyncDelay = RetryDelay;
    AutoSyncDone = false;
    RefreshDisplayOn(host);
    AutoEndAllowed = true;
    AutoEndCountdown = true;
    EndDelay = AutoEndDelay;
    RefreshDisplayOn(host);
    ScheduleTickOn(host);
    ResetApplicationState();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzzsupport::ScratchDir() + "/Kelvari.ini";
    fuzzsupport::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));

    IniScreen screen{1920, 1040, 400, 300};
    IniSettings settings;
    IniLoadResult result = LoadIniFile(settings, screen, path);

    auto started = std::chrono::steady_clock::now();
    RunScheduleSecond(settings, result);
    fuzzsupport::Check(std::chrono::steady_clock::now() - started < std::chrono::seconds(2),
                       "one second of the schedule with the loaded values took more than 2 s");

    // What the program writes from these values reads back to the same file.
    std::string written = IniFileText(settings);
    fuzzsupport::WriteFile(path, written);
    IniSettings again;
    LoadIniFile(again, screen, path);
    fuzzsupport::Check(IniFileText(again) == written, "the written settings file does not read back the same");
    return 0;
}
