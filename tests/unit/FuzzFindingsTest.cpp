// What the fuzz targets of fuzz/ found, pinned. Each case is the smallest form of one finding;
// the inputs themselves are replayed from fuzz/regressions/ by the fuzz targets' own tests.

#include "ChmFile.h"
#include "FormMsg.h"
#include <QPushButton>
#include "KV_Datei.h"
#include "KV_Schedule.h"
#include "KV_Var.h"
#include "TempHome.h"
#include "ToolsText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// The lowest field number has no positive counterpart in an int: counting the fields from it
// overflowed. It names a field far beyond any text, so there is none.
TEST(FuzzFindings, TakeFieldWithTheLowestAndHighestFieldNumbers) {
    std::string text = "a;b;c";
    EXPECT_EQ(TakeField(text, INT_MIN, ';', TakeRemove | TakeTrimRest), "");
    EXPECT_EQ(text, "a;b;c");
    EXPECT_EQ(TakeField(text, INT_MAX, ';', TakeRemove), "");
    EXPECT_EQ(text, "a;b;c");
    EXPECT_EQ(TakeField(text, -3, ';', 0), "c"); // the neighbours still work
}

// Any valid number is a valid wait in the settings file. The largest made the countdown text
// split off its days one at a time, so the first display after loading never came back.
TEST(FuzzFindings, LargestWaitsOfTheSettingsFileAreShownAtOnce) {
    struct StatusOnly : ScheduleHost {
        bool Checked(ScheduleOption option) const override { return option == ScheduleOption::Autostart; }
        int IntervalHours() const override { return 6; }
        void ShowDate(const std::string&) override {}
        void ShowTime(const std::string&) override {}
        void ShowStatus1(const std::string& text) override { status1 = text; }
        bool Online() override { return true; }
        void Housekeeping() override {}
        void Synchronize(bool, bool) override {}
        void EndAtOnce() override {}
        void CancelAutoEnd() override {}
        std::string status1;
    };
    const std::string path = testsupport::MakeTempDir("largest") + "/Kelvari.ini";
    testsupport::WriteFileBytes(path, "[Allgemein]\r\nAutoZeiten\xA0=\xA0"
                                      "9223372036854775807;9223372036854775807;1;1\r\n");
    IniSettings settings;
    ASSERT_TRUE(LoadIniFile(settings, IniScreen{1920, 1040, 400, 300}, path).timingsRead);
    EXPECT_EQ(settings.firstSyncDelay, 9223372036854775807);
    EXPECT_EQ(settings.retryDelay, 9223372036854775807);

    ResetApplicationState();
    ResetScheduleState();
    FirstSyncDelay = SyncDelay = settings.firstSyncDelay;
    RetryDelay = settings.retryDelay;
    StatusOnly host;
    RearmScheduleOn(host, false);
    EXPECT_EQ(host.status1.rfind("Synchronisation nach 106.751.991.167.30", 0), 0u) << host.status1;
    SyncDelay = RetryDelay;
    RefreshDisplayOn(host);
    EXPECT_EQ(host.status1.rfind("Synchronisation nach 106.751.991.167.30", 0), 0u) << host.status1;
    ResetApplicationState();
}

// A damaged help file on which the help-file library divides by zero (one of many the fuzzer
// made): the reading child dies of it, and the program simply cannot read the file.
TEST(FuzzFindings, HelpFileThatCrashesTheLibraryCannotBeRead) {
    ChmFile file;
    EXPECT_FALSE(file.Open(KELVARI_SOURCE_DIR "/fuzz/regressions/Chm/chmlib-division-by-zero"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.Paths().empty());
}

// A button list that starts with a separator line and whose only button is disabled: the
// focus went to the hidden separator and the button stayed disabled, so no button could
// answer the window. The focus goes to the first button, which is enabled as the only one.
TEST(FuzzFindings, SeparatorInFrontOfTheOnlyDisabledButton) {
    std::int32_t countdown = 0;
    TFormMsg form;
    form.FormInit("Text", "", "", "", "", "", 0, "-;#Weiter", "W", false, 0, 0, 0, "", 0, 0, 0, false, 0, false, false,
                  nullptr, false, countdown, 0, 0, NoCountdownColors);
    ASSERT_EQ(form.ButtonCount(), 2);
    EXPECT_EQ(form.FocusedButton(), 2);
    EXPECT_TRUE(form.Button(2)->isEnabled());
}

} // namespace
