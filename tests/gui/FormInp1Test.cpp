// The input window as the correction entry uses it, on a real offscreen window answered in
// advance: up-down steps by the modifier keys held at the click, clamping with the tick, the
// characters the field takes, the range message for a value outside the range, the answer
// letters, the help button's roles, the countdown, screen-reader texts and a screenshot.

#include "FormInp1.h"
#include "FormMsg.h"
#include "ToolsCodePage.h"
#include "ToolsModalScript.h"
#include "ToolsQtText.h"
#include "ToolsSound.h"
#include "ToolsSoundClips.h"
#include "ToolsTextLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A wave output that plays nothing and notes which clip each play queued.
std::vector<const ClipImage*> PlayedClips;

// A clip matches when the queued samples begin 44 bytes into its data. Any other pointer gives
// nullptr, which Played never counts.
const ClipImage* ClipOfSamples(const unsigned char* samples) {
    for (const ClipImage* clip :
         {&ClickClipImage, &AlertClipImage, &TickClipImage, &ConnectClipImage, &DoneClipImage, &FailClipImage})
        if (clip->data + 44 == samples)
            return clip;
    return nullptr;
}

// Every buffer is marked prepared and done at once, so the sound code never waits for playback;
// Write records which clip the buffer belongs to.
class SilentDevice final : public WaveOutDevice {
public:
    int Prepare(WaveHeader& header) override {
        header.flags |= WaveHeaderPrepared;
        return WaveOk;
    }
    int Write(WaveHeader& header) override {
        PlayedClips.push_back(ClipOfSamples(header.samples));
        header.flags |= WaveHeaderDone;
        return WaveOk;
    }
    int Unprepare(WaveHeader& header) override {
        header.flags &= ~WaveHeaderPrepared;
        return WaveOk;
    }
    int Close() override { return WaveOk; }
};

// Every Open hands out a new SilentDevice. PlayImage reports success without recording anything,
// so only clips that pass through a device's Write are counted.
class SilentOutput final : public WaveOutput {
public:
    int QueryFormat(const WaveFormat&) override { return WaveOk; }
    int Open(const WaveFormat&, std::unique_ptr<WaveOutDevice>& device) override {
        device = std::make_unique<SilentDevice>();
        return WaveOk;
    }
    bool PlayImage(const unsigned char*, std::size_t, bool) override { return true; }
    void StopImages() override {}
};

// Reports no volume control and fails every get and set.
class NoMixer final : public AudioMixer {
public:
    bool HasVolumeControl() override { return false; }
    bool GetVolume(std::uint32_t&, std::uint32_t&) override { return false; }
    bool SetVolume(std::uint32_t, std::uint32_t) override { return false; }
};

// Counts how often this clip was written since PlayedClips was last cleared.
int Played(const ClipImage& clip) {
    return static_cast<int>(std::count(PlayedClips.begin(), PlayedClips.end(), &clip));
}

// Three lines split by \n: the clipboard copy turns them into CRLF lines, and the screen-reader
// texts join them with spaces.
const std::string Prompt =
    W("Die vom Zeitserver übernomme\nZeit wird um den eingegebenen\nWert (± Millisekunden) korrigiert");

// The correction entry's call; help context and field kind may vary.
char AskCorrection(std::string& value, int helpContext = 4, int fieldKind = 0, std::int32_t countdownMs = 0,
                   int countdownFlags = 0) {
    // The fixed arguments match what the tests expect: a field of six characters and a range of
    // -30000 to 30000 stepped by 100. The answer letters are 'J' (OK), 'N' (cancel), 'S' and 'H'
    // (help button with context -1 or -2) and 'T' (countdown). value holds the field's text after
    // 'J' and 'S', and keeps its starting text after 'N'.
    return ShowInputWindow(value, 6, "Zeitkorrekturwert", 1, "", Prompt, "Z", "N", std::string(1, DefaultSizeLetter),
                           "N", "A", helpContext, 75, 75, fieldKind, -30000.0, 30000.0, 100.0, 5, 2147483631,
                           2147483630, false, false, true, 0, countdownMs, countdownFlags);
}

