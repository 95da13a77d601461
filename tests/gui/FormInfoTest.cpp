// The info window on a real offscreen window: its texts and colours, the hidden empty links,
// the keys, the clipboard, the links opened through the desktop, screen-reader texts and a
// screenshot for looking at.

#include "FormInfo.h"
#include "ToolsCodePage.h"
#include "ToolsModalScript.h"
#include "ToolsQtText.h"
#include "ToolsTextLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Collects what the window asks the desktop to open, instead of starting a mail program.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // The URLs in the order the desktop handed them over; LinksOpenThroughTheDesktop clicks the
    // e-mail label before the homepage label, so it expects the mailto URL first and the https URL
    // second.
    QList<QUrl> urls;
public slots:
    // Registered by its name through QDesktopServices::setUrlHandler, so it has to stay a slot
    // with this name and a const QUrl& parameter; the desktop then calls it instead of starting a
    // program.
    void open(const QUrl& url) { urls << url; }
};

// The info window's values that the tests vary; the defaults are exactly the texts that the
// colour, clipboard and screen-reader tests expect, so changing one means changing those
// expectations too.
struct InfoArgs {
    // Shown as "V-" and six digits, so 250824 gives "V-250824".
    std::uint32_t version = 250824;
    bool debug = false;
    std::string name = "Kelvari";
    std::string description = "Gleicht die Systemzeit mit einem Internet-Zeitserver ab";
    std::string author = "2025 Kelvari-Projekt";
    std::string email = "kontakt@kelvari.example";
    std::string homepage = "https://kelvari.example/";
    // Left empty, this gives the default letters "MMMNNNNNNN", as the first test of
    // InfoColorLetters shows.
    std::string colors;
};

// Opens the info window modally and returns only once the modal script has answered it, so every
// test queues its checks and its closing key before it calls this.
void Show(const InfoArgs& a) {
    ShowInfoWindow(a.version, a.debug, a.name, a.description, "Z", a.author, a.email, a.homepage, "", "", a.colors, 0,
                   7, 'N', "", 2147483631, 2147483630, false, 0, true, true);
}

// The label is returned only if it is a FormattedLineLabel; a missing child or a plain QLabel
// gives nullptr, which ColorOf and the ASSERT_NE checks rely on.
const FormattedLineLabel* Line(QDialog& window, const char* name) {
    return dynamic_cast<const FormattedLineLabel*>(window.findChild<QLabel*>(name));
}

std::uint32_t ColorOf(QDialog& window, const char* name) {
    const FormattedLineLabel* line = Line(window, name);
    // The mask drops the alpha byte, so maroon 0xFF800000 compares as 0x800000; a missing label
    // gives 0xFFFFFFFF, which no masked colour can equal, so the test fails instead of crashing.
    return line == nullptr ? 0xFFFFFFFFu : (line->LineFont().color.rgb() & 0xFFFFFFu);
}

// Each test starts with an empty script, and TearDown checks that every window was answered and
// every queued step was used.
struct FormInfoTest : ::testing::Test {
    void SetUp() override {
        ClearModalScript();
        ScriptModalStrict(true); // a window the script leaves open fails the test instead of hanging
    }
    void TearDown() override {
        EXPECT_EQ(UnansweredModalWindows(), 0);
        EXPECT_EQ(ModalScriptLeft(), 0);
        ScriptModalStrict(true); // the default of every test process
    }
};

// These functions are checked without a window: InfoColorLetters pads to ten letters by repeating
// the last one it is given ("RG" becomes "RGGGGGGGGG") and cuts longer input at ten letters.
TEST(InfoWindowTexts, ColourLettersNameAndVersion) {
    EXPECT_EQ(InfoColorLetters(""), "MMMNNNNNNN");
    EXPECT_EQ(InfoColorLetters("RG"), "RGGGGGGGGG");
    EXPECT_EQ(InfoColorLetters("ABCDEFGHIJKL"), "ABCDEFGHIJ");
    EXPECT_EQ(SpacedProgramName("Kelvari"), "   K e l v a r i   ");
    EXPECT_EQ(SpacedProgramName("|F|$RAb"), "|F|$R   A b   "); // leading codes stay in front
    EXPECT_EQ(SpacedProgramName("||x"), "   | | x   ");        // a doubled code character is text
    EXPECT_EQ(InfoVersionLine(250824), "V-250824");
    // The version is padded with zeros to six digits: 5 becomes "V-000005".
    EXPECT_EQ(InfoVersionLine(5), "V-000005");
}

