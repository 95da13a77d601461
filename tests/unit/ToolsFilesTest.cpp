// Paths, files, the environment with local variables, and registry values kept as files.

#include "Environment.h"
#include "FileSystem.h"
#include "TempHome.h"
#include "ToolsFiles.h"
#include "ToolsProg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::MakeTempDir;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// Runs the test body in `folder` and returns to the previous working folder afterwards.
class WorkingFolderScope {
public:
    explicit WorkingFolderScope(const std::string& folder) : m_previous(WorkingFolder()) {
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    ~WorkingFolderScope() { (void)::chdir(m_previous.c_str()); }

private:
    std::string m_previous;
};

// Sets an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const std::string& name, const char* value) : m_name(name) {
        bool found = false;
        m_old = EnvironmentVariable(name, &found);
        m_had = found;
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }
    ~EnvScope() {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

TEST(ToolsFiles, TrailingSeparator) {
    struct Case {
        const char* path;
        bool force;
        const char* ensured;
        const char* stripped;
    } cases[] = {
        {"/tmp", false, "/tmp/", "/tmp"},
        {"/tmp/", false, "/tmp/", "/tmp"},
        {"", false, "", ""},
        {"/", false, "/", "/"},
        {"/", true, "/", ""},
        {"a/", true, "a/", "a"},
        {"x", false, "x/", "x"},
    };
    for (const auto& c : cases) {
        std::string ensured = c.path;
        EnsureTrailingBackslash(ensured);
        EXPECT_EQ(ensured, c.ensured) << c.path;
        std::string stripped = c.path;
        StripTrailingBackslash(stripped, c.force);
        EXPECT_EQ(stripped, c.stripped) << c.path << " force " << c.force;
    }
}

TEST(ToolsFiles, FileThereAndCurrentFolder) {
    std::string folder = MakeTempDir("there");
    WriteFileBytes(folder + "/a.ini", "x");
    EXPECT_TRUE(FileThere(folder + "/a.ini"));
    EXPECT_FALSE(FileThere("   "));
    EXPECT_FALSE(FileThere(""));
    EXPECT_FALSE(FileThere(folder + "/missing/a.ini"));
    EXPECT_FALSE(FileThere(folder)); // a folder is no file
    EXPECT_FALSE(FileThere(folder + "/b.ini"));

    WorkingFolderScope scope(folder);
    EXPECT_EQ(CurrentFolder(), folder);
    EXPECT_TRUE(FileThere("a.ini")); // relative to the current folder
}

TEST(ToolsFiles, PathParts) {
    const std::string p = "/opt/kelvari/Kelvari.ini";
    EXPECT_EQ(PathPart(PathNameWithExtension, p), "Kelvari.ini");
    EXPECT_EQ(PathPart(PathNameOnly, p), "Kelvari");
    EXPECT_EQ(PathPart(PathExtension, p), "ini");
    EXPECT_EQ(PathPart(PathFolder, p), "/opt/kelvari/");
    EXPECT_EQ(PathPart(PathFolderAndName, p), "/opt/kelvari/Kelvari");
    EXPECT_EQ(PathPart(PathExtension, "/v1.2/Kelvari"), "");
    EXPECT_EQ(PathPart(PathFolderAndName, "/v1.2/Kelvari"), "/v1.2/Kelvari");
    EXPECT_EQ(PathPart(PathFolder, "Kelvari.ini"), "");
    EXPECT_EQ(PathPart(PathNameOnly, "a.b.c"), "a.b");
    EXPECT_EQ(PathPart(PathNameOnly, ""), "");
    EXPECT_EQ(PathPart(4100, p), "");
    EXPECT_EQ(PathPart(PathNameOnly, "/" + std::string(25900, 'a')), "");
    EXPECT_EQ(PathPart(PathFolder, std::string(25899, 'a') + "/"), std::string(25899, 'a') + "/");
}

TEST(ToolsFiles, TempFileNameTakesTheFirstFreeNumberAndCreatesIt) {
    std::string temp = MakeTempDir("temp");
    EnvScope env("Temp", temp.c_str());
    WriteFileBytes(temp + "/$$$$$$$0.tmp", "taken");
    // A link planted under the next name is never followed.
    std::string victim = MakeTempDir("victim") + "/victim";
    ASSERT_EQ(::symlink(victim.c_str(), (temp + "/$$$$$$$1.tmp").c_str()), 0);

    EXPECT_EQ(TempFolder(), temp);
    std::string name = TempFileName(true);
    EXPECT_EQ(name, temp + "/$$$$$$$2.tmp");
    EXPECT_TRUE(FileThere(name));
    EXPECT_EQ(ReadFileBytes(name), "");
    EXPECT_FALSE(PathExists(victim));
    EXPECT_EQ(ReadFileBytes(temp + "/$$$$$$$0.tmp"), "taken");
    EXPECT_EQ(TempFileName(true), temp + "/$$$$$$$3.tmp");

    WorkingFolderScope scope(temp);
    EXPECT_EQ(TempFileName(false), "$$$$$$$4.tmp");
}

TEST(ToolsFiles, TempFolderFallsBackToTmpdir) {
    std::string temp = MakeTempDir("tmpdir");
    EnvScope noTemp("Temp", nullptr);
    EnvScope noTEMP("TEMP", nullptr);
    EnvScope tmpdir("TMPDIR", (temp + "/").c_str());
    EXPECT_EQ(TempFolder(), temp);
    EnvScope upper("TEMP", "/definitely/missing");
    EXPECT_EQ(TempFolder(), temp); // a Temp folder that does not exist is passed over
}

TEST(ToolsFiles, RenameFileOptions) {
    std::string folder = MakeTempDir("rename");
    auto reset = [&] {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        WriteFileBytes(folder + "/a.tmp", "new");
        WriteFileBytes(folder + "/a.ini", "old");
    };

    reset();
    EXPECT_EQ(RenameFile(RenameFullPath, folder + "/a.tmp", folder + "/a.ini"), folder + "/a.ini");
    EXPECT_EQ(ReadFileBytes(folder + "/a.ini"), "new");
    EXPECT_FALSE(FileThere(folder + "/a.tmp"));

    reset();
    EXPECT_EQ(RenameFile(RenameFullPath | RenameKeepTarget, folder + "/a.tmp", folder + "/a.ini"), "");
    EXPECT_EQ(ReadFileBytes(folder + "/a.ini"), "old");
    EXPECT_EQ(ReadFileBytes(folder + "/a.tmp"), "new");

    reset();
    EXPECT_EQ(RenameFile(RenameNewExtension, folder + "/a.tmp", "ini"), folder + "/a.ini");
    EXPECT_EQ(ReadFileBytes(folder + "/a.ini"), "new");

    reset();
    EXPECT_EQ(RenameFile(0, folder + "/a.tmp", "b.txt"), folder + "/b.txt");
    EXPECT_EQ(ReadFileBytes(folder + "/b.txt"), "new");

    reset();
    std::string deep = folder + "/x/y/a.ini";
    EXPECT_EQ(RenameFile(RenameFullPath, folder + "/a.tmp", deep), deep);
    EXPECT_EQ(ReadFileBytes(deep), "new");

    reset();
    EXPECT_EQ(RenameFile(RenameFullPath, folder + "/missing", folder + "/c"), "");
    EXPECT_EQ(RenameFile(RenameFullPath, folder + "/a.tmp", folder + "/a.tmp"), "");

    // Different only in letter case: another file here, never replaced.
    reset();
    WriteFileBytes(folder + "/A.TMP", "other");
    EXPECT_EQ(RenameFile(RenameFullPath, folder + "/a.tmp", folder + "/A.TMP"), "");
    EXPECT_EQ(ReadFileBytes(folder + "/A.TMP"), "other");

    // Option 4 leaves the file writable for its owner.
    reset();
    ::chmod((folder + "/a.tmp").c_str(), 0444);
    EXPECT_EQ(RenameFile(RenameFullPath | RenameNormalAttributes, folder + "/a.tmp", folder + "/n"), folder + "/n");
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/n").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST(ToolsFiles, EnvironmentValueOrder) {
    EnvScope a("KELVARI_PROBE", "process");
    EXPECT_EQ(EnvironmentValue("KELVARI_PROBE"), "process");
    EXPECT_EQ(EnvironmentValue("kelvari_probe"), "process"); // names as on the original platform
    EXPECT_EQ(EnvironmentValue("KELVARI_NOT_SET_ANYWHERE"), "");
}

// The program-file search the program gives the loader.
std::string searchProgramFile(const std::string& name) {
    return FindProgramFile(name);
}

// Loads a variables file through "LocalEnvirVar" and returns the table afterwards.
void loadVariables(const std::string& setting) {
    EnvScope env("LocalEnvirVar", setting.c_str());
    LoadLocalVariables(searchProgramFile);
}

TEST(ToolsFiles, LocalVariablesFile) {
    std::string folder = MakeTempDir("localvars");
    std::string file = folder + "/vars.ini";
    WriteFileBytes(file, "BEFORE=ignored\r\n"
                         "[GLOBAL]\r\n"
                         "PATH=C:\\Tools;%PATH%\r\n"
                         "' Kommentar=nein\r\n"
                         "  eins = 1 ;; Kommentar\r\n"
                         "probe=%KELVARI_PROBE%|%NOPE%|100%|%%\r\n"
                         "[Anderer]\r\n"
                         "ZWEI=nicht hier\r\n"
                         "[ kiste ]\r\n"
                         "EINS=ersetzt\r\n"
                         "ZWEI=%EINS%-2\r\n"
                         "WER=$$$WORKSTATIONNAME$$$\r\n"
                         "TMP=$$$TempPfad$$$\r\n"
                         "OS=$$$WINDOWSVERSION$$$\r\n");
    EnvScope probe("KELVARI_PROBE", "p");
    loadVariables("KISTE; \"" + file + "\"");

    const char* path = std::getenv("PATH");
    EXPECT_EQ(EnvironmentValue("PATH"), std::string("C:\\Tools;") + (path ? path : ""));
    EXPECT_EQ(EnvironmentValue("eins"), "ersetzt");
    EXPECT_EQ(EnvironmentValue("ZWEI"), "ersetzt-2");
    EXPECT_EQ(EnvironmentValue("PROBE"), "p|%NOPE%|100%|%%");
    EXPECT_EQ(EnvironmentValue("WER"), "KISTE");
    EXPECT_EQ(EnvironmentValue("TMP"), TempFolder());
    EXPECT_EQ(EnvironmentValue("OS"), OperatingSystemText());
    EXPECT_EQ(EnvironmentValue("BEFORE"), "");
    EXPECT_EQ(EnvironmentValue("KOMMENTAR"), "");

    // Replaced in place: the order of first definition stays.
    const auto& table = LocalVariableTable();
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table[1].name, "EINS");
    EXPECT_EQ(table[1].kind, 2);
    EXPECT_EQ(table[0].kind, 1);

    // A Temp variable of the table decides the temporary folder.
    std::string temp = MakeTempDir("tabletemp");
    WriteFileBytes(file, "[GLOBAL]\r\nTemp=" + temp + "\r\n");
    loadVariables("KISTE;" + file);
    EXPECT_EQ(TempFolder(), temp);

    // Without a section name (and not just ";") nothing is loaded.
    loadVariables(";" + file);
    EXPECT_TRUE(LocalVariableTable().empty());
}

