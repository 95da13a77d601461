#pragma once
// The built-in sound clips and their player. Clips are complete RIFF/WAVE images inside the
// program. Modes 0-2 play through one of 32 output slots, modes 3 and above through the
// system player; nothing about sound ever reaches the user, failures only show in the
// result code. Modes 2 and 4 block the calling thread until the sound has ended (mode 2 at
// most 9 s) without processing events; modes 0, 1 and 3 return while the sound goes on.

#include "WaveOut.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// One clip: a RIFF/WAVE image (canonical 44-byte header, samples at offset 44).
struct ClipImage {
    const unsigned char* data;
    std::size_t size;
};

// Plays `clip` `count` times in `mode`; `volume` 0..100 (read as signed) sets the output
// volume in per cent for modes 2 and 4, anything else leaves it alone.
// Returns 0 = played or started, 1 = device/queue/player refused, 2 = no slot could be freed.
std::uint8_t PlayClip(const ClipImage& clip, std::uint8_t mode, std::int32_t count, std::uint8_t volume);

// The per-clip entries: (mode, count, volume) as for PlayClip.
std::uint8_t ClipConnect(std::uint8_t mode, std::int32_t count, std::uint8_t volume);
std::uint8_t ClipDone(std::uint8_t mode, std::int32_t count, std::uint8_t volume);
std::uint8_t ClipFail(std::uint8_t mode, std::int32_t count, std::uint8_t volume);
std::uint8_t ClipClick(std::uint8_t mode, std::int32_t count, std::uint8_t volume);
std::uint8_t ClipAlert(std::uint8_t mode, std::int32_t count, std::uint8_t volume);
std::uint8_t ClipTick(std::uint8_t mode, std::int32_t count, std::uint8_t volume);

// Releases every slot that still holds a device, without waiting (program end).
void ReleaseAllSlots();

// --- The player's state, open for the program end and for tests -----------------------

constexpr int SoundSlotCount = 32;

// One output slot: free when it has no device. The header points into the clip it plays.
struct SoundSlot {
    std::unique_ptr<WaveOutDevice> device;
    WaveHeader header;
};

// Slots 1..32 are SoundSlots[0..31].
extern std::array<SoundSlot, SoundSlotCount> SoundSlots;

// The output volume from before a change (left, right), or (-1, -1): nothing to restore.
struct VolumePair {
    std::int32_t left;
    std::int32_t right;
};
extern VolumePair SavedVolume;

// Frees slot `slot` (1..32): takes its header back and closes its device. Without `wait` a
// clip still sounding gets 20 ms to end; with `wait` up to 9 s. False when the slot keeps
// its device.
bool ReleaseSlot(int slot, bool wait);

// The output level (0..65535) for `percent` (0..100) on the player's volume curve.
std::uint32_t VolumeLevel(int percent);

// Replaces the wave output and the mixer (nullptr: the ALSA ones again). Every slot is
// dropped first, so no device of the old output outlives it.
void SetSoundOutputForTesting(WaveOutput* output, AudioMixer* mixer);
