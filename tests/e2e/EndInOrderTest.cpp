// The real program on a real X server, ended from outside: SIGTERM, SIGHUP and SIGINT end it in
// order (what the user changed is in the file afterwards), keys edited by hand with ordinary
// blanks around "=" survive, and a settings file the user cannot read, or one the program
// cannot make sense of (saved as UTF-16), is never replaced, neither at the end nor with
// another mode. Driven with xdotool like a user's keyboard; the program runs from a private
// folder with the dry clock.

#include "TempHome.h"
#include "XDesktop.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class EndInOrder : public ::testing::Test {
protected:
    void SetUp() override {
        if (QProcess::execute("sh", {"-c", "command -v Xvfb && command -v xdotool"}) != 0)
            GTEST_SKIP() << "Xvfb and xdotool are installed by scripts/setup --test";
        xvfb = std::make_unique<testsupport::XDisplay>();
        display = QString::fromStdString(xvfb->Name());
        ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    }
    void TearDown() override {
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(5000);
        }
        xvfb.reset();
    }

    QStringList xdotool(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        process.setProcessEnvironment(env);
        process.start("xdotool", arguments);
        process.waitForFinished(10000);
        return QString::fromLatin1(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    // The first visible window whose name matches `pattern`, waited for up to 20 s.
    QString waitForWindow(const QString& pattern) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            QStringList found = xdotool({"search", "--onlyvisible", "--name", pattern});
            if (!found.isEmpty())
                return found.first();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // Gives `window` the keyboard focus (asked again until it has it) and types `keys`.
    bool typeInto(const QString& window, const QString& keys) {
        for (int i = 0; i < 50; ++i) {
            xdotool({"windowfocus", window});
            if (xdotool({"getwindowfocus"}).value(0) == window) {
                xdotool({"key", keys});
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Starts `path` (optionally through `wrapper`) with a private home, runtime and autostart.
    void start(const std::string& path, const std::string& home, const QStringList& wrapper = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
        env.insert("KELVARI_CLOCK", "dry");
        env.insert("HOME", QString::fromStdString(home));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(home + "/.config"));
        env.insert("XDG_CONFIG_DIRS", QString::fromStdString(home + "/xdg"));
        env.insert("XDG_CACHE_HOME", QString::fromStdString(home + "/.cache"));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home + "/runtime"));
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(env);
        program->setWorkingDirectory(QString::fromStdString(fs::path(path).parent_path().string()));
        program->setProcessChannelMode(QProcess::MergedChannels);
        if (wrapper.isEmpty())
            program->start(QString::fromStdString(path), {});
        else
            program->start(wrapper.first(), wrapper.mid(1) + QStringList{QString::fromStdString(path)});
        ASSERT_TRUE(program->waitForStarted(10000));
    }

    // Starts `path` on a settings file it cannot read and ends it through "Ende": the read error
    // at the start, the question, and the error that says why nothing is written.
    void endAfterReadError(const std::string& path, const std::string& home, const QStringList& wrapper = {}) {
        start(path, home, wrapper);
        const QString readError = waitForWindow("F e h l e r");
        ASSERT_FALSE(readError.isEmpty()) << program->readAll().toStdString();
        ASSERT_TRUE(typeInto(readError, "Return"));
        const QString window = waitForWindow("K e l v a r i");
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(typeInto(window, "Escape")); // "Ende"
        const QString confirm = waitForWindow("B e s t");
        ASSERT_FALSE(confirm.isEmpty());
        ASSERT_TRUE(typeInto(confirm, "Return")); // "Ja"
        const QString notWritten = waitForWindow("F e h l e r");
        ASSERT_FALSE(notWritten.isEmpty()) << "the end says why it does not write";
        ASSERT_TRUE(typeInto(notWritten, "Return"));
        EXPECT_EQ(exitCode(), 0) << program->readAll().toStdString();
    }

    // Exit code of a normal end within 20 s, else -1.
    int exitCode() {
        if (!program->waitForFinished(20000))
            return -1;
        return program->exitStatus() == QProcess::NormalExit ? program->exitCode() : -1;
    }

    QString display;
    std::unique_ptr<testsupport::XDisplay> xvfb;
    std::unique_ptr<QProcess> program;
};

class EndOnSignal : public EndInOrder, public ::testing::WithParamInterface<int> {};

TEST_P(EndOnSignal, ChangedOptionIsInTheFileAfterTheSignal) {
    const std::string dir = testsupport::MakeTempDir("signal");
    const std::string home = testsupport::MakeTempDir("signal-home");
    ::chmod(home.c_str(), 0700);
    fs::create_directories(home + "/runtime");
    fs::permissions(home + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    const std::string kelvari = dir + "/Kelvari";
    fs::copy_file(KELVARI_PROGRAM, kelvari);
    testsupport::WriteFileBytes(kelvari + ".ini", testsupport::kQuietProgramIni);

    start(kelvari, home);
    const QString window = waitForWindow("K e l v a r i");
    ASSERT_FALSE(window.isEmpty()) << program->readAll().toStdString();
    // Alt+T: "&Tonausgabe beim Zeitabgleich", as a user checks it.
    ASSERT_TRUE(typeInto(window, "alt+t"));
    // The key has reached the program when a later event has: let it settle, with a wide margin.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(program->state(), QProcess::Running);

    ASSERT_EQ(::kill(static_cast<pid_t>(program->processId()), GetParam()), 0);
    EXPECT_EQ(exitCode(), 0) << program->readAll().toStdString();
    const std::string file = testsupport::ReadFileBytes(kelvari + ".ini");
    EXPECT_NE(file.find("Optionen     \xA0=\xA0"
                        "0;0;0;1;0;0;0;0;360\r\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("Lokal : 127.0.0.1\r\n"), std::string::npos) << file;
    // With autostart off, the end leaves no autostart folder behind.
    EXPECT_FALSE(fs::exists(home + "/.config/autostart"));
    EXPECT_FALSE(fs::exists(home + "/xdg/autostart"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndOnSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT), [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "SIGTERM" : info.param == SIGHUP ? "SIGHUP" : "SIGINT");
    });

// Keys of [Allgemein] edited by hand the way INI files are usually written: read at the start
// and written back in the program's own form at the end, nothing dropped.
TEST_F(EndInOrder, KeysEditedWithPlainBlanksAreReadAndKept) {
    const std::string dir = testsupport::MakeTempDir("plain");
    const std::string home = testsupport::MakeTempDir("plain-home");
    ::chmod(home.c_str(), 0700);
    fs::create_directories(home + "/runtime");
    fs::permissions(home + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    const std::string kelvari = dir + "/Kelvari";
    fs::copy_file(KELVARI_PROGRAM, kelvari);
    testsupport::WriteFileBytes(kelvari + ".ini", "[Allgemein]\r\n"
                                                  "Optionen = 0;0;0;0;0;0;0;0;360\r\n"
                                                  "SpeakResult = DW1\r\n"
                                                  "Zeitkorrektur=-250\r\n"
                                                  "Server = Zweiter : 127.0.0.2\r\n"
                                                  "\r\n[Timeserver]\r\nLokal : 127.0.0.1\r\nZweiter : 127.0.0.2\r\n");

    start(kelvari, home);
    const QString window = waitForWindow("K e l v a r i");
    ASSERT_FALSE(window.isEmpty()) << program->readAll().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(program->processId()), SIGTERM), 0);
    EXPECT_EQ(exitCode(), 0) << program->readAll().toStdString();
    const std::string file = testsupport::ReadFileBytes(kelvari + ".ini");
    for (const std::string line : {"Optionen     \xA0=\xA0" "0;0;0;0;0;0;0;0;360\r\n",
                                   "SpeakResult  \xA0=\xA0" "DW1              '",
                                   "Zeitkorrektur\xA0=\xA0" "-250             '",
                                   "Server       \xA0=\xA0" "Zweiter : 127.0.0.2\r\n",
                                   "\r\nLokal : 127.0.0.1\r\nZweiter : 127.0.0.2\r\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line << " in\n" << file;
    EXPECT_EQ(file.find(" = "), std::string::npos) << file;
    EXPECT_FALSE(fs::exists(home + "/.config/autostart"));
}

// The settings saved as UTF-16 by an editor: the program says it cannot read the file, and the
// end leaves it as it was, every server in it included.
TEST_F(EndInOrder, AFileSavedAsUtf16IsNeverReplaced) {
    const std::string dir = testsupport::MakeTempDir("utf16");
    const std::string home = testsupport::MakeTempDir("utf16-home");
    ::chmod(home.c_str(), 0700);
    fs::create_directories(home + "/runtime");
    fs::permissions(home + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    const std::string kelvari = dir + "/Kelvari";
    fs::copy_file(KELVARI_PROGRAM, kelvari);
    std::string settings = "\xFF\xFE";
    for (char c : testsupport::kQuietProgramIni + "Zweiter : 127.0.0.2\r\n")
        settings += std::string(1, c) + '\0';
    testsupport::WriteFileBytes(kelvari + ".ini", settings);

    ASSERT_NO_FATAL_FAILURE(endAfterReadError(kelvari, home));
    EXPECT_EQ(testsupport::ReadFileBytes(kelvari + ".ini"), settings);
}

// A user who may write the program's folder but not read Kelvari.ini: the read error at the
// start, then "Ende": the program says once why it does not write, and the file keeps every
// byte and its mode. As root the program runs as "nobody", so that the mode really bars it.
TEST_F(EndInOrder, UnreadableSettingsFileIsNeverReplaced) {
    QStringList wrapper;
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
    if (::geteuid() == 0) {
        if (QProcess::execute("sh", {"-c", "command -v setpriv"}) != 0)
            GTEST_SKIP() << "setpriv (util-linux) is needed to run the program as another user";
        wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    // A folder of that user's own, reachable from outside the test's private folder.
    char pattern[] = "/tmp/kelvari-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ::chmod(root.c_str(), 0755);
    const std::string dir = root + "/program";
    const std::string home = root + "/home";
    fs::create_directories(dir);
    fs::create_directories(home + "/runtime");
    const std::string kelvari = dir + "/Kelvari";
    fs::copy_file(KELVARI_PROGRAM, kelvari);
    const std::string settings = "[Allgemein]\r\nZeitkorrektur\xA0=\xA0-1500\r\n\r\n[Timeserver]\r\n"
                                 "Lokal : 127.0.0.1\r\nZweiter : 127.0.0.2\r\n";
    testsupport::WriteFileBytes(kelvari + ".ini", settings);
    for (const std::string& path : {dir, home, home + "/runtime", kelvari, kelvari + ".ini"})
        ASSERT_EQ(::chown(path.c_str(), user, user), 0);
    ::chmod((home + "/runtime").c_str(), 0700);
    ::chmod((kelvari + ".ini").c_str(), 0000);

    ASSERT_NO_FATAL_FAILURE(endAfterReadError(kelvari, home, wrapper));

    struct stat st {};
    ASSERT_EQ(::stat((kelvari + ".ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    EXPECT_EQ(st.st_uid, user);
    ::chmod((kelvari + ".ini").c_str(), 0600);
    EXPECT_EQ(testsupport::ReadFileBytes(kelvari + ".ini"), settings);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
