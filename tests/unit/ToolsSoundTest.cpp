// The sound player against doubles of the wave output and the mixer: slot search, reuse and
// take-over, the result codes, the waits of each mode, the system player's plays and the
// volume set around a clip and put back afterwards.

#include "ToolsSound.h"
#include "ToolsSoundClips.h"
#include "ToolsWait.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class FakeOutput;

// A device whose buffer keeps "sounding" until the test (or its poll hook) ends it.
class FakeDevice final : public WaveOutDevice {
public:
    explicit FakeDevice(FakeOutput& output);
    ~FakeDevice() override;
    int Prepare(WaveHeader& header) override;
    int Write(WaveHeader& header) override;
    int Unprepare(WaveHeader& header) override;
    int Close() override;
    bool Feed() override { return ++feeds < feedsWanted; }

    FakeOutput& output;
    bool sounding = false;
    const unsigned char* samples = nullptr; // what was queued last
    int polls = 0;                          // Unprepare calls
    int closeCalls = 0;
    int feeds = 0;       // Feed calls
    int feedsWanted = 0; // Feed reports samples waiting until it has been called this often
};

struct PlayerCall {
    const unsigned char* image;
    bool async;
};

class FakeOutput final : public WaveOutput {
public:
    int QueryFormat(const WaveFormat& format) override {
        lastFormat = format;
        return queryResult;
    }
    int Open(const WaveFormat&, std::unique_ptr<WaveOutDevice>& device) override {
        if (openResult != WaveOk)
            return openResult;
        ++opens;
        device = std::make_unique<FakeDevice>(*this);
        return WaveOk;
    }
    bool PlayImage(const unsigned char* image, std::size_t, bool async) override {
        playerCalls.push_back({image, async});
        return static_cast<int>(playerCalls.size()) != refusePlay;
    }
    void StopImages() override { ++stops; }

    // Ends every buffer that still sounds.
    void FinishAll() {
        for (FakeDevice* device : live)
            device->sounding = false;
    }
    FakeDevice* DeviceOfSlot(int slot) { return static_cast<FakeDevice*>(SoundSlots[slot - 1].device.get()); }

    // Behaviour the test sets.
    bool hold = true; // a written buffer keeps sounding until finished by the test
    int queryResult = WaveOk;
    int openResult = WaveOk;
    int prepareResult = WaveOk;
    int writeResult = WaveOk;
    int closeResult = WaveOk;
    bool closeThrows = false;
    int refusePlay = 0; // the n-th system player play is refused (1-based, 0: none)
    std::function<void(FakeDevice&)> onPoll;
    std::function<void(const WaveHeader&)> onWrite;

    // What happened.
    WaveFormat lastFormat;
    int opens = 0;
    int writes = 0;
    int stops = 0;
    std::set<FakeDevice*> live;
    std::vector<PlayerCall> playerCalls;
    std::vector<std::uint32_t> loops; // loop count of every accepted write
};

FakeDevice::FakeDevice(FakeOutput& out) : output(out) {
    output.live.insert(this);
}
FakeDevice::~FakeDevice() {
    output.live.erase(this);
}

int FakeDevice::Prepare(WaveHeader& header) {
    if (output.prepareResult != WaveOk)
        return output.prepareResult;
    header.flags |= WaveHeaderPrepared;
    return WaveOk;
}

int FakeDevice::Write(WaveHeader& header) {
    ++output.writes;
    if (output.writeResult != WaveOk)
        return output.writeResult;
    if (!(header.flags & WaveHeaderPrepared))
        return WaveUnprepared;
    if (sounding)
        return WaveStillPlaying;
    sounding = output.hold;
    samples = header.samples;
    header.flags |= WaveHeaderInQueue;
    output.loops.push_back(header.loops);
    if (output.onWrite)
        output.onWrite(header);
    return WaveOk;
}

