// The real program on a real desktop (Xvfb with openbox), seen as the user sees it: the
// titles the window manager shows, the icons of the windows, what their frames offer and show,
// where they open (frame included), and the toolbar's keys typed on the keyboard.

#include "TempHome.h"
#include "XDesktop.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QRect>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace testsupport;

TEST(DesktopProgram, OnADesktop) {
    RunOnDesktop("DesktopProgramInner.*");
}

const std::string MainTitle = "   K e l v a r i   (V-250824)";

std::string IniText(const std::string& optionen) {
    const std::string eq = "\xA0=\xA0";
    return "[Allgemein]\r\nOptionen     " + eq + optionen + "\r\n\r\n[Timeserver]\r\n";
}

int RoundHalfAway(double value) {
    return static_cast<int>(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5));
}

// Where a window of `frame` size opens over `area` by the codes "centred" and "29 %".
QPoint CentredAt29(const QRect& area, const QRect& frame) {
    return {area.left() + RoundHalfAway((area.width() - frame.width()) / 2.0),
            area.top() + RoundHalfAway(0.58 * (area.height() - frame.height()) / 2.0)};
}

class DesktopProgramInner : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        m_folder = MakeTempDir("program");
        m_program = m_folder + "/Kelvari";
        std::filesystem::copy_file(KELVARI_PROGRAM, m_program);
        std::filesystem::permissions(m_program, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    }
    void TearDown() override {
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0)
            StopProgram(m_pid);
    }

    void Start(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> argv = {m_program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_pid = StartProgram(argv);
        ASSERT_GT(m_pid, 0);
    }

    // The program's visible window with this title now, or 0.
    unsigned long OpenWindowNamed(const std::string& title) {
        std::istringstream ids(Shell("xdotool search --onlyvisible --pid " + std::to_string(m_pid)));
        for (std::string id; ids >> id;) {
            unsigned long window = std::stoul(id);
            if (XWindowName(window) == title)
                return window;
        }
        return 0;
    }

    // The program's visible window with this title (0 when none appears within 8 s).
    unsigned long WindowNamed(const std::string& title) {
        unsigned long found = 0;
        WaitUntil([&] { return (found = OpenWindowNamed(title)) != 0; }, 8000);
        return found;
    }

    // The titles of every visible window of the program, for a failure message.
    std::string Titles() {
        std::string out;
        std::istringstream ids(Shell("xdotool search --onlyvisible --pid " + std::to_string(m_pid)));
        for (std::string id; ids >> id;)
            out.append("\"").append(XWindowName(std::stoul(id))).append("\" ");
        return out;
    }

    static std::string Icon(unsigned long window) {
        std::string text = XWindowProperty(window, "_NET_WM_ICON");
        return text.find('=') == std::string::npos ? std::string() : text.substr(text.find('='));
    }

    // What the user sees of the frame and can do with it: a toolkit window has a title bar
    // without buttons. openbox draws its theme's buttons on every title bar it draws whatever
    // the hints say, so the window asks it for a border only and draws its own title bar.
    // Window managers are told it may only be moved and resized and that its decoration is a
    // border (the Motif hints); on the screen its top is the highlight colour of an active
    // title bar but for the caption, with nothing at the right end, where openbox puts its
    // buttons. openbox still offers closing and minimising every window; a toolkit window it
    // minimises comes back at once, and maximising is not offered. The window is active.
    static void ExpectTitleBarWithoutButtons(unsigned long window, const std::string& what) {
        const std::string actions = XWindowProperty(window, "_NET_WM_ALLOWED_ACTIONS");
        EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << what << ": " << actions;
        const std::string hints = XWindowProperty(window, "_MOTIF_WM_HINTS");
        std::istringstream in(hints.substr(hints.find('=') + 1));
        std::string flagsText, functionsText, decorationsText;
        std::getline(in, flagsText, ',');
        std::getline(in, functionsText, ',');
        std::getline(in, decorationsText, ',');
        const unsigned long flags = std::strtoul(flagsText.c_str(), nullptr, 0);
        const unsigned long functions = std::strtoul(functionsText.c_str(), nullptr, 0);
        const unsigned long decorations = std::strtoul(decorationsText.c_str(), nullptr, 0);
        // Functions: no "all" (1), minimise (8), maximise (16), close (32). Decorations named
        // (flag 2): the border (2) only, no title (8), menu (16), minimise (32), maximise (64).
        EXPECT_TRUE((flags & 1) != 0 && (functions & (1 | 8 | 16 | 32)) == 0) << what << ": " << hints;
        EXPECT_TRUE((flags & 2) != 0 && decorations == 2) << what << ": " << hints;
        const QMargins frame = XFrameExtents(window);
        EXPECT_EQ(frame.top(), frame.left()) << what << ": the frame's top is more than its border";
        const QPalette colours = QApplication::palette();
        const DrawnTitleBar bar = ReadDrawnTitleBar(window, colours.color(QPalette::Active, QPalette::Highlight),
                                                    colours.color(QPalette::Active, QPalette::HighlightedText));
        EXPECT_GE(bar.height, 12) << what << ": no title bar of its own";
        EXPECT_GT(bar.fillShare, 0.8) << what;
        EXPECT_TRUE(bar.plainRightEnd) << what << ": something drawn where openbox puts its buttons";
        EXPECT_GT(bar.inkPixels, 20) << what << ": no caption";
        const bool wasActive = XActiveWindow() == window;
        Shell("xdotool windowminimize " + std::to_string(window));
        QTest::qWait(300);
        EXPECT_TRUE(WaitUntil([window] {
            return XWindowProperty(window, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") == std::string::npos &&
                   Shell("xwininfo -id " + std::to_string(window)).find("IsViewable") != std::string::npos;
        })) << what
            << " stayed minimised";
        if (wasActive) {
            EXPECT_TRUE(WaitUntil([window] { return XActiveWindow() == window; })) << what << " lost the focus";
        }
    }

    static bool Framed(unsigned long window) { return XFrameExtents(window).top() > 0; }

    static void Key(const std::string& keys) { Shell("xdotool key --clearmodifiers " + keys); }

    bool Ended(int* code) {
        int status = 0;
        bool done = WaitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 8000);
        if (done) {
            *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = 0;
        }
        return done;
    }

    std::string m_folder;
    std::string m_program;
    pid_t m_pid = 0;
};

