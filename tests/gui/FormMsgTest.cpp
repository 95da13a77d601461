// The message window and its entry operations on real offscreen windows, answered in advance
// through the modal script.

#include "FormMsg.h"
#include "ToolsCodePage.h"
#include "ToolsQtText.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Casts the dialog handed to a scripted call back to TFormMsg, so tests can read its layout and
// focus. Another dialog type throws std::runtime_error, which fails the test with an exception
// instead of dereferencing a null pointer.
TFormMsg& Form(QDialog& dialog) {
    auto* form = qobject_cast<TFormMsg*>(&dialog);
    if (form == nullptr)
        throw std::runtime_error("not a message window");
    return *form;
}

void Screenshot(QDialog& dialog, const QString& name) {
    // mkpath creates the screenshots folder first, because saving a grabbed pixmap into a missing
    // folder fails. On an existing folder mkpath just returns true.
    QDir().mkpath(QStringLiteral(KELVARI_BINARY_DIR "/screenshots"));
    dialog.grab().save(QStringLiteral(KELVARI_BINARY_DIR "/screenshots/") + name + QStringLiteral(".png"));
}

// Each test starts with an empty modal script in strict mode and a fresh window record. TearDown
// then requires that every queued answer was used, that no window went unanswered and that no
// message window is still open. A test that queues more or fewer inputs than its windows consume
// therefore fails.
struct MessageWindow : ::testing::Test {
    void SetUp() override {
        ClearModalScript();
        ScriptModalStrict(true);
        ResetMessageWindowRecord();
    }
    void TearDown() override {
        EXPECT_EQ(ModalScriptLeft(), 0);
        EXPECT_EQ(UnansweredModalWindows(), 0);
        EXPECT_EQ(OpenMessageWindows, 0);
        // The script is cleared here too, so that leftovers from a failed test cannot answer a
        // window in the next test.
        ClearModalScript();
        ScriptModalStrict(true); // the default of every test process
    }
};

// Wraps ShowErrorMessage with fixed arguments. Only the button set and the text vary, so the
// tables below can name a window by its set alone.
bool ErrorWindow(int buttonSet, const std::string& text = "Fehler bei der Synchronisation mit \"ptb\" !") {
    return ShowErrorMessage(text, "R", "A", "N", false, buttonSet, 0, 5, PosCentre, 210, false, 10, true, true);
}

// Wraps AskConfirmation with fixed arguments. Only the focus variant and whether a cancel button
// is added vary, and the answer letter is returned unchanged.
char Confirm(int focusVariant, bool withCancel) {
    return AskConfirmation("Programm beenden ?", "R", "A", "N", focusVariant, withCancel, false, 0, 5, PosCentre,
                           PosNear29, false, 15, false, true);
}

// ---- Answers -----------------------------------------------------------------------------

struct AnswerCase {
    const char* name;
    // Queues the input for the window (keys, clicks or both) before the window is opened.
    std::function<void()> script;
    // Opens the window and returns its answer as a char, so that error windows and confirmations
    // fit one table.
    std::function<char()> open;
    char expected;
};