int FakeDevice::Unprepare(WaveHeader& header) {
    ++polls;
    if (output.onPoll)
        output.onPoll(*this);
    if (header.flags & WaveHeaderInQueue) {
        if (sounding)
            return WaveStillPlaying;
        header.flags = (header.flags & ~WaveHeaderInQueue) | WaveHeaderDone;
    }
    header.flags &= ~WaveHeaderPrepared;
    return WaveOk;
}

int FakeDevice::Close() {
    ++closeCalls;
    if (output.closeThrows)
        throw std::runtime_error("close");
    if (output.closeResult != WaveOk)
        return output.closeResult;
    return sounding ? WaveStillPlaying : WaveOk;
}

class FakeMixer final : public AudioMixer {
public:
    bool HasVolumeControl() override { return hasControl; }
    bool GetVolume(std::uint32_t& l, std::uint32_t& r) override {
        if (!readable)
            return false;
        l = left;
        r = right;
        return true;
    }
    bool SetVolume(std::uint32_t l, std::uint32_t r) override {
        sets.emplace_back(l, r);
        left = l;
        right = r;
        return true;
    }
    bool hasControl = true;
    bool readable = true;
    std::uint32_t left = 30000;
    std::uint32_t right = 20000;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sets;
};

// A RIFF/WAVE image of `length` 8-bit mono samples; `seed` makes each clip's bytes its own.
class TestClip {
public:
    TestClip(int seed, std::uint32_t length = 100) : m_bytes(44 + length) {
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                m_bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        std::copy_n("RIFF", 4, m_bytes.begin());
        put32(4, 36 + length);
        std::copy_n("WAVEfmt ", 8, m_bytes.begin() + 8);
        put32(16, 16);
        m_bytes[20] = 1;
        m_bytes[22] = 1;
        put32(24, 11025);
        put32(28, 11025);
        m_bytes[32] = 1;
        m_bytes[34] = 8;
        std::copy_n("data", 4, m_bytes.begin() + 36);
        put32(40, length);
        for (std::uint32_t i = 0; i < length; ++i)
            m_bytes[44 + i] = static_cast<unsigned char>(seed * 7 + i);
    }
    ClipImage Image() const { return {m_bytes.data(), m_bytes.size()}; }
    const unsigned char* Samples() const { return m_bytes.data() + 44; }

private:
    std::vector<unsigned char> m_bytes;
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSoundOutputForTesting(&output, &mixer);
        for (int i = 0; i <= SoundSlotCount; ++i)
            clips.emplace_back(i + 1);
    }
    void TearDown() override { SetSoundOutputForTesting(nullptr, nullptr); }

    // Plays clips[0..n-1] in mode 0, each left sounding in slots 1..n.
    void FillSlots(int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(PlayClip(clips[i].Image(), 0, 1, 255), 0);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(SoundSlots[i].header.samples, clips[i].Samples());
    }
    int SlotsInUse() const {
        return static_cast<int>(std::count_if(SoundSlots.begin(), SoundSlots.end(),
                                              [](const SoundSlot& s) { return s.device != nullptr; }));
    }

    FakeOutput output;
    FakeMixer mixer;
    std::vector<TestClip> clips;
};

TEST_F(SoundTest, ClipThatEndsAtOnceFreesItsSlotAgain) {
    output.hold = false;
    EXPECT_EQ(PlayClip(clips[0].Image(), 0, 1, 255), 0);
    EXPECT_EQ(output.opens, 1);
    EXPECT_EQ(output.writes, 1);
    EXPECT_EQ(SlotsInUse(), 0);
    EXPECT_TRUE(output.live.empty());
    EXPECT_EQ(output.lastFormat.samplesPerSecond, 11025u);
    EXPECT_EQ(output.lastFormat.bytesPerSecond, 11025u);
    EXPECT_EQ(output.lastFormat.blockAlign, 1u);
    EXPECT_EQ(output.lastFormat.bitsPerSample, 8u);
}

