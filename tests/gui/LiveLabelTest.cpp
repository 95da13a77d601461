// The labels that change every second (clock, status lines) draw exactly what a plain QLabel
// draws, while a new text repaints only the glyphs from the first change on and never the
// parent behind them. Pixels are compared with the same label drawn as a plain QLabel: in
// one rendering (offscreen) for many texts, and on a real X server after a run of partial
// updates, where the screen's own pixels are read back.

#include "KV_FL.h"
#include "MainWindowFixture.h"
#include "ToolsLiveLabel.h"
#include "XDesktop.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

namespace {

using namespace testsupport;

QFont PixelFont(int pixels, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Records the paint events a widget gets.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<QRect> rects;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

// A panel like the main window's: the clock on a white sunken panel, a status line in a
// group box with a title.
struct Panels {
    QWidget window;
    QFrame* panel;
    QGroupBox* box;
    LiveLabel* clock;
    LiveLabel* status;

    Panels() {
        window.resize(478, 220);
        panel = new QFrame(&window);
        panel->setGeometry(6, 6, 466, 126);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setAutoFillBackground(true);
        QPalette white = panel->palette();
        white.setColor(QPalette::Window, Qt::white);
        panel->setPalette(white);
        clock = new LiveLabel(QStringLiteral("12:13:14"), panel);
        clock->setFont(PixelFont(44, true));
        clock->setAlignment(Qt::AlignCenter);
        QPalette blue = clock->palette();
        blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
        clock->setPalette(blue);
        clock->setGeometry(2, 64, 462, 56);
        box = new QGroupBox(QStringLiteral("  Meldungen  "), &window);
        box->setGeometry(6, 140, 466, 60);
        status = new LiveLabel(QString(), box);
        status->setFont(PixelFont(12, false));
        status->setGeometry(16, 18, 431, 16);
    }
};

// ---- Offscreen: the same pixels as a plain label, for many texts ---------------------------

TEST(LiveLabel, DrawsWhatAPlainLabelDraws) {
    Panels p;
    p.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.window));
    const std::vector<QString> clockTexts = {"12:13:14", "11:11:11", "9:05:00", "23:59:59", "", "AVAWAY ffi", "00:00:00"};
    const std::vector<QString> statusTexts = {"Synchronisation nach 00:00:45.", "Synchronisation nach 00:00:44.",
                                              "Fehler bei der Synchronisation mit \"ptbtime1.ptb.de\".",
                                              QString::fromUtf8("Die PC-Uhr wurde um 1,3 Sekunden zurückgestellt."),
                                              "<b>kein Fettdruck</b> & kein Kürzel", "x", ""};
    for (std::size_t i = 0; i < std::max(clockTexts.size(), statusTexts.size()); ++i) {
        const QString clockText = clockTexts[i % clockTexts.size()];
        const QString statusText = statusTexts[i % statusTexts.size()];
        p.clock->SetLiveText(clockText);
        p.status->SetLiveText(statusText);
        QApplication::processEvents();
        const QImage live = p.window.grab().toImage();
        p.clock->SetLiveForTesting(false);
        p.status->SetLiveForTesting(false);
        const QImage plain = p.window.grab().toImage();
        p.clock->SetLiveForTesting(true);
        p.status->SetLiveForTesting(true);
        EXPECT_EQ(live, plain) << "clock \"" << clockText.toStdString() << "\", status \"" << statusText.toStdString()
                               << "\"";
    }
    // Outside text is shown as it is, never as markup.
    p.status->SetLiveText(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(p.status->textFormat(), Qt::PlainText);
}

TEST(LiveLabel, ANewTextRepaintsOnlyTheChangedGlyphsAndNotTheParent) {
    Panels p;
    p.status->SetLiveText(QStringLiteral("Synchronisation nach 00:00:45."));
    p.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.window));
    QTest::qWait(50);
    PaintLog clock(p.clock), status(p.status), panel(p.panel), box(p.box);

    p.clock->SetLiveText(QStringLiteral("12:13:15"));
    p.status->SetLiveText(QStringLiteral("Synchronisation nach 00:00:44."));
    QTRY_VERIFY(!clock.rects.empty() && !status.rects.empty());
    QTest::qWait(50);
    ASSERT_EQ(clock.rects.size(), 1u);
    ASSERT_EQ(status.rects.size(), 1u);
    // The last digits and their neighbours, not the whole line.
    EXPECT_LT(clock.rects[0].width(), p.clock->width() / 3) << "clock repainted " << clock.rects[0].width() << " px";
    EXPECT_GT(clock.rects[0].left(), p.clock->width() / 2);
    EXPECT_LT(status.rects[0].width(), p.status->width() / 3) << "status repainted " << status.rects[0].width() << " px";
    EXPECT_GT(status.rects[0].left(), 100);
    // What lies behind the labels is not painted again.
    EXPECT_TRUE(panel.rects.empty());
    EXPECT_TRUE(box.rects.empty());

    // The same text again repaints nothing; a centred text of another width moves as a
    // whole and is repainted whole.
    clock.rects.clear();
    p.clock->SetLiveText(QStringLiteral("12:13:15"));
    QTest::qWait(50);
    EXPECT_TRUE(clock.rects.empty());
    p.clock->SetLiveText(QStringLiteral("1:13:15"));
    QTRY_VERIFY(!clock.rects.empty());
    EXPECT_EQ(clock.rects.back(), p.clock->rect());
    EXPECT_EQ(p.clock->text(), QStringLiteral("1:13:15"));
}

