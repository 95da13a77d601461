// The help launcher and the help window, offscreen: which file is the help file, the error
// messages, and the built Kelvari.chm opened at its contexts, its contents and its links.

#include "HelpWindow.h"
#include "TempHome.h"
#include "ToolsCodePage.h"
#include "ToolsDate.h"
#include "ToolsHelp.h"
#include "ToolsQtText.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <QDialog>
#include <QListWidget>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::string builtHelpFile() {
    return fs::path(KELVARI_PROGRAM).parent_path().string() + "/Kelvari.chm";
}

void touch(const std::string& path) {
    testsupport::WriteFileBytes(path, "x");
}

void closeHelp() {
    delete ActiveHelpWindow();
    QApplication::processEvents();
}

// ---- HelpFileName -------------------------------------------------------------------------

class HelpFileChoice : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::MakeTempDir("prog");
        program = dir + "/Kelvari";
        oldPath = std::getenv("PATH");
        pathDir = testsupport::MakeTempDir("path");
        ::setenv("PATH", (pathDir + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", oldPath.c_str(), 1); }
    std::string dir, program, pathDir, oldPath;
};

TEST_F(HelpFileChoice, ChmBesideTheProgram) {
    touch(dir + "/Kelvari.chm");
    EXPECT_EQ(HelpFileName(program), dir + "/Kelvari.chm");
    EXPECT_EQ(HelpFileName(dir + "/Kelvari.exe"), dir + "/Kelvari.chm"); // the extension is replaced
}

TEST_F(HelpFileChoice, NeitherFileGivesTheChmNameBesideTheProgram) {
    EXPECT_EQ(HelpFileName(program), dir + "/Kelvari.chm");
}

TEST_F(HelpFileChoice, BothFilesWithoutAWindowsHelpViewerGiveTheChm) {
    touch(dir + "/Kelvari.chm");
    touch(dir + "/Kelvari.hlp");
    touch(pathDir + "/winhlp32.exe");
    EXPECT_EQ(HelpFileName(program), dir + "/Kelvari.chm");
}

TEST_F(HelpFileChoice, OnlyTheOldHelpFile) {
    touch(dir + "/Kelvari.hlp");
    EXPECT_EQ(HelpFileName(program), dir + "/Kelvari.hlp");
}

TEST_F(HelpFileChoice, ChmFoundInTheSearchPathAndUpperCaseSpelling) {
    touch(pathDir + "/Kelvari.chm");
    EXPECT_EQ(HelpFileName(program), pathDir + "/Kelvari.chm");
    touch(dir + "/Kelvari.CHM");
    EXPECT_EQ(HelpFileName(program), dir + "/Kelvari.CHM"); // beside the program comes first
}

// ---- Error texts and ShowHelp's error path ------------------------------------------------

class HelpErrors : public ::testing::Test {
protected:
    void SetUp() override {
        saved = HelpErrorReporter;
        HelpErrorReporter = [this](const std::string& text) { reported.push_back(text); };
    }
    void TearDown() override {
        HelpErrorReporter = saved;
        LanguageIndex = 1;
        closeHelp();
    }
    std::function<void(const std::string&)> saved;
    std::vector<std::string> reported;
};

TEST_F(HelpErrors, TextsInBothLanguages) {
    LanguageIndex = 1;
    EXPECT_EQ(HelpErrorText(HelpErrorKind::Open, "/opt/Kelvari.chm", "", 1),
              W("Fehler beim Öffnen der Hilfedatei\n\"/opt/Kelvari.chm\""));
    EXPECT_EQ(HelpErrorText(HelpErrorKind::Context, "/opt/K.hlp", "", 4),
              "\"/opt/K.hlp\":\nEs wurde keine Hilfe zum angeforderten Kontext gefunden\n(Help context: \"4\")");
    EXPECT_EQ(HelpErrorText(HelpErrorKind::Context, "/opt/K.hlp", "Optionen", 4),
              "\"/opt/K.hlp\":\nEs wurde keine Hilfe zum angeforderten Kontext gefunden\n(Help keyword: \"Optionen\")");
    EXPECT_EQ(HelpErrorText(HelpErrorKind::Context, "/opt/K.hlp", "", 0),
              "\"/opt/K.hlp\":\nEs wurde keine Hilfe zum angeforderten Kontext gefunden");
    LanguageIndex = 2;
    EXPECT_EQ(HelpErrorText(HelpErrorKind::Open, "/opt/Kelvari.chm", "", 1),
              "Error opening help file\n\"/opt/Kelvari.chm\"");
    EXPECT_EQ(HelpErrorText(HelpErrorKind::Context, "/x.hlp", "", -3),
              "\"/x.hlp\":\nNo help was found for the requested context\n(Help context: \"-3\")");
}

TEST_F(HelpErrors, MissingFileIsReportedWithItsQuotedPathOnLineTwo) {
    std::string missing = testsupport::MakeTempDir("nohelp") + "/Kelvari.chm";
    ApplicationHelpFile = missing;
    LanguageIndex = 1;
    EXPECT_EQ(ShowHelp("", 1, "", true), nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], W("Fehler beim Öffnen der Hilfedatei") + "\n\"" + missing + "\"");
    EXPECT_EQ(ActiveHelpWindow(), nullptr);

    LanguageIndex = 2;
    ShowHelp("", 1, "", true);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1].substr(0, reported[1].find('\n')), "Error opening help file");

    EXPECT_EQ(ShowHelp("", 1, "", false), nullptr); // not asked to report
    EXPECT_EQ(reported.size(), 2u);
}

