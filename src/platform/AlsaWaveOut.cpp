#include "AlsaWaveOut.h"

#include "Ticks.h"

#include "AlsaCalls.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned BufferTimeUs = 5000000; // asked for: room for a whole clip where the device allows
constexpr unsigned PeriodTimeUs = 50000;
// After the clip's own length, how long a device may still report samples in flight before
// it counts as finished anyway (a device that never drains must not hold a slot forever).
constexpr double DrainGraceMs = 1000.0;
constexpr int MaxRecoveriesPerFeed = 4;

void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

double NowMs() {
    return static_cast<double>(PerformanceCounter()) * 1000.0 / static_cast<double>(PerformanceFrequency());
}

snd_pcm_format_t PcmFormatOf(const WaveFormat& format) {
    switch (format.bitsPerSample) {
    case 8:
        return SND_PCM_FORMAT_U8;
    case 16:
        return SND_PCM_FORMAT_S16_LE;
    case 24:
        return SND_PCM_FORMAT_S24_3LE;
    case 32:
        return SND_PCM_FORMAT_S32_LE;
    default:
        return SND_PCM_FORMAT_UNKNOWN;
    }
}

int CheckFormat(const WaveFormat& format) {
    if (format.formatTag != 1 || PcmFormatOf(format) == SND_PCM_FORMAT_UNKNOWN || format.channels == 0 ||
        format.channels > 8 || format.samplesPerSecond == 0 ||
        format.blockAlign != format.channels * (format.bitsPerSample / 8))
        return WaveBadFormat;
    return WaveOk;
}

std::uint32_t Read32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Read16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// One PCM playing one buffer at a time.
class AlsaWaveDevice final : public WaveOutDevice {
public:
    AlsaWaveDevice(snd_pcm_t* pcm, const WaveFormat& format) : m_pcm(pcm), m_format(format) {}
    ~AlsaWaveDevice() override { CloseNow(); }

    int Prepare(WaveHeader& header) override {
        if (header.samples == nullptr)
            return WaveError;
        if (header.flags & WaveHeaderInQueue)
            return WaveStillPlaying;
        header.flags |= WaveHeaderPrepared;
        return WaveOk;
    }

    int Write(WaveHeader& header) override {
        if (m_pcm == nullptr)
            return WaveError;
        if (!(header.flags & WaveHeaderPrepared))
            return WaveUnprepared;
        if (Sounding())
            return WaveStillPlaying;
        header.flags &= ~WaveHeaderInQueue;

        if (Alsa()->snd_pcm_state(m_pcm) != SND_PCM_STATE_PREPARED) {
            Alsa()->snd_pcm_drop(m_pcm);
            if (Alsa()->snd_pcm_prepare(m_pcm) < 0)
                return WaveError;
        }
        const std::uint32_t frameBytes = m_format.blockAlign;
        const bool looped = (header.flags & WaveHeaderBeginLoop) && (header.flags & WaveHeaderEndLoop);
        m_samples = header.samples;
        m_framesPerPlay = header.length / frameBytes;
        m_total = static_cast<std::uint64_t>(m_framesPerPlay) * (looped ? std::max<std::uint32_t>(header.loops, 1) : 1);
        m_written = 0;
        m_failed = false;
        m_active = true;
        m_durationMs = static_cast<double>(m_total) * 1000.0 / m_format.samplesPerSecond;
        m_startMs = NowMs();
        Feed();
        if (m_failed && m_written == 0) {
            m_active = false;
            return WaveError;
        }
        header.flags = (header.flags & ~WaveHeaderDone) | WaveHeaderInQueue;
        return WaveOk;
    }

    int Unprepare(WaveHeader& header) override {
        if (header.flags & WaveHeaderInQueue) {
            if (Sounding())
                return WaveStillPlaying;
            header.flags = (header.flags & ~WaveHeaderInQueue) | WaveHeaderDone;
        }
        header.flags &= ~WaveHeaderPrepared;
        return WaveOk;
    }

