#include "MainWindowFixture.h"

#include <cstdlib>

#include "FormMsg.h"
#include "KV_Datei.h"
#include "KV_Var.h"
#include "TempHome.h"
#include "ToolsModalScript.h"

#include <QCoreApplication>

namespace testsupport {

std::string IniKeyLine(const std::string& key, const std::string& value) { return key + "\xA0=\xA0" + value; }

void MainWindowFixture::SetUp() {
    m_folder = MakeTempDir("program");
    m_iniPath = m_folder + "/Kelvari.ini";
    SetIniFilePathForTesting(m_iniPath);
    TFL::SetTerminateForTesting([this](int code) {
        m_exitCode = code;
        ++m_ends;
    });
    ClearModalScript();
    ScriptModalStrict(true);
    ResetMessageWindowRecord();
    ResetApplicationState();
}

void MainWindowFixture::TearDown() {
    m_window.reset();
    ClearModalScript();
    TFL::SetTerminateForTesting({});
    SetIniFilePathForTesting(DefaultIniPath());
}

void MainWindowFixture::WriteIni(const std::string& text) {
    std::string bytes;
    for (char c : text) {
        if (c == '\n')
            bytes += "\r\n";
        else
            bytes += c;
    }
    WriteFileBytes(m_iniPath, bytes);
}

void MainWindowFixture::WriteStandardIni(const std::string& optionen, const std::string& server,
                                         const std::string& servers) {
    WriteIni("[Allgemein]\n" + IniKeyLine("Server", server) + "\n" + IniKeyLine("Optionen", optionen) +
             "\n\n[Timeserver]\n" + servers + "\n");
}

TFL& MainWindowFixture::OpenWindow(const QStringList& arguments) {
    m_window = std::make_unique<TFL>(arguments);
    if (!TrayMode)
        m_window->show();
    Idle();
    return *m_window;
}

void MainWindowFixture::Idle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    if (m_window)
        m_window->ApplicationIdle();
}

void ClockLogWindowFixture::SetUp() {
    MainWindowFixture::SetUp();
    m_clockLog = m_folder + "/clock.log";
    ::setenv("KELVARI_CLOCK_LOG", m_clockLog.c_str(), 1);
}

void ClockLogWindowFixture::TearDown() {
    ::unsetenv("KELVARI_CLOCK_LOG");
    MainWindowFixture::TearDown();
}

} // namespace testsupport
