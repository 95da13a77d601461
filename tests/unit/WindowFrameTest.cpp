// Which window managers keep buttons on a title bar they draw although the window asks for none.

#include "WindowFrame.h"

#include <gtest/gtest.h>

namespace {

struct ManagerCase {
    const char* name;
    const char* manager;
    std::vector<std::string> allowedActions;
    bool keepsButtons;
};

void PrintTo(const ManagerCase& c, std::ostream* out) {
    *out << c.name;
}

class KeepsTitleBarButtonsTest : public ::testing::TestWithParam<ManagerCase> {};

TEST_P(KeepsTitleBarButtonsTest, Decides) {
    const ManagerCase& c = GetParam();
    EXPECT_EQ(KeepsTitleBarButtons(c.manager, c.allowedActions), c.keepsButtons);
}

const std::vector<std::string> MoveOnly = {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CHANGE_DESKTOP",
                                           "_NET_WM_ACTION_ABOVE", "_NET_WM_ACTION_BELOW"};

std::vector<std::string> With(std::vector<std::string> actions, const std::string& action) {
    actions.push_back(action);
    return actions;
}

INSTANTIATE_TEST_SUITE_P(
    Managers, KeepsTitleBarButtonsTest,
    ::testing::Values(
        // Known by name before any window is mapped.
        ManagerCase{"OpenboxByName", "Openbox", {}, true},
        ManagerCase{"OpenboxWhateverItOffers", "Openbox", MoveOnly, true},
        // Not on the list: what it offers on a mapped window decides.
        ManagerCase{"HonoursTheHints", "KWin", MoveOnly, false},
        ManagerCase{"NotMappedYet", "KWin", {}, false},
        ManagerCase{"OffersClosing", "Xfwm4", With(MoveOnly, "_NET_WM_ACTION_CLOSE"), true},
        ManagerCase{"OffersMinimising", "Mutter", With(MoveOnly, "_NET_WM_ACTION_MINIMIZE"), true},
        ManagerCase{"OffersMaximisingOnly", "Mutter", With(MoveOnly, "_NET_WM_ACTION_MAXIMIZE_HORZ"), false},
        ManagerCase{"NoManager", "", {}, false}),
    [](const ::testing::TestParamInfo<ManagerCase>& info) { return info.param.name; });

TEST(WindowManager, WithoutAnXServerThereIsNoneToAsk) {
    // The tests run offscreen here.
    EXPECT_EQ(WindowManagerName(), "");
    EXPECT_FALSE(ManagerKeepsButtons());
}

} // namespace
