// `cmake --install` into a temporary prefix, then the installed program as a user would meet
// it: the layout (program with its settings and help in <prefix>/lib/kelvari, the command
// <prefix>/bin/kelvari linking to it, the speech runner, launcher, metainfo, icons, man page),
// the desktop files checked by the desktop's own validators, and a start from the installed
// command by a user who may not write the installed folder: that user gets the settings file
// in ~/.config/kelvari/ (seeded from the installed one) and an autostart entry with the icon.

#include "AppIcon.h"
#include "ChildProcess.h"
#include "TempHome.h"

#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::RunToEnd;

constexpr uid_t kNobody = 65534;

class Installed : public ::testing::Test {
protected:
    // One installation for all tests of this file, in a folder other users may enter (the
    // start as another user needs that); removed at the end.
    static void SetUpTestSuite() {
        std::string pattern = "/tmp/kelvari-install-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        s_base = pattern;
        ::chmod(s_base.c_str(), 0755);
        s_prefix = s_base + "/usr";
        std::string output, errors;
        s_installed = RunToEnd({"cmake", "--install", KELVARI_BINARY_DIR, "--prefix", s_prefix}, {}, 120000, &output,
                               &errors) == 0;
        if (!s_installed)
            std::fprintf(stderr, "cmake --install failed:\n%s%s", output.c_str(), errors.c_str());
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!s_base.empty())
            fs::remove_all(s_base, ignored);
    }
    void SetUp() override { ASSERT_TRUE(s_installed); }

    static std::string s_base, s_prefix;
    static bool s_installed;
};
std::string Installed::s_base, Installed::s_prefix;
bool Installed::s_installed = false;

TEST_F(Installed, LayoutKeepsTheFilesBesideTheProgram) {
    const std::string folder = s_prefix + "/lib/kelvari";
    EXPECT_TRUE(fs::is_regular_file(folder + "/Kelvari"));
    EXPECT_EQ(::access((folder + "/Kelvari").c_str(), X_OK), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(folder + "/Kelvari.ini"),
              testsupport::ReadFileBytes(KELVARI_SOURCE_DIR "/resources/Kelvari.ini"));
    EXPECT_EQ(testsupport::ReadFileBytes(folder + "/Kelvari.chm"),
              testsupport::ReadFileBytes(KELVARI_SOURCE_DIR "/resources/Kelvari.chm"));

    ASSERT_TRUE(fs::is_symlink(s_prefix + "/bin/kelvari"));
    EXPECT_EQ(fs::read_symlink(s_prefix + "/bin/kelvari"), "../lib/kelvari/Kelvari"); // survives moving the prefix
    EXPECT_EQ(::access((s_prefix + "/bin/Taloq.exe").c_str(), X_OK), 0);

    for (const char* file :
         {"/share/applications/org.example.kelvari.desktop", "/share/metainfo/org.example.kelvari.metainfo.xml",
          "/share/man/man1/kelvari.1", "/share/doc/kelvari/examples/50-kelvari.rules",
          "/share/icons/hicolor/scalable/apps/kelvari.svg"})
        EXPECT_TRUE(fs::is_regular_file(s_prefix + file)) << file;

    std::string output;
    EXPECT_EQ(RunToEnd({s_prefix + "/bin/kelvari", "--version"}, {}, 20000, &output), 0);
    EXPECT_EQ(output, "Kelvari 25.08.24\n");
}

TEST_F(Installed, HelpAndVersionAnswerWithoutADesktopOrARunningCopy) {
    // No display of any kind: the answer must come before anything that would need one, and
    // nothing may be left in the runtime folder (no lock, no hand-over socket).
    const std::string runtime = testsupport::MakeTempDir("runtime");
    const std::vector<std::string> bare = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                           "XDG_RUNTIME_DIR=" + runtime};
    std::string output, errors;
    EXPECT_EQ(RunToEnd({s_prefix + "/bin/kelvari", "--help"}, bare, 20000, &output, &errors), 0) << errors;
    EXPECT_EQ(output.rfind("Aufruf: kelvari [/SysTray] [/?]\n", 0), 0u) << output;
    EXPECT_NE(output.find("KELVARI_CLOCK=dry"), std::string::npos);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(RunToEnd({s_prefix + "/bin/kelvari", "/SysTray", "--version"}, bare, 20000, &output, &errors), 0);
    EXPECT_EQ(output, "Kelvari 25.08.24\n");
    EXPECT_TRUE(fs::is_empty(runtime));
}