TEST_F(SoundTest, ModeZeroReturnsWhileTheClipSoundsOnInItsSlot) {
    EXPECT_EQ(PlayClip(clips[0].Image(), 0, 1, 255), 0);
    EXPECT_EQ(PlayClip(clips[1].Image(), 0, 1, 255), 0);
    ASSERT_EQ(SlotsInUse(), 2);
    EXPECT_EQ(output.DeviceOfSlot(1)->samples, clips[0].Samples());
    EXPECT_EQ(output.DeviceOfSlot(2)->samples, clips[1].Samples());
    const WaveHeader& header = SoundSlots[0].header;
    EXPECT_EQ(header.length, 100u);
    EXPECT_EQ(header.loops, 1u);
    EXPECT_TRUE(header.flags & WaveHeaderBeginLoop);
    EXPECT_TRUE(header.flags & WaveHeaderEndLoop);
}

TEST_F(SoundTest, SameClipIsRefusedWhileItSoundsAndReusesItsSlotAfterwards) {
    ASSERT_EQ(PlayClip(clips[0].Image(), 0, 1, 255), 0);
    FakeDevice* first = output.DeviceOfSlot(1);

    EXPECT_EQ(PlayClip(clips[0].Image(), 0, 1, 255), 1) << "the clip already sounding is not restarted";
    EXPECT_EQ(output.opens, 1);
    EXPECT_EQ(SlotsInUse(), 1);

    // A copy of the same bytes is the same clip.
    TestClip copy(1);
    EXPECT_EQ(PlayClip(copy.Image(), 0, 1, 255), 1);
    EXPECT_EQ(output.opens, 1);

    output.FinishAll();
    EXPECT_EQ(PlayClip(clips[0].Image(), 0, 1, 255), 0);
    EXPECT_EQ(output.opens, 1) << "reused without reopening the device";
    EXPECT_EQ(output.DeviceOfSlot(1), first);
    EXPECT_EQ(output.writes, 4);
}

TEST_F(SoundTest, AllSlotsBusyTakesTheFirstOfTwoToThirtyTwoThatCanBeFreed) {
    FillSlots(SoundSlotCount);
    output.DeviceOfSlot(5)->sounding = false;
    EXPECT_EQ(PlayClip(clips[32].Image(), 0, 1, 255), 0);
    EXPECT_EQ(SoundSlots[4].header.samples, clips[32].Samples());
    EXPECT_EQ(SoundSlots[0].header.samples, clips[0].Samples());
    EXPECT_EQ(SlotsInUse(), SoundSlotCount);
}

TEST_F(SoundTest, AllSlotsBusyInModeZeroGivesTwo) {
    FillSlots(SoundSlotCount);
    EXPECT_EQ(PlayClip(clips[32].Image(), 0, 1, 255), 2);
    EXPECT_EQ(output.opens, SoundSlotCount);
    for (int i = 0; i < SoundSlotCount; ++i)
        EXPECT_EQ(SoundSlots[i].header.samples, clips[i].Samples()) << "slot " << i + 1;
}

TEST_F(SoundTest, AllSlotsBusyInModeOneWaitsForSlotOneAndTakesItOver) {
    FillSlots(SoundSlotCount);
    FakeDevice* slotOne = output.DeviceOfSlot(1);
    int slotOnePolls = 0;
    output.onPoll = [&](FakeDevice& device) {
        if (&device == slotOne && ++slotOnePolls >= 10) {
            device.sounding = false;
            slotOne = nullptr; // a new device may come to live at the same address
        }
    };
    EXPECT_EQ(PlayClip(clips[32].Image(), 1, 1, 255), 0);
    EXPECT_GE(slotOnePolls, 10) << "waited for slot 1's clip to end";
    EXPECT_EQ(SoundSlots[0].header.samples, clips[32].Samples());
    for (int i = 1; i < SoundSlotCount; ++i)
        EXPECT_EQ(SoundSlots[i].header.samples, clips[i].Samples()) << "slot " << i + 1;
}

TEST_F(SoundTest, AllSlotsBusyInModeOneGivesTwoWhenSlotOneNeverEnds) {
    FillSlots(SoundSlotCount);
    const double start = MilliClock();
    EXPECT_EQ(PlayClip(clips[32].Image(), 1, 1, 255), 2);
    EXPECT_GE(MilliClock() - start, 9000.0);
    EXPECT_EQ(SoundSlots[0].header.samples, clips[0].Samples());
}

