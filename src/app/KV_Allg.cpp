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

void SynchronizeClock(bool, bool) {}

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