TEST_F(Installed, DesktopFilesPassTheirValidators) {
    std::string output, errors;
    EXPECT_EQ(RunToEnd({"desktop-file-validate", s_prefix + "/share/applications/org.example.kelvari.desktop"}, {},
                       30000, &output, &errors),
              0)
        << output << errors;
    EXPECT_EQ(RunToEnd({"appstreamcli", "validate", "--no-net",
                        s_prefix + "/share/metainfo/org.example.kelvari.metainfo.xml"},
                       {}, 60000, &output, &errors),
              0)
        << output << errors;
    const std::string launcher =
        testsupport::ReadFileBytes(s_prefix + "/share/applications/org.example.kelvari.desktop");
    for (const char* line : {"\nIcon=kelvari\n", "\nTerminal=false\n", "\nExec=kelvari\n",
                             "\nComment=Gleicht die Systemzeit mit einem Internet-Zeitserver ab\n"})
        EXPECT_NE(launcher.find(line), std::string::npos) << line;
}

TEST_F(Installed, ThemeIconsAreTheWindowIcon) {
    const QIcon windowIcon = KelvariIcon();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const std::string file = s_prefix + "/share/icons/hicolor/" + std::to_string(size) + "x" +
                                 std::to_string(size) + "/apps/kelvari.png";
        QImage image(QString::fromStdString(file));
        ASSERT_FALSE(image.isNull()) << file;
        EXPECT_EQ(image.size(), QSize(size, size));
        if (size <= 64) { // the sizes the window icon carries: pixel for pixel the same picture
            EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32),
                      windowIcon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32));
        }
    }
    const std::string svg = testsupport::ReadFileBytes(s_prefix + "/share/icons/hicolor/scalable/apps/kelvari.svg");
    EXPECT_EQ(svg, KelvariIconSvg().toStdString());
}

TEST_F(Installed, AUserWhoMayNotWriteTheFolderGetsSettingsAndAutostartOfTheirOwn) {
    // The installed settings: a loopback server nobody serves and the first run far away, so
    // the start touches no network; then the installed command is started in the tray.
    const std::string eq = "\xA0=\xA0";
    const std::string installedIni = s_prefix + "/lib/kelvari/Kelvari.ini";
    const std::string original = testsupport::ReadFileBytes(installedIni);
    const std::string settings = "[Allgemein]\r\nServer       " + eq + "Lokal : 127.0.0.9\r\nOptionen     " + eq +
                                 "1;1;1;0;0;0;1;0;360\r\nAutoZeiten   " + eq +
                                 "3600;3600;3600;10\r\n\r\n[Timeserver]\r\nLokal : 127.0.0.9\r\n";
    testsupport::WriteFileBytes(installedIni, settings);

    const std::string user = s_base + "/user";
    for (const char* sub : {"", "/home", "/run", "/etc-xdg"})
        fs::create_directories(user + sub);
    std::vector<std::string> command = {s_prefix + "/bin/kelvari", "/SysTray"};
    if (::geteuid() == 0) {
        // Root may write anywhere: the start is made by an unprivileged user.
        for (const char* sub : {"/home", "/run"})
            ASSERT_EQ(::chown((user + sub).c_str(), kNobody, kNobody), 0);
        ::chmod((user + "/run").c_str(), 0700);
        command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    } else {
        fs::permissions(s_prefix + "/lib/kelvari", fs::perms::owner_write, fs::perm_options::remove);
    }
    const std::string home = user + "/home";
    ChildProcess kelvari(command, {"HOME=" + home, "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                   "XDG_CONFIG_DIRS=" + user + "/etc-xdg", "XDG_RUNTIME_DIR=" + user + "/run",
                                   "QT_QPA_PLATFORM=offscreen", "KELVARI_CLOCK=dry"});
    ASSERT_TRUE(kelvari.Started());
    const std::string ownIni = home + "/.config/kelvari/Kelvari.ini";
    const std::string autostart = home + "/.config/autostart/Kelvari.desktop";
    for (int waited = 0; !(fs::exists(ownIni) && fs::exists(autostart)) && waited < 30000; waited += 50)
        ASSERT_FALSE(kelvari.WaitExit(50)) << "ended early: " << kelvari.Errors();
    EXPECT_EQ(testsupport::ReadFileBytes(ownIni), settings) << "seeded from the installed file";
    // Stopped by a signal, the program ends in order and writes its settings to its own file.
    kelvari.Stop();
    if (::geteuid() != 0)
        fs::permissions(s_prefix + "/lib/kelvari", fs::perms::owner_write, fs::perm_options::add);

    const std::string written = testsupport::ReadFileBytes(ownIni);
    EXPECT_NE(written.find("Server       " + eq + "Lokal : 127.0.0.9\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\n[Timeserver]\r\n"), std::string::npos) << written;
    EXPECT_EQ(testsupport::ReadFileBytes(installedIni), settings) << "the installed file stays as it was";
    const std::string entry = testsupport::ReadFileBytes(autostart);
    EXPECT_NE(entry.find("\nExec=" + s_prefix + "/lib/kelvari/Kelvari /SysTray\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=kelvari\n"), std::string::npos) << entry;
    EXPECT_FALSE(fs::exists(user + "/etc-xdg/autostart")) << "no entry for all users";
    testsupport::WriteFileBytes(installedIni, original);
}

} // namespace
