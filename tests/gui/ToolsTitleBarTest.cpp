// The toolkit's drawn title bar where no window manager is there to ask (offscreen): a toolkit
// window keeps the manager's title bar; the bar itself moves its window by hand when dragged,
// ignores a double click and never takes the keyboard focus. What the user sees of it on a real
// desktop is tested in DesktopTitleBarTest.

#include "ToolsTitleBar.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(ToolsTitleBar, WithoutAWindowManagerAToolkitWindowKeepsItsManagersTitleBar) {
    QDialog window;
    auto* field = new QLineEdit(&window);
    field->setGeometry(10, 10, 100, 20);
    window.setFixedSize(300, 120);
    PrepareToolkitTitleBar(window);
    EXPECT_EQ(window.findChild<QWidget*>("TitleBar"), nullptr);
    EXPECT_EQ(window.size(), QSize(300, 120));
    EXPECT_EQ(field->pos(), QPoint(10, 10));
    EXPECT_EQ(ToolkitContentTop(window), 0);
}

class ToolsTitleBarDrag : public ::testing::Test {
protected:
    void SetUp() override {
        m_field = new QLineEdit(&m_window);
        m_field->setGeometry(10, 40, 100, 20);
        m_window.setFixedSize(300, 120);
        m_bar = new ToolsTitleBar(&m_window);
        m_bar->setGeometry(0, 0, 300, m_bar->height());
        m_window.move(200, 150);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        m_field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), m_field);
    }

    QDialog m_window;
    QLineEdit* m_field = nullptr;
    ToolsTitleBar* m_bar = nullptr;
};

TEST_F(ToolsTitleBarDrag, MovesTheWindowByHandWhereNoManagerCanAndLeavesTheFocus) {
    const QPoint before = m_window.pos();
    QTest::mousePress(m_bar, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseMove(m_bar, QPoint(40, 25));
    QTest::mouseRelease(m_bar, Qt::LeftButton, {}, QPoint(40, 25));
    EXPECT_EQ(m_window.pos(), before + QPoint(30, 20));
    EXPECT_EQ(QApplication::focusWidget(), m_field);
    // Moving the pointer afterwards moves nothing.
    QTest::mouseMove(m_bar, QPoint(80, 5));
    EXPECT_EQ(m_window.pos(), before + QPoint(30, 20));
}

TEST_F(ToolsTitleBarDrag, ADoubleClickDoesNothing) {
    const QPoint before = m_window.pos();
    const QSize size = m_window.size();
    QTest::mouseDClick(m_bar, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(m_window.pos(), before);
    EXPECT_EQ(m_window.size(), size);
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), m_field);
}

} // namespace