TEST_F(MessageWindow, EveryEntryOperationAnswersEnterEscAndClicks) {
    // Error windows return bool, so true and false are mapped to 'T' and 'F' to compare them like
    // confirmation letters.
    auto error = [](int set) { return [set] { return ErrorWindow(set) ? 'T' : 'F'; }; };
    auto confirm = [](int variant, bool cancel) { return [=] { return Confirm(variant, cancel); }; };
    // Captures key, modifiers and text by value, because the closure runs after the factory
    // returns. The default empty text leaves the key to be matched by its code alone.
    auto key = [](int k, Qt::KeyboardModifiers m = Qt::NoModifier, QString text = QString()) {
        return [=] { ScriptModalKey(k, m, text); };
    };
    auto click = [](const char* name) { return [=] { ScriptModalClick(name); }; };
    // For example, set 1 has only OK, so Enter, Esc and a click all give 'T'. In set 3 the key A
    // reaches Abbruch through its & accelerator and gives 'F'. Confirm variant 3 without a cancel
    // button falls back to Ja, so Enter gives 'J'.
    const AnswerCase cases[] = {
        {"error set 1, Enter", key(Qt::Key_Return), error(1), 'T'},
        {"error set 1, Esc", key(Qt::Key_Escape), error(1), 'T'},
        {"error set 1, click", click("Button1"), error(1), 'T'},
        {"error set 2, Enter", key(Qt::Key_Return), error(2), 'F'},
        {"error set 2, Esc", key(Qt::Key_Escape), error(2), 'F'},
        {"error set 3, Weiter", click("Button1"), error(3), 'T'},
        {"error set 3, Enter", key(Qt::Key_Enter), error(3), 'T'},
        {"error set 3, Abbruch", click("Button2"), error(3), 'F'},
        {"error set 3, Esc", key(Qt::Key_Escape), error(3), 'F'},
        {"error set 3, accelerator a", key(Qt::Key_A), error(3), 'F'},
        {"confirm, Enter", key(Qt::Key_Return), confirm(1, false), 'J'},
        {"confirm, Esc", key(Qt::Key_Escape), confirm(1, false), 'N'},
        {"confirm, click Nein", click("Button2"), confirm(1, false), 'N'},
        {"confirm, n", key(Qt::Key_N), confirm(1, false), 'N'},
        {"confirm, Shift+J", key(Qt::Key_J, Qt::ShiftModifier), confirm(2, false), 'J'},
        {"confirm, Alt+J", key(Qt::Key_J, Qt::AltModifier), confirm(2, false), 'J'},
        {"confirm focus Nein, Enter", key(Qt::Key_Return), confirm(2, false), 'N'},
        {"confirm with cancel, Esc", key(Qt::Key_Escape), confirm(1, true), AnswerEsc},
        {"confirm focus Abbruch, Enter", key(Qt::Key_Return), confirm(3, true), AnswerEsc},
        {"confirm focus Abbruch ignored without cancel", key(Qt::Key_Return), confirm(3, false), 'J'},
        {"confirm with cancel, End then Enter",
         [] {
             // End is expected to move focus to the last button, Abbruch, so the following Enter
             // answers AnswerEsc.
             ScriptModalKey(Qt::Key_End);
             ScriptModalKey(Qt::Key_Return);
         },
         confirm(1, true), AnswerEsc},
        {"confirm, End Home Enter",
         [] {
             // Variant 2 starts on Nein. End and then Home bring focus back to the first button,
             // Ja.
             ScriptModalKey(Qt::Key_End);
             ScriptModalKey(Qt::Key_Home);
             ScriptModalKey(Qt::Key_Return);
         },
         confirm(2, false), 'J'},
        {"confirm, Ctrl+C does not answer",
         [] {
             // If Ctrl+C answered and closed the window, the queued J would be left over and
             // ModalScriptLeft would not reach zero.
             ScriptModalKey(Qt::Key_C, Qt::ControlModifier);
             ScriptModalKey(Qt::Key_J);
         },
         confirm(1, false), 'J'},
    };
    // The cases run in order, each in a fresh window that must consume exactly its own queued
    // input before the next case starts.
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        EXPECT_EQ(c.open(), c.expected);
        EXPECT_EQ(ModalScriptLeft(), 0);
    }
}

TEST_F(MessageWindow, ShowMessageWindowClosesOnEnterAndOnEsc) {
    // Both keys are expected to close the plain message window with AnswerEsc, and its only button
    // is OK. The count of 2 then confirms that each pass opened a window of its own.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        ScriptModalKey(key);
        ShowMessageWindow("Zeitkorrektur", "Die Uhr wurde um 2 Sekunden vorgestellt", "Z", "N", "A", "N", false, 0, 5,
                          PosCentre, 210, false, 10, true, true);
        EXPECT_EQ(LastMessageWindow().answer, AnswerEsc);
        EXPECT_EQ(LastMessageWindow().buttons, "&OK");
    }
    EXPECT_EQ(MessageWindowsShown(), 2);
}

TEST_F(MessageWindow, ButtonSetsAndFocusVariantsBuildTheDocumentedButtonLists) {
    struct Row {
        std::function<void()> open;
        const char* buttons;
        std::string answers;
        int focused;
    };
    // Answers hold one letter per button, in order, and "\x1b" is the Escape answer. In these rows
    // '~' sits on the button that gets the focus, and '/' on the button that Esc chooses, as the
    // Esc results of the first test confirm. Focus indices start at 1.
    const Row rows[] = {
        {[] { Confirm(1, false); }, "&Ja;&/Nein", "JN", 1},
        {[] { Confirm(2, false); }, "&Ja;&/~Nein", "JN", 2},
        {[] { Confirm(3, true); }, "&Ja;&Nein;&~Abbruch", std::string("JN\x1b"), 3},
        {[] { ErrorWindow(1); }, "/&OK", "O", 1},
        {[] { ErrorWindow(2); }, "/&Abbruch", "\x1b", 1},
        {[] { ErrorWindow(3); }, "&Weiter;/&Abbruch", std::string("O\x1b"), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.buttons);
        int focused = -1;
        // The scripted call runs while the window is open, before the queued Esc closes it, so it
        // reads the focus the window started with.
        ScriptModalCall([&](QDialog& d) { focused = Form(d).FocusedButton(); });
        ScriptModalKey(Qt::Key_Escape);
        row.open();
        EXPECT_EQ(LastMessageWindow().buttons, row.buttons);
        EXPECT_EQ(LastMessageWindow().answers, row.answers);
        EXPECT_EQ(focused, row.focused);
    }
}