TEST_F(HelpErrors, OldHelpFilesWithoutAViewerAndOtherKindsHaveNone) {
    std::string dir = testsupport::MakeTempDir("hlp");
    touch(dir + "/Kelvari.hlp");
    touch(dir + "/Kelvari.txt");
    EXPECT_EQ(ShowHelp("", 1, dir + "/Kelvari.hlp", true), nullptr);
    EXPECT_EQ(ShowHelp("", 1, dir + "/Kelvari.txt", true), nullptr);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], W("Fehler beim Öffnen der Hilfedatei") + "\n\"" + dir + "/Kelvari.hlp\"");
}

// A ".hlp" with the viewer that "$WinHlp32Pfad$" names: the viewer is started at the context
// (or keyword, or the contents); one that gives up at once is a context error, a viewer that
// does not exist or cannot be started an open error.
TEST_F(HelpErrors, OldHelpFileOpensWithTheConfiguredViewer) {
    const std::string dir = testsupport::MakeTempDir("hlp viewer");
    const std::string help = dir + "/Kelvari.hlp";
    touch(help);
    const std::string calls = dir + "/calls";
    // Writes its arguments, one a line, and shows the help (runs on for a while).
    const std::string viewer = dir + "/winhelp";
    testsupport::WriteFileBytes(viewer, "#!/bin/sh\nprintf '%s\\n' \"$@\" -- >> '" + calls + "'\nexec sleep 5\n");
    fs::permissions(viewer, fs::perms::owner_all);
    LanguageIndex = 1;
    struct Case {
        const char* name;
        std::string viewer;
        std::string keyword;
        std::int32_t context;
        std::string arguments;
        std::string error;
    };
    const std::string contextError =
        "\"" + help + "\":\nEs wurde keine Hilfe zum angeforderten Kontext gefunden\n(Help context: \"99\")";
    const std::string openError = W("Fehler beim Öffnen der Hilfedatei") + "\n\"" + help + "\"";
    const Case cases[] = {
        {"at a context", viewer, "", 1, "-n\n1\n" + help + "\n--\n", ""},
        {"at a keyword", viewer, "Optionen", 0, "-k\nOptionen\n" + help + "\n--\n", ""},
        {"at the contents", viewer, "", 0, help + "\n--\n", ""},
        {"a viewer that gives up at once", "/bin/false", "", 99, "", contextError},
        {"a viewer that is not there", dir + "/fehlt", "", 1, "", openError},
        {"a viewer that cannot be started", help, "", 1, "", openError},
        {"no viewer named", "", "", 1, "", openError},
    };
    for (const Case& c : cases) {
        reported.clear();
        std::filesystem::remove(calls);
        ::setenv("$WinHlp32Pfad$", c.viewer.c_str(), 1);
        EXPECT_EQ(ShowHelp(c.keyword, c.context, help, true), nullptr) << c.name;
        for (int waited = 0; !c.arguments.empty() && !fs::exists(calls) && waited < 5000; waited += 10)
            QTest::qWait(10);
        QTest::qWait(c.arguments.empty() ? 0 : 20); // the rest of its one write
        EXPECT_EQ(fs::exists(calls) ? testsupport::ReadFileBytes(calls) : "", c.arguments) << c.name;
        EXPECT_EQ(reported.empty() ? "" : reported[0], c.error) << c.name;
        EXPECT_LE(reported.size(), 1u) << c.name;
    }
    ::unsetenv("$WinHlp32Pfad$");
}

