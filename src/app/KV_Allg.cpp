#include "KV_Allg.h"

#include "KV_FL.h"
#include "KV_Var.h"
#include "ToolsDate.h"
#include "ToolsQtText.h"
#include "ToolsText.h"

#include <QCheckBox>
#include <QLabel>

std::string IniPath;
std::string HelpFile;

namespace {
std::int32_t g_lastShownDay = 0;
}

void SynchronizeClock(bool, bool) {}

void RearmSchedule(bool) {}

void RefreshDisplay() {
    if (!FL)
        return;
    std::int32_t today = TodayDayNumber();
    if (today != g_lastShownDay) {
        std::string date = DateText(today);
        CollapsePairs(' ', date, 22);
        for (std::size_t i = 0; i + 1 < date.size(); ++i)
            if (date[i] == '.' && date[i + 1] != ' ')
                date.insert(i + 1, 1, ' ');
        FL->LabelDate->setText(ToQString(date));
        g_lastShownDay = today;
    }
    FL->LabelTime->setText(ToQString(SecondsToClock(SecondsOfDay())));
}

void ScheduleTick() {}
void OptionClickReaction(QObject*) {}

void GoToTray() {
    TrayMode = true;
    if (FL)
        FL->hide();
}

void RestoreFromTray() {
    TrayMode = false;
    if (FL)
        FL->showNormal();
}

void RemoveTrayIcon() {}
void UpdateTrayTip() {}
void UpdateAutostart() {}

void InitIniPath() {}
void ClearServerList() {}
void LoadIniFile() {}
void SaveIniFile() {}
void ApplyServerEntry(const std::string&) {}

void BuildHintTexts() {}
void SetControlHint(QWidget*, const std::string&) {}
std::string ServerHintText() { return {}; }
void ShowTips(bool) {}

void InitHelpFile() {}
void ShowHelp(int) {}
void OpenHelpFileDirectly() {}
void RegisterSecondStartHandler() {}