TEST(ToolsFiles, LocalVariablesFoundBySearchAreStored) {
    std::string folder = MakeTempDir("search");
    std::string host = HostName();
    ASSERT_FALSE(host.empty());
    WriteFileBytes(folder + "/LocalEnvirVar.ini", "[" + host + "]\r\nHIER=ja\r\n");
    // Found beside the program (the search never looks in the current folder).
    SetProgramFolderForTesting(folder);
    struct ProgramFolderReset {
        ~ProgramFolderReset() { SetProgramFolderForTesting(""); }
    } reset;
    RegLocation stored{"", RegRoot::CurrentUser, "Environment", "LocalEnvirVar"};
    {
        EnvScope env("LocalEnvirVar", ";");
        LoadLocalVariables(searchProgramFile);
        EXPECT_EQ(EnvironmentValue("HIER"), "ja");
        EXPECT_EQ(EnvironmentVariable("LocalEnvirVar"), host + ";" + folder + "/LocalEnvirVar.ini");
        EXPECT_EQ(RegReadValueText(stored, true), host + ";" + folder + "/LocalEnvirVar.ini");
    }
    // Nothing to be found: the variable goes, in the process and in the stored environment.
    ::unlink((folder + "/LocalEnvirVar.ini").c_str());
    {
        EnvScope env("LocalEnvirVar", "KISTE;/missing/file.ini");
        LoadLocalVariables(searchProgramFile);
        bool found = true;
        EnvironmentVariable("LocalEnvirVar", &found);
        EXPECT_FALSE(found);
        EXPECT_EQ(RegReadValueText(stored, true), "");
        EXPECT_TRUE(LocalVariableTable().empty());
    }
}

