// The Debian package as a distribution builds and checks it: built from a clean copy of the
// sources with dpkg-buildpackage (scripts/build-package), checked by lintian --pedantic, its
// control data, contents and hardening read from the .deb, and a full round trip with dpkg in
// a temporary root of its own (its own package database): install, start the installed
// command as root and as an unprivileged user (dry clock, no network: each in a network
// namespace of its own), verify that nothing the package installed changed and that each
// user got a settings file of their own, then remove and purge and find nothing left.
// The machine's own package database is never touched. KELVARI_PACKAGE_DIR names a folder
// where scripts/build-package has already put the packages (to try the checks again without
// building again); without it, the packages are built here.

#include "ChildProcess.h"
#include "TempHome.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::RunToEnd;

constexpr uid_t kNobody = 65534;

class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* built = std::getenv("KELVARI_PACKAGE_DIR");
        std::string output, errors;
        int code = 0;
        if (built && built[0]) {
            s_folder = built;
        } else {
            s_folder = testsupport::MakeTempDir("deb");
            code = RunToEnd({KELVARI_SOURCE_DIR "/scripts/build-package", s_folder}, {}, 3000000, &output, &errors);
        }
        for (const auto& entry : fs::directory_iterator(s_folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("kelvari_", 0) == 0 && entry.path().extension() == ".deb")
                s_package = entry.path().string();
            if (entry.path().extension() == ".changes")
                s_changes = entry.path().string();
        }
        if (code != 0 || s_package.empty())
            std::fprintf(stderr, "scripts/build-package failed (%d):\n%s%s", code, output.c_str(), errors.c_str());
    }
    void SetUp() override { ASSERT_FALSE(s_package.empty()); }

    static std::string Run(const std::vector<std::string>& argv, int* code = nullptr,
                           const std::vector<std::string>& environment = {}) {
        std::string output, errors;
        const int result = RunToEnd(argv, environment, 600000, &output, &errors);
        if (code)
            *code = result;
        return output + errors;
    }

    static std::string s_folder, s_package, s_changes;
};
std::string DebianPackage::s_folder, DebianPackage::s_package, DebianPackage::s_changes;

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

// Every file and link below `folder` (relative paths, "/"-prefixed), folders left out.
std::set<std::string> FilesBelow(const std::string& folder) {
    std::set<std::string> files;
    if (!fs::exists(folder))
        return files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_directory() || it->is_symlink())
            files.insert(it->path().string().substr(folder.size()));
    return files;
}

