// How the desktop recognises the program's windows, read from a real X server (Xvfb with
// openbox): the installed program's window class is the one its launcher names, and its message,
// input and info windows are transient for the main window (so taskbars list only the main
// window), except while the main window is hidden in the tray, when they stand on their own.

#include "FormMsg.h"
#include "KV_FL.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"
#include "TempHome.h"
#include "ToolsModalScript.h"
#include "XDesktop.h"

#include <QDialog>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace testsupport;

TEST(DesktopMatching, OnADesktop) {
    RunOnDesktop("*DesktopMatchingInner*");
}

// The keys of the launcher's [Desktop Entry] group.
std::map<std::string, std::string> LauncherEntry() {
    std::ifstream in(std::string(KELVARI_SOURCE_DIR) + "/resources/desktop/org.example.kelvari.desktop");
    std::map<std::string, std::string> keys;
    bool inEntry = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[')
            inEntry = line == "[Desktop Entry]";
        else if (const std::size_t eq = line.find('='); inEntry && eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// The two quoted words of xprop's "WM_CLASS(STRING) = "instance", "class"".
std::pair<std::string, std::string> WindowClass(unsigned long window) {
    std::ostringstream id;
    id << "0x" << std::hex << window;
    const std::string out = Shell("xprop -id " + id.str() + " WM_CLASS 2>/dev/null");
    std::vector<std::string> words;
    for (std::size_t open = out.find('"'); open != std::string::npos; open = out.find('"', open + 1)) {
        const std::size_t close = out.find('"', open + 1);
        if (close == std::string::npos)
            break;
        words.push_back(out.substr(open + 1, close - open - 1));
        open = close;
    }
    if (words.size() != 2)
        return {"<" + out + ">", ""};
    return {words[0], words[1]};
}

// The window a window is transient for (WM_TRANSIENT_FOR), 0 for none.
unsigned long TransientFor(unsigned long window) {
    std::ostringstream id;
    id << "0x" << std::hex << window;
    const std::string out = Shell("xprop -id " + id.str() + " WM_TRANSIENT_FOR 2>/dev/null");
    const std::size_t hash = out.find('#');
    return hash == std::string::npos ? 0 : std::stoul(out.substr(hash + 1), nullptr, 0);
}

class DesktopMatchingInner : public MainWindowFixture {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        MainWindowFixture::SetUp();
        WriteStandardIni("0;0;0;0;0;0;0;0;360", "Lokal : 127.0.0.1", "Lokal : 127.0.0.1");
    }
    void TearDown() override {
        if (OnDesktop())
            MainWindowFixture::TearDown();
    }
};

TEST_F(DesktopMatchingInner, TheWindowClassIsTheOneTheLauncherNames) {
    const std::map<std::string, std::string> launcher = LauncherEntry();
    ASSERT_TRUE(launcher.count("Exec") && launcher.count("TryExec") && launcher.count("StartupWMClass"));
    const std::string command = launcher.at("Exec").substr(0, launcher.at("Exec").find(' '));
    // The desktop offers the launcher only while the program it starts is there.
    EXPECT_EQ(launcher.at("TryExec"), command);

    // The program as installed: its folder, and the command on the search path a link to it.
    const std::string folder = MakeTempDir("installed");
    std::filesystem::copy_file(KELVARI_PROGRAM, folder + "/Kelvari");
    std::filesystem::create_symlink("Kelvari", folder + "/" + command);
    // Nothing automatic: no run, no end.
    WriteFileBytes(folder + "/Kelvari.ini", "[Allgemein]\r\n" + IniKeyLine("Server", "Lokal : 127.0.0.1") + "\r\n" +
                                                IniKeyLine("Optionen", "0;0;0;0;0;0;0;0;360") +
                                                "\r\n\r\n[Timeserver]\r\nLokal : 127.0.0.1\r\n");
    const pid_t program = StartProgram({folder + "/" + command});
    ASSERT_NE(program, 0);
    unsigned long window = 0;
    WaitUntil(
        [&] {
            std::istringstream found(Shell("xdotool search --onlyvisible --pid " + std::to_string(program)));
            for (std::string line; std::getline(found, line);)
                if (XWindowName(std::stoul(line)).find("K e l v a r i") != std::string::npos)
                    window = std::stoul(line);
            return window != 0;
        },
        20000);
    ASSERT_NE(window, 0u) << "the program's main window did not appear";
    const auto [instance, windowClass] = WindowClass(window);
    StopProgram(program);
    // ICCCM: the instance is the command's name, the class the application's; docks match the
    // class with the launcher's StartupWMClass.
    EXPECT_EQ(instance, command);
    EXPECT_EQ(windowClass, launcher.at("StartupWMClass"));
}

// ---- Toolkit windows belong to the main window ------------------------------------------------

struct ToolkitWindowCase {
    const char* name;
    std::function<void(TFL&)> open;
};

void PrintTo(const ToolkitWindowCase& c, std::ostream* out) {
    *out << c.name;
}

class DesktopMatchingInnerToolkit : public DesktopMatchingInner,
                                    public ::testing::WithParamInterface<ToolkitWindowCase> {};

TEST_P(DesktopMatchingInnerToolkit, IsTransientForTheShownMainWindow) {
    TFL& fl = OpenWindow();
    const unsigned long main = fl.winId();
    ASSERT_TRUE(WaitUntil([main] { return XClientGeometry(main).width() > 0; }));
    bool looked = false;
    ScriptModalCall([&](QDialog& window) {
        looked = true;
        const unsigned long id = window.winId();
        ASSERT_TRUE(WaitUntil([id] { return XFrameExtents(id).top() > 0; })) << "not framed";
        EXPECT_EQ(TransientFor(id), main);
        window.done(0);
    });
    GetParam().open(fl);
    EXPECT_TRUE(looked);
    EXPECT_EQ(UnansweredModalWindows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, DesktopMatchingInnerToolkit,
                         ::testing::Values(ToolkitWindowCase{"Info", [](TFL& fl) { fl.AcInfo->trigger(); }},
                                           ToolkitWindowCase{"Input", [](TFL& fl) { fl.AcKorrektur->trigger(); }},
                                           ToolkitWindowCase{"Message",
                                                             [](TFL&) {
                                                                 ShowMessageWindow("Meldung", "Text", "L", "N", "A",
                                                                                   "N", false, 0, 0, PosCentre,
                                                                                   PosCentre, false, 0, false, true);
                                                             }}),
                         [](const ::testing::TestParamInfo<ToolkitWindowCase>& info) { return info.param.name; });

TEST_F(DesktopMatchingInner, WhileTheMainWindowIsHiddenAMessageStandsOnItsOwn) {
    TFL& fl = OpenWindow();
    const unsigned long main = fl.winId();
    ASSERT_TRUE(WaitUntil([main] { return XClientGeometry(main).width() > 0; }));
    fl.hide(); // as in the tray
    ASSERT_TRUE(WaitUntil(
        [main] { return Shell("xwininfo -id " + std::to_string(main)).find("IsUnMapped") != std::string::npos; }));
    bool looked = false;
    ScriptModalCall([&](QDialog& window) {
        looked = true;
        const unsigned long id = window.winId();
        ASSERT_TRUE(WaitUntil([id] { return XFrameExtents(id).top() > 0; })) << "not framed";
        EXPECT_NE(TransientFor(id), main);
        EXPECT_NE(Shell("xwininfo -id " + std::to_string(id)).find("IsViewable"), std::string::npos);
        window.done(0);
    });
    ShowMessageWindow("Meldung", "Text", "L", "N", "A", "N", false, 0, 0, PosCentre, PosCentre, false, 0, false, true);
    EXPECT_TRUE(looked);
    EXPECT_EQ(UnansweredModalWindows(), 0);
}

} // namespace
