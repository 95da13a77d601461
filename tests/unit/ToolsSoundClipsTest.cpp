// The built-in clips are byte-checked against the clip table: header fields, lengths, the
// RIFF size and the two metadata chunks behind the samples.

#include "ToolsSoundClips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t U16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::string Tag(const unsigned char* p) {
    return std::string(reinterpret_cast<const char*>(p), 4);
}

struct ClipRow {
    const char* name;
    const ClipImage* image;
    std::uint32_t dataLength;
    std::uint32_t riffSize;
};

class ClipImageTest : public ::testing::TestWithParam<ClipRow> {};

TEST_P(ClipImageTest, MatchesTheClipTable) {
    const ClipRow& row = GetParam();
    const unsigned char* d = row.image->data;
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(row.image->size, row.riffSize + 8u) << "the image is exactly the RIFF chunk";

    EXPECT_EQ(Tag(d), "RIFF");
    EXPECT_EQ(U32(d + 4), row.riffSize);
    EXPECT_EQ(Tag(d + 8), "WAVE");
    EXPECT_EQ(Tag(d + 12), "fmt ");
    EXPECT_EQ(U32(d + 16), 16u);
    EXPECT_EQ(U16(d + 20), 1u);     // PCM
    EXPECT_EQ(U16(d + 22), 1u);     // mono
    EXPECT_EQ(U32(d + 24), 11025u); // Hz
    EXPECT_EQ(U32(d + 28), 11025u); // bytes per second
    EXPECT_EQ(U16(d + 32), 1u);     // block align
    EXPECT_EQ(U16(d + 34), 8u);     // bits
    EXPECT_EQ(Tag(d + 36), "data");
    EXPECT_EQ(U32(d + 40), row.dataLength);

    const std::uint32_t pad = row.dataLength & 1;
    if (pad) {
        EXPECT_EQ(d[44 + row.dataLength], 0) << "pad byte behind an odd data length";
    }
    EXPECT_EQ(row.riffSize, 36 + row.dataLength + 320 + pad);

    const unsigned char* list = d + 44 + row.dataLength + pad;
    EXPECT_EQ(Tag(list), "LIST");
    EXPECT_EQ(U32(list + 4), 88u);
    EXPECT_EQ(Tag(list + 8), "INFO");
    const unsigned char* id3 = list + 8 + 88;
    EXPECT_EQ(Tag(id3), "id3 ");
    EXPECT_EQ(U32(id3 + 4), 216u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id3 + 8), 3), "ID3");
    EXPECT_EQ(id3 + 8 + 216, d + row.image->size);

    // Audible, starting and ending at rest (128 is silence in 8-bit PCM).
    const unsigned char* samples = d + 44;
    int peak = 0;
    for (std::uint32_t i = 0; i < row.dataLength; ++i)
        peak = std::max(peak, std::abs(samples[i] - 128));
    EXPECT_GE(peak, 40);
    EXPECT_LE(std::abs(samples[0] - 128), 2);
    EXPECT_LE(std::abs(samples[row.dataLength - 1] - 128), 2);
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipImageTest,
                         ::testing::Values(ClipRow{"Connect", &ConnectClipImage, 20539, 20896},
                                           ClipRow{"Done", &DoneClipImage, 49819, 50176},
                                           ClipRow{"Fail", &FailClipImage, 7078, 7434},
                                           ClipRow{"Click", &ClickClipImage, 1345, 1702},
                                           ClipRow{"Alert", &AlertClipImage, 5734, 6090},
                                           ClipRow{"Tick", &TickClipImage, 712, 1068}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
