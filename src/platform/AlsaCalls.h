#pragma once
// The ALSA library is loaded when the program first plays a sound or asks the mixer, not at
// start: many runs do neither, and loading it costs start-up time and memory. Every call goes
// through the table Alsa() returns; where libasound.so.2 cannot be loaded it is null, and
// there is no sound and no mixer, as without a device.

#include <alsa/asoundlib.h>

#include <cstring>

#define KELVARI_ALSA_CALLS(X)                                                                                          \
    X(snd_lib_error_set_handler)                                                                                       \
    X(snd_mixer_open)                                                                                                  \
    X(snd_mixer_attach)                                                                                                \
    X(snd_mixer_selem_register)                                                                                        \
    X(snd_mixer_load)                                                                                                  \
    X(snd_mixer_close)                                                                                                 \
    X(snd_mixer_find_selem)                                                                                            \
    X(snd_mixer_selem_id_sizeof)                                                                                       \
    X(snd_mixer_selem_id_set_index)                                                                                    \
    X(snd_mixer_selem_id_set_name)                                                                                     \
    X(snd_mixer_selem_has_playback_volume)                                                                             \
    X(snd_mixer_selem_get_playback_volume_range)                                                                       \
    X(snd_mixer_selem_get_playback_volume)                                                                             \
    X(snd_mixer_selem_set_playback_volume)                                                                             \
    X(snd_mixer_selem_is_playback_mono)                                                                                \
    X(snd_pcm_open)                                                                                                    \
    X(snd_pcm_close)                                                                                                   \
    X(snd_pcm_state)                                                                                                   \
    X(snd_pcm_drop)                                                                                                    \
    X(snd_pcm_drain)                                                                                                   \
    X(snd_pcm_prepare)                                                                                                 \
    X(snd_pcm_start)                                                                                                   \
    X(snd_pcm_recover)                                                                                                 \
    X(snd_pcm_avail_update)                                                                                            \
    X(snd_pcm_writei)                                                                                                  \
    X(snd_pcm_delay)                                                                                                   \
    X(snd_pcm_hw_params_sizeof)                                                                                        \
    X(snd_pcm_hw_params_any)                                                                                           \
    X(snd_pcm_hw_params_set_access)                                                                                    \
    X(snd_pcm_hw_params_set_format)                                                                                    \
    X(snd_pcm_hw_params_set_channels)                                                                                  \
    X(snd_pcm_hw_params_set_rate_resample)                                                                             \
    X(snd_pcm_hw_params_set_rate)                                                                                      \
    X(snd_pcm_hw_params_set_buffer_time_near)                                                                          \
    X(snd_pcm_hw_params_set_period_time_near)                                                                          \
    X(snd_pcm_hw_params)                                                                                               \
    X(snd_pcm_sw_params_sizeof)                                                                                        \
    X(snd_pcm_sw_params_current)                                                                                       \
    X(snd_pcm_sw_params_set_start_threshold)                                                                           \
    X(snd_pcm_sw_params)

struct AlsaCalls {
#define KELVARI_ALSA_MEMBER(name) decltype(&::name) name = nullptr;
    KELVARI_ALSA_CALLS(KELVARI_ALSA_MEMBER)
#undef KELVARI_ALSA_MEMBER
};

// Loads the library on the first call (once); null if it or one of its calls is missing.
const AlsaCalls* Alsa();

// ALSA's own *_alloca macros call the library directly; this one goes through the table.
#define KELVARI_ALSA_ALLOCA(alsa, pointer, type)                                                                       \
    do {                                                                                                               \
        *(pointer) = static_cast<type##_t*>(alloca((alsa)->type##_sizeof()));                                          \
        std::memset(*(pointer), 0, (alsa)->type##_sizeof());                                                           \
    } while (0)
