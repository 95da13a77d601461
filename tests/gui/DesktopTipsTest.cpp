// Option tips on a real desktop (Xvfb with openbox), moved with the real pointer: a tip that
// does not fit below the pointer near the bottom of the screen opens where it does not cover
// the pointer, and stays shown while the pointer rests on the option.

#include "KV_FL.h"
#include "MainWindowFixture.h"
#include "ToolsHintWin.h"
#include "XDesktop.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <sstream>

namespace {

using namespace testsupport;

TEST(DesktopTips, OnADesktop) {
    RunOnDesktop("DesktopTipsInner.*");
}

class DesktopTipsInner : public MainWindowFixture {
protected:
    void SetUp() override {
        SKIP_UNLESS_ON_DESKTOP();
        MainWindowFixture::SetUp();
    }
};

QPoint Pointer() {
    std::istringstream in(Shell("xdotool getmouselocation --shell"));
    QPoint point;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("X=", 0) == 0)
            point.setX(std::stoi(line.substr(2)));
        if (line.rfind("Y=", 0) == 0)
            point.setY(std::stoi(line.substr(2)));
    }
    return point;
}

TEST_F(DesktopTipsInner, ATipInTheBottomRightCornerLeavesThePointerFreeAndStays) {
    WriteIni("[Allgemein]\n" + IniKeyLine("Optionen", "0;1;0;0;0;1;1;0;360") + "\n");
    TFL& fl = OpenWindow();
    ASSERT_TRUE(WaitUntil([&fl] { return XActiveWindow() == fl.winId() && XFrameExtents(fl.winId()).top() > 0; }));
    QTest::qWait(200);
    const QRect work = XWorkArea();

    for (QCheckBox* option : {fl.CheckBoxSyncIntervall}) {
        SCOPED_TRACE(option->objectName().toStdString());
        ASSERT_FALSE(option->toolTip().isEmpty());
        // The window moved so that the option lies in the bottom right corner of the screen:
        // its tip fits neither below nor right of the pointer.
        const QPoint corner(work.right() - 40, work.bottom() - 20);
        auto optionAt = [option] { return option->mapToGlobal(QPoint(12, option->height() / 2)); };
        for (int attempt = 0; attempt < 3 && optionAt() != corner; ++attempt) {
            const QPoint place = XFrameGeometry(fl.winId()).topLeft() + (corner - optionAt());
            Shell("xdotool windowmove --sync " + std::to_string(fl.winId()) + " " + std::to_string(place.x()) + " " +
                  std::to_string(place.y()));
            WaitUntil([&] { return optionAt() == corner; }, 1000);
        }
        ASSERT_EQ(optionAt(), corner) << "the window did not move there";
        Shell("xdotool mousemove " + std::to_string(corner.x()) + " " + std::to_string(corner.y()));
        THintWin* tip = HintWindow();
        ASSERT_TRUE(WaitUntil([tip] { return tip->isVisible(); }, 4000)) << "no tip appeared";
        const unsigned long id = tip->winId();
        ASSERT_TRUE(WaitUntil([id] { return XClientGeometry(id).height() > 0; }));
        const QRect shown = XClientGeometry(id);
        const QPoint pointer = Pointer();
        EXPECT_FALSE(shown.contains(pointer)) << "the tip covers the pointer";
        EXPECT_TRUE(work.contains(shown)) << "the tip leaves the work area";
        QTest::qWait(1000);
        EXPECT_TRUE(tip->isVisible()) << "the tip vanished while the pointer rested on the option";
    }
}

} // namespace