// Gives nullptr if the window has no field of this name.
QLineEdit* Field(QDialog& w) {
    return w.findChild<QLineEdit*>("EditInp1");
}

// A click on the up or down arrow with these keys held, through the window as a user's click.
void ClickArrow(QDialog& w, bool up, Qt::KeyboardModifiers held) {
    auto* arrow = w.findChild<QToolButton*>(up ? "UpDownInp1Up" : "UpDownInp1Down");
    ASSERT_NE(arrow, nullptr);
    ASSERT_TRUE(arrow->isVisible());
    // The click goes to the window handle with the modifiers, so the window sees the keys held as
    // part of a real click; the arrow's centre is mapped into window coordinates. An ASSERT above
    // only ends this helper, not the test.
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, held, arrow->mapTo(&w, arrow->rect().center()));
    // Let the keyboard state go again (it follows the last input event).
    QTest::keyRelease(w.windowHandle(), Qt::Key_Shift, Qt::NoModifier);
}

void TypeText(const QString& text) {
    for (QChar c : text)
        ScriptModalKey(c.isDigit() ? Qt::Key_0 + c.digitValue() : c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

struct FormInp1Test : ::testing::Test {
    SilentOutput output;
    NoMixer mixer;

    // Sound goes to the silent output, and the message record and help launcher are reset, so
    // counts and launches from earlier tests do not carry over.
    void SetUp() override {
        SetSoundOutputForTesting(&output, &mixer);
        PlayedClips.clear();
        ClearModalScript();
        ScriptModalStrict(true); // a window the script leaves open fails the test instead of hanging
        ResetMessageWindowRecord();
        MessageHelpLauncher = nullptr;
    }
    void TearDown() override {
        EXPECT_EQ(UnansweredModalWindows(), 0);
        EXPECT_EQ(ModalScriptLeft(), 0);
        ScriptModalStrict(true); // the default of every test process
        ClearModalScript();
        // Undoes the routing while output and mixer still exist, because both are members that are
        // destroyed with the fixture.
        SetSoundOutputForTesting(nullptr, nullptr);
        MessageHelpLauncher = nullptr;
    }
};

// One arrow click: the field's starting text, the modifiers held, the direction, the text expected
// afterwards, and whether clamping should play the tick.
struct StepCase {
    const char* name;
    const char* initial;
    Qt::KeyboardModifiers held;
    bool up;
    const char* expected;
    bool tick;
};

TEST_F(FormInp1Test, UpDownStepsByTheKeysHeldAndClampsWithATick) {
    // Steps: none 100, Shift 500, Ctrl 1000, Shift+Ctrl 5000, Shift+Ctrl+Alt 10000. From 29950 a
    // step of 100 clamps to 30000 and ticks. From 29900 it lands exactly on the limit, so there is
    // no tick. At 30000, Ctrl's step of 1000 is clamped away, yet it still ticks.
    const StepCase cases[] = {
        {"plain up", "0", Qt::NoModifier, true, "100", false},
        {"plain down", "0", Qt::NoModifier, false, "-100", false},
        {"shift", "0", Qt::ShiftModifier, true, "500", false},
        {"ctrl", "0", Qt::ControlModifier, true, "1000", false},
        {"shift ctrl", "0", Qt::ShiftModifier | Qt::ControlModifier, true, "5000", false},
        {"shift ctrl alt", "0", Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, true, "10000", false},
        {"to the maximum", "29950", Qt::NoModifier, true, "30000", true},
        {"to the minimum", "-29950", Qt::NoModifier, false, "-30000", true},
        {"already at the maximum", "30000", Qt::ControlModifier, true, "30000", true},
        {"exactly the maximum", "29900", Qt::NoModifier, true, "30000", false},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the tick count belongs to this click alone.
        PlayedClips.clear();
        std::string value = c.initial;
        QString selected;
        ScriptModalCall([&](QDialog& w) {
            ClickArrow(w, c.up, c.held);
            // Read inside the window, because the selection is gone after the field is written
            // back.
            selected = Field(w)->selectedText();
        });
        ScriptModalKey(Qt::Key_Return);
        EXPECT_EQ(AskCorrection(value), 'J');
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(selected, QString(c.expected)); // written back selected
        EXPECT_EQ(Played(TickClipImage), c.tick ? 1 : 0);
    }
}

TEST_F(FormInp1Test, ArrowKeysInTheFieldStepLikeTheArrowsAndAnEmptyFieldStartsFromTheInitialValue) {
    // From 200: Up 300, Up 400, Down 300. After the field is cleared, Up starts again from the
    // starting value 200, so the answer is 300 once more.
    std::string value = "200";
    ScriptModalKey(Qt::Key_Up);
    ScriptModalKey(Qt::Key_Up);
    ScriptModalKey(Qt::Key_Down);
    ScriptModalCall([](QDialog& w) {
        EXPECT_EQ(Field(w)->text(), "300");
        Field(w)->clear();
    });
    ScriptModalKey(Qt::Key_Up);
    ScriptModalKey(Qt::Key_Return);
    EXPECT_EQ(AskCorrection(value), 'J');
    EXPECT_EQ(value, "300");
}

TEST_F(FormInp1Test, RefusedCharactersClickAndTheMinusIsAccepted) {
    std::string value = "0";
    // 'a' and later 'x' are refused, and each plays one click; the minus and the digits are
    // accepted.
    ScriptModalKey(Qt::Key_A, Qt::NoModifier, "a");
    ScriptModalCall([](QDialog& w) { EXPECT_EQ(Field(w)->text(), "0"); });
    TypeText("-250");
    ScriptModalKey(Qt::Key_X, Qt::NoModifier, "x");
    ScriptModalKey(Qt::Key_Return);
    EXPECT_EQ(AskCorrection(value), 'J');
    EXPECT_EQ(value, "-250");
    EXPECT_EQ(Played(ClickClipImage), 2);
}

TEST_F(FormInp1Test, TheFieldTakesAtMostSixCharactersAndOnlyWhatANumberInTheRangeHolds) {
    std::string value = "0";
    ScriptModalCall([](QDialog& w) {
        auto& form = dynamic_cast<TFormInp1&>(w);
        EXPECT_EQ(form.MaxLength(), 6);
        EXPECT_EQ(form.Decimals(), 0);
        EXPECT_EQ(form.AllowedChars(), "0123456789 ,.-");
        EXPECT_TRUE(form.UpDownEnabled());
    });
    // The seventh digit is refused by the maximum length of six; Escape then gives 'N' and leaves
    // value as it was.
    TypeText("1234567");
    ScriptModalCall([](QDialog& w) { EXPECT_EQ(Field(w)->text(), "123456"); });
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_EQ(AskCorrection(value), 'N');
    EXPECT_EQ(value, "0");
}

TEST_F(FormInp1Test, AValueFromTheSettingsFileBeyondTheRangeIsOfferedWholeAndMustComeIntoRange) {
    // Longer than the six characters the field accepts, but offered whole. OK triggers the range
    // message, Return closes it, and the text stays selected, so the typed "-250" replaces it;
    // only one message window opens.
    std::string value = "-2147483647";
    ScriptModalCall([](QDialog& w) { EXPECT_EQ(Field(w)->text(), "-2147483647"); });
    ScriptModalClick("ButtonOK"); // refused: the range message
    ScriptModalKey(Qt::Key_Return);
    ScriptModalCall([](QDialog& w) {
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(Field(w)->selectedText(), "-2147483647");
    });
    TypeText("-250");
    ScriptModalClick("ButtonOK");
    EXPECT_EQ(AskCorrection(value), 'J');
    EXPECT_EQ(value, "-250");
    EXPECT_EQ(MessageWindowsShown(), 1);
}

TEST_F(FormInp1Test, ButtonsAreSeventyFiveByTwentyFive) {
    std::string value = "0";
    ScriptModalCall([](QDialog& w) {
        for (const char* name : {"ButtonHilfe", "ButtonOK", "ButtonAbbrechen"}) {
            auto* button = w.findChild<QPushButton*>(name);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->size(), QSize(75, 25)) << name;
        }
    });
    ScriptModalKey(Qt::Key_Escape);
    // A launcher that does nothing keeps help context 4 in the window; without one the window
    // keeps 0, as the help test shows.
    MessageHelpLauncher = [](int) {};
    EXPECT_EQ(AskCorrection(value), 'N');
}

TEST_F(FormInp1Test, AValueOutOfRangeShowsTheRangeMessageAndStaysSelected) {
    std::string value = "0";
    QRect input;
    ScriptModalCall([&](QDialog& w) { input = w.frameGeometry(); });
    // Both OKs open a range message and each plays the alert, so the count is 2. The first Escape
    // closes the second message, the second Escape cancels the input.
    TypeText("40000");
    ScriptModalKey(Qt::Key_Return); // OK: the check fails and the error window opens
    ScriptModalCall([&](QDialog& error) {
        EXPECT_NE(qobject_cast<TFormMsg*>(&error), nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), &error);
        // Example: an input frame with top 200 and height 180 puts the error window at y 370.
        EXPECT_EQ(error.y(), input.top() + input.height() - 10); // just under the input window
    });
    ScriptModalKey(Qt::Key_Return); // closes the error window
    ScriptModalCall([](QDialog& w) {
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(Field(w)->text(), "40000");
        EXPECT_EQ(Field(w)->selectedText(), "40000");
        EXPECT_TRUE(Field(w)->hasFocus());
    });
    ScriptModalClick("ButtonOK"); // OK again with the same text: the message again
    ScriptModalKey(Qt::Key_Escape);
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_EQ(AskCorrection(value), 'N');
    EXPECT_EQ(value, "0");
    EXPECT_EQ(MessageWindowsShown(), 2);
    EXPECT_EQ(LastMessageWindow().text, "Der eingegebene Wert muss zwischen -30000 und 30000 liegen !");
    EXPECT_EQ(LastMessageWindow().iconKind, 1);
    EXPECT_EQ(Played(AlertClipImage), 2);
}

