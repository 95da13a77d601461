// The main window's side of running unattended: the schedule logic of KV_Schedule bound to
// the window's controls and the program's operations, and the autostart registration by
// the window's "Programm automatisch starten".

#include "Connectivity.h"
#include "FileSystem.h"
#include "KV_Allg.h"
#include "KV_Autostart.h"
#include "KV_FL.h"
#include "KV_Schedule.h"
#include "KV_Var.h"
#include "NetworkManagerState.h"
#include "Process.h"
#include "ToolsQtText.h"
#include "ToolsUpDown.h"

#include <QCheckBox>
#include <QLabel>


namespace {

class WindowScheduleHost : public ScheduleHost {
public:
    explicit WindowScheduleHost(TFL& window) : m_window(window) {}

    bool Checked(ScheduleOption option) const override {
        switch (option) {
        case ScheduleOption::Autostart:
            return m_window.CheckBoxAutostart->isChecked();
        case ScheduleOption::AutoWahl:
            return m_window.CheckBoxAutoWahl->isChecked();
        case ScheduleOption::SyncIntervall:
            return m_window.CheckBoxSyncIntervall->isChecked();
        case ScheduleOption::KorrWin:
            return m_window.CheckBoxKorrWin->isChecked();
        case ScheduleOption::Other:
            break;
        }
        return false;
    }
    int IntervalHours() const override { return m_window.UpDownSyncIntervall->position(); }
    void ShowDate(const std::string& text) override { m_window.LabelDate->setText(ToQString(text)); }
    void ShowTime(const std::string& text) override { m_window.LabelTime->SetLiveText(ToQString(text)); }
    void ShowStatus1(const std::string& text) override { m_window.SetStatus(1, text); }
    bool Online() override {
        UseNetworkManagerForConnectivity();
        return IsOnline();
    }
    void Housekeeping() override {
        UpdateAutostart();
        SaveIniFile();
    }
    void Synchronize(bool showResult, bool showError) override { SynchronizeClock(showResult, showError); }
    void EndAtOnce() override { m_window.EndProgram(false, false, false); }
    void CancelAutoEnd() override { m_window.CancelAutoEnd(); }

private:
    TFL& m_window;
};

// The program file as the file system names it. After the file was replaced while running
// (an update), the kernel reports "<path> (deleted)"; the new file at <path> is meant.
std::string OwnProgramFile() {
    std::string path = OwnExecutablePath();
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0 &&
        !PathIsFile(path))
        path.resize(path.size() - deleted.size());
    return path;
}

} // namespace

void RearmSchedule(bool resetOnly) {
    if (!FL)
        return;
    WindowScheduleHost host(*FL);
    RearmScheduleOn(host, resetOnly);
}

void RefreshDisplay() {
    if (!FL)
        return;
    WindowScheduleHost host(*FL);
    RefreshDisplayOn(host);
}

void MarkAutoSyncDone() {
    if (!FL) {
        AutoSyncDone = true;
        return;
    }
    WindowScheduleHost host(*FL);
    MarkAutoSyncDoneOn(host, FromQString(FL->LabelMeldung1->text()));
}

void ScheduleTick() {
    if (!FL)
        return;
    WindowScheduleHost host(*FL);
    ScheduleTickOn(host);
}

void OptionClickReaction(QObject* clicked) {
    if (!FL)
        return;
    ScheduleOption option = ScheduleOption::Other;
    if (clicked == FL->CheckBoxAutostart)
        option = ScheduleOption::Autostart;
    else if (clicked == FL->CheckBoxAutoWahl)
        option = ScheduleOption::AutoWahl;
    else if (clicked == FL->CheckBoxSyncIntervall)
        option = ScheduleOption::SyncIntervall;
    WindowScheduleHost host(*FL);
    OptionClickedOn(host, option);
}

void UpdateAutostart() {
    if (!FL)
        return;
    std::string program = OwnProgramFile();
    if (program.empty())
        return;
    UpdateAutostartFor(FL->CheckBoxAutostart->isChecked(), program);
}