TEST_F(SoundTest, ModeTwoReturnsOnlyAfterTheClipHasEnded) {
    double endAt = 0;
    output.onWrite = [&](const WaveHeader&) { endAt = MilliClock() + 150; };
    output.onPoll = [&](FakeDevice& device) {
        if (MilliClock() >= endAt)
            device.sounding = false;
    };
    const double start = MilliClock();
    EXPECT_EQ(PlayClip(clips[0].Image(), 2, 1, 255), 0);
    EXPECT_GE(MilliClock() - start, 150.0);
    EXPECT_EQ(SlotsInUse(), 0) << "the slot is released at the end";
    EXPECT_TRUE(output.live.empty());
}

TEST_F(SoundTest, ModeTwoGivesUpWaitingAfterNineSeconds) {
    const double start = MilliClock();
    EXPECT_EQ(PlayClip(clips[0].Image(), 2, 1, 255), 0);
    EXPECT_GE(MilliClock() - start, 9000.0);
    EXPECT_EQ(SlotsInUse(), 1) << "a clip that never ends keeps its slot";
}

TEST_F(SoundTest, ModeTwoWithTheSameClipSoundingIsRefusedButWaitsForIt) {
    ASSERT_EQ(PlayClip(clips[0].Image(), 0, 1, 255), 0);
    output.onPoll = [](FakeDevice& device) {
        if (device.polls >= 5)
            device.sounding = false;
    };
    EXPECT_EQ(PlayClip(clips[0].Image(), 2, 1, 255), 1);
    EXPECT_EQ(SlotsInUse(), 0);
}

struct FailureRow {
    const char* name;
    int FakeOutput::*field;
    int value;
};

