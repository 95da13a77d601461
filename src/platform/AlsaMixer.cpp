#include "AlsaMixer.h"

#include "AlsaWaveOut.h"

#include "AlsaCalls.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <cmath>

namespace {

// The simple mixer of the default card, open for one call; closed when it goes out of scope.
class MixerSession {
public:
    MixerSession() {
        SilenceAlsaErrors();
        if (Alsa() == nullptr || Alsa()->snd_mixer_open(&m_mixer, 0) < 0) {
            m_mixer = nullptr;
            return;
        }
        if (Alsa()->snd_mixer_attach(m_mixer, "default") < 0 || Alsa()->snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 ||
            Alsa()->snd_mixer_load(m_mixer) < 0)
            return;
        for (const char* name : {"Master", "PCM"}) {
            snd_mixer_selem_id_t* id = nullptr;
            KELVARI_ALSA_ALLOCA(Alsa(), &id, snd_mixer_selem_id);
            Alsa()->snd_mixer_selem_id_set_index(id, 0);
            Alsa()->snd_mixer_selem_id_set_name(id, name);
            snd_mixer_elem_t* elem = Alsa()->snd_mixer_find_selem(m_mixer, id);
            if (elem != nullptr && Alsa()->snd_mixer_selem_has_playback_volume(elem) &&
                Alsa()->snd_mixer_selem_get_playback_volume_range(elem, &m_min, &m_max) == 0 && m_max > m_min) {
                m_elem = elem;
                return;
            }
        }
    }
    ~MixerSession() {
        if (m_mixer != nullptr)
            Alsa()->snd_mixer_close(m_mixer);
    }
    MixerSession(const MixerSession&) = delete;
    MixerSession& operator=(const MixerSession&) = delete;

    bool Usable() const { return m_elem != nullptr; }

    bool Read(std::uint32_t& left, std::uint32_t& right) {
        long l = 0;
        long r = 0;
        if (Alsa()->snd_mixer_selem_get_playback_volume(m_elem, SND_MIXER_SCHN_FRONT_LEFT, &l) < 0)
            return false;
        if (Alsa()->snd_mixer_selem_is_playback_mono(m_elem) ||
            Alsa()->snd_mixer_selem_get_playback_volume(m_elem, SND_MIXER_SCHN_FRONT_RIGHT, &r) < 0)
            r = l;
        left = ToLevel(l);
        right = ToLevel(r);
        return true;
    }

    bool Write(std::uint32_t left, std::uint32_t right) {
        if (Alsa()->snd_mixer_selem_is_playback_mono(m_elem))
            return Alsa()->snd_mixer_selem_set_playback_volume(m_elem, SND_MIXER_SCHN_MONO, FromLevel(left)) == 0;
        return Alsa()->snd_mixer_selem_set_playback_volume(m_elem, SND_MIXER_SCHN_FRONT_LEFT, FromLevel(left)) == 0 &&
               Alsa()->snd_mixer_selem_set_playback_volume(m_elem, SND_MIXER_SCHN_FRONT_RIGHT, FromLevel(right)) == 0;
    }

private:
    std::uint32_t ToLevel(long value) const {
        double share = static_cast<double>(value - m_min) / static_cast<double>(m_max - m_min);
        return static_cast<std::uint32_t>(std::lround(std::fmin(std::fmax(share, 0.0), 1.0) * 65535.0));
    }
    long FromLevel(std::uint32_t level) const {
        double share = static_cast<double>(std::min<std::uint32_t>(level, 65535)) / 65535.0;
        return m_min + std::lround(share * static_cast<double>(m_max - m_min));
    }

    snd_mixer_t* m_mixer = nullptr;
    snd_mixer_elem_t* m_elem = nullptr;
    long m_min = 0;
    long m_max = 0;
};

} // namespace

bool AlsaMixer::HasVolumeControl() {
    return MixerSession().Usable();
}

bool AlsaMixer::GetVolume(std::uint32_t& left, std::uint32_t& right) {
    MixerSession session;
    return session.Usable() && session.Read(left, right);
}

bool AlsaMixer::SetVolume(std::uint32_t left, std::uint32_t right) {
    MixerSession session;
    return session.Usable() && session.Write(left, right);
}
