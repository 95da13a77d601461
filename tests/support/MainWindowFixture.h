#pragma once
// A main window in a temporary folder for GUI tests: its Kelvari.ini lives there, the
// process end is recorded instead of carried out, and modal windows are answered by script
// (a window left unanswered is closed and counted instead of blocking the test).

#include "KV_FL.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace testsupport {

// An INI file in the program's own format (Windows-1252 text, "\n" becomes CR LF). Key lines
// are written as KEY + NBSP "=" NBSP + value.
std::string IniKeyLine(const std::string& key, const std::string& value);

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes Kelvari.ini (lines joined with CR LF).
    void WriteIni(const std::string& text);
    // A complete file: [Allgemein] with the given key lines, then [Timeserver] with `servers`.
    void WriteStandardIni(const std::string& optionen, const std::string& server, const std::string& servers);
    // Creates and shows the main window and lets it reach its first idle moment.
    TFL& OpenWindow(const QStringList& arguments = {});
    // Processes events and runs the idle handler, like a quiet moment of the message loop.
    void Idle();

    std::string m_folder;
    std::string m_iniPath;
    std::unique_ptr<TFL> m_window;
    int m_ends = 0;
    int m_exitCode = -1;
};

// A main window whose clock settings go to the dry clock's log, m_clockLog in the test folder
// (KELVARI_CLOCK_LOG while the test runs).
class ClockLogWindowFixture : public MainWindowFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string m_clockLog;
};

} // namespace testsupport