// The checks run inside the open window; the Return that is queued after them closes it, and Show
// comes last because it blocks until the window is closed.
TEST_F(FormInfoTest, DefaultColoursAreMaroonAboveAndNavyForAuthorAndLinks) {
    ScriptModalCall([](QDialog& w) {
        EXPECT_EQ(ColorOf(w, "TextName"), 0x800000u);
        EXPECT_EQ(ColorOf(w, "TextDescription"), 0x800000u);
        EXPECT_EQ(ColorOf(w, "TextVersion"), 0x800000u);
        EXPECT_EQ(ColorOf(w, "TextAuthor"), 0x000080u);
        EXPECT_EQ(ColorOf(w, "LabelEMail"), 0x000080u);
        EXPECT_EQ(ColorOf(w, "LabelHomepage"), 0x000080u);
        EXPECT_EQ(Line(w, "TextName")->Line(), "   K e l v a r i   ");
        EXPECT_TRUE(Line(w, "TextName")->LineFont().style & 1); // bold
        EXPECT_EQ(Line(w, "TextName")->LineFont().pointSize, 12);
        EXPECT_EQ(Line(w, "TextVersion")->Line(), "V-250824");
        EXPECT_EQ(Line(w, "TextAuthor")->Line(), W("© 2025 Kelvari-Projekt"));
        EXPECT_EQ(Line(w, "LabelEMail")->Line(), "E-Mail: kontakt@kelvari.example");
        EXPECT_EQ(Line(w, "LabelHomepage")->Line(), "Homepage: https://kelvari.example/");
        // A TextDebug line exists only when debug is set, as the next test shows.
        EXPECT_EQ(w.findChild<QLabel*>("TextDebug"), nullptr);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("   P r o g r a m m i n f o r m a t i o n"));
    });
    ScriptModalKey(Qt::Key_Return);
    Show(InfoArgs{});
}

// With an empty name the window falls back to the application display name and spaces it out; the
// display name is reset at the end so that later tests do not see "Probe".
TEST_F(FormInfoTest, OwnColoursDebugMarkAndApplicationTitleForAnEmptyName) {
    QGuiApplication::setApplicationDisplayName("Probe");
    InfoArgs args;
    args.name = "";
    args.colors = "GR";
    args.debug = true;
    args.version = 5;
    ScriptModalCall([](QDialog& w) {
        EXPECT_EQ(Line(w, "TextName")->Line(), "   P r o b e   ");
        // "GR" expands to "GRRRRRRRRR": the name takes the first letter (green, 0x008000), and the
        // description, the links and the debug mark take red, 0xFF0000.
        EXPECT_EQ(ColorOf(w, "TextName"), 0x008000u);
        EXPECT_EQ(ColorOf(w, "TextDescription"), 0xFF0000u);
        EXPECT_EQ(ColorOf(w, "LabelHomepage"), 0xFF0000u);
        EXPECT_EQ(Line(w, "TextVersion")->Line(), "V-000005");
        ASSERT_NE(Line(w, "TextDebug"), nullptr);
        EXPECT_EQ(Line(w, "TextDebug")->Line(), "(Debug-Version)");
        EXPECT_EQ(ColorOf(w, "TextDebug"), 0xFF0000u);
    });
    ScriptModalKey(Qt::Key_Escape);
    Show(args);
    QGuiApplication::setApplicationDisplayName(QString());
}

// The first window only measures the full layout: the height of the window and the top of the
// e-mail line. The second window, without an e-mail address, is compared with these values.
TEST_F(FormInfoTest, AnEmptyEMailLabelIsHiddenAndTakesNoSpace) {
    int fullHeight = 0;
    int emailTop = 0;
    ScriptModalCall([&](QDialog& w) {
        fullHeight = w.height();
        emailTop = w.findChild<QLabel*>("LabelEMail")->y();
    });
    ScriptModalKey(Qt::Key_Return);
    Show(InfoArgs{});

    InfoArgs noMail;
    noMail.email = "";
    ScriptModalCall([&](QDialog& w) {
        auto* email = w.findChild<QLabel*>("LabelEMail");
        auto* homepage = w.findChild<QLabel*>("LabelHomepage");
        EXPECT_TRUE(email->isHidden());
        EXPECT_EQ(homepage->y(), emailTop); // the homepage moves up into its place
        // The window is expected to shrink by exactly one line; the homepage label's height stands
        // in for the height of the hidden e-mail line.
        EXPECT_EQ(w.height(), fullHeight - homepage->height());
        EXPECT_TRUE(w.findChild<QLabel*>("LabelZusatztext")->isHidden());
        EXPECT_TRUE(w.findChild<QLabel*>("LabelZusatzEMail")->isHidden());
    });
    ScriptModalKey(Qt::Key_Return);
    Show(noMail);
}

