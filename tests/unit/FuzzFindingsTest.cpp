// What the fuzz targets of fuzz/ found, pinned. Each case is the smallest form of one finding;
// the inputs themselves are replayed from fuzz/regressions/ by the fuzz targets' own tests.

#include "ToolsText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// The lowest field number has no positive counterpart in an int: counting the fields from it
// overflowed. It names a field far beyond any text, so there is none.
TEST(FuzzFindings, TakeFieldWithTheLowestAndHighestFieldNumbers) {
    std::string text = "a;b;c";
    EXPECT_EQ(TakeField(text, INT_MIN, ';', TakeRemove | TakeTrimRest), "");
    EXPECT_EQ(text, "a;b;c");
    EXPECT_EQ(TakeField(text, INT_MAX, ';', TakeRemove), "");
    EXPECT_EQ(text, "a;b;c");
    EXPECT_EQ(TakeField(text, -3, ';', 0), "c"); // the neighbours still work
}

} // namespace