class SoundFailureTest : public SoundTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(SoundFailureTest, GivesOneAndLeavesNoDeviceOpen) {
    output.hold = false;
    output.*(GetParam().field) = GetParam().value;
    for (std::uint8_t mode : {0, 1, 2}) {
        EXPECT_EQ(PlayClip(clips[0].Image(), mode, 1, 255), 1) << "mode " << int(mode);
        EXPECT_EQ(SlotsInUse(), 0);
        EXPECT_TRUE(output.live.empty());
        EXPECT_EQ(SoundSlots[0].header.samples, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, SoundFailureTest,
                         ::testing::Values(FailureRow{"FormatRefused", &FakeOutput::queryResult, WaveBadFormat},
                                           FailureRow{"NoDevice", &FakeOutput::openResult, WaveNoDevice},
                                           FailureRow{"PrepareFails", &FakeOutput::prepareResult, WaveNoMemory},
                                           FailureRow{"WriteRefused", &FakeOutput::writeResult, WaveError}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, SamplesTheDeviceHadNoRoomForAreFedFromTheEventLoop) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    ASSERT_EQ(PlayClip(clips[0].Image(), 0, 1, 255), 0);
    FakeDevice* device = output.DeviceOfSlot(1);
    device->feedsWanted = device->feeds + 4;
    ASSERT_EQ(PlayClip(clips[1].Image(), 0, 1, 255), 0); // a start arms the feeding
    WaitProcessing(300, 2);
    EXPECT_EQ(device->feeds, device->feedsWanted) << "fed until nothing waits, then left alone";
}

TEST_F(SoundTest, LoopCountReachesTheDevice) {
    output.hold = false;
    EXPECT_EQ(PlayClip(clips[0].Image(), 0, 3, 255), 0);
    EXPECT_EQ(PlayClip(clips[1].Image(), 0, 0, 255), 0);
    EXPECT_EQ(PlayClip(clips[2].Image(), 0, -5, 255), 0);
    EXPECT_EQ(output.loops, (std::vector<std::uint32_t>{3, 1, 1}));
}

TEST_F(SoundTest, ReleaseSlotClosesWithinItsLimits) {
    ASSERT_EQ(PlayClip(clips[0].Image(), 0, 1, 255), 0);
    output.FinishAll();
    output.closeResult = WaveError;
    FakeDevice* device = output.DeviceOfSlot(1);

    EXPECT_FALSE(ReleaseSlot(1, false));
    EXPECT_EQ(device->closeCalls, 1) << "one attempt without waiting";
    EXPECT_EQ(SoundSlots[0].header.samples, nullptr) << "the header was taken back";

    const double start = MilliClock();
    EXPECT_FALSE(ReleaseSlot(1, true));
    EXPECT_GE(MilliClock() - start, 50.0);
    EXPECT_GT(device->closeCalls, 2);
    EXPECT_TRUE(SoundSlots[0].device);

    output.closeResult = WaveOk;
    output.closeThrows = true;
    EXPECT_FALSE(ReleaseSlot(1, false)) << "a throwing close counts as failure";
    output.closeThrows = false;
    EXPECT_TRUE(ReleaseSlot(1, false));
    EXPECT_FALSE(SoundSlots[0].device);
    EXPECT_TRUE(ReleaseSlot(1, false)) << "a free slot releases at once";
}

TEST_F(SoundTest, ReleaseAllSlotsFreesWhatHasEndedWithoutWaitingForTheRest) {
    FillSlots(3);
    output.DeviceOfSlot(1)->sounding = false;
    output.DeviceOfSlot(3)->sounding = false;
    ReleaseAllSlots();
    EXPECT_FALSE(SoundSlots[0].device);
    EXPECT_TRUE(SoundSlots[1].device);
    EXPECT_FALSE(SoundSlots[2].device);
}

TEST_F(SoundTest, EachClipEntryPlaysItsOwnClip) {
    output.hold = false;
    struct Entry {
        std::uint8_t (*play)(std::uint8_t, std::int32_t, std::uint8_t);
        const ClipImage* image;
    };
    for (Entry entry :
         {Entry{ClipConnect, &ConnectClipImage}, Entry{ClipDone, &DoneClipImage}, Entry{ClipFail, &FailClipImage},
          Entry{ClipClick, &ClickClipImage}, Entry{ClipAlert, &AlertClipImage}, Entry{ClipTick, &TickClipImage}}) {
        const unsigned char* samples = nullptr;
        output.onWrite = [&](const WaveHeader& header) { samples = header.samples; };
        EXPECT_EQ(entry.play(0, 1, 255), 0);
        EXPECT_EQ(samples, entry.image->data + 44);
        EXPECT_EQ(entry.play(5, 1, 255), 0);
        EXPECT_EQ(output.playerCalls.back().image, entry.image->data);
    }
}

// --- System player --------------------------------------------------------------------

struct PlayerRow {
    const char* name;
    std::uint8_t mode;
    std::int32_t count;
    int refusePlay;
    std::vector<bool> asyncFlags; // of every play attempted
    std::uint8_t result;
};

class SystemPlayerTest : public SoundTest, public ::testing::WithParamInterface<PlayerRow> {};

TEST_P(SystemPlayerTest, PlaysAsTheModeSays) {
    const PlayerRow& row = GetParam();
    output.refusePlay = row.refusePlay;
    EXPECT_EQ(PlayClip(clips[0].Image(), row.mode, row.count, 255), row.result);
    EXPECT_EQ(output.stops, 1) << "earlier plays are stopped first";
    std::vector<bool> flags;
    for (const PlayerCall& call : output.playerCalls) {
        flags.push_back(call.async);
        EXPECT_EQ(call.image, clips[0].Image().data) << "the whole image from offset 0";
    }
    EXPECT_EQ(flags, row.asyncFlags);
    EXPECT_EQ(output.opens, 0) << "no output slot is used";
}

INSTANTIATE_TEST_SUITE_P(Modes, SystemPlayerTest,
                         ::testing::Values(PlayerRow{"ModeThreeOnce", 3, 1, 0, {true}, 0},
                                           PlayerRow{"ModeThreeLastRunsOn", 3, 3, 0, {false, false, true}, 0},
                                           PlayerRow{"ModeFourWaitsEveryPlay", 4, 2, 0, {false, false}, 0},
                                           PlayerRow{"ModeFiveWaits", 5, 1, 0, {false}, 0},
                                           PlayerRow{"ModeTwoHundredFiftyFive", 255, 1, 0, {false}, 0},
                                           PlayerRow{"CountZeroPlaysNothing", 4, 0, 0, {}, 0},
                                           PlayerRow{"NegativeCountPlaysNothing", 3, -2, 0, {}, 0},
                                           PlayerRow{"RefusalDropsTheRest", 4, 3, 2, {false, false}, 1},
                                           PlayerRow{"RefusedAsyncPlay", 3, 1, 1, {true}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Volume ---------------------------------------------------------------------------

TEST(VolumeCurve, GivesTheDesignedLevels) {
    const std::pair<int, std::uint32_t> rows[] = {{0, 0},      {1, 0},      {2, 174},    {10, 1311},
                                                  {50, 19287}, {75, 39320}, {100, 65535}};
    for (auto [percent, level] : rows)
        EXPECT_EQ(VolumeLevel(percent), level) << percent << " %";
}

struct VolumeRow {
    const char* name;
    std::uint8_t mode;
    std::uint8_t volume;
    bool hasControl;
    bool readable;
    std::uint32_t before; // both channels, unless it is 30000/20000 (left/right)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sets;
    std::int64_t duringClip; // left level when the clip was queued; -1: as before
};

class VolumeTest : public SoundTest, public ::testing::WithParamInterface<VolumeRow> {};

TEST_P(VolumeTest, IsSetAroundTheClipAndPutBack) {
    const VolumeRow& row = GetParam();
    output.hold = false;
    mixer.hasControl = row.hasControl;
    mixer.readable = row.readable;
    if (row.before != 0) {
        mixer.left = row.before;
        mixer.right = row.before;
    }
    std::uint32_t during = 0;
    output.onWrite = [&](const WaveHeader&) { during = mixer.left; };
    const std::uint32_t leftBefore = mixer.left;
    EXPECT_EQ(PlayClip(clips[0].Image(), row.mode, 1, row.volume), 0);
    EXPECT_EQ(mixer.sets, row.sets);
    if (row.mode < 3) { // the system player double queues nothing: judged by the sets alone
        EXPECT_EQ(during, row.duringClip < 0 ? leftBefore : row.duringClip);
    }
    EXPECT_EQ(SavedVolume.left, -1);
    EXPECT_EQ(SavedVolume.right, -1);
}

using Sets = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeTest,
    ::testing::Values(VolumeRow{"Unchanged255ModeTwo", 2, 255, true, true, 0, Sets{}, -1},
                      VolumeRow{"Unchanged255ModeFour", 4, 255, true, true, 0, Sets{}, -1},
                      VolumeRow{"Unchanged255ModeZero", 0, 255, true, true, 0, Sets{}, -1},
                      VolumeRow{"FiftyInModeZeroIgnored", 0, 50, true, true, 0, Sets{}, -1},
                      VolumeRow{"FiftyInModeThreeIgnored", 3, 50, true, true, 0, Sets{}, -1},
                      VolumeRow{"FiftyInModeTwo", 2, 50, true, true, 0, Sets{{19287, 19287}, {30000, 20000}}, 19287},
                      VolumeRow{"AlreadyAtTarget", 2, 50, true, true, 19287, Sets{}, -1},
                      VolumeRow{"SeventyFiveInModeFour", 4, 75, true, true, 65535, Sets{{39320, 39320}, {65535, 65535}},
                                -1},
                      VolumeRow{"ZeroMutesForTheClip", 2, 0, true, true, 0, Sets{{0, 0}, {30000, 20000}}, 0},
                      VolumeRow{"AboveHundredIgnored", 2, 101, true, true, 0, Sets{}, -1},
                      VolumeRow{"NoVolumeControl", 2, 50, false, true, 0, Sets{}, -1},
                      VolumeRow{"LevelUnreadable", 2, 50, true, false, 0, Sets{}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