// ---- Titles, text and codes -------------------------------------------------------------

TEST_F(MessageWindow, DefaultTitlesAreLetterSpaced) {
    QString errorTitle, confirmTitle;
    ScriptModalCall([&](QDialog& d) { errorTitle = d.windowTitle(); });
    ScriptModalKey(Qt::Key_Escape);
    ErrorWindow(1);
    ScriptModalCall([&](QDialog& d) { confirmTitle = d.windowTitle(); });
    ScriptModalKey(Qt::Key_Escape);
    Confirm(1, false);
    // Default titles are letter-spaced behind three blanks: "Fehler" becomes "   F e h l e r".
    EXPECT_EQ(errorTitle, QStringLiteral("   F e h l e r"));
    EXPECT_EQ(confirmTitle, ToQString(W("   B e s t ä t i g u n g")));

    QString plain, none;
    ScriptModalCall([&](QDialog& d) { plain = d.windowTitle(); });
    ScriptModalKey(Qt::Key_Escape);
    OpenMessageWindow("Zeitkorrektur", "x", "Z", "", "", "", "A", 2, "&OK", "\x1b", true, 0, 0, 0, 5, PosCentre,
                      PosCentre, false, 0, true, true, nullptr, false, 0, 0, 0, NoCountdownColors);
    ScriptModalCall([&](QDialog& d) { none = d.windowTitle(); });
    ScriptModalKey(Qt::Key_Escape);
    OpenMessageWindow("", "x", "Z", "", "", "", "A", 9, "&OK", "\x1b", true, 0, 0, 0, 5, PosCentre, PosCentre, false, 0,
                      true, true, nullptr, false, 0, 0, 0, NoCountdownColors);
    // An explicit title is shown unspaced after one blank, and an empty title leaves the caption
    // empty.
    EXPECT_EQ(plain, QStringLiteral(" Zeitkorrektur"));
    EXPECT_EQ(none, QString());

    // Too wide for the caption bar when spaced: the plain title with one leading blank.
    QString crowded;
    std::string longTitle = "#Ein sehr langer Titel, der gesperrt nicht mehr in die Titelleiste passt";
    ScriptModalCall([&](QDialog& d) { crowded = d.windowTitle(); });
    ScriptModalKey(Qt::Key_Escape);
    OpenMessageWindow(longTitle, "x", "Z", "", "", "", "A", 2, "&OK", "\x1b", true, 0, 0, 0, 5, PosCentre, PosCentre,
                      false, 0, true, true, nullptr, false, 0, 0, 0, NoCountdownColors);
    // append(longTitle, 1) copies from index 1, so the leading '#' does not appear in the caption:
    // "#Ein sehr…" is expected as " Ein sehr…".
    EXPECT_EQ(crowded, ToQString(std::string(" ").append(longTitle, 1)));
}

// The three calls switch the sound on. Esc still gives true and 'N', Return closes the message
// window, and the count of 3 shows that each window opened.
TEST_F(MessageWindow, SoundsArePlayedWithoutChangingTheAnswers) {
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_TRUE(ShowErrorMessage("Mit Ton", "R", "A", "N", true, 1, 0, 5, PosCentre, PosNear29, false, 0, true, true));
    ScriptModalKey(Qt::Key_Escape);
    EXPECT_EQ(
        AskConfirmation("Mit Ton ?", "R", "A", "N", 1, false, true, 0, 5, PosCentre, PosNear29, false, 0, true, true),
        'N');
    ScriptModalKey(Qt::Key_Return);
    ShowMessageWindow("Ton", "Mit Ton", "Z", "N", "A", "N", true, 0, 5, PosCentre, 210, false, 0, true, true);
    EXPECT_EQ(MessageWindowsShown(), 3);
}