TEST_F(FormInp1Test, TextThatIsNoNumberIsRefusedLikeAValueOutOfRange) {
    std::string value = "0";
    // Every character is allowed, yet "1-2" is not a number. Up only plays the alert; Return opens
    // the error window, the next Return closes it, and Escape cancels.
    TypeText("1-2");
    ScriptModalKey(Qt::Key_Up); // not a number: alert, nothing changes
    ScriptModalCall([](QDialog& w) { EXPECT_EQ(Field(w)->text(), "1-2"); });
    ScriptModalKey(Qt::Key_Return);
    ScriptModalKey(Qt::Key_Return);
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_EQ(AskCorrection(value), 'N');
    EXPECT_EQ(MessageWindowsShown(), 1);
    EXPECT_EQ(Played(AlertClipImage), 2); // the up-down's and the error window's
}

TEST_F(FormInp1Test, LeavingTheFieldByTabChecksIt) {
    std::string value = "0";
    TypeText("-31000");
    // Leaving the field runs the same check as OK. Afterwards the focus returns to the field with
    // the text selected.
    ScriptModalKey(Qt::Key_Tab);
    ScriptModalCall([](QDialog& error) { EXPECT_NE(qobject_cast<TFormMsg*>(&error), nullptr); });
    ScriptModalKey(Qt::Key_Return);
    ScriptModalCall([](QDialog& w) {
        EXPECT_TRUE(Field(w)->hasFocus());
        EXPECT_EQ(Field(w)->selectedText(), "-31000");
    });
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_EQ(AskCorrection(value), 'N');
    EXPECT_EQ(MessageWindowsShown(), 1);
}

