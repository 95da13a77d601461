// "Kelvari /?" and "Kelvari ?" with the real program: it opens the help and ends at once with
// 0, the help viewer going on as a process of its own. This process takes in the orphaned
// viewer (a child subreaper), so it finds it among its own children and ends it afterwards.

#include "TempHome.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Children of this process whose command line holds `word`.
std::vector<pid_t> ChildrenWith(const std::string& word) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string statText((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // pid (comm) state ppid ...: the command name may hold blanks, so read after its ')'.
        const auto close = statText.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(statText.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != ::getpid() || state == "Z")
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (command.find(word) != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

class HelpSwitchProgram : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        m_dir = testsupport::MakeTempDir("program");
        m_program = m_dir + "/Kelvari";
        fs::copy_file(KELVARI_PROGRAM, m_program);
        fs::copy_file(std::string(KELVARI_SOURCE_DIR) + "/resources/Kelvari.chm", m_dir + "/Kelvari.chm");
        testsupport::WriteFileBytes(m_program + ".ini", testsupport::kQuietProgramIni);
    }
    void TearDown() override {
        for (pid_t viewer : ChildrenWith("--help-viewer")) {
            ::kill(viewer, SIGTERM);
            ::waitpid(viewer, nullptr, 0);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    std::string m_dir;
    std::string m_program;
};

TEST_P(HelpSwitchProgram, EndsAtOnceWithZeroAndTheHelpViewerGoesOn) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KELVARI_CLOCK", "dry");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(m_dir));
    QElapsedTimer timer;
    timer.start();
    program.start(QString::fromStdString(m_program), {QString::fromUtf8(GetParam())});
    ASSERT_TRUE(program.waitForFinished(15000)) << "the program did not end";
    const qint64 ms = timer.elapsed();
    std::printf("%s: ended after %lld ms\n", GetParam(), static_cast<long long>(ms));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    // Start-up and end of a Qt program; the help window's own life is not waited for.
    EXPECT_LT(ms, 5000);

    // The viewer, started with the program's help file, lives on by itself.
    std::vector<pid_t> viewers;
    for (int i = 0; i < 250 && viewers.empty(); ++i) {
        viewers = ChildrenWith("--help-viewer");
        if (viewers.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(viewers.size(), 1u) << "no help viewer was started";
    std::ifstream cmdline("/proc/" + std::to_string(viewers[0]) + "/cmdline");
    std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    EXPECT_NE(command.find("Kelvari.chm"), std::string::npos) << command;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    int status = 0;
    EXPECT_EQ(::waitpid(viewers[0], &status, WNOHANG), 0)
        << "the help viewer ended by itself: "
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit code " + std::to_string(WEXITSTATUS(status)));
}

INSTANTIATE_TEST_SUITE_P(Switches, HelpSwitchProgram, ::testing::Values("/?", "?"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Slash" : "Bare"); });

} // namespace
