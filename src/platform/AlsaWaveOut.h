#pragma once
// The wave output over ALSA. Each device is its own PCM, opened non-blocking on the device
// named by KELVARI_AUDIO_DEVICE (default "default"); a clip's samples are queued as far as
// the PCM's buffer takes them and topped up whenever the device is asked about its state.
// A device counts as playing until the clip's own length (frames / rate, times its plays)
// has passed since it was queued and the PCM has nothing left to play: the null and file
// devices take a whole clip at once without pacing it, so the PCM state alone cannot tell.
// ALSA's own error messages are silenced; without a device every call simply fails.

#include "WaveOut.h"

#include <memory>

class AlsaWaveOutput final : public WaveOutput {
public:
    AlsaWaveOutput();
    ~AlsaWaveOutput() override;

    int QueryFormat(const WaveFormat& format) override;
    int Open(const WaveFormat& format, std::unique_ptr<WaveOutDevice>& device) override;
    bool PlayImage(const unsigned char* image, std::size_t size, bool async) override;
    void StopImages() override;
    bool Feed() override;

private:
    // The system player's background play, if any, and the header it plays.
    std::unique_ptr<WaveOutDevice> m_player;
    WaveHeader m_playerHeader;
};

// The name of the ALSA PCM the wave output opens.
const char* AlsaDeviceName();

// Routes ALSA's error messages to nowhere (idempotent; done before every first ALSA call).
void SilenceAlsaErrors();