// The file is searched like a program file: a PATH entry in double quotes with a %NAME%
// reference is searched as the expanded folder.
TEST(ToolsFiles, LocalVariablesFileIsSearchedLikeAProgramFile) {
    std::string folder = MakeTempDir("vars in path");
    WriteFileBytes(folder + "/LocalEnvirVar.ini", "[KISTE]\r\nGEFUNDEN=ja\r\n");
    WorkingFolderScope elsewhere(MakeTempDir("empty"));
    EnvScope where("KELVARI_VARS_FOLDER", folder.c_str());
    EnvScope path("PATH", "/nonexistent:\"%KELVARI_VARS_FOLDER%\"");
    EnvScope env("LocalEnvirVar", "KISTE");
    LoadLocalVariables(searchProgramFile);
    EXPECT_EQ(EnvironmentValue("GEFUNDEN"), "ja");
    EXPECT_EQ(EnvironmentVariable("LocalEnvirVar"), "KISTE;" + folder + "/LocalEnvirVar.ini");
    RegDeleteValueAt(RegLocation{"", RegRoot::CurrentUser, "Environment", "LocalEnvirVar"});
}

TEST(ToolsFiles, MonitorSizeIsTheDiagonalWithOneDecimal) {
    EXPECT_NEAR(DiagonalInches(531.0, 299.0), 24.0, 0.05); // a 24" wide screen
    EXPECT_NEAR(DiagonalInches(1024 / 96.0 * 25.4, 768 / 96.0 * 25.4), 13.333, 0.001);
    EXPECT_EQ(DiagonalInches(0, 300), 0.0);
    EXPECT_EQ(DiagonalInches(300, -1), 0.0);

    std::string file = MakeTempDir("monitor") + "/vars.ini";
    WriteFileBytes(file, "[GLOBAL]\r\nMONITOR=$$$MONITORSIZE$$$\r\n");
    SetMonitorSizeForVariables(DiagonalInches(531.0, 299.0));
    loadVariables("KISTE;" + file);
    EXPECT_EQ(EnvironmentValue("MONITOR"), "24,0");
    SetMonitorSizeForVariables(15.25);
    loadVariables("KISTE;" + file);
    EXPECT_EQ(EnvironmentValue("MONITOR"), "15,3"); // a half goes up
    SetMonitorSizeForVariables(0);
    loadVariables("KISTE;" + file);
    EXPECT_EQ(EnvironmentValue("MONITOR"), "");
}

