#pragma once
// The output volume over ALSA's simple mixer of the default card: the "Master" control,
// else "PCM". Each call opens the mixer and closes it again, so no handle is held between
// calls. Levels are scaled between the control's range and 0..65535.

#include "WaveOut.h"

class AlsaMixer final : public AudioMixer {
public:
    bool HasVolumeControl() override;
    bool GetVolume(std::uint32_t& left, std::uint32_t& right) override;
    bool SetVolume(std::uint32_t left, std::uint32_t right) override;
};
