#pragma once
// The program's Windows-1252 texts at the widgets: QString in and out, through the same
// code page table as every other conversion (ToolsCodePage.h).

#include <QString>
#include <string>

QString ToQString(const std::string& cp1252);
std::string FromQString(const QString& text);