TEST_F(MessageWindow, HelpButtonShowsHelpAndKeepsTheWindowOpen) {
    std::vector<int> contexts;
    // Replaces the help launcher with a recorder. It is reset at the end because the lambda holds
    // a reference to the local vector.
    MessageHelpLauncher = [&](int context) { contexts.push_back(context); };
    bool stillOpen = false;
    // Queued in order: click Hilfe, check that the window is still visible, then click OK. The
    // answer 'O' shows that only the second click closed the window.
    ScriptModalClick("Button2");
    ScriptModalCall([&](QDialog& d) { stillOpen = d.isVisible(); });
    ScriptModalClick("Button1");
    char answer =
        OpenMessageWindow("Hilfe", "Mit Hilfe", "Z", "", "", "", "A", 2, "&OK;&Hilfe", "OH", false, 0, 0, 42, 5,
                          PosCentre, PosCentre, false, 0, true, true, nullptr, false, 0, 0, 0, NoCountdownColors);
    EXPECT_EQ(answer, 'O');
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(contexts, std::vector<int>{42});

    // Without a help context the same caption is an ordinary button.
    ScriptModalClick("Button2");
    EXPECT_EQ(OpenMessageWindow("Hilfe", "Ohne", "Z", "", "", "", "A", 2, "&OK;&Help", "OH", false, 0, 0, 0, 5,
                                PosCentre, PosCentre, false, 0, true, true, nullptr, false, 0, 0, 0, NoCountdownColors),
              'H');
    MessageHelpLauncher = nullptr;
    EXPECT_TRUE(contexts.size() == 1);
}

TEST_F(MessageWindow, OneLineTextIsArialTenPointInAnAreaOfAtLeast300Pixels) {
    int textWidth = 0, textHeight = 0, left = 0, icon = -2;
    // Reads the layout while the window is open. Ten-point Arial is the reference font, so a font
    // height of 16 pixels would give a line height of qRound(19.2) = 19.
    ScriptModalCall([&](QDialog& d) {
        TFormMsg& f = Form(d);
        textWidth = f.TextWidth();
        textHeight = f.TextHeight();
        left = f.TextLeft();
        icon = f.IconIndex();
        Screenshot(d, QStringLiteral("FormMsg-error"));
    });
    ScriptModalKey(Qt::Key_Escape);
    ErrorWindow(1, "Kurz");
    // "Kurz" is far narrower than 300 pixels, so 300 is the minimum width of the text area rather
    // than the width of the text.
    EXPECT_EQ(textWidth, 300);
    EXPECT_EQ(left, 52); // icon column
    EXPECT_EQ(icon, IconError);
    QFont arial(QStringLiteral("Arial"), 10);
    EXPECT_EQ(textHeight, qRound(QFontMetrics(arial).height() * 1.2));
}

TEST_F(MessageWindow, SizeCodesOneAndEmptyBothDrawTheDefaultSize) {
    std::vector<int> heights;
    // The "A" run is the reference, since ErrorWindow passes "A" for this argument. Both "\001"
    // and the empty string must give the same text height.
    for (std::string sizes : {std::string("\001"), std::string(), std::string("A")}) {
        ScriptModalCall([&](QDialog& d) { heights.push_back(Form(d).TextHeight()); });
        ScriptModalKey(Qt::Key_Escape);
        ShowErrorMessage("Die Datei kann nicht gelesen werden", "R", sizes, "N", false, 1, 0, 5, PosCentre, PosNear29,
                         false, 0, true, true);
    }
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_EQ(heights[0], heights[2]);
    EXPECT_EQ(heights[1], heights[2]);
}

TEST_F(MessageWindow, ColourCodesColourEachLine) {
    QImage image;
    ScriptModalCall([&](QDialog& d) {
        image = d.grab().toImage();
        Screenshot(d, QStringLiteral("FormMsg-colours"));
    });
    ScriptModalKey(Qt::Key_Escape);
    ShowMessageWindow("Farben", "MMMMMMMMMMMMMMMMMMMM\nMMMMMMMMMMMMMMMMMMMM\nMMMMMMMMMMMMMMMMMMMM", "L", "RN", "F", "F",
                      false, 0, 5, PosCentre, PosCentre, false, 0, true, true);
    // Scans every pixel of the band, edges included, for an exact colour match. Antialiased edge
    // pixels do not count, but at least one solid pixel of a glyph must match.
    auto hasColour = [&](QRect band, QColor wanted) {
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (image.pixelColor(x, y) == wanted)
                    return true;
        return false;
    };
    // Lines are 1.2 x the Arial height of 11 pt apart, starting at 20 below the top.
    int pitch = qRound(QFontMetrics(QFont(QStringLiteral("Arial"), 11)).height() * 1.2);
    // Bands are pitch - 1 pixels high, so no band reaches into the next line. For example, an
    // Arial height of 18 gives a pitch of qRound(21.6) = 22, and the first band then covers y from
    // 20 to 40.
    QRect first(52, 20, 200, pitch - 1), second(52, 20 + pitch, 200, pitch - 1),
        third(52, 20 + 2 * pitch, 200, pitch - 1);
    // With codes "RN" the first line must be pure red with no QColor(0, 0, 0x80). The second and
    // third lines are both in that dark blue, so the last code carries over to lines beyond the
    // string.
    EXPECT_TRUE(hasColour(first, QColor(0xFF, 0, 0)));
    EXPECT_FALSE(hasColour(first, QColor(0, 0, 0x80)));
    EXPECT_TRUE(hasColour(second, QColor(0, 0, 0x80)));
    EXPECT_TRUE(hasColour(third, QColor(0, 0, 0x80)));
    EXPECT_FALSE(hasColour(third, QColor(0xFF, 0, 0)));
}