TEST_F(DesktopProgramInner, TheStartUpMessageIsPlacedOnTheScreenWithItsFrame) {
    // No settings file: the program says so before its window opens.
    Start();
    unsigned long message = WindowNamed("   F e h l e r");
    ASSERT_NE(message, 0u) << "no error window; windows: " << Titles();
    ASSERT_TRUE(WaitUntil([message] { return Framed(message) && XActiveWindow() == message; }));
    QTest::qWait(200); // painted
    const std::string messageIcon = Icon(message);
    EXPECT_FALSE(messageIcon.empty()) << "the error window has no icon";
    ExpectTitleBarWithoutButtons(message, "error window");

    // Centred, at 29 % of the screen's free height: the window as seen, frame included.
    QRect frame = XFrameGeometry(message);
    QPoint expected = CentredAt29(QRect(0, 0, 1024, 768), frame);
    EXPECT_NEAR(frame.left(), expected.x(), 1) << "frame " << frame.left() << "," << frame.top();
    EXPECT_NEAR(frame.top(), expected.y(), 1) << "frame " << frame.left() << "," << frame.top();

    Key("Return");
    unsigned long main = WindowNamed(MainTitle);
    ASSERT_NE(main, 0u) << "windows: " << Titles();
    EXPECT_TRUE(Icon(main) == messageIcon) << "the error window does not carry the program's icon";
}