TEST_F(HelpErrors, DamagedHelpFileFailsSilently) {
    std::string path = testsupport::MakeTempDir("damaged") + "/Kelvari.chm";
    std::string bytes = testsupport::ReadFileBytes(builtHelpFile());
    testsupport::WriteFileBytes(path, bytes.substr(0, bytes.size() / 3));
    EXPECT_EQ(ShowHelp("", 1, path, true), nullptr);
    testsupport::WriteFileBytes(path, "kein CHM");
    EXPECT_EQ(ShowHelp("", 4, path, true), nullptr);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(ActiveHelpWindow(), nullptr);
}

// ---- The help window on the built help file -----------------------------------------------

class HelpViewer : public ::testing::Test {
protected:
    void SetUp() override {
        ApplicationHelpFile = Utf8ToCp1252(builtHelpFile());
        ASSERT_TRUE(fs::exists(builtHelpFile()));
    }
    void TearDown() override { closeHelp(); }

    HelpWindow* open(std::int32_t context, const std::string& keyword = "") {
        QWidget* shown = ShowHelp(keyword, context, "", true);
        auto* window = dynamic_cast<HelpWindow*>(shown);
        EXPECT_NE(window, nullptr);
        EXPECT_EQ(window, ActiveHelpWindow());
        return window;
    }

    // Clicks the link whose target is `href` in the shown page, as a user would.
    static bool clickLink(HelpWindow* window, const QString& href) {
        QTextBrowser* browser = window->Browser();
        for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                QTextFragment fragment = it.fragment();
                if (fragment.charFormat().anchorHref() != href)
                    continue;
                QTextCursor cursor(browser->document());
                cursor.setPosition(fragment.position() + 1);
                browser->setTextCursor(cursor);
                browser->ensureCursorVisible();
                QPoint point = browser->cursorRect(cursor).center();
                QPointF global = browser->viewport()->mapToGlobal(point);
                QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
                QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton,
                                    Qt::NoModifier);
                QApplication::sendEvent(browser->viewport(), &press);
                QApplication::sendEvent(browser->viewport(), &release);
                QApplication::processEvents();
                return true;
            }
        }
        return false;
    }
};

TEST_F(HelpViewer, ContextsOpenTheirTopics) {
    struct Case {
        std::int32_t context;
        const char* topic;
        const char* title;
    } cases[] = {
        {1, "/fenster.htm", "Das Programmfenster"},
        {4, "/korrektur.htm", "Zeitkorrekturwert"},
        {0, "/kelvari.htm", "Kelvari – Überblick"},  // no context, no keyword: the contents
        {77, "/kelvari.htm", "Kelvari – Überblick"}, // not mapped: silently the start topic
    };
    for (const auto& c : cases) {
        HelpWindow* window = open(c.context);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->CurrentTopic(), c.topic) << c.context;
        EXPECT_EQ(window->TopicTitle(), c.title) << c.context;
        EXPECT_EQ(window->windowTitle(), "Kelvari Hilfe");
        EXPECT_FALSE(window->Browser()->toPlainText().isEmpty());
    }
}

TEST_F(HelpViewer, OneWindowServesEveryRequest) {
    HelpWindow* first = open(1);
    HelpWindow* second = open(4);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->CurrentTopic(), "/korrektur.htm");
}

TEST_F(HelpViewer, KeywordLooksUpTheIndex) {
    HelpWindow* window = open(0, "systemtray");
    EXPECT_EQ(window->CurrentTopic(), "/systray.htm");
    EXPECT_EQ(window->TopicTitle(), "Betrieb im Systemtray");
    window = open(0, "gibt es nicht");
    EXPECT_EQ(window->CurrentTopic(), "/kelvari.htm");
}