TEST_F(MessageWindow, CtrlCCopiesTitleUnderlineAndText) {
    QGuiApplication::clipboard()->clear();
    ScriptModalKey(Qt::Key_C, Qt::ControlModifier);
    ScriptModalKey(Qt::Key_Escape);
    ShowErrorMessage("Zeile eins\nZeile |Fzwei|F", "R", "A", "N", false, 1, 0, 5, PosCentre, PosNear29, false, 0, true,
                     true);
    // The copied title is unspaced and underlined by one '\xAF' per character: six for "Fehler".
    // Each line ends in CR LF, and the |F markers are gone from the copied text.
    std::string expected = "Fehler\r\n" + std::string(6, '\xAF') + "\r\nZeile eins\r\nZeile zwei\r\n";
    EXPECT_EQ(FromQString(QGuiApplication::clipboard()->text()), expected);

    QGuiApplication::clipboard()->clear();
    ScriptModalKey(Qt::Key_Insert, Qt::ControlModifier);
    ScriptModalKey(Qt::Key_Escape);
    ShowMessageWindow("Zeitkorrektur", "Text", "Z", "N", "A", "N", false, 0, 5, PosCentre, 210, false, 10, true, true);
    // Ctrl+Insert copies as well. "Zeitkorrektur" has 13 characters, so the underline has 13.
    EXPECT_EQ(FromQString(QGuiApplication::clipboard()->text()),
              "Zeitkorrektur\r\n" + std::string(13, '\xAF') + "\r\nText\r\n");
}

// ---- Buttons ----------------------------------------------------------------------------

char OpenWithButtons(const std::string& buttons, const std::string& answers) {
    // Fixed title and text. The test supplies the button list, where ';' separates buttons and
    // '\n' starts a new row, and the answer letters, one per button.
    return OpenMessageWindow("Test", "Mehrere Reihen", "Z", "", "", "", "A", 3, buttons, answers, false, 0, 0, 0, 5,
                             PosCentre, PosCentre, false, 0, true, true, nullptr, false, 0, 0, 0, NoCountdownColors);
}

TEST_F(MessageWindow, TwoRowButtonListCentresTheLonelyButton) {
    QRect a, b, c;
    int rows = 0;
    ScriptModalCall([&](QDialog& d) {
        TFormMsg& f = Form(d);
        rows = f.RowCount();
        a = f.Button(1)->geometry();
        b = f.Button(2)->geometry();
        c = f.Button(3)->geometry();
        Screenshot(d, QStringLiteral("FormMsg-two-rows"));
    });
    ScriptModalClick("Button3");
    // Button3 is C, on the second row, so the click answers 'c'.
    EXPECT_EQ(OpenWithButtons("A;B\nC", "abc"), 'c');
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(a.top(), b.top());
    EXPECT_GT(c.top(), a.bottom());
    // The midpoint of A and B uses integer division, so a difference of 1 pixel is allowed for
    // rounding.
    EXPECT_LE(std::abs(c.center().x() - (a.left() + b.right()) / 2), 1);
    EXPECT_EQ(a.width(), 75); // never narrower than 75 pixels at 96 dpi
}