TEST_F(DebianPackage, LintianFindsNoErrorAndNoWarning) {
    ASSERT_FALSE(s_changes.empty());
    int code = 0;
    const std::string report =
        Run({"lintian", "--pedantic", "--display-info", "--tag-display-limit", "0", s_changes}, &code,
            // lintian leaves its ELF caches in the temporary folder: this test's own, removed with it
            {"TMPDIR=" + testsupport::MakeTempDir("lintian")});
    EXPECT_EQ(LinesStartingWith(report, "E: "), std::vector<std::string>{}) << report;
    EXPECT_EQ(LinesStartingWith(report, "W: "), std::vector<std::string>{}) << report;
    EXPECT_EQ(code, 0) << report;
    // The informational and pedantic tags that remain are named in the README.
    std::printf("lintian:\n%s", report.c_str());
}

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
    // The package description names every kind of server entry.
    const std::string description = Run({"dpkg-deb", "-f", s_package, "Description"});
    for (const char* protocol : {"TIME protocol (RFC 868", "SNTP (RFC 4330", "ntp://", "NTS (RFC 8915", "nts://"})
        EXPECT_NE(description.find(protocol), std::string::npos) << protocol << " in\n" << description;

    // The shipped defaults are a conffile: an administrator's edit survives an upgrade.
    const std::string conffiles = Run({"dpkg-deb", "--info", s_package, "conffiles"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(conffiles, "/etc/xdg/kelvari/Kelvari.ini\n");
}

TEST_F(DebianPackage, ContentsAreTheInstalledLayout) {
    int code = 0;
    const std::string contents = Run({"dpkg-deb", "-c", s_package}, &code);
    ASSERT_EQ(code, 0) << contents;
    for (const char* entry :
         {" ./usr/lib/kelvari/Kelvari\n", " ./usr/lib/kelvari/Taloq.exe\n",
          " ./usr/lib/kelvari/Kelvari.chm -> ../../share/kelvari/Kelvari.chm\n", " ./usr/share/kelvari/Kelvari.chm\n",
          " ./usr/bin/kelvari -> ../lib/kelvari/Kelvari\n", " ./etc/xdg/kelvari/Kelvari.ini\n",
          " ./usr/share/applications/org.example.kelvari.desktop\n",
          " ./usr/share/metainfo/org.example.kelvari.metainfo.xml\n", " ./usr/share/man/man1/kelvari.1.gz\n",
          " ./usr/share/man/de/man1/kelvari.1.gz\n", " ./usr/share/doc/kelvari/copyright\n",
          " ./usr/share/doc/kelvari/changelog.gz\n", " ./usr/share/icons/hicolor/48x48/apps/kelvari.png\n",
          " ./usr/share/icons/hicolor/scalable/apps/kelvari.svg\n"})
        EXPECT_NE(contents.find(entry), std::string::npos) << entry << "in\n" << contents;
    for (const char* absent : {"/usr/bin/Taloq.exe", "/usr/lib/kelvari/Kelvari.ini", "/tests/", "rwsr"})
        EXPECT_EQ(contents.find(absent), std::string::npos) << absent << " in\n" << contents;
    // Nothing others may write (links aside: their own mode means nothing).
    for (const std::string& line : LinesStartingWith(contents, "-"))
        EXPECT_TRUE(line[5] != 'w' && line[8] != 'w') << line;
    for (const std::string& line : LinesStartingWith(contents, "d"))
        EXPECT_TRUE(line[5] != 'w' && line[8] != 'w') << line;

    // The files themselves: the defaults exactly as in the sources, the program hardened as
    // the distribution hardens its programs (PIE, full RELRO, stack protector, fortified calls).
    const std::string tree = testsupport::MakeTempDir("deb-tree");
    Run({"dpkg-deb", "-x", s_package, tree}, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(testsupport::ReadFileBytes(tree + "/etc/xdg/kelvari/Kelvari.ini"),
              testsupport::ReadFileBytes(KELVARI_SOURCE_DIR "/resources/Kelvari.ini"));
    const std::string program = tree + "/usr/lib/kelvari/Kelvari";
    const std::string dynamic = Run({"readelf", "--wide", "--dynamic", program});
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("PIE"), std::string::npos) << dynamic;
    EXPECT_NE(Run({"readelf", "--wide", "--program-headers", program}).find("GNU_RELRO"), std::string::npos);
    const std::string symbols = Run({"readelf", "--wide", "--dyn-syms", program});
    EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos);
    EXPECT_NE(symbols.find("_chk@"), std::string::npos) << "no fortified call";
}

