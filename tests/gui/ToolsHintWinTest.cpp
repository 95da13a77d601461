// The tip window and the inline format language, on real offscreen windows.

#include "ToolsCodePage.h"
#include "ToolsHintWin.h"
#include "ToolsInlineFormat.h"
#include "ToolsLineFormat.h"
#include "ToolsQtText.h"

#include <QCursor>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

const InlineFont Arial10{QStringLiteral("Arial"), 10, 0, Qt::black};

int Advance(const QString& text, bool italic = false, bool bold = false) {
    QFont font(QStringLiteral("Arial"), 10);
    font.setItalic(italic);
    font.setBold(bold);
    return QFontMetrics(font).horizontalAdvance(text);
}

int Width(const std::string& line) {
    return DrawInlineLine(nullptr, InlineCodeText(line), Arial10, 0, 0, 1.0);
}

QImage Render(const std::string& line, int width = 300) {
    QImage image(width, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawInlineLine(&painter, InlineCodeText(line), Arial10, 0, 5, 1.0);
    return image;
}

// ---- Inline format language --------------------------------------------------------------

TEST(InlineFormat, ItalicToggleDrawsOnlyTheMiddlePieceSlanted) {
    // a, then b in italics (one pixel more after an italic piece), then c upright again.
    int expected = Advance("a") + 1 + Advance("b", true) + 2 + Advance("c");
    EXPECT_EQ(Width(W("a¦kb¦kc")), expected);
    EXPECT_EQ(Width("a|Kb|Kc"), expected); // "|" is the code character itself; letters either case
    EXPECT_EQ(InlinePlainText(InlineCodeText(W("a¦kb¦kc"))), "abc");
    EXPECT_NE(Render(W("a¦kb¦kc")), Render("a|Fb|Fc"));
}

TEST(InlineFormat, ColumnStops) {
    const int x = Advance("x");
    EXPECT_EQ(Width(W("¦^L100^x")), 100 + x);
    EXPECT_EQ(Width(W("¦^100^x")), 100 + x);
    EXPECT_EQ(Width(W("¦^ 100 ^x")), 100 + x); // blanks around the digits
    EXPECT_EQ(Width(W("¦^R100^x")), 100);      // the piece ends at the stop
    EXPECT_EQ(Width(W("¦^Z100^xx")), 100 - Advance("xx") / 2 + Advance("xx"));
    // Text that already reaches past the stop: the next piece follows directly.
    std::string wide(20, 'M');
    EXPECT_EQ(Width(wide + W("¦^L10^x")), Advance(ToQString(wide)) + 1 + x);
    // No closing "^", or anything but digits: no column.
    EXPECT_EQ(Width(W("a¦^L1x0^b")), Advance("a") + 1 + Advance("b"));
    // Column codes are multiplied by the display scale.
    EXPECT_EQ(DrawInlineLine(nullptr, InlineCodeText(W("¦^L100^x")), Arial10, 0, 0, 1.25), 125 + x);
}

TEST(InlineFormat, LiteralAndDroppedCodes) {
    struct Row {
        const char* line;
        const char* plain;
    };
    const Row rows[] = {
        {"a¦¦b", "a|b"},              // doubled code character: one literal
        {"ab¦", "ab|"},               // at the end of the line: literal
        {"a¦7b", "ab"},               // unknown code: both characters dropped
        {"a¦&-¦F¦¦¦&+¦Fb", "a|F||b"}, // formatting off until the next & code
        {"¦$Rrot¦$Nblau", "rotblau"},
        {"¦(Cmono¦[Mgross", "monogross"},
        {"x¦h2y¦t3", "x2y3"},
        {"¦HH¦H2O", "H2O"},
        {"¦ÜÜ¦Ö¦Nn", "Ün"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(InlinePlainText(InlineCodeText(W(row.line))), W(row.plain)) << row.line;
    EXPECT_EQ(Width(W("a¦¦b")), Advance("a|b"));
    EXPECT_EQ(Width(W("a¦7b")), Advance("a") + 1 + Advance("b"));
}

TEST(InlineFormat, ColourFontAndSizeCodesChangeTheDrawing) {
    QImage red = Render(W("¦$RMMMM"));
    bool anyRed = false;
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            anyRed = anyRed || red.pixelColor(x, y) == QColor(0xFF, 0, 0);
    EXPECT_TRUE(anyRed);
    EXPECT_EQ(Width(W("¦[KM")), QFontMetrics(QFont(QStringLiteral("Arial"), 20)).horizontalAdvance("M"));
    EXPECT_EQ(Width(W("¦FM")), Advance("M", false, true));
}

// ---- The tip window ------------------------------------------------------------------------

struct HintSettings : ::testing::Test {
    void SetUp() override {
        THintWin::SetFontName("");
        THintWin::SetFontSize(0);
        THintWin::SetFontStyle(0);
        THintWin::SetLineSpace(1.4);
        THintWin::SetHideTimeout(0);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(HintSettings, SetterRules) {
    EXPECT_EQ(THintWin::HideTimeout(), 4000);
    EXPECT_EQ(THintWin::FontName(), "Arial");
    EXPECT_EQ(THintWin::FontSize(), 10);
    EXPECT_EQ(THintWin::WinColor(), QColor(0xF8, 0xFF, 0xD8));
    THintWin::SetHideTimeout(15000);
    THintWin::SetFontSize(9);
    THintWin::SetFontName("Times New Roman");
    EXPECT_EQ(THintWin::HideTimeout(), 15000);
    EXPECT_EQ(THintWin::FontSize(), 9);
    EXPECT_EQ(THintWin::FontName(), "Times New Roman");
    THintWin::SetFontSize(-3);
    EXPECT_EQ(THintWin::FontSize(), 10);
}

TEST_F(HintSettings, OneLineTipSize) {
    const int p = THintWin::LinePitch();
    EXPECT_EQ(p, qRound(QFontMetrics(QFont(QStringLiteral("Arial"), 10)).height() * 1.4));
    QSize size = THintWin::HintSize("Markiert");
    EXPECT_EQ(size.width(), 10 + Advance("Markiert") + 10);
    EXPECT_EQ(size.height(), qRound(p / 3.3) + p);
}

TEST_F(HintSettings, SeveralLinesAndEmptyLines) {
    THintWin::SetFontSize(9);
    THintWin::SetLineSpace(1.2);
    const int p = THintWin::LinePitch();
    QSize two = THintWin::HintSize("eins\nzwei");
    QSize gap = THintWin::HintSize("eins\n\nzwei");
    QSize gaps = THintWin::HintSize("eins\n\n\nzwei");
    EXPECT_EQ(two.height(), qRound(p / 2.1) + 2 * p + qRound(p / 3.8));
    EXPECT_EQ(gap.height() - two.height(), p / 3);
    EXPECT_EQ(gaps.height() - two.height(), 2 * (p / 3));
    QFont font(QStringLiteral("Arial"), 9);
    EXPECT_EQ(two.width(), 15 + QFontMetrics(font).horizontalAdvance("zwei") + 15); // the wider line
}

struct TipWindow : HintSettings {
    QWidget owner;
    THintWin* hint = nullptr;
    void SetUp() override {
        HintSettings::SetUp();
        hint = HintWindow();
        ASSERT_NE(hint, nullptr);
        hint->SetActive(true);
        owner.setGeometry(100, 100, 200, 100);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }
    void TearDown() override {
        hint->hide();
        hint->SetActive(true);
        HintSettings::TearDown();
    }
    void AskForTip(QPoint global) {
        QHelpEvent event(QEvent::ToolTip, owner.mapFromGlobal(global), global);
        QApplication::sendEvent(&owner, &event);
    }
};

TEST_F(TipWindow, ActiveWindowShowsEveryTipAndHidesItAfterTheTimeout) {
    THintWin::SetHideTimeout(15000);
    THintWin::SetFontSize(9);
    THintWin::SetLineSpace(1.2);
    // A two-column tip as the options panel writes it.
    QFont font(QStringLiteral("Arial"), 9);
    QFontMetrics m(font);
    auto w = [&](const char* s) { return std::to_string(m.horizontalAdvance(QString::fromUtf8(s))); };
    std::string tip = W("Automatisch synchronisieren\n\nMarkiert¦^L") + w("Markiert ") + W("^:¦^L") + w("Markiert   ") +
                      W("^nach dem Start des Programms\n¦^L") + w("Markiert   ") +
                      W("^und danach alle n Stunden\nNicht markiert¦^L") + w("Nicht markiert ") + W("^:¦^L") +
                      w("Nicht markiert   ") + W("^nur auf Anforderung");
    owner.setToolTip(ToQString(tip));
    AskForTip(QPoint(150, 150));
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(QToolTip::isVisible());
    EXPECT_EQ(hint->Caption(), tip);
    EXPECT_EQ(hint->size(), THintWin::HintSize(tip));
    auto* timer = hint->findChild<QTimer*>(QStringLiteral("HideTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 15000);
    QDir().mkpath(QStringLiteral(KELVARI_BINARY_DIR "/screenshots"));
    hint->grab().save(QStringLiteral(KELVARI_BINARY_DIR "/screenshots/HintWin-two-columns.png"));

    // Screen readers get the plain text, of the tip and of the widget.
    EXPECT_EQ(hint->accessibleName().toStdString().find('|'), std::string::npos);
    QAccessibleInterface* ownerAccess = QAccessible::queryAccessibleInterface(&owner);
    QString description = ownerAccess->text(QAccessible::Description);
    EXPECT_TRUE(description.startsWith(QStringLiteral("Automatisch synchronisieren\n\nMarkiert : nach dem Start")))
        << description.toStdString();
    EXPECT_FALSE(description.contains(QChar(0xA6)));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&owner, &leave);
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(TipWindow, InactiveWindowLeavesTipsToThePlatform) {
    owner.setToolTip("plain");
    hint->SetActive(false);
    hint->SetActive(false); // setting the same value again does nothing
    AskForTip(QPoint(150, 150));
    EXPECT_FALSE(hint->isVisible());
    hint->SetActive(true);
    AskForTip(QPoint(150, 150));
    EXPECT_TRUE(hint->isVisible());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(105, 105), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&owner, &press);
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(TipWindow, TipNearTheCornerStaysOnTheDesktop) {
    QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    QCursor::setPos(desktop.center()); // the pointer is elsewhere
    std::string text = "Ein langer Tipp in der Ecke des Bildschirms\nmit zwei Zeilen";
    hint->ActivateHint(QRect(desktop.right() - 10, desktop.bottom() - 5, 50, 20), text);
    QRect g = hint->geometry();
    EXPECT_EQ(g.size(), THintWin::HintSize(text));
    EXPECT_EQ(g.right(), desktop.right());
    EXPECT_EQ(g.bottom(), desktop.bottom());
    hint->ActivateHint(QRect(desktop.left() - 40, desktop.top() - 40, 50, 20), text);
    EXPECT_EQ(hint->geometry().topLeft(), desktop.topLeft());
}

TEST_F(TipWindow, TipMovedUpToStayOnTheDesktopGoesAboveThePointer) {
    QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    std::string text = "Ein Tipp\nmit\nvier\nZeilen";
    // In the bottom right corner: moved up and left to stay on the desktop, the tip would
    // lie under the pointer.
    const QPoint pointer(desktop.right() - 10, desktop.bottom() - 10);
    QCursor::setPos(pointer);
    hint->ActivateHint(QRect(pointer + QPoint(2, 16), QSize(50, 20)), text);
    QRect g = hint->geometry();
    EXPECT_FALSE(g.contains(pointer));
    EXPECT_LT(g.bottom(), pointer.y());
    EXPECT_TRUE(desktop.contains(g));
    EXPECT_EQ(g.right(), desktop.right());
}

} // namespace