TEST_F(MessageWindow, UpAndDownMoveAcrossRowsAndWrap) {
    std::vector<int> focus;
    // Each note queues a call between the keys. The focus snapshots therefore interleave with the
    // key presses, and five notes give five entries.
    auto note = [&] { ScriptModalCall([&](QDialog& d) { focus.push_back(Form(d).FocusedButton()); }); };
    note();
    for (int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
        ScriptModalKey(key);
        note();
    }
    ScriptModalKey(Qt::Key_Escape);
    // F carries the '/' mark, so the final Esc answers 'f'.
    EXPECT_EQ(OpenWithButtons("A;B;C\nD;E\n/F", "abcdef"), 'f');
    // A, down to D (nearest overlapping), F, wrapping to B above it, back up to F.
    EXPECT_EQ(focus, (std::vector<int>{1, 4, 6, 2, 6}));
}

TEST_F(MessageWindow, DisabledFocusMovesToAnEnabledNeighbour) {
    struct Row {
        const char* buttons;
        int focused;
        bool firstEnabled;
    };
    // Each row expects focus on button 2, and on an enabled button, with button 1 enabled or not
    // as listed.
    for (Row row : {Row{"#~A;B;C", 2, false}, Row{"A;B;#~C", 2, true}, Row{"#A;#~B", 2, false}}) {
        SCOPED_TRACE(row.buttons);
        int focused = 0;
        bool firstEnabled = false, focusedEnabled = false;
        ScriptModalCall([&](QDialog& d) {
            focused = Form(d).FocusedButton();
            firstEnabled = Form(d).Button(1)->isEnabled();
            focusedEnabled = Form(d).Button(focused)->isEnabled();
        });
        // Return only closes the window; its answer is not checked.
        ScriptModalKey(Qt::Key_Return);
        OpenWithButtons(row.buttons, "abc");
        EXPECT_EQ(focused, row.focused);
        EXPECT_EQ(firstEnabled, row.firstEnabled);
        EXPECT_TRUE(focusedEnabled);
    }
}

TEST_F(MessageWindow, AnswerLettersBeyondTheEndGiveZero) {
    ScriptModalClick("Button2");
    // Button2 has no answer letter in "a", so the result is 0.
    EXPECT_EQ(OpenWithButtons("A;B", "a"), 0);
    ScriptModalKey(Qt::Key_Escape); // no cancel button: Esc does nothing
    // The click reaches the same window that ignored Esc, so both queued inputs are used by the
    // one call.
    ScriptModalClick("Button1");
    EXPECT_EQ(OpenWithButtons("A;B", "ab"), 'a');
}

TEST_F(MessageWindow, NationalLetterAcceleratorsMatchInEitherCase) {
    // Key code 0 with text only: lower-case "ä" matches "&Ändern", and upper-case "Ü" matches
    // "&übernehmen".
    ScriptModalKey(0, Qt::NoModifier, ToQString(W("ä")));
    EXPECT_EQ(OpenWithButtons(W("&Ändern;&Behalten"), "ab"), 'a');
    ScriptModalKey(0, Qt::NoModifier, ToQString(W("Ü")));
    EXPECT_EQ(OpenWithButtons(W("&Behalten;&übernehmen"), "bu"), 'u');
}

TEST(MessageWindowScale, FactorsFollowTheDisplayResolution) {
    // Static factors with no window. At 1.25 only the vertical factor changes (1.2171875), while
    // at 3.0 the horizontal factor is 3.0 × 0.45 = 1.35.
    EXPECT_DOUBLE_EQ(TFormMsg::HorizontalFactorFor(1.0), 1.0);
    EXPECT_DOUBLE_EQ(TFormMsg::VerticalFactorFor(1.0), 1.0);
    EXPECT_DOUBLE_EQ(TFormMsg::HorizontalFactorFor(1.25), 1.0);
    EXPECT_DOUBLE_EQ(TFormMsg::VerticalFactorFor(1.25), 1.2171875);
    EXPECT_DOUBLE_EQ(TFormMsg::HorizontalFactorFor(3.0), 3.0 * 0.45);
}

// ---- Placement --------------------------------------------------------------------------

struct Placement : MessageWindow {
    // A known active window at 40,60 with size 600×400, which positive position codes are measured
    // against.
    QWidget reference;
    void SetUp() override {
        MessageWindow::SetUp();
        reference.setWindowTitle("Kelvari");
        reference.setGeometry(40, 60, 600, 400);
        reference.show();
        // ASSERT in SetUp stops the test if the reference is never exposed or active, because
        // every placement below depends on it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference));
        reference.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&reference));
    }
    // Returns the frame geometry captured while the window was open. record, when given, receives
    // the position the window took.
    QRect Open(std::int32_t left, std::int32_t top, bool wholeScreen = false, MessagePosition* record = nullptr) {
        QRect frame;
        ScriptModalCall([&](QDialog& d) { frame = d.frameGeometry(); });
        ScriptModalKey(Qt::Key_Escape);
        OpenMessageWindow("Platz", "Text", "Z", "", "", "", "A", 2, "&OK", "\x1b", true, 0, 0, 0, 5, left, top,
                          wholeScreen, 0, true, true, record, false, 0, 0, 0, NoCountdownColors);
        return frame;
    }
};