    int Close() override {
        if (Sounding())
            return WaveStillPlaying;
        CloseNow();
        return WaveOk;
    }

    bool Feed() override {
        if (!m_active || m_failed || m_pcm == nullptr)
            return false;
        int recoveries = 0;
        while (m_written < m_total) {
            snd_pcm_sframes_t avail = Alsa()->snd_pcm_avail_update(m_pcm);
            if (avail < 0) {
                if (++recoveries > MaxRecoveriesPerFeed || Alsa()->snd_pcm_recover(m_pcm, static_cast<int>(avail), 1) < 0) {
                    m_failed = true;
                    return false;
                }
                continue;
            }
            if (avail == 0)
                break;
            const std::uint64_t position = m_written % m_framesPerPlay;
            const std::uint64_t chunk =
                std::min({static_cast<std::uint64_t>(avail), m_framesPerPlay - position, m_total - m_written});
            snd_pcm_sframes_t done = Alsa()->snd_pcm_writei(m_pcm, m_samples + position * m_format.blockAlign,
                                                    static_cast<snd_pcm_uframes_t>(chunk));
            if (done == -EAGAIN)
                break;
            if (done < 0) {
                if (++recoveries > MaxRecoveriesPerFeed || Alsa()->snd_pcm_recover(m_pcm, static_cast<int>(done), 1) < 0) {
                    m_failed = true;
                    return false;
                }
                continue;
            }
            m_written += static_cast<std::uint64_t>(done);
        }
        if (m_written >= m_total && m_total > 0 && Alsa()->snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED)
            Alsa()->snd_pcm_start(m_pcm); // shorter than the start threshold: start it by hand
        return m_written < m_total;
    }

private:
    // True while the queued buffer still sounds (see the unit's header); tops it up first.
    bool Sounding() {
        if (!m_active)
            return false;
        if (Feed())
            return true;
        if (m_failed) {
            m_active = false;
            return false;
        }
        const double elapsed = NowMs() - m_startMs;
        if (elapsed < m_durationMs)
            return true;
        if (elapsed < m_durationMs + DrainGraceMs) {
            snd_pcm_state_t state = Alsa()->snd_pcm_state(m_pcm);
            snd_pcm_sframes_t delay = 0;
            if ((state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_DRAINING) &&
                Alsa()->snd_pcm_delay(m_pcm, &delay) == 0 && delay > 0)
                return true;
        }
        m_active = false;
        return false;
    }

    void CloseNow() {
        if (m_pcm == nullptr)
            return;
        // A finished clip is drained, so plugins that buffer (a file) pass on every sample; it
        // never blocks: the PCM is non-blocking and has nothing left to play. One that still
        // sounds is cut off.
        Sounding();
        if (!m_active && m_written > 0 && !m_failed)
            Alsa()->snd_pcm_drain(m_pcm);
        else
            Alsa()->snd_pcm_drop(m_pcm);
        Alsa()->snd_pcm_close(m_pcm);
        m_pcm = nullptr;
        m_active = false;
    }

    snd_pcm_t* m_pcm;
    WaveFormat m_format;
    const unsigned char* m_samples = nullptr;
    std::uint64_t m_framesPerPlay = 0;
    std::uint64_t m_total = 0;   // frames of all plays
    std::uint64_t m_written = 0; // frames handed to the PCM
    double m_startMs = 0;
    double m_durationMs = 0;
    bool m_active = false; // a buffer is queued and has not been found finished yet
    bool m_failed = false;
};

} // namespace

const char* AlsaDeviceName() {
    const char* name = std::getenv("KELVARI_AUDIO_DEVICE");
    return name != nullptr && *name != '\0' ? name : "default";
}

void SilenceAlsaErrors() {
    static const bool silenced = [] {
        if (const AlsaCalls* alsa = Alsa())
            alsa->snd_lib_error_set_handler(QuietAlsaError);
        return true;
    }();
    (void)silenced;
}

AlsaWaveOutput::AlsaWaveOutput() {
    SilenceAlsaErrors();
}

AlsaWaveOutput::~AlsaWaveOutput() = default;

