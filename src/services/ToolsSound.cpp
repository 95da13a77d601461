#include "ToolsSound.h"

#include "AlsaMixer.h"
#include "AlsaWaveOut.h"
#include "Ticks.h"
#include "ToolsSoundClips.h"
#include "ToolsText.h"
#include "ToolsWait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <cstring>

std::array<SoundSlot, SoundSlotCount> SoundSlots;
VolumePair SavedVolume{-1, -1};

namespace {

constexpr double ReleaseQuickMs = 20;  // a slot released without waiting: its clip may end this soon
constexpr double ReleaseWaitMs = 9000; // ... with waiting: the longest clip wait
constexpr double CloseWaitMs = 50;     // closing with waiting, counted from the release's start
constexpr std::uint32_t UnprepareSleepMs = 3;
constexpr std::uint32_t CloseSleepMs = 9;
constexpr int FeedIntervalMs = 20;

WaveOutput* g_output = nullptr;
AudioMixer* g_mixer = nullptr;

WaveOutput& Output() {
    if (g_output == nullptr) {
        static AlsaWaveOutput alsa;
        g_output = &alsa;
    }
    return *g_output;
}

AudioMixer& Mixer() {
    if (g_mixer == nullptr) {
        static AlsaMixer alsa;
        g_mixer = &alsa;
    }
    return *g_mixer;
}

std::uint32_t Read32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Read16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool VolumeModeOf(std::uint8_t mode) {
    return mode == 2 || mode == 4;
}

void SetVolumeFor(std::uint8_t mode, std::uint8_t volume) {
    SavedVolume = {-1, -1};
    const auto percent = static_cast<std::int8_t>(volume);
    if (percent < 0 || percent > 100 || !VolumeModeOf(mode))
        return;
    AudioMixer& mixer = Mixer();
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    if (!mixer.HasVolumeControl() || !mixer.GetVolume(left, right))
        return;
    const std::uint32_t target = VolumeLevel(percent);
    if (left == target && right == target)
        return;
    SavedVolume = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(right)};
    mixer.SetVolume(target, target);
}

void RestoreVolumeFor(std::uint8_t mode) {
    if (VolumeModeOf(mode) && SavedVolume.left >= 0 && SavedVolume.left <= 65535 && SavedVolume.right >= 0 &&
        SavedVolume.right <= 65535) {
        AudioMixer& mixer = Mixer();
        if (mixer.HasVolumeControl())
            mixer.SetVolume(static_cast<std::uint32_t>(SavedVolume.left),
                            static_cast<std::uint32_t>(SavedVolume.right));
    }
    SavedVolume = {-1, -1};
}

// Hands waiting samples to every device that still has some; true while any remain.
bool FeedAll() {
    bool waiting = false;
    for (SoundSlot& slot : SoundSlots)
        if (slot.device && slot.device->Feed())
            waiting = true;
    if (g_output != nullptr && g_output->Feed())
        waiting = true;
    return waiting;
}

// A clip longer than a device's buffer is topped up from the event loop while the call that
// started it has long returned. Without an application object nothing is fed; the device then
// plays what its buffer took.
void KeepFeeding() {
    static QPointer<QTimer> timer;
    if (QCoreApplication::instance() == nullptr || !FeedAll())
        return;
    if (timer.isNull()) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(FeedIntervalMs);
        QObject::connect(timer.data(), &QTimer::timeout, timer.data(), [] {
            if (!FeedAll() && !timer.isNull())
                timer->stop();
        });
    }
    if (!timer->isActive())
        timer->start();
}

std::uint8_t PlayThroughSlot(const ClipImage& clip, std::uint8_t mode, std::int32_t count) {
    const std::uint32_t length = Read32(clip.data + 40);
    const unsigned char* samples = clip.data + 44;

    // 1. A slot that already holds this clip is used again as it is.
    int chosen = 0;
    for (int n = 1; n <= SoundSlotCount && chosen == 0; ++n) {
        const SoundSlot& slot = SoundSlots[n - 1];
        if (slot.device && slot.header.samples != nullptr && slot.header.length == length &&
            std::memcmp(slot.header.samples, samples, length) == 0)
            chosen = n;
    }
    std::uint8_t result = 0;
    if (chosen == 0) {
        // 2. The lowest free slot, else the first of 2..32 that can be freed at once, else slot 1.
        for (int n = 1; n <= SoundSlotCount && chosen == 0; ++n)
            if (!SoundSlots[n - 1].device)
                chosen = n;
        for (int n = 2; n <= SoundSlotCount && chosen == 0; ++n)
            if (ReleaseSlot(n, false))
                chosen = n;
        if (chosen == 0)
            chosen = 1;

        // 3. Open it.
        SoundSlot& slot = SoundSlots[chosen - 1];
        if (!ReleaseSlot(chosen, mode == 1 || mode == 2)) {
            result = 2;
        } else {
            WaveFormat format;
            format.formatTag = 1;
            format.channels = Read16(clip.data + 22);
            format.samplesPerSecond = Read32(clip.data + 24);
            format.bitsPerSample = Read16(clip.data + 34);
            format.blockAlign = static_cast<std::uint16_t>(format.channels * (format.bitsPerSample / 8));
            format.bytesPerSecond = format.samplesPerSecond * format.blockAlign;
            if (Output().QueryFormat(format) != WaveOk || Output().Open(format, slot.device) != WaveOk) {
                slot.device.reset();
                result = 1;
            } else {
                // 4. Prepare the header over the clip's own samples.
                slot.header = WaveHeader{};
                slot.header.samples = samples;
                slot.header.length = length;
                slot.header.flags = WaveHeaderBeginLoop | WaveHeaderEndLoop;
                slot.header.loops = static_cast<std::uint32_t>(count < 1 ? 1 : count);
                if (slot.device->Prepare(slot.header) != WaveOk) {
                    slot.header = WaveHeader{};
                    result = 1;
                }
            }
        }
    }
    // 5. Queue it (refused while the same clip still sounds in this slot).
    SoundSlot& slot = SoundSlots[chosen - 1];
    if (result == 0) {
        slot.header.flags &= ~WaveHeaderDone;
        if (slot.device->Write(slot.header) != WaveOk)
            result = 1;
    }
    // 6. Mode 2 waits here for the end; otherwise a clip that still sounds keeps its slot.
    ReleaseSlot(chosen, mode == 2);
    return result;
}

