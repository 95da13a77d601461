// `cmake --install` into a temporary prefix, then the installed program as a user would meet
// it: the layout (program and speech runner in <prefix>/lib/kelvari, the command
// <prefix>/bin/kelvari linking to it, the defaults in <prefix>/etc/xdg/kelvari, the help in
// <prefix>/share/kelvari, launcher, metainfo, icons, manual pages), the desktop files checked by
// the desktop's own validators, and a start from the installed command: the user gets the
// settings file in ~/.config/kelvari/ (first copied from the defaults) and an autostart entry
// with the icon, and nothing below the prefix is written.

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

TEST_F(Installed, LayoutKeepsProgramAndRunnerInAPrivateFolder) {
    const std::string folder = s_prefix + "/lib/kelvari";
    for (const char* program : {"/Kelvari", "/Taloq.exe"}) {
        EXPECT_TRUE(fs::is_regular_file(folder + program)) << program;
        EXPECT_EQ(::access((folder + program).c_str(), X_OK), 0) << program;
    }
    EXPECT_FALSE(fs::exists(s_prefix + "/bin/Taloq.exe")) << "the runner is not on the search path";
    EXPECT_FALSE(fs::exists(folder + "/Kelvari.ini")) << "nothing to write beside the program";
    EXPECT_EQ(testsupport::ReadFileBytes(s_prefix + "/etc/xdg/kelvari/Kelvari.ini"),
              testsupport::ReadFileBytes(KELVARI_SOURCE_DIR "/resources/Kelvari.ini"));
    EXPECT_EQ(testsupport::ReadFileBytes(s_prefix + "/share/kelvari/Kelvari.chm"),
              testsupport::ReadFileBytes(KELVARI_SOURCE_DIR "/resources/Kelvari.chm"));
    // The program finds its help beside itself, where a link points into the data folder.
    ASSERT_TRUE(fs::is_symlink(folder + "/Kelvari.chm"));
    EXPECT_EQ(fs::read_symlink(folder + "/Kelvari.chm"), "../../share/kelvari/Kelvari.chm");
    EXPECT_TRUE(fs::is_regular_file(folder + "/Kelvari.chm"));

    ASSERT_TRUE(fs::is_symlink(s_prefix + "/bin/kelvari"));
    EXPECT_EQ(fs::read_symlink(s_prefix + "/bin/kelvari"), "../lib/kelvari/Kelvari"); // survives moving the prefix

    for (const char* file :
         {"/share/applications/org.example.kelvari.desktop", "/share/metainfo/org.example.kelvari.metainfo.xml",
          "/share/man/man1/kelvari.1", "/share/man/de/man1/kelvari.1", "/share/doc/kelvari/examples/50-kelvari.rules",
          "/share/icons/hicolor/scalable/apps/kelvari.svg"})
        EXPECT_TRUE(fs::is_regular_file(s_prefix + file)) << file;

    std::string output;
    EXPECT_EQ(RunToEnd({s_prefix + "/bin/kelvari", "--version"}, {}, 20000, &output), 0);
    EXPECT_EQ(output, "Kelvari 25.08.24\n");
}