// Without a private folder for the single-instance check the program does not start: its
// window says why in German, standard error in English, each naming the program once.
TEST_F(DesktopProgramInner, ARefusedInstanceCheckIsExplainedInGerman) {
    WriteFileBytes(m_folder + "/Kelvari.ini", IniText("0;1;0;0;0;1;1;0;360"));
    // No runtime folder, and a cache folder below a plain file: no folder can be made. (Qt
    // makes a runtime folder of its own in TMPDIR: the test's folder, not /tmp.)
    WriteFileBytes(m_folder + "/plain", "");
    const std::string errors = m_folder + "/stderr.txt";
    m_pid = StartProgram({"/bin/sh", "-c",
                          "XDG_CACHE_HOME='" + m_folder + "/plain/cache' TMPDIR='" + m_folder +
                              "' exec env -u XDG_RUNTIME_DIR '" + m_program + "' 2>'" + errors + "'"});
    ASSERT_GT(m_pid, 0);
    unsigned long message = WindowNamed("   F e h l e r");
    ASSERT_NE(message, 0u) << "no error window; windows: " << Titles();
    ASSERT_TRUE(WaitUntil([message] { return Framed(message) && XActiveWindow() == message; }));
    QGuiApplication::clipboard()->clear();
    Key("ctrl+c");
    QString text;
    WaitUntil([&] { return !(text = QGuiApplication::clipboard()->text()).isEmpty(); });
    EXPECT_TRUE(text.contains(QString::fromUtf8("Kelvari kann nicht prüfen, ob es bereits läuft, und wird nicht "
                                                "gestartet.\r\nEs gibt keinen privaten Ordner für die Prüfung.\r\n"
                                                "(Keine Berechtigung)")))
        << text.toStdString();
    Key("Return");
    int code = -1;
    ASSERT_TRUE(Ended(&code));
    EXPECT_EQ(code, 1);
    const std::string said = ReadFileBytes(errors);
    EXPECT_NE(said.find("Kelvari: no private folder for the instance check: Permission denied\n"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Kelvari: Kelvari:"), std::string::npos) << said;
}

TEST_F(DesktopProgramInner, ToolbarKeysOpenToolkitWindowsTitledPlacedAndIconedAsDesigned) {
    // Sounds, autostart and interval off.
    WriteFileBytes(m_folder + "/Kelvari.ini", IniText("0;1;0;0;0;1;1;0;360"));
    Start();
    unsigned long main = WindowNamed(MainTitle);
    ASSERT_NE(main, 0u) << "windows: " << Titles();
    ASSERT_TRUE(WaitUntil([main] { return XActiveWindow() == main && Framed(main); }));
    const std::string programIcon = Icon(main);
    ASSERT_FALSE(programIcon.empty());

    struct Case {
        const char* keys;
        const char* title;
        bool near29; // placed at 29 % of the main window's free height, else at 210 px
        const char* close;
    };
    const Case cases[] = {
        {"alt+i", "   P r o g r a m m i n f o r m a t i o n", true, "Escape"},
        {"ctrl+j", "   P r o g r a m m i n f o r m a t i o n", true, "Return"},
        {"alt+k", " Zeitkorrekturwert", true, "Escape"},
        {"F10", " Zeitkorrekturwert", true, "Escape"},
        {"Escape", "   B e s t \xc3\xa4 t i g u n g", true, "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " -> " + c.title);
        ASSERT_TRUE(WaitUntil([main] { return XActiveWindow() == main; }));
        const QRect mainFrame = XFrameGeometry(main);
        Key(c.keys);
        unsigned long window = WindowNamed(c.title);
        ASSERT_NE(window, 0u) << "windows: " << Titles();
        ASSERT_TRUE(WaitUntil([window] { return Framed(window) && XActiveWindow() == window; }));
        QTest::qWait(200); // painted
        EXPECT_TRUE(Icon(window) == programIcon) << "not the program's icon";
        ExpectTitleBarWithoutButtons(window, c.title);
        QRect frame = XFrameGeometry(window);
        QPoint expected = CentredAt29(mainFrame, frame);
        EXPECT_NEAR(frame.left(), expected.x(), 1) << "main frame " << mainFrame.left() << "," << mainFrame.top();
        EXPECT_NEAR(frame.top(), expected.y(), 1) << "main frame " << mainFrame.left() << "," << mainFrame.top();
        Key(c.close);
        ASSERT_TRUE(WaitUntil([this, c] { return OpenWindowNamed(c.title) == 0; })) << "still open";
    }

    // "&Ende" with Alt: the button's way out, which asks nothing when interval runs are off.
    ASSERT_TRUE(WaitUntil([main] { return XActiveWindow() == main; }));
    Key("alt+e");
    int code = -1;
    ASSERT_TRUE(Ended(&code)) << "Alt+E did not end the program; windows: " << Titles();
    EXPECT_EQ(code, 0);
}

} // namespace