TEST_F(FormInfoTest, EnterEscAndTheButtonCloseIt) {
    // Each key gets a window of its own; ModalScriptLeft is 0 after each call, which shows that
    // this window used up the key. Key_Enter is the keypad key.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
        ScriptModalKey(key);
        Show(InfoArgs{});
        EXPECT_EQ(ModalScriptLeft(), 0);
    }
    ScriptModalClick("ButtonOK");
    Show(InfoArgs{});
}

TEST_F(FormInfoTest, CtrlCCopiesTheTexts) {
    QGuiApplication::clipboard()->clear();
    ScriptModalKey(Qt::Key_C, Qt::ControlModifier);
    ScriptModalKey(Qt::Key_Return);
    Show(InfoArgs{});
    // The expected text is the title, then a line of 19 copies of one character (as long as
    // "Programminformation"), then the name spaced only between its letters, and the other lines;
    // every line ends with CRLF.
    const std::string expected = "Programminformation\r\n" + std::string(19, '\xAF') + "\r\n" +
                                 "K e l v a r i\r\n"
                                 "Gleicht die Systemzeit mit einem Internet-Zeitserver ab\r\n"
                                 "V-250824\r\n" +
                                 W("© 2025 Kelvari-Projekt\r\n") +
                                 "E-Mail: kontakt@kelvari.example\r\n"
                                 "Homepage: https://kelvari.example/\r\n";
    EXPECT_EQ(FromQString(QGuiApplication::clipboard()->text()), expected);
}

TEST_F(FormInfoTest, CopiesItselfOnFirstPaintWhenAsked) {
    QGuiApplication::clipboard()->clear();
    // The repaint forces the first paint before the Return closes the window; the extra last
    // argument of the call below asks the window to copy itself at that paint.
    ScriptModalCall([](QDialog& w) { w.repaint(); });
    ScriptModalKey(Qt::Key_Return);
    ShowInfoWindow(1, false, "Kelvari", "", "", "", "", "", "", "", "", 0, 7, 'N', "", 2147483631, 2147483630, false, 0,
                   true, true, true);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Programminformation\r\n"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("V-000001\r\n"));
}

TEST_F(FormInfoTest, TheLineSpacingIsRaisedWhileOpenAndPutBackAfterwards) {
    // The ASSERT makes sure that no earlier test left the spacing changed. The window raises it to
    // 1.5 while it is open and puts it back after it closes.
    ASSERT_DOUBLE_EQ(TextLineSpacing, 1.2);
    double whileOpen = 0;
    ScriptModalCall([&](QDialog&) { whileOpen = TextLineSpacing; });
    ScriptModalKey(Qt::Key_Return);
    Show(InfoArgs{});
    EXPECT_DOUBLE_EQ(whileOpen, 1.5);
    EXPECT_DOUBLE_EQ(TextLineSpacing, 1.2);
}

TEST_F(FormInfoTest, LinksOpenThroughTheDesktop) {
    OpenedUrls opened;
    QDesktopServices::setUrlHandler("mailto", &opened, "open");
    // Both schemes go to the collector. They are removed again right after the window closes and
    // before any ASSERT, so a failing check cannot leave them registered for later tests.
    QDesktopServices::setUrlHandler("https", &opened, "open");
    ScriptModalCall([](QDialog& w) {
        auto* bevel = w.findChild<QWidget*>("Bevel2"); // the separator spans the text block
        ASSERT_NE(bevel, nullptr);
        for (const char* name : {"LabelEMail", "LabelHomepage"}) {
            auto* label = w.findChild<QLabel*>(name);
            EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
            // Beside the text, within the block: neither a hand nor a link.
            const QRect block(bevel->x(), label->y(), bevel->width(), label->height());
            // The label has to be clearly narrower than the block, so that a point inside the
            // block can lie outside the label.
            EXPECT_LT(label->width(), block.width() - 40) << name << " reacts beside its text";
            const QPoint beside(block.left() + 5, block.center().y());
            // childAt gives null over the bare dialog; the dialog itself then takes the click.
            QWidget* there = w.childAt(beside) != nullptr ? w.childAt(beside) : &w;
            EXPECT_NE(there, label) << name;
            EXPECT_NE(there->cursor().shape(), Qt::PointingHandCursor) << name;
            // mapFrom turns the point from dialog coordinates into the coordinates of the widget
            // that is hit. Any URL this click opened would show up as an extra entry in the count
            // checked below.
            QTest::mouseClick(there, Qt::LeftButton, Qt::NoModifier, there->mapFrom(&w, beside)); // opens nothing
            QTest::mouseClick(label, Qt::LeftButton);
        }
    });
    ScriptModalKey(Qt::Key_Return);
    Show(InfoArgs{});
    QDesktopServices::unsetUrlHandler("mailto");
    QDesktopServices::unsetUrlHandler("https");
    // Exactly two URLs: one for each click on a label, and none from the clicks beside them.
    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls[0].scheme(), "mailto");
    EXPECT_EQ(opened.urls[0].path(), "kontakt@kelvari.example");
    EXPECT_EQ(opened.urls[1], QUrl("https://kelvari.example/"));
}

