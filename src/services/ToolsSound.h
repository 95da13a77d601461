#pragma once
// The built-in sound clips and their player. Clips are complete RIFF/WAVE images inside the
// program. Modes 0-2 play through one of 32 output slots, modes 3 and above through the
// system player; nothing about sound ever reaches the user, failures only show in the
// result code.

#include <cstddef>
#include <cstdint>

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