// The manual pages: English in man1, German in de/man1, both naming every kind of server
// entry, and formatted by man without a warning.
TEST_F(Installed, ManualPagesTellWhatTheProgramDoes) {
    const struct {
        const char* page;
        const char* section;
    } pages[] = {{"/share/man/man1/kelvari.1", "TIME SERVERS"}, {"/share/man/de/man1/kelvari.1", "ZEITSERVER"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.page);
        std::string output, errors;
        EXPECT_EQ(RunToEnd({"man", "--warnings", "-E", "UTF-8", "-l", s_prefix + page.page}, {"MANWIDTH=80"}, 60000,
                           &output, &errors),
                  0)
            << errors;
        EXPECT_EQ(errors, "");
        const std::string source = testsupport::ReadFileBytes(s_prefix + page.page);
        for (const char* text : {page.section, "RFC 868", "ntp://", "RFC 4330", "/etc/xdg/kelvari/Kelvari.ini",
                                 "$XDG_CONFIG_HOME/kelvari/Kelvari.ini", "KELVARI_CLOCK=dry"})
            EXPECT_NE(source.find(text), std::string::npos) << text;
    }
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
    for (const char* text : {"KELVARI_CLOCK=dry", "TIME-Protokoll (RFC 868", "ntp://Host", "SNTP (RFC 4330",
                             "~/.config/kelvari/Kelvari.ini"})
        EXPECT_NE(output.find(text), std::string::npos) << text;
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

TEST_F(Installed, AUserGetsSettingsAndAutostartOfTheirOwnAndNothingBelowThePrefixChanges) {
    // The installed defaults: a loopback server nobody serves and the first run far away, so
    // the start touches no network; then the installed command is started in the tray. The
    // user's XDG_CONFIG_DIRS holds no defaults: they are found in the prefix's etc/xdg.
    const std::string eq = "\xA0=\xA0";
    const std::string defaults = s_prefix + "/etc/xdg/kelvari/Kelvari.ini";
    const std::string original = testsupport::ReadFileBytes(defaults);
    const std::string settings = "[Allgemein]\r\nServer       " + eq + "Lokal : 127.0.0.9\r\nOptionen     " + eq +
                                 "1;1;1;0;0;0;1;0;360\r\nAutoZeiten   " + eq +
                                 "3600;3600;3600;10\r\n\r\n[Timeserver]\r\nLokal : 127.0.0.9\r\n";
    testsupport::WriteFileBytes(defaults, settings);

    const std::string user = s_base + "/user";
    for (const char* sub : {"", "/home", "/run", "/etc-xdg"})
        fs::create_directories(user + sub);
    std::vector<std::string> command = {s_prefix + "/bin/kelvari", "/SysTray"};
    if (::geteuid() == 0) {
        // The start is made by an unprivileged user (root's own start: e2e.DebianPackageTest).
        for (const char* sub : {"/home", "/run"})
            ASSERT_EQ(::chown((user + sub).c_str(), kNobody, kNobody), 0);
        command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    } else {
        ::chmod((user + "/etc-xdg").c_str(), 0555); // the all-users place is the administrator's
    }
    ::chmod((user + "/run").c_str(), 0700);
    // The program's folder stays writable for a user who is not root: installed, it is never used.
    const std::string home = user + "/home";
    ChildProcess kelvari(command, {"HOME=" + home, "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                   "XDG_CONFIG_DIRS=" + user + "/etc-xdg", "XDG_RUNTIME_DIR=" + user + "/run",
                                   "QT_QPA_PLATFORM=offscreen", "KELVARI_CLOCK=dry"});
    ASSERT_TRUE(kelvari.Started());
    const std::string ownIni = home + "/.config/kelvari/Kelvari.ini";
    const std::string autostart = home + "/.config/autostart/Kelvari.desktop";
    for (int waited = 0; !(fs::exists(ownIni) && fs::exists(autostart)) && waited < 30000; waited += 50)
        ASSERT_FALSE(kelvari.WaitExit(50)) << "ended early: " << kelvari.Errors();
    EXPECT_EQ(testsupport::ReadFileBytes(ownIni), settings) << "first copied from the defaults";
    // Stopped by a signal, the program ends in order and writes its settings to its own file.
    kelvari.Stop();

    const std::string written = testsupport::ReadFileBytes(ownIni);
    EXPECT_NE(written.find("Server       " + eq + "Lokal : 127.0.0.9\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\n[Timeserver]\r\n"), std::string::npos) << written;
    EXPECT_EQ(testsupport::ReadFileBytes(defaults), settings) << "the defaults stay as they were";
    EXPECT_FALSE(fs::exists(s_prefix + "/lib/kelvari/Kelvari.ini"));
    const std::string entry = testsupport::ReadFileBytes(autostart);
    // Started with the dry clock, the logon entry carries it.
    EXPECT_NE(entry.find("\nExec=/usr/bin/env KELVARI_CLOCK=dry " + s_prefix + "/lib/kelvari/Kelvari /SysTray\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nIcon=kelvari\n"), std::string::npos) << entry;
    EXPECT_FALSE(fs::exists(user + "/etc-xdg/autostart")) << "no entry for all users";
    testsupport::WriteFileBytes(defaults, original);
}

} // namespace
