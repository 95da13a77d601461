// Number texts under the desktop's locale: once QApplication has taken the user's locale
// (setlocale from the environment), a German LC_NUMERIC would turn C's printf into a comma
// writer. The texts the user sees must not change with it. Each locale runs in a child of this
// binary whose QApplication starts under that locale, built into a temporary folder with
// localedef and found through LOCPATH.

#include "FormInp1.h"
#include "FormMsg.h"
#include "KV_Schedule.h"
#include "TempHome.h"
#include "ToolsModalScript.h"
#include "ToolsText.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

const char* ChildLocaleVariable = "KELVARI_TEST_NUMBER_LOCALE";

bool InChild() {
    return std::getenv(ChildLocaleVariable) != nullptr;
}

// Runs this binary's in-locale tests in a child process under `locale`; `source` is the locale
// definition localedef builds it from (empty for a locale the C library always has).
void RunChildUnder(const std::string& locale, const std::string& source) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!source.empty()) {
        const std::string folder = testsupport::MakeTempDir("locales-" + source);
        QProcess localedef;
        localedef.start("localedef", {"-i", QString::fromStdString(source), "-f", "UTF-8",
                                      QString::fromStdString(folder + "/" + locale)});
        ASSERT_TRUE(localedef.waitForFinished(120000));
        // localedef warns (exit 1) about some definitions and still writes a usable locale.
        ASSERT_LE(localedef.exitCode(), 1) << localedef.readAllStandardError().toStdString();
        env.insert("LOCPATH", QString::fromStdString(folder));
    }
    env.insert("LC_ALL", QString::fromStdString(locale));
    env.insert(ChildLocaleVariable, QString::fromStdString(locale));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=NumberTextInLocale.*"});
    ASSERT_TRUE(child.waitForFinished(300000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 2 tests"), std::string::npos) << output;
}

TEST(NumberTextLocale, AustrianDesktop) {
    if (InChild())
        GTEST_SKIP() << "runs the child tests only";
    RunChildUnder("de_AT.UTF-8", "de_AT");
}

TEST(NumberTextLocale, GermanDesktop) {
    if (InChild())
        GTEST_SKIP() << "runs the child tests only";
    RunChildUnder("de_DE.UTF-8", "de_DE");
}

TEST(NumberTextLocale, PlainCLocale) {
    if (InChild())
        GTEST_SKIP() << "runs the child tests only";
    RunChildUnder("C", "");
}

// --- In the child, with QApplication alive under the locale ---

TEST(NumberTextInLocale, HelpersWriteAndReadTheProgramsOwnSeparators) {
    if (!InChild())
        GTEST_SKIP() << "runs in a child under a chosen locale";
    const std::string locale = std::getenv(ChildLocaleVariable);
    // The locale really took hold: German desktops write a decimal comma in C's printf.
    const std::string point = std::localeconv()->decimal_point;
    EXPECT_EQ(point, locale == "C" ? "." : ",") << std::setlocale(LC_NUMERIC, nullptr);

    const struct {
        const char* name;
        int minDecimals, maxDecimals;
        double value;
        const char* expected;
    } reals[] = {
        {"tenths", 1, 1, 3.5, "3,5"},         {"whole_tenths", 1, 1, 12.0, "12,0"},
        {"half_up", 1, 1, 0.25, "0,3"},       {"half_negative", 1, 1, -0.25, "-0,3"},
        {"nine_places_zero", 0, 9, 0.0, "0"}, {"range", 0, 9, -30000.0, "-30000"},
        {"countdown", 1, 1, 4.95, "5,0"},     {"grouping_free", 2, 2, 1234.5, "1234,50"},
    };
    for (const auto& c : reals)
        EXPECT_EQ(RealToText(c.minDecimals, c.maxDecimals, c.value), c.expected) << c.name;

    EXPECT_EQ(IntToGrouped(0, ' ', 1234567), "1.234.567");
    bool valid = false;
    EXPECT_EQ(TextToInt("3,5", &valid), 4);
    EXPECT_TRUE(valid);
    EXPECT_EQ(TextToInt("1.234", &valid), 1234);
    EXPECT_EQ(FormatRemaining(90061), "1d 01:01:01");
}

TEST(NumberTextInLocale, CorrectionWindowShowsWholeNumbersAndItsRange) {
    if (!InChild())
        GTEST_SKIP() << "runs in a child under a chosen locale";
    ClearModalScript();
    ResetMessageWindowRecord();
    std::string value = "0";
    QString shown;
    ScriptModalCall([&](QDialog& w) {
        if (auto* field = w.findChild<QLineEdit*>("EditInp1"))
            shown = field->text();
    });
    for (char c : std::string("40000"))
        ScriptModalKey(Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar(c)));
    ScriptModalKey(Qt::Key_Return); // out of range: the range message
    ScriptModalKey(Qt::Key_Return); // closes it
    ScriptModalKey(Qt::Key_Escape);
    ShowInputWindow(value, 6, "Zeitkorrekturwert", 1, "", "Korrektur", "Z", "N", "1", "N", "A", 4, 75, 75, 0, -30000.0,
                    30000.0, 100.0, 5, 2147483631, 2147483630, false, false, true, 0, 0, 0);
    EXPECT_EQ(shown, "0");
    ASSERT_EQ(MessageWindowsShown(), 1);
    EXPECT_EQ(LastMessageWindow().text, "Der eingegebene Wert muss zwischen -30000 und 30000 liegen !");
    EXPECT_EQ(ModalScriptLeft(), 0);
}

} // namespace
