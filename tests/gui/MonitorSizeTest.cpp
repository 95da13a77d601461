// "$$$MONITORSIZE$$$" on a real X server: the diagonal of the screen's physical size, in
// inches with one decimal. Xvfb with 1024 x 768 pixels at 96 dots per inch is a screen of
// 10.67 x 8 inches, so 13.3 inches across (the independent truth: pixels and resolution).

#include "TempHome.h"
#include "ToolsFiles.h"
#include "ToolsProg.h"
#include "XDesktop.h"

#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(MonitorSize, ItsDiagonalOnAnXServer) {
    if (std::getenv("KELVARI_TEST_MONITOR_CHILD") != nullptr)
        GTEST_SKIP() << "runs the child only";
    if (QProcess::execute("sh", {"-c", "command -v Xvfb >/dev/null"}) != 0)
        GTEST_SKIP() << "Xvfb is installed by scripts/setup --test";
    testsupport::XDisplay x(1024, 768, {"-dpi", "96"});
    ASSERT_FALSE(x.Name().empty()) << "Xvfb did not start";

    const std::string file = testsupport::MakeTempDir("monitor") + "/vars.ini";
    testsupport::WriteFileBytes(file, "[GLOBAL]\r\nMONITOR=$$$MONITORSIZE$$$\r\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KELVARI_TEST_MONITOR_CHILD", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", QString::fromStdString(x.Name()));
    env.insert("LocalEnvirVar", QString::fromStdString("KISTE;" + file));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MonitorSizeChild.*"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(MonitorSizeChild, LoadedAtStartUp) {
    if (std::getenv("KELVARI_TEST_MONITOR_CHILD") == nullptr)
        GTEST_SKIP() << "runs in a child on Xvfb";
    LoadProgramLocalVariables();
    EXPECT_EQ(EnvironmentValue("MONITOR"), "13,3");
}

} // namespace