std::uint8_t PlayThroughSystemPlayer(const ClipImage& clip, std::uint8_t mode, std::int32_t count) {
    WaveOutput& output = Output();
    output.StopImages();
    for (std::int32_t i = 1; i <= count; ++i)
        if (!output.PlayImage(clip.data, clip.size, mode == 3 && i == count))
            return 1;
    return 0;
}

// The header fields the player reads must lie inside the image and agree with it.
bool ClipUsable(const ClipImage& clip) {
    return clip.data != nullptr && clip.size >= 44 && Read32(clip.data + 40) <= clip.size - 44 &&
           Read16(clip.data + 22) > 0 && Read16(clip.data + 34) >= 8;
}

} // namespace

std::uint32_t VolumeLevel(int percent) {
    if (percent <= 1)
        return 0;
    const double v = percent;
    const double factor = v * v / (std::log10(v) * 50.0);
    return static_cast<std::uint32_t>(RoundHalfAway(factor * 65535.0 / 100.0));
}

bool ReleaseSlot(int slotNumber, bool wait) {
    if (slotNumber < 1 || slotNumber > SoundSlotCount)
        return false;
    SoundSlot& slot = SoundSlots[slotNumber - 1];
    const double start = MilliClock();

    // Unprepare: a clip still sounding gets 20 ms (9 s when waiting) to end.
    if (slot.header.samples != nullptr) {
        for (;;) {
            const int answer = slot.device ? slot.device->Unprepare(slot.header) : WaveOk;
            if (answer == WaveOk) {
                slot.header = WaveHeader{};
                break;
            }
            const double elapsed = MilliClock() - start;
            const bool again = answer == WaveStillPlaying ? elapsed <= (wait ? ReleaseWaitMs : ReleaseQuickMs)
                                                          : wait && elapsed <= ReleaseWaitMs;
            if (!again)
                return false;
            SleepMs(UnprepareSleepMs);
        }
    }
    // Close.
    while (slot.device) {
        int answer = WaveError;
        try {
            answer = slot.device->Close();
        } catch (...) {
            answer = WaveError;
        }
        if (answer == WaveOk) {
            slot.device.reset();
            break;
        }
        if (!wait || MilliClock() - start > CloseWaitMs)
            return false;
        SleepMs(CloseSleepMs);
    }
    return true;
}

std::uint8_t PlayClip(const ClipImage& clip, std::uint8_t mode, std::int32_t count, std::uint8_t volume) {
    if (!ClipUsable(clip))
        return 1;
    SetVolumeFor(mode, volume);
    const std::uint8_t result =
        mode <= 2 ? PlayThroughSlot(clip, mode, count) : PlayThroughSystemPlayer(clip, mode, count);
    RestoreVolumeFor(mode);
    if (result == 0 && mode != 2 && mode != 4)
        KeepFeeding();
    return result;
}

std::uint8_t ClipConnect(std::uint8_t mode, std::int32_t count, std::uint8_t volume) {
    return PlayClip(ConnectClipImage, mode, count, volume);
}
std::uint8_t ClipDone(std::uint8_t mode, std::int32_t count, std::uint8_t volume) {
    return PlayClip(DoneClipImage, mode, count, volume);
}
std::uint8_t ClipFail(std::uint8_t mode, std::int32_t count, std::uint8_t volume) {
    return PlayClip(FailClipImage, mode, count, volume);
}
std::uint8_t ClipClick(std::uint8_t mode, std::int32_t count, std::uint8_t volume) {
    return PlayClip(ClickClipImage, mode, count, volume);
}
std::uint8_t ClipAlert(std::uint8_t mode, std::int32_t count, std::uint8_t volume) {
    return PlayClip(AlertClipImage, mode, count, volume);
}
std::uint8_t ClipTick(std::uint8_t mode, std::int32_t count, std::uint8_t volume) {
    return PlayClip(TickClipImage, mode, count, volume);
}

void ReleaseAllSlots() {
    for (int n = 1; n <= SoundSlotCount; ++n)
        if (SoundSlots[n - 1].device)
            ReleaseSlot(n, false);
}

void SetSoundOutputForTesting(WaveOutput* output, AudioMixer* mixer) {
    for (SoundSlot& slot : SoundSlots) {
        slot.device.reset();
        slot.header = WaveHeader{};
    }
    if (g_output != nullptr)
        g_output->StopImages();
    g_output = output;
    g_mixer = mixer;
    SavedVolume = {-1, -1};
}
