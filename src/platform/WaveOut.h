#pragma once
// The wave output the sound player plays through: devices that each play one queued buffer
// of PCM samples in the background, and a simple system player for whole RIFF/WAVE images.
// The player only ever asks "is it still playing?" and never gets a callback, so a device
// answers that question from its own state each time. Implementations: AlsaWaveOut (the
// real one) and the test doubles of the player's tests.

#include <cstddef>
#include <cstdint>
#include <memory>

// Result codes of the wave output (0 = success), numbered as the player knows them.
enum WaveResult : int {
    WaveOk = 0,
    WaveError = 1,         // unspecified failure
    WaveNoDevice = 2,      // no output device of that name
    WaveNoMemory = 7,      // out of memory
    WaveBadFormat = 32,    // the device does not accept the format
    WaveStillPlaying = 33, // the buffer is still queued or sounding
    WaveUnprepared = 34,   // the header was not prepared
};

// The PCM format of a clip.
struct WaveFormat {
    std::uint16_t formatTag = 1; // 1 = PCM
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSecond = 0; // Hz
    std::uint32_t bytesPerSecond = 0;
    std::uint16_t blockAlign = 0; // bytes per frame
    std::uint16_t bitsPerSample = 0;
};

// Flags of a WaveHeader.
enum WaveHeaderFlag : std::uint32_t {
    WaveHeaderDone = 0x01,      // the device has finished with the buffer
    WaveHeaderPrepared = 0x02,  // Prepare succeeded
    WaveHeaderBeginLoop = 0x04, // the buffer starts a loop ...
    WaveHeaderEndLoop = 0x08,   // ... and ends it: it is played `loops` times in a row
    WaveHeaderInQueue = 0x10,   // queued on the device
};

// One buffer handed to a device. The samples are not copied: they must stay valid until the
// header has been unprepared. All zero (no samples) means nothing is prepared.
struct WaveHeader {
    const unsigned char* samples = nullptr;
    std::uint32_t length = 0; // bytes
    std::uint32_t flags = 0;  // WaveHeaderFlag bits
    std::uint32_t loops = 0;  // plays in a row with BeginLoop|EndLoop (0 counts as 1)
};

// One open output. Destroying it closes it (dropping whatever still sounds).
class WaveOutDevice {
public:
    virtual ~WaveOutDevice() = default;
    // Marks the header ready for Write.
    virtual int Prepare(WaveHeader& header) = 0;
    // Queues the header's samples without blocking; WaveStillPlaying while it is still queued.
    virtual int Write(WaveHeader& header) = 0;
    // Takes the header back; WaveStillPlaying while its samples still sound.
    virtual int Unprepare(WaveHeader& header) = 0;
    // Closes the device; WaveStillPlaying while a buffer is still queued.
    virtual int Close() = 0;
    // Hands the device samples it had no room for yet; true while some are still waiting.
    virtual bool Feed() { return false; }
};

// The system's wave output: opens devices, and plays whole images as the system player.
class WaveOutput {
public:
    virtual ~WaveOutput() = default;
    // WaveOk when a device would accept `format`.
    virtual int QueryFormat(const WaveFormat& format) = 0;
    // Opens a device for `format` into `device`; WaveOk or the reason it failed.
    virtual int Open(const WaveFormat& format, std::unique_ptr<WaveOutDevice>& device) = 0;
    // The system player: plays a RIFF/WAVE image (from offset 0), waiting for its end unless
    // `async`. False when refused: bad image, no device, or (like every play) while an
    // earlier asynchronous play of the player is still sounding.
    virtual bool PlayImage(const unsigned char* image, std::size_t size, bool async) = 0;
    // Stops whatever the system player is playing.
    virtual void StopImages() = 0;
    // Feeds the system player's background play; true while samples are still waiting.
    virtual bool Feed() { return false; }
};

// The output volume, as the player sets it around a clip.
class AudioMixer {
public:
    virtual ~AudioMixer() = default;
    // True when the output has a volume that can be read and set.
    virtual bool HasVolumeControl() = 0;
    // Reads the left and right levels, 0..65535 each.
    virtual bool GetVolume(std::uint32_t& left, std::uint32_t& right) = 0;
    // Sets the left and right levels, 0..65535 each.
    virtual bool SetVolume(std::uint32_t left, std::uint32_t right) = 0;
};