TEST(ToolsFiles, RegistryValuesAsFiles) {
    RegLocation run{"", RegRoot::CurrentUser, "Software\\Kelvari\\", "Stimme"};
    EXPECT_EQ(RegReadValueText(run, true), "");
    EXPECT_TRUE(RegWriteValueText(run, false, "DM1\tmit\\Tab\r\nund Zeile"));
    EXPECT_EQ(RegReadValueText(run, true), "DM1\tmit\\Tab\r\nund Zeile");
    RegLocation otherCase{"", RegRoot::CurrentUser, "SOFTWARE\\kelvari", "STIMME"};
    EXPECT_EQ(RegReadValueText(otherCase, true), "DM1\tmit\\Tab\r\nund Zeile");
    EXPECT_TRUE(RegWriteValueText(otherCase, true, "%TEMP%\\x"));
    EXPECT_EQ(RegReadValueText(run, false), "\"%TEMP%\\x\"");

    RegLocation second = run;
    second.valueName = "Zweite";
    EXPECT_TRUE(RegWriteValueText(second, false, "2"));
    RegLocation machine = run;
    machine.root = RegRoot::LocalMachine;
    EXPECT_EQ(RegReadValueText(machine, true), ""); // another root
    RegLocation remote = run;
    remote.machine = "server";
    EXPECT_FALSE(RegWriteValueText(remote, false, "x"));

    RegLocation missing = run;
    missing.valueName = "Fehlt";
    EXPECT_FALSE(RegDeleteValueAt(missing));
    EXPECT_EQ(RegReadValueText(second, true), "2");
    EXPECT_TRUE(RegDeleteValueAt(run));
    EXPECT_EQ(RegReadValueText(run, true), "");
    EXPECT_EQ(RegReadValueText(second, true), "2");

    RegLocation wholeKey = run;
    wholeKey.valueName = "  ";
    EXPECT_TRUE(RegDeleteValueAt(wholeKey));
    EXPECT_EQ(RegReadValueText(second, true), "");
    EXPECT_FALSE(RegDeleteValueAt(wholeKey));
    EXPECT_FALSE(RegDeleteValueAt(RegLocation{"", RegRoot::CurrentUser, "", ""}));

    // Key paths cannot leave the folder of the keys.
    std::string config = std::getenv("XDG_CONFIG_HOME");
    RegLocation sneaky{"", RegRoot::CurrentUser, "../../../escaped", "v"};
    EXPECT_TRUE(RegWriteValueText(sneaky, false, "x"));
    int found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testsupport::TempRoot())) {
        if (entry.is_regular_file() && entry.path().string().find("ESCAPED") != std::string::npos) {
            ++found;
            EXPECT_EQ(entry.path().parent_path().string(), config + "/kelvari/registry/HKEY_CURRENT_USER");
        }
    }
    EXPECT_EQ(found, 1);
}

} // namespace