TEST_F(Placement, CodesOverTheActiveWindowAndOnTheWholeScreen) {
    QRect ref = reference.frameGeometry();
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    QRect w = Open(PosCentre, PosNear29);
    // For example, a reference 400 pixels high and a window 150 high give a top offset of
    // qRound(0.58 × 250 / 2) = qRound(72.5) = 73.
    EXPECT_EQ(w.left(), ref.left() + qRound((ref.width() - w.width()) / 2.0));
    EXPECT_EQ(w.top(), ref.top() + qRound(0.58 * (ref.height() - w.height()) / 2));

    // Negative codes place the window over the primary screen instead of the reference, and
    // wholeScreen with positive codes gives the same point.
    w = Open(-PosCentre, -PosNear29);
    EXPECT_EQ(w.left(), screen.left() + qRound((screen.width() - w.width()) / 2.0));
    EXPECT_EQ(w.top(), screen.top() + qRound(0.58 * (screen.height() - w.height()) / 2));

    QRect whole = Open(PosCentre, PosNear29, true);
    EXPECT_EQ(whole.topLeft(), w.topLeft());

    w = Open(PosFar14, PosFar29);
    // The far codes put the window 85.5 % across and 71 % down the free space.
    EXPECT_EQ(w.left(), ref.left() + qRound((ref.width() - w.width()) * (1 - 0.29 / 2)));
    EXPECT_EQ(w.top(), ref.top() + qRound((ref.height() - w.height()) * (1 - 0.58 / 2)));

    w = Open(30, 20); // pixels: the top from the client area of the reference
    EXPECT_EQ(w.left(), ref.left() + 30);
    EXPECT_EQ(w.top(), reference.geometry().top() + 20);
}

TEST_F(Placement, KeptOnTheDesktopAndRecorded) {
    QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    MessagePosition record;
    // -5000 lies far outside, so the window is kept at the right and bottom edges of the available
    // area, both flags stay false, and record.left holds the final left.
    QRect w = Open(-5000, -5000, false, &record);
    EXPECT_EQ(w.right(), desktop.right());
    EXPECT_EQ(w.bottom(), desktop.bottom());
    EXPECT_FALSE(record.leftKept);
    EXPECT_FALSE(record.topKept);
    EXPECT_EQ(record.left, w.left());

    // Small negative values count from the desktop's top-left corner, so -7 and -9 land at +7 and
    // +9, and both flags are true.
    w = Open(-7, -9, false, &record);
    EXPECT_EQ(w.topLeft(), QPoint(desktop.left() + 7, desktop.top() + 9));
    EXPECT_TRUE(record.leftKept);
    EXPECT_TRUE(record.topKept);
}

TEST_F(Placement, TheForegroundGoesBackToTheCallersWindow) {
    // No input is queued, so in strict mode this window closes with 0 at once.
    Confirm(1, false); // strict script: answered with 0 at once
    ClearModalScript();
    ScriptModalStrict(true);
    ScriptModalKey(Qt::Key_Return);
    EXPECT_EQ(Confirm(1, false), 'J');
    // After the answered window closes, the reference window must be active again.
    EXPECT_TRUE(reference.isActiveWindow());
}

// ---- Transparency, countdown, accessibility -------------------------------------------

TEST_F(MessageWindow, TransparencyBecomesWindowOpacity) {
    struct Row {
        int percent;
        double opacity;
    };
    // For example, 10 % of 255 is 25.5, and 255 - 25.5 gives about 230. A value of 150 gives
    // 128/255, not a negative opacity.
    for (Row row : {Row{0, 1.0}, Row{10, 230 / 255.0}, Row{15, 217 / 255.0}, Row{150, 128 / 255.0}}) {
        double opacity = -1;
        ScriptModalCall([&](QDialog& d) { opacity = d.windowOpacity(); });
        ScriptModalKey(Qt::Key_Escape);
        ShowErrorMessage("x", "R", "A", "N", false, 1, 0, 5, PosCentre, PosNear29, false, row.percent, true, true);
        // The tolerance is about half of one 1/255 step.
        EXPECT_NEAR(opacity, row.opacity, 0.002) << row.percent;
    }
}