TEST_F(HelpViewer, ContentsListShowsTheChaptersAndOpensPages) {
    HelpWindow* window = open(1);
    QTreeWidget* contents = window->Contents();
    ASSERT_EQ(contents->topLevelItemCount(), 4);
    EXPECT_EQ(contents->topLevelItem(0)->text(0), QString::fromUtf8("Kelvari – Überblick"));
    EXPECT_EQ(contents->topLevelItem(1)->childCount(), 4);
    EXPECT_EQ(contents->topLevelItem(3)->text(0), "Aufbau der INI-Datei");
    ASSERT_NE(contents->currentItem(), nullptr); // the shown page is marked in the list
    EXPECT_EQ(contents->currentItem()->text(0), "Das Programmfenster");
    emit contents->itemClicked(contents->topLevelItem(3), 0);
    EXPECT_EQ(window->CurrentTopic(), "/inidatei.htm");
    EXPECT_EQ(window->TopicTitle(), "Aufbau der INI-Datei");
    EXPECT_GT(window->Index()->count(), 20);

    // Every title shows whole in the list, and the window opens where the program's windows
    // open (here, with no active window: centred on the screen), not at the screen's corner.
    for (QTreeWidgetItemIterator it(contents); *it != nullptr; ++it) {
        const QRect shown = contents->visualItemRect(*it);
        const int textRight = shown.left() + contents->fontMetrics().horizontalAdvance((*it)->text(0));
        EXPECT_LE(textRight, contents->viewport()->width()) << (*it)->text(0).toStdString();
    }
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = window->frameGeometry();
    if (frame.width() < screen.width()) {
        EXPECT_NEAR(frame.center().x(), screen.center().x(), 2);
    }
    // The page's text wraps: no scroll bar across.
    QTest::qWait(50);
    for (std::string topic : {"/inidatei.htm", "/fenster.htm"}) {
        window->ShowTopic(topic);
        QTest::qWait(50);
        EXPECT_FALSE(window->Browser()->horizontalScrollBar()->isVisible()) << topic;
    }
}

TEST_F(HelpViewer, InternalLinksAreFollowedWithTheirAnchors) {
    HelpWindow* window = open(1);
    ASSERT_TRUE(clickLink(window, "korrektur.htm"));
    EXPECT_EQ(window->CurrentTopic(), "/korrektur.htm");
    ASSERT_TRUE(clickLink(window, "inidatei.htm#zeitkorrektur"));
    EXPECT_EQ(window->CurrentTopic(), "/inidatei.htm#zeitkorrektur");
    window->Browser()->backward();
    EXPECT_EQ(window->CurrentTopic(), "/korrektur.htm");
}

TEST_F(HelpViewer, ForeignLinksAreNotOpenedInside) {
    HelpWindow* window = open(4);
    emit window->Browser()->anchorClicked(QUrl("file:///etc/passwd"));
    emit window->Browser()->anchorClicked(QUrl("chm:/fehlt.htm"));
    EXPECT_EQ(window->CurrentTopic(), "/korrektur.htm");
    emit window->Browser()->anchorClicked(QUrl("ms-its:Kelvari.chm::/systray.htm"));
    EXPECT_EQ(window->CurrentTopic(), "/systray.htm");
    // Resources come only out of the file.
    EXPECT_FALSE(window->Browser()->loadResource(QTextDocument::HtmlResource, QUrl("file:///etc/hostname")).isValid());
    EXPECT_TRUE(window->Browser()->loadResource(QTextDocument::StyleSheetResource, QUrl("chm:/kelvari.css")).isValid());
}

TEST_F(HelpViewer, HelpFromAModalWindowCanBeUsed) {
    QDialog dialog;
    HelpWindow* window = nullptr;
    bool blocked = true;
    QTimer::singleShot(0, &dialog, [&] {
        window = dynamic_cast<HelpWindow*>(ShowHelp("", 4, "", true));
        blocked =
            window == nullptr || QApplication::activeModalWidget() != &dialog || window->parentWidget() != &dialog;
        dialog.accept();
    });
    dialog.exec();
    EXPECT_FALSE(blocked);
}

TEST_F(HelpViewer, CommandLineHelpWaitsUntilTheWindowIsClosed) {
    bool shown = false;
    QTimer::singleShot(50, [&] {
        HelpWindow* window = ActiveHelpWindow();
        shown = window != nullptr && window->isVisible() && window->CurrentTopic() == "/kelvari.htm";
        if (window)
            window->close();
    });
    OpenHelpFileAndWait(ApplicationHelpFile);
    EXPECT_TRUE(shown);
    EXPECT_EQ(ActiveHelpWindow(), nullptr);
    OpenHelpFileAndWait(ApplicationHelpFile + ".fehlt"); // returns at once
}

} // namespace