TEST_F(DebianPackage, InstalledProgramWritesNothingBelowUsrAndPurgeLeavesNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "dpkg installs as root only";
    // A root other users may enter (the start as "nobody" needs that), removed at the end.
    std::string pattern = "/tmp/kelvari-dpkg-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string base = pattern;
    ::chmod(base.c_str(), 0755);
    const std::string root = base + "/root";
    for (const char* folder : {"/var/lib/dpkg/info", "/var/lib/dpkg/updates", "/var/lib/dpkg/triggers"})
        fs::create_directories(root + folder);
    testsupport::WriteFileBytes(root + "/var/lib/dpkg/status", "");
    testsupport::WriteFileBytes(root + "/var/lib/dpkg/available", "");
    // The libraries live in the machine's /usr, not in this root: dependencies are not checked here.
    auto dpkg = [&root](std::vector<std::string> arguments) {
        std::vector<std::string> argv = {"dpkg", "--root=" + root, "--force-depends", "--force-script-chrootless",
                                         "--log=" + root + "/dpkg.log"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    };

    int code = 0;
    std::string output = Run(dpkg({"-i", s_package}), &code);
    ASSERT_EQ(code, 0) << output;
    const std::string program = root + "/usr/lib/kelvari/Kelvari";
    ASSERT_TRUE(fs::is_regular_file(program));
    EXPECT_TRUE(fs::is_regular_file(root + "/usr/lib/kelvari/Kelvari.chm")) << "the help, through its link";
    const std::set<std::string> usrBefore = FilesBelow(root + "/usr");

    // Started from the installed command in the tray with the shipped defaults (found through
    // XDG_CONFIG_DIRS), first as root, then as "nobody"; each in a network namespace without
    // a way out, so the shipped servers are never asked. Each registers itself for logon and
    // writes its settings, then is ended in order by a signal.
    struct Start {
        const char* name;
        uid_t user;
        std::string autostart; // where the logon entry goes
    };
    const std::string rootHome = base + "/home-root", userHome = base + "/home-nobody";
    const Start starts[] = {{"root", 0, root + "/etc/xdg/autostart/Kelvari.desktop"},
                            {"nobody", kNobody, userHome + "/.config/autostart/Kelvari.desktop"}};
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        const std::string home = start.user == 0 ? rootHome : userHome;
        const std::string runtime = base + "/run-" + start.name;
        fs::create_directories(home);
        fs::create_directories(runtime);
        ASSERT_EQ(::chown(home.c_str(), start.user, start.user), 0);
        ASSERT_EQ(::chown(runtime.c_str(), start.user, start.user), 0);
        ::chmod(home.c_str(), 0700);
        ::chmod(runtime.c_str(), 0700);
        std::vector<std::string> command = {"unshare", "--net"};
        if (start.user != 0)
            command.insert(command.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        command.insert(command.end(), {root + "/usr/bin/kelvari", "/SysTray"});
        ChildProcess kelvari(command, {"HOME=" + home, "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                       "XDG_CONFIG_DIRS=" + root + "/etc/xdg", "XDG_RUNTIME_DIR=" + runtime,
                                       "QT_QPA_PLATFORM=offscreen", "KELVARI_CLOCK=dry", "KELVARI_CLOCK_LOG"});
        ASSERT_TRUE(kelvari.Started());
        const std::string own = home + "/.config/kelvari/Kelvari.ini";
        for (int waited = 0; !(fs::exists(own) && fs::exists(start.autostart)) && waited < 30000; waited += 50)
            ASSERT_FALSE(kelvari.WaitExit(50)) << "ended early: " << kelvari.Errors();
        kelvari.Stop();
        EXPECT_EQ(kelvari.ExitCode(), 0) << kelvari.Errors();

        // Their own file, theirs, first copied from the defaults and then written by the program.
        struct stat st {};
        ASSERT_EQ(::stat(own.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, start.user);
        const std::string written = testsupport::ReadFileBytes(own);
        EXPECT_EQ(written.rfind("[Allgemein]\r\nPosition     \xA0=\xA0", 0), 0u) << written;
        EXPECT_NE(written.find("\r\n[Timeserver]\r\n"), std::string::npos) << written;
        EXPECT_NE(written.find("NTP-Pool Deutschland : ntp://de.pool.ntp.org\r\n"), std::string::npos) << written;
        // A try-out with the dry clock: the logon starts the program with the dry clock too.
        EXPECT_NE(testsupport::ReadFileBytes(start.autostart)
                      .find("\nExec=/usr/bin/env KELVARI_CLOCK=dry " + program + " /SysTray\n"),
                  std::string::npos)
            << testsupport::ReadFileBytes(start.autostart);
    }

    // Nothing the package installed changed, and nothing new lies below /usr.
    output = Run({"dpkg", "--root=" + root, "--verify", "kelvari"}, &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(output, "");
    EXPECT_EQ(FilesBelow(root + "/usr"), usrBefore);

    // Removing keeps what belongs to the administrator and the users (the defaults, root's
    // logon entry); purging takes the defaults and the logon entry of the package's program.
    output = Run(dpkg({"-r", "kelvari"}), &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(fs::exists(root + "/etc/xdg/kelvari/Kelvari.ini"));
    EXPECT_TRUE(fs::exists(root + "/etc/xdg/autostart/Kelvari.desktop"));
    output = Run(dpkg({"-P", "kelvari"}), &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(FilesBelow(root + "/usr"), std::set<std::string>{});
    EXPECT_EQ(FilesBelow(root + "/etc"), std::set<std::string>{});
    Run({"dpkg", "--root=" + root, "-s", "kelvari"}, &code);
    EXPECT_NE(code, 0) << "still known to the package database";

    // The users' own files are theirs: a package never touches a home folder.
    EXPECT_TRUE(fs::exists(userHome + "/.config/kelvari/Kelvari.ini"));
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

} // namespace