int AlsaWaveOutput::QueryFormat(const WaveFormat& format) {
    return CheckFormat(format);
}

int AlsaWaveOutput::Open(const WaveFormat& format, std::unique_ptr<WaveOutDevice>& device) {
    SilenceAlsaErrors();
    device.reset();
    if (int check = CheckFormat(format); check != WaveOk)
        return check;
    if (Alsa() == nullptr)
        return WaveNoDevice;
    snd_pcm_t* pcm = nullptr;
    if (Alsa()->snd_pcm_open(&pcm, AlsaDeviceName(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return WaveNoDevice;
    auto fail = [&](int code) {
        Alsa()->snd_pcm_close(pcm);
        return code;
    };

    snd_pcm_hw_params_t* hw = nullptr;
    KELVARI_ALSA_ALLOCA(Alsa(), &hw, snd_pcm_hw_params);
    if (Alsa()->snd_pcm_hw_params_any(pcm, hw) < 0)
        return fail(WaveError);
    if (Alsa()->snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        Alsa()->snd_pcm_hw_params_set_format(pcm, hw, PcmFormatOf(format)) < 0 ||
        Alsa()->snd_pcm_hw_params_set_channels(pcm, hw, format.channels) < 0 ||
        Alsa()->snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) < 0 ||
        Alsa()->snd_pcm_hw_params_set_rate(pcm, hw, format.samplesPerSecond, 0) < 0)
        return fail(WaveBadFormat);
    unsigned bufferUs = BufferTimeUs;
    unsigned periodUs = PeriodTimeUs;
    int dir = 0;
    Alsa()->snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, &dir); // the device may give less
    dir = 0;
    Alsa()->snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &dir);
    if (Alsa()->snd_pcm_hw_params(pcm, hw) < 0)
        return fail(WaveBadFormat);

    snd_pcm_sw_params_t* sw = nullptr;
    KELVARI_ALSA_ALLOCA(Alsa(), &sw, snd_pcm_sw_params);
    if (Alsa()->snd_pcm_sw_params_current(pcm, sw) < 0 || Alsa()->snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) < 0 ||
        Alsa()->snd_pcm_sw_params(pcm, sw) < 0)
        return fail(WaveError);
    if (Alsa()->snd_pcm_prepare(pcm) < 0)
        return fail(WaveError);

    device = std::make_unique<AlsaWaveDevice>(pcm, format);
    return WaveOk;
}

bool AlsaWaveOutput::PlayImage(const unsigned char* image, std::size_t size, bool async) {
    if (image == nullptr || size < 44 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0 ||
        std::memcmp(image + 12, "fmt ", 4) != 0 || std::memcmp(image + 36, "data", 4) != 0)
        return false;
    const std::uint32_t length = Read32(image + 40);
    if (length > size - 44)
        return false;
    if (m_player) {
        if (m_player->Unprepare(m_playerHeader) == WaveStillPlaying)
            return false; // never cuts into its own background play
        m_player.reset();
    }

    WaveFormat format;
    format.formatTag = Read16(image + 20);
    format.channels = Read16(image + 22);
    format.samplesPerSecond = Read32(image + 24);
    format.bytesPerSecond = Read32(image + 28);
    format.blockAlign = Read16(image + 32);
    format.bitsPerSample = Read16(image + 34);
    std::unique_ptr<WaveOutDevice> device;
    if (Open(format, device) != WaveOk)
        return false;
    WaveHeader header;
    header.samples = image + 44;
    header.length = length;
    if (device->Prepare(header) != WaveOk || device->Write(header) != WaveOk)
        return false;
    if (async) {
        m_player = std::move(device);
        m_playerHeader = header;
        return true;
    }
    while (device->Unprepare(header) == WaveStillPlaying)
        SleepMs(3);
    device->Close();
    return true;
}

void AlsaWaveOutput::StopImages() {
    m_player.reset();
    m_playerHeader = WaveHeader{};
}

bool AlsaWaveOutput::Feed() {
    return m_player && m_player->Feed();
}
