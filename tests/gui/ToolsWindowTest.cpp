// Window activation, popup-menu item height and modifier keys on real offscreen windows.

#include "ToolsWindow.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct TwoWindows : ::testing::Test {
    QWidget first;
    QWidget second;
    QLineEdit* firstEdit = nullptr;
    QLineEdit* secondEdit = nullptr;

    void SetUp() override {
        auto* layout = new QVBoxLayout(&first);
        firstEdit = new QLineEdit(&first);
        secondEdit = new QLineEdit(&first);
        layout->addWidget(firstEdit);
        layout->addWidget(secondEdit);
        first.setWindowTitle("first");
        second.setWindowTitle("second");
        first.setGeometry(100, 100, 200, 100);
        second.setGeometry(150, 150, 200, 100);
        first.show();
        second.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
        second.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    }
};

TEST_F(TwoWindows, BringsABackgroundWindowToTheFrontWithItsOwnFocusWidget) {
    firstEdit->setFocus();
    EXPECT_TRUE(ForceForeground(&first));
    EXPECT_TRUE(first.isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), firstEdit);
}

TEST_F(TwoWindows, AnExplicitFocusTargetGetsTheFocus) {
    EXPECT_TRUE(ForceForeground(&first, secondEdit, 200));
    EXPECT_TRUE(first.isActiveWindow());
    EXPECT_TRUE(secondEdit->hasFocus());
}

TEST_F(TwoWindows, AMinimisedWindowIsRestoredAndBroughtForward) {
    first.showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(first.isMinimized());
    EXPECT_TRUE(ForceForeground(&first));
    EXPECT_FALSE(first.isMinimized());
    EXPECT_TRUE(first.isActiveWindow());
}

TEST_F(TwoWindows, HiddenOrDisabledWindowsAreRefused) {
    first.hide();
    EXPECT_FALSE(ForceForeground(&first));
    EXPECT_TRUE(second.isActiveWindow());

    first.show();
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    first.setEnabled(false);
    EXPECT_FALSE(ForceForeground(&first));
    EXPECT_FALSE(first.isEnabled());
    EXPECT_TRUE(second.isActiveWindow());
}

TEST(ForceForeground, NoWindowCountsAsDone) {
    EXPECT_TRUE(ForceForeground(nullptr));
    EXPECT_TRUE(SetFocusWithin(nullptr, 27));
}

TEST(PreparePopupMenu, CaptionedItemsAreEquallyHighAndSeparatorsKeepTheirHeight) {
    QMenu plain;
    plain.addAction("Anzeigen");
    QAction* plainSeparator = plain.addSeparator();
    plain.addAction("Ende");

    QMenu menu;
    QAction* show = menu.addAction("Anzeigen");
    QAction* separator = menu.addSeparator();
    QAction* big = menu.addAction("Abgleich");
    QFont bigFont = menu.font();
    bigFont.setPointSize(24); // an item with its own large font still gets the common height
    big->setFont(bigFont);
    QMenu* sub = menu.addMenu("Weitere");
    QAction* inner = sub->addAction("Unterpunkt");
    PreparePopupMenu(&menu);

    const int expected = QFontMetrics(menu.font()).height() + 4;
    menu.actionGeometry(show); // the first measured item fixes the global height
    EXPECT_EQ(MenuItemHeight, expected);
    EXPECT_EQ(menu.actionGeometry(show).height(), expected);
    EXPECT_EQ(menu.actionGeometry(big).height(), expected);
    EXPECT_EQ(menu.actionGeometry(sub->menuAction()).height(), expected);
    EXPECT_EQ(sub->actionGeometry(inner).height(), expected);
    EXPECT_EQ(menu.actionGeometry(separator).height(), plain.actionGeometry(plainSeparator).height());
}

TEST(ModifierKeys, ReportsTheKeysHeldAtTheMomentOfTheCall) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWindow* handle = window.windowHandle();

    QTest::keyPress(handle, Qt::Key_Shift, Qt::ShiftModifier);
    bool shift = false, ctrl = true, alt = true;
    ModifierKeys(&shift, &ctrl, &alt);
    EXPECT_TRUE(shift);
    EXPECT_FALSE(ctrl);
    EXPECT_FALSE(alt);

    QTest::keyPress(handle, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    ModifierKeys(&shift, &ctrl);
    EXPECT_TRUE(shift);
    EXPECT_TRUE(ctrl);

    QTest::keyRelease(handle, Qt::Key_Control, Qt::ShiftModifier);
    QTest::keyRelease(handle, Qt::Key_Shift, Qt::NoModifier);
    ModifierKeys(&shift, &ctrl);
    EXPECT_FALSE(shift);
    EXPECT_FALSE(ctrl);
}

} // namespace