TEST_F(FormInp1Test, FieldKindOneReplacesAnOutOfRangeValueByTheLimitWithoutAWindow) {
    std::string value = "0";
    // With FieldClamp the first Return puts the limit -30000 into the field and leaves the window
    // open; the second Return accepts that value.
    TypeText("-40000");
    ScriptModalKey(Qt::Key_Return);
    ScriptModalCall([](QDialog& w) {
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(Field(w)->text(), "-30000");
    });
    ScriptModalKey(Qt::Key_Return);
    EXPECT_EQ(AskCorrection(value, 4, FieldClamp), 'J');
    EXPECT_EQ(value, "-30000");
    EXPECT_EQ(MessageWindowsShown(), 0);
}

TEST_F(FormInp1Test, TheTimerRechecksAChangedValueWhileTheWindowIsOpen) {
    std::string value = "0";
    bool reported = false;
    ScriptModalCall([&](QDialog& w) {
        // setText sends no key events, so only the periodic check can notice the value. qWaitFor
        // keeps the event loop running, so the error window opens nested here and is answered by
        // the queued Return; Escape then cancels the input.
        Field(w)->setText("31000");
        // TimerChange looks about once a second; the error window it opens takes the next step.
        reported = QTest::qWaitFor([] { return MessageWindowsShown() > 0; }, 5000);
    });
    ScriptModalKey(Qt::Key_Return);
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_EQ(AskCorrection(value), 'N');
    EXPECT_TRUE(reported);
    EXPECT_EQ(MessageWindowsShown(), 1);
}