TEST_F(MessageWindow, CountdownClosesTheWindowWithNoAnswer) {
    QString caption, panelText;
    bool panelVisible = false;
    ScriptModalCall([&](QDialog& d) {
        TFormMsg& f = Form(d);
        caption = d.windowTitle();
        auto* panel = d.findChild<QLabel*>(QStringLiteral("Panel"));
        panelVisible = panel->isVisible();
        // Ticks are driven by hand instead of waiting real time. One tick takes 2,0 s down to 1,8
        // s, a 200 ms step.
        f.TimerTimer();
        panelText = panel->text();
        Screenshot(d, QStringLiteral("FormMsg-countdown"));
        f.PanelClick(); // flag 8: pause
        EXPECT_TRUE(f.CountdownPaused());
        f.TimerTimer();
        // While paused, a tick leaves the remaining time at 1800 ms.
        EXPECT_EQ(f.CountdownLeft(), 1800);
        f.PanelClick();
        // After the second click resumes the countdown, ticking until the window hides closes it
        // without a key, and the result is false.
        while (d.isVisible())
            f.TimerTimer();
    });
    // The caption is expected to show the countdown as "– 2,0 s –" with a decimal comma.
    bool answer = ShowErrorMessage("Das Programm wird beendet", "R", "A", "N", false, 1, 0, 5, PosCentre, PosNear29,
                                   false, 0, true, true, false, -2000, 2 | 8, 0, NoCountdownColors);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(panelVisible);
    EXPECT_TRUE(caption.endsWith(ToQString(W("– 2,0 s –"))));
    EXPECT_EQ(panelText, QStringLiteral("1,8 s"));
}

// The timer ticks in the largest of 1000, 500 and 100 ms that divides the countdown and the
// tick interval; while the panel fades at most every 200 ms, and 100 ms when 200 does not
// divide the countdown.
TEST_F(MessageWindow, CountdownTimerIntervalFollowsCountdownTickAndPanel) {
    struct Row {
        std::int32_t countdown;
        int flags;
        std::int32_t tick;
        int interval;
    };
    // For example, 2100 ms with flags 1 gives 100 ms, because neither 1000 nor 500 divides 2100. A
    // tick of 300 ms forces 100 ms as well.
    for (Row row : {Row{2000, 1, 0, 1000}, Row{2000, 2, 0, 200}, Row{1500, 1, 0, 500}, Row{1500, 2, 0, 100},
                    Row{3000, 2, 500, 200}, Row{2100, 1, 0, 100}, Row{2000, 1, 300, 100}}) {
        int interval = -1;
        ScriptModalCall([&](QDialog& d) {
            auto* timer = d.findChild<QTimer*>(QStringLiteral("Timer"));
            // -1 stands for no timer or an inactive timer. done(0) closes the window at once, so
            // no key is queued.
            interval = timer != nullptr && timer->isActive() ? timer->interval() : -1;
            d.done(0);
        });
        ShowErrorMessage("x", "R", "A", "N", false, 1, 0, 5, PosCentre, PosNear29, false, 0, true, true, false,
                         row.countdown, row.flags, row.tick, NoCountdownColors);
        EXPECT_EQ(interval, row.interval) << row.countdown << " flags " << row.flags << " tick " << row.tick;
    }
}

// The accessible name is the unspaced title. The description and the label hold the text without
// the |F markers, and the button names have no '&'.
TEST_F(MessageWindow, ScreenReadersGetTitleTextAndButtons) {
    QString name, description, label;
    QStringList buttons;
    ScriptModalCall([&](QDialog& d) {
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&d);
        name = window->text(QAccessible::Name);
        description = window->text(QAccessible::Description);
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface* child = window->child(i);
            if (child->role() == QAccessible::PushButton)
                buttons << child->text(QAccessible::Name);
            else if (child->role() == QAccessible::StaticText && !child->text(QAccessible::Name).isEmpty())
                label = child->text(QAccessible::Name);
        }
        Screenshot(d, QStringLiteral("FormMsg-confirm"));
    });
    ScriptModalKey(Qt::Key_Escape);
    AskConfirmation("Programm |Fbeenden|F ?", "R", "A", "N", 1, true, false, 0, 5, PosCentre, PosNear29, false, 15,
                    false, true);
    EXPECT_EQ(name, ToQString(W("Bestätigung")));
    EXPECT_EQ(description, QStringLiteral("Programm beenden ?"));
    EXPECT_EQ(label, QStringLiteral("Programm beenden ?"));
    EXPECT_EQ(buttons, (QStringList{"Ja", "Nein", "Abbruch"}));
}

} // namespace
