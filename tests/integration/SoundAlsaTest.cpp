// The sound player through real ALSA: the default PCM of this test is a "file" PCM over a
// "null" slave, so every sample played lands in a file of the test's temporary folder. The
// machine needs no sound card; ALSA itself and its plugins are the real ones.

#include "AlsaMixer.h"
#include "TempHome.h"
#include "ToolsSound.h"
#include "ToolsSoundClips.h"
#include "ToolsWait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_playedFile;

std::string Samples(const ClipImage& clip, int times = 1) {
    const std::size_t length = clip.data[40] | clip.data[41] << 8 | clip.data[42] << 16;
    std::string one(reinterpret_cast<const char*>(clip.data + 44), length);
    std::string all;
    for (int i = 0; i < times; ++i)
        all += one;
    return all;
}

double DurationMs(const ClipImage& clip, int times = 1) {
    return static_cast<double>(Samples(clip).size()) * 1000.0 / 11025.0 * times;
}

std::string Played() {
    std::string bytes = testsupport::ReadFileBytes(g_playedFile);
    std::filesystem::remove(g_playedFile);
    return bytes;
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class SoundAlsaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before the first ALSA call of this process: ALSA reads its configuration once.
        const std::string dir = testsupport::MakeTempDir("alsa");
        g_playedFile = dir + "/played.raw";
        const std::string config = dir + "/asound.conf";
        testsupport::WriteFileBytes(config, "pcm.!default {\n"
                                            "    type file\n"
                                            "    slave.pcm { type null }\n"
                                            "    file \"" +
                                                g_playedFile +
                                                "\"\n"
                                                "    format \"raw\"\n"
                                                "}\n");
        ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        ::unsetenv("KELVARI_AUDIO_DEVICE");
    }
    void SetUp() override { std::filesystem::remove(g_playedFile); }
    void TearDown() override {
        for (int n = 1; n <= SoundSlotCount; ++n)
            ReleaseSlot(n, true);
        ::unsetenv("KELVARI_AUDIO_DEVICE");
    }
};

TEST_F(SoundAlsaTest, EveryClipReachesTheDeviceWholeInModeTwo) {
    struct Entry {
        const char* name;
        std::uint8_t (*play)(std::uint8_t, std::int32_t, std::uint8_t);
        const ClipImage* image;
    };
    const int descriptorsBefore = OpenDescriptors();
    for (Entry entry : {Entry{"Connect", ClipConnect, &ConnectClipImage}, Entry{"Done", ClipDone, &DoneClipImage},
                        Entry{"Fail", ClipFail, &FailClipImage}, Entry{"Click", ClipClick, &ClickClipImage},
                        Entry{"Alert", ClipAlert, &AlertClipImage}, Entry{"Tick", ClipTick, &TickClipImage}}) {
        const double start = MilliClock();
        EXPECT_EQ(entry.play(2, 1, 255), 0) << entry.name;
        EXPECT_GE(MilliClock() - start, DurationMs(*entry.image)) << entry.name << ": returns after the clip";
        EXPECT_EQ(Played(), Samples(*entry.image)) << entry.name;
        EXPECT_FALSE(SoundSlots[0].device) << entry.name << ": the slot is free again";
    }
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "no PCM is left open";
}

TEST_F(SoundAlsaTest, LoopCountPlaysTheSamplesThatManyTimes) {
    const double start = MilliClock();
    EXPECT_EQ(ClipTick(2, 3, 255), 0);
    EXPECT_GE(MilliClock() - start, DurationMs(TickClipImage, 3));
    EXPECT_EQ(Played(), Samples(TickClipImage, 3));
}

TEST_F(SoundAlsaTest, ModeZeroReturnsAndTheClipPlaysOn) {
    EXPECT_EQ(ClipFail(0, 1, 255), 0);
    EXPECT_TRUE(SoundSlots[0].device) << "still sounding: keeps its slot";
    EXPECT_EQ(ClipFail(0, 1, 255), 1) << "the same clip is not restarted while it sounds";

    WaitProcessing(static_cast<std::uint32_t>(DurationMs(FailClipImage)) + 50, 2);
    EXPECT_TRUE(ReleaseSlot(1, false));
    EXPECT_EQ(Played(), Samples(FailClipImage));
}

TEST_F(SoundAlsaTest, SystemPlayerWaitsInModeFourAndRunsOnInModeThree) {
    double start = MilliClock();
    EXPECT_EQ(ClipAlert(4, 1, 255), 0);
    EXPECT_GE(MilliClock() - start, DurationMs(AlertClipImage));
    EXPECT_EQ(Played(), Samples(AlertClipImage));

    EXPECT_EQ(ClipClick(3, 2, 255), 0);
    WaitProcessing(static_cast<std::uint32_t>(DurationMs(ClickClipImage)) + 50, 2);
    EXPECT_EQ(ClipClick(4, 0, 255), 0) << "stops the background play and plays nothing";
    EXPECT_EQ(Played(), Samples(ClickClipImage)) << "the last play of the file's PCM";
}

TEST_F(SoundAlsaTest, WithoutAMixerTheClipPlaysAtTheCurrentVolume) {
    AlsaMixer mixer;
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    EXPECT_FALSE(mixer.HasVolumeControl());
    EXPECT_FALSE(mixer.GetVolume(left, right));
    EXPECT_EQ(ClipTick(2, 1, 50), 0);
    EXPECT_EQ(SavedVolume.left, -1);
    EXPECT_EQ(Played(), Samples(TickClipImage));
}

TEST_F(SoundAlsaTest, WithoutADeviceEveryCallFailsQuietly) {
    ::setenv("KELVARI_AUDIO_DEVICE", "kelvari_no_such_device", 1);
    testing::internal::CaptureStderr();
    for (std::uint8_t mode : {0, 1, 2, 3, 4, 5})
        EXPECT_EQ(ClipTick(mode, 1, 50), 1) << "mode " << int(mode);
    const std::string chatter = testing::internal::GetCapturedStderr();
    EXPECT_EQ(chatter, "");
    for (const SoundSlot& slot : SoundSlots)
        EXPECT_FALSE(slot.device);
    EXPECT_FALSE(std::filesystem::exists(g_playedFile));
}

} // namespace