TEST_F(FormInp1Test, AnswerLettersAndTheValueHandedBack) {
    std::string value = "1500";
    // Four windows in turn. The last one starts from the "-20" of the one before and confirms it
    // unchanged.
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_EQ(AskCorrection(value), 'N');
    EXPECT_EQ(value, "1500");

    ScriptModalClick("ButtonAbbrechen");
    EXPECT_EQ(AskCorrection(value), 'N');

    TypeText("-20");
    ScriptModalClick("ButtonOK");
    EXPECT_EQ(AskCorrection(value), 'J');
    EXPECT_EQ(value, "-20");

    ScriptModalKey(Qt::Key_Return); // unchanged value confirmed
    EXPECT_EQ(AskCorrection(value), 'J');
    EXPECT_EQ(value, "-20");
}

TEST_F(FormInp1Test, TheHelpButtonShowsTheTopicOrStandsInForOKOrCancel) {
    std::vector<int> shown;
    MessageHelpLauncher = [&](int context) { shown.push_back(context); };
    std::string value = "0";
    // Context 4 calls the launcher with 4 and leaves the window open. With -1 the button works as
    // OK ('S', value kept); with -2 it works as cancel ('H'); with 0 it is hidden and disabled.
    ScriptModalClick("ButtonHilfe"); // shows topic 4 and stays open
    ScriptModalCall([](QDialog& w) { EXPECT_TRUE(w.isVisible()); });
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_EQ(AskCorrection(value, 4), 'N');
    EXPECT_EQ(shown, std::vector<int>{4});

    TypeText("700");
    ScriptModalClick("ButtonHilfe");
    EXPECT_EQ(AskCorrection(value, -1), 'S');
    EXPECT_EQ(value, "700");

    ScriptModalClick("ButtonHilfe");
    EXPECT_EQ(AskCorrection(value, -2), 'H');

    ScriptModalCall([](QDialog& w) {
        EXPECT_TRUE(w.findChild<QPushButton*>("ButtonHilfe")->isHidden());
        EXPECT_FALSE(w.findChild<QPushButton*>("ButtonHilfe")->isEnabled());
    });
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_EQ(AskCorrection(value, 0), 'N');

    // Without a launcher even a requested context 4 becomes 0.
    MessageHelpLauncher = nullptr; // no help file: the window keeps no help context
    ScriptModalCall([](QDialog& w) { EXPECT_EQ(dynamic_cast<TFormInp1&>(w).HelpContext(), 0); });
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_EQ(AskCorrection(value, 4), 'N');
}

TEST_F(FormInp1Test, TheCountdownEndsTheWindowWithT) {
    std::string value = "100";
    bool closed = false;
    // qWaitFor keeps the event loop running, so the countdown of 300 ms can close the window by
    // itself while this call waits; the answer is 'T' and value is untouched.
    ScriptModalCall([&](QDialog& w) {
        EXPECT_TRUE(w.findChild<QLabel*>("Panel")->isVisible());
        closed = QTest::qWaitFor([&] { return !w.isVisible(); }, 5000);
    });
    EXPECT_EQ(AskCorrection(value, 4, 0, 300, 2), 'T');
    EXPECT_TRUE(closed);
    EXPECT_EQ(value, "100");
}

