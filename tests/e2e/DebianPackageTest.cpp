// The Debian package made by CPack: its control data (dependencies found by dpkg-shlibdeps
// plus the Qt platform plugins), its contents, and a full round trip with dpkg into a
// temporary root of its own (its own package database): install, start the installed
// command in the tray with the dry clock, end it, remove and purge. The machine's own
// package database is never touched.

#include "ChildProcess.h"
#include "TempHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::RunToEnd;

class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = testsupport::MakeTempDir("deb");
        std::string output, errors;
        const int code =
            RunToEnd({"cpack", "-G", "DEB", "--config", KELVARI_BINARY_DIR "/CPackConfig.cmake", "-B", s_folder}, {},
                     300000, &output, &errors);
        for (const auto& entry : fs::directory_iterator(s_folder))
            if (entry.path().extension() == ".deb")
                s_package = entry.path().string();
        if (code != 0 || s_package.empty())
            std::fprintf(stderr, "cpack failed (%d):\n%s%s", code, output.c_str(), errors.c_str());
    }
    void SetUp() override { ASSERT_FALSE(s_package.empty()); }

    static std::string Run(const std::vector<std::string>& argv, int* code = nullptr) {
        std::string output, errors;
        const int result = RunToEnd(argv, {}, 120000, &output, &errors);
        if (code)
            *code = result;
        return output + errors;
    }

    static std::string s_folder, s_package;
};
std::string DebianPackage::s_folder, DebianPackage::s_package;

TEST_F(DebianPackage, ControlDataNamesTheLibrariesItNeeds) {
    EXPECT_EQ(fs::path(s_package).filename(), "kelvari_25.08.24_amd64.deb");
    int code = 0;
    const std::string info = Run({"dpkg-deb", "-f", s_package, "Package", "Version", "Depends", "Recommends"}, &code);
    ASSERT_EQ(code, 0) << info;
    EXPECT_NE(info.find("Package: kelvari\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Version: 25.08.24\n"), std::string::npos) << info;
    for (const char* dependency : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6dbus6",
                                   "libasound2", "libchm1", "libgnutls30", "qt6-qpa-plugins"})
        EXPECT_NE(info.find(dependency), std::string::npos) << dependency << " in\n" << info;
    for (const char* recommended : {"qt6-wayland", "espeak-ng", "ca-certificates"})
        EXPECT_NE(info.find(recommended), std::string::npos) << recommended;
}

TEST_F(DebianPackage, ContentsAreTheInstalledLayout) {
    int code = 0;
    const std::string contents = Run({"dpkg-deb", "-c", s_package}, &code);
    ASSERT_EQ(code, 0) << contents;
    for (const char* entry :
         {" ./usr/lib/kelvari/Kelvari\n", " ./usr/lib/kelvari/Kelvari.ini\n", " ./usr/lib/kelvari/Kelvari.chm\n",
          " ./usr/bin/kelvari -> ../lib/kelvari/Kelvari\n", " ./usr/bin/Taloq.exe\n",
          " ./usr/share/applications/org.example.kelvari.desktop\n",
          " ./usr/share/metainfo/org.example.kelvari.metainfo.xml\n", " ./usr/share/man/man1/kelvari.1\n",
          " ./usr/share/icons/hicolor/48x48/apps/kelvari.png\n",
          " ./usr/share/icons/hicolor/scalable/apps/kelvari.svg\n"})
        EXPECT_NE(contents.find(entry), std::string::npos) << entry << "in\n" << contents;
    EXPECT_EQ(contents.find("rwsr"), std::string::npos) << "nothing setuid";
    EXPECT_EQ(contents.find("/tests/"), std::string::npos);
}

TEST_F(DebianPackage, InstallsStartsAndRemovesCleanlyInARootOfItsOwn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "dpkg installs as root only";
    const std::string root = testsupport::MakeTempDir("dpkg-root");
    fs::create_directories(root + "/var/lib/dpkg/info");
    fs::create_directories(root + "/var/lib/dpkg/updates");
    fs::create_directories(root + "/var/lib/dpkg/triggers");
    testsupport::WriteFileBytes(root + "/var/lib/dpkg/status", "");
    testsupport::WriteFileBytes(root + "/var/lib/dpkg/available", "");
    // The libraries live in the machine's /usr, not in this root: dependencies are not checked here.
    const std::vector<std::string> dpkg = {"dpkg", "--root=" + root, "--force-depends", "--force-script-chrootless",
                                           "--log=" + root + "/dpkg.log"};
    auto withDpkg = [&dpkg](std::vector<std::string> arguments) {
        std::vector<std::string> argv = dpkg;
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    };

    int code = 0;
    std::string output = Run(withDpkg({"-i", s_package}), &code);
    ASSERT_EQ(code, 0) << output;
    ASSERT_TRUE(fs::is_regular_file(root + "/usr/lib/kelvari/Kelvari"));

    // Started from the installed command, in the tray: it registers itself and keeps running
    // until it is ended; its settings name a loopback server and the first run is an hour away.
    const std::string eq = "\xA0=\xA0";
    testsupport::WriteFileBytes(root + "/usr/lib/kelvari/Kelvari.ini",
                                "[Allgemein]\r\nServer       " + eq + "Lokal : 127.0.0.9\r\nAutoZeiten   " + eq +
                                    "3600;3600;3600;10\r\n\r\n[Timeserver]\r\nLokal : 127.0.0.9\r\n");
    const std::string autostart = testsupport::MakeTempDir("xdg-dirs");
    ChildProcess kelvari({root + "/usr/bin/kelvari", "/SysTray"},
                         {"XDG_CONFIG_DIRS=" + autostart, "QT_QPA_PLATFORM=offscreen", "KELVARI_CLOCK=dry"});
    ASSERT_TRUE(kelvari.Started());
    const std::string entry = autostart + "/autostart/Kelvari.desktop"; // as root: for all users
    for (int waited = 0; !fs::exists(entry) && waited < 30000; waited += 50)
        ASSERT_FALSE(kelvari.WaitExit(50)) << "ended early: " << kelvari.Errors();
    EXPECT_NE(testsupport::ReadFileBytes(entry).find("Exec=" + root + "/usr/lib/kelvari/Kelvari /SysTray"),
              std::string::npos);
    kelvari.Stop();

    output = Run(withDpkg({"-r", "kelvari"}), &code);
    EXPECT_EQ(code, 0) << output;
    output = Run(withDpkg({"-P", "kelvari"}), &code);
    EXPECT_EQ(code, 0) << output;
    for (const char* gone :
         {"/usr/lib/kelvari", "/usr/bin/kelvari", "/usr/bin/Taloq.exe",
          "/usr/share/applications/org.example.kelvari.desktop", "/usr/share/icons/hicolor/scalable/apps/kelvari.svg"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(root + gone))) << gone;
    Run({"dpkg", "--root=" + root, "-s", "kelvari"}, &code);
    EXPECT_NE(code, 0) << "still known to the package database";
}

} // namespace
