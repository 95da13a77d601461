// The server list opens on typing, and what is typed picks the entry (the entries begin with
// the blank the list puts before them); Return takes it as a click would.

#include "KV_Allg.h"
#include "KV_Tray.h"
#include "KV_Var.h"
#include "MainWindowFixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QTest>

namespace {

using testsupport::MainWindowFixture;

const char* const kServers = "Lokal : 127.0.0.5\nZweiter Server : 127.0.0.6\nZeitgeber : 127.0.0.7\n"
                             "Nummer drei : 127.0.0.8";

class ServerListTypingTest : public MainWindowFixture {};

TEST_F(ServerListTypingTest, TypingOpensTheListAndPicksTheEntry) {
    WriteStandardIni("0;0;0;0;0;0;0;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    QComboBox* combo = fl.ComboBoxServer;
    combo->setFocus();
    ASSERT_FALSE(combo->view()->isVisible());

    QTest::keyClick(combo, Qt::Key_Z, Qt::NoModifier);
    ASSERT_TRUE(combo->view()->isVisible()) << "typing opens the list";
    EXPECT_EQ(combo->view()->currentIndex().row(), 1); // " Zweiter Server ..."

    // Letters typed in a row spell out the beginning: "Ze" finds "Zeitgeber".
    QTest::keyClick(combo->view(), Qt::Key_E, Qt::NoModifier);
    EXPECT_EQ(combo->view()->currentIndex().row(), 2);

    QTest::keyClick(combo->view(), Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(ServerHost, "127.0.0.7");
}

// The open list (a window with a list view and scroll bars) is made when it first opens, in the
// box's font; screen readers that ask the box for its list get it made then.
TEST_F(ServerListTypingTest, TheListIsMadeWhenItFirstOpens) {
    WriteStandardIni("0;0;0;0;0;0;0;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    QComboBox* combo = fl.ComboBoxServer;
    EXPECT_EQ(combo->findChild<QAbstractItemView*>(), nullptr);
    EXPECT_EQ(combo->font().family(), "Arial");
    combo->showPopup();
    ASSERT_NE(combo->findChild<QAbstractItemView*>(), nullptr);
    EXPECT_TRUE(combo->view()->isVisible());
    EXPECT_EQ(combo->view()->font(), combo->font());
    combo->hidePopup();

    TFL& again = OpenWindow();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(again.ComboBoxServer);
    ASSERT_NE(box, nullptr);
    QAccessibleInterface* list = box->child(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->childCount(), 4);
}

// Typing into the list works as well in a window that started in the tray and was shown later.
bool TrayThere() { return true; }

TEST_F(ServerListTypingTest, TypingWorksInAWindowThatStartedInTheTray) {
    WriteStandardIni("0;0;0;0;0;0;0;0;360", "Lokal : 127.0.0.5", kServers);
    SetTrayAvailableForTesting(&TrayThere);
    TFL& fl = OpenWindow({"/SysTray"});
    ASSERT_TRUE(fl.TextsPending());
    RestoreFromTray();
    SetTrayAvailableForTesting(nullptr);
    QComboBox* combo = fl.ComboBoxServer;
    EXPECT_EQ(combo->font().family(), "Arial");
    EXPECT_EQ(combo->font().pixelSize(), 12);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Z, Qt::NoModifier);
    ASSERT_TRUE(combo->view()->isVisible()) << "typing opens the list";
    QTest::keyClick(combo->view(), Qt::Key_E, Qt::NoModifier);
    EXPECT_EQ(combo->view()->currentIndex().row(), 2) << "letters typed into the open list pick the entry";
    QTest::keyClick(combo->view(), Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(ServerHost, "127.0.0.7");
}

TEST_F(ServerListTypingTest, TheSameLetterAgainGoesOnToTheNextEntryWithIt) {
    WriteStandardIni("0;0;0;0;0;0;0;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    QComboBox* combo = fl.ComboBoxServer;
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Z, Qt::NoModifier);
    EXPECT_EQ(combo->view()->currentIndex().row(), 1);
    QTest::keyClick(combo->view(), Qt::Key_Z, Qt::NoModifier);
    EXPECT_EQ(combo->view()->currentIndex().row(), 2);
    QTest::keyClick(combo->view(), Qt::Key_Z, Qt::NoModifier);
    EXPECT_EQ(combo->view()->currentIndex().row(), 1); // round again
    QTest::keyClick(combo->view(), Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(combo->currentIndex(), 0); // nothing taken
}

TEST_F(ServerListTypingTest, KeysOfTheWindowAreNotTyping) {
    WriteStandardIni("0;0;0;0;0;0;0;0;360", "Lokal : 127.0.0.5", kServers);
    TFL& fl = OpenWindow();
    fl.ComboBoxServer->setFocus();
    QTest::keyClick(fl.ComboBoxServer, Qt::Key_N, Qt::AltModifier);
    QTest::keyClick(fl.ComboBoxServer, Qt::Key_F3, Qt::NoModifier);
    EXPECT_FALSE(fl.ComboBoxServer->view()->isVisible());
    EXPECT_EQ(fl.ComboBoxServer->currentIndex(), 0);
}

} // namespace