TEST_F(FormInp1Test, AnInitialTextThatIsNoNumberDisablesTheUpDown) {
    std::string value = "abc";
    // A starting text that is not a number is still shown, but the up-down is switched off.
    ScriptModalCall([](QDialog& w) {
        EXPECT_FALSE(dynamic_cast<TFormInp1&>(w).UpDownEnabled());
        EXPECT_EQ(Field(w)->text(), "abc");
    });
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_EQ(AskCorrection(value), 'N');
}

TEST_F(FormInp1Test, CtrlCCopiesTitlePromptAndValue) {
    QGuiApplication::clipboard()->clear();
    std::string value = "250";
    ScriptModalKey(Qt::Key_C, Qt::ControlModifier);
    ScriptModalKey(Qt::Key_Escape);
    AskCorrection(value);
    // The title, then a line of 17 copies of one character (as long as the title), then the
    // prompt's lines as CRLF lines, then the field's value.
    const std::string expected = "Zeitkorrekturwert\r\n" + std::string(17, '\xAF') + "\r\n" +
                                 W("Die vom Zeitserver übernomme\r\nZeit wird um den eingegebenen\r\n"
                                   "Wert (± Millisekunden) korrigiert\r\n250\r\n");
    EXPECT_EQ(FromQString(QGuiApplication::clipboard()->text()), expected);
}

TEST_F(FormInp1Test, ScreenReadersGetTheTitlePromptAndEveryControl) {
    std::string value = "0";
    ScriptModalCall([](QDialog& w) {
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
        EXPECT_EQ(window->text(QAccessible::Name), "Zeitkorrekturwert");
        const QString prompt = ToQString(W("Die vom Zeitserver übernomme Zeit wird um den eingegebenen "
                                           "Wert (± Millisekunden) korrigiert"));
        // The prompt's lines are joined with spaces; the field takes the same text as its name.
        EXPECT_EQ(window->text(QAccessible::Description), prompt);
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(Field(w));
        EXPECT_EQ(field->role(), QAccessible::EditableText);
        EXPECT_EQ(field->text(QAccessible::Name), prompt);
        for (const char* name : {"ButtonOK", "ButtonAbbrechen", "ButtonHilfe"}) {
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(w.findChild<QPushButton*>(name));
            EXPECT_EQ(button->role(), QAccessible::Button);
            EXPECT_FALSE(button->text(QAccessible::Name).isEmpty()) << name;
        }
        QAccessibleInterface* up = QAccessible::queryAccessibleInterface(w.findChild<QToolButton*>("UpDownInp1Up"));
        EXPECT_EQ(up->text(QAccessible::Name), ToQString(W("Wert erhöhen")));
    });
    ScriptModalKey(Qt::Key_Escape);
    AskCorrection(value);
}

TEST_F(FormInp1Test, Screenshot) {
    std::string value = "0";
    ScriptModalCall([](QDialog& w) {
        // Saved into the build tree for people to look at; mkpath is needed only for the first
        // picture, since the later ones go into the same folder.
        const QString folder = QStringLiteral(KELVARI_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(w.grab().save(folder + "/FormInp1.png"));
    });
    TypeText("40000");
    ScriptModalKey(Qt::Key_Return);
    ScriptModalCall([](QDialog& error) {
        const QString folder = QStringLiteral(KELVARI_BINARY_DIR "/screenshots");
        EXPECT_TRUE(error.grab().save(folder + "/FormInp1-range.png"));
    });
    ScriptModalKey(Qt::Key_Return);
    ScriptModalKey(Qt::Key_Escape);
    AskCorrection(value);

    ScriptModalCall([](QDialog& w) {
        const QString folder = QStringLiteral(KELVARI_BINARY_DIR "/screenshots");
        EXPECT_TRUE(w.grab().save(folder + "/FormInp1-countdown.png"));
    });
    ScriptModalKey(Qt::Key_Escape);
    // A third window, with its countdown shown, just for the picture; Escape closes it.
    AskCorrection(value, 0, 0, -60000, 2 | 8);
}

} // namespace