TEST_F(FormInfoTest, ScreenReadersGetTheTitleTextsAndButton) {
    ScriptModalCall([](QDialog& w) {
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w);
        ASSERT_NE(window, nullptr);
        // The accessible name is the title without the letter spacing that windowTitle shows; the
        // description joins the text lines with newlines.
        EXPECT_EQ(window->text(QAccessible::Name), "Programminformation");
        EXPECT_TRUE(window->text(QAccessible::Description).startsWith("Kelvari\nGleicht die Systemzeit"));
        EXPECT_TRUE(window->text(QAccessible::Description).contains("V-250824"));
        QAccessibleInterface* name = QAccessible::queryAccessibleInterface(w.findChild<QLabel*>("TextName"));
        EXPECT_EQ(name->text(QAccessible::Name), "Kelvari");
        QAccessibleInterface* mail = QAccessible::queryAccessibleInterface(w.findChild<QLabel*>("LabelEMail"));
        EXPECT_EQ(mail->text(QAccessible::Name), "E-Mail: kontakt@kelvari.example");
        QAccessibleInterface* version = QAccessible::queryAccessibleInterface(w.findChild<QLabel*>("TextVersion"));
        EXPECT_EQ(version->text(QAccessible::Name), "V-250824");
        QAccessibleInterface* ok = QAccessible::queryAccessibleInterface(w.findChild<QPushButton*>("ButtonOK"));
        EXPECT_EQ(ok->role(), QAccessible::Button);
        EXPECT_EQ(ok->text(QAccessible::Name), "OK");
    });
    ScriptModalKey(Qt::Key_Return);
    Show(InfoArgs{});
}

// frameGeometry includes the window decorations, so the placement is checked as the user sees it.
// Example: a main frame 430 high and a dialog frame 300 high leave a gap of 130, 0.58 × 130 / 2 +
// 0.5 = 38.2, so the dialog's top is 38 px below the main window's top.
TEST_F(FormInfoTest, OpensCentredOverTheActiveWindowAndGivesItTheForegroundBack) {
    QWidget main;
    main.setGeometry(50, 40, 600, 400);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    ScriptModalCall([&](QDialog& w) {
        EXPECT_TRUE(w.isActiveWindow());
        // The window as seen, its frame included, over the active window as seen.
        const QRect frame = main.frameGeometry();
        const QRect own = w.frameGeometry();
        EXPECT_EQ(own.x(), frame.x() + (frame.width() - own.width() + 1) / 2);                              // centred
        EXPECT_EQ(own.y(), frame.y() + static_cast<int>(0.58 * (frame.height() - own.height()) / 2 + 0.5)); // 29 %
    });
    ScriptModalKey(Qt::Key_Return);
    Show(InfoArgs{});
    // Closing the dialog has to hand the focus back to the window that was active before.
    EXPECT_TRUE(main.isActiveWindow());
}

TEST_F(FormInfoTest, Screenshot) {
    ScriptModalCall([](QDialog& w) {
        EXPECT_GE(w.width(), 150 + 44 + 62);
        // The folder in the build tree is created if it is missing; the picture is only for people
        // to look at.
        const QString folder = QStringLiteral(KELVARI_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(w.grab().save(folder + "/FormInfo.png"));
    });
    ScriptModalKey(Qt::Key_Return);
    Show(InfoArgs{});
}

} // namespace

#include "FormInfoTest.moc"