// ---- On a real X server: the screen after partial updates ---------------------------------

// What a screen reader gets: the shown text as the name, and nothing for an empty line, not
// the title of the group box around it (which is what a plain QLabel would hand over).
TEST(LiveLabel, AnEmptyLineHasAnEmptyAccessibleName) {
    QGroupBox box(QStringLiteral("Meldungen"));
    LiveLabel line(QString(), &box);
    QLabel plain(QString(), &box);
    box.show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&line);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString());
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    line.setText(QStringLiteral("Zeitsynchronisation mit dem Server \"a\"."));
    EXPECT_EQ(accessible->text(QAccessible::Name), line.text());
    line.setText(QString());
    EXPECT_EQ(accessible->text(QAccessible::Name), QString());
    // A name set on purpose still wins.
    line.setAccessibleName(QStringLiteral("Status"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Status"));
    // The fallback this guards against.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&plain)->text(QAccessible::Name), box.title());
}

TEST(LiveLabelOnScreen, OnADesktop) {
    RunOnDesktop("LiveLabelOnScreenInner.*");
}

class LiveLabelOnScreenInner : public MainWindowFixture {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        MainWindowFixture::SetUp();
    }
};

// Waits until the X server shows the same pixels twice in a row (the last paint arrived).
QImage Settled(QWidget* widget);
void Settled(TFL& fl) {
    QApplication::processEvents();
    Settled(&fl);
}

QImage Settled(QWidget* widget) {
    QImage last = OnScreen(widget);
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(50);
        QImage now = OnScreen(widget);
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

TEST_F(LiveLabelOnScreenInner, PartialUpdatesLeaveTheScreenAsAFullRepaint) {
    TFL& fl = OpenWindow();
    fl.Timer->stop();
    ASSERT_TRUE(WaitUntil([&fl] { return XActiveWindow() == fl.winId(); }));
    const std::vector<std::string> times = {"08:59:58", "08:59:59", "09:00:00", "09:00:01", "09:00:11", "09:01:11",
                                            "10:11:11", "10:11:12", "9:59:59",  "11:11:11"};
    for (std::size_t i = 0; i < times.size(); ++i) {
        fl.LabelTime->SetLiveText(QString::fromStdString(times[i]));
        fl.SetStatus(1, "Synchronisation nach 00:00:" + std::to_string(59 - i));
        fl.SetStatus(2, i % 4 == 0 ? "Bereit" : "Synchronisation in " + std::to_string(i) + " Sekunden");
        Settled(fl);
        if (i % 3 != 2)
            continue; // three partial updates on top of each other before each comparison
        const QImage clock = Settled(fl.LabelTime);
        const QImage line1 = Settled(fl.LabelMeldung1);
        const QImage line2 = Settled(fl.LabelMeldung2);
        for (LiveLabel* label : {fl.LabelTime, fl.LabelMeldung1, fl.LabelMeldung2})
            label->SetLiveForTesting(false);
        EXPECT_EQ(clock, Settled(fl.LabelTime)) << "clock " << times[i];
        EXPECT_EQ(line1, Settled(fl.LabelMeldung1)) << "status line 1 after " << times[i];
        EXPECT_EQ(line2, Settled(fl.LabelMeldung2)) << "status line 2 after " << times[i];
        for (LiveLabel* label : {fl.LabelTime, fl.LabelMeldung1, fl.LabelMeldung2})
            label->SetLiveForTesting(true);
        Settled(fl.LabelTime);
    }
}

} // namespace
