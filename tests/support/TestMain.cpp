// Shared main of every test binary: private temporary HOME and XDG folders, the dry clock,
// an offscreen Qt application unless the test's environment chose another platform, a
// settings file of the test's own and modal windows that never wait for a user.

#include "KV_Datei.h"
#include "TempHome.h"
#include "ToolsModalScript.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testsupport::InstallTempHome();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // A quiet settings file by default (no servers: nothing ever leaves the machine), and no
    // modal window may wait for a user who is not there.
    testsupport::WriteFileBytes(testsupport::DefaultIniPath(), "[Allgemein]\r\n\r\n[Timeserver]\r\n");
    SetIniFilePathForTesting(testsupport::DefaultIniPath());
    ScriptModalStrict(true);
    return RUN_ALL_TESTS();
}
