// Writes the program's built-in sound clips as a C++ source: six complete RIFF/WAVE images
// (PCM, mono, 11025 Hz, 8 bit, canonical 44-byte header, then a "LIST" and an "id3 " chunk).
// The samples are synthesised from a few notes with fixed parameters and a fixed noise seed,
// so every build produces the same bytes. Usage: MakeClips OUTPUT.cpp

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int SampleRate = 11025; // Hz
constexpr double Pi = 3.14159265358979323846;

using Signal = std::vector<double>;

// Seconds to a sample index.
std::size_t At(double seconds) {
    return static_cast<std::size_t>(std::lround(seconds * SampleRate));
}

// A struck note: partials (ratio, weight) under a short attack and an exponential decay.
struct Note {
    double start;  // s
    double freq;   // Hz
    double gain;   // linear
    double decay;  // s, time constant
    double attack; // s
    std::vector<std::pair<double, double>> partials;
};

void AddNote(Signal& out, const Note& note) {
    for (std::size_t i = At(note.start); i < out.size(); ++i) {
        double t = static_cast<double>(i - At(note.start)) / SampleRate;
        double env = std::exp(-t / note.decay) * std::min(1.0, t / note.attack);
        if (env < 1e-4 && t > note.attack)
            break;
        double value = 0;
        for (auto [ratio, weight] : note.partials)
            value += weight * std::sin(2 * Pi * note.freq * ratio * t);
        out[i] += note.gain * env * value;
    }
}

// Chime-like partials: a bright fundamental with soft harmonics.
const std::vector<std::pair<double, double>> Chime{{1.0, 1.0}, {2.0, 0.35}, {3.0, 0.12}, {4.2, 0.05}};
// Bell-like partials for the alert ding (slightly inharmonic).
const std::vector<std::pair<double, double>> Bell{{1.0, 1.0}, {2.76, 0.45}, {5.40, 0.2}, {8.93, 0.08}};

double Midi(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Scales to the given peak and fades in/out over a few milliseconds so no clip starts or ends
// with a step.
void Finish(Signal& s, double peak) {
    double max = 0;
    for (double v : s)
        max = std::max(max, std::fabs(v));
    if (max > 0)
        for (double& v : s)
            v *= peak / max;
    std::size_t fade = std::min<std::size_t>(At(0.002), s.size() / 4);
    for (std::size_t i = 0; i < fade; ++i) {
        double g = static_cast<double>(i) / static_cast<double>(fade);
        s[i] *= g;
        s[s.size() - 1 - i] *= g;
    }
}

std::vector<std::uint8_t> ToUnsigned8(const Signal& s) {
    std::vector<std::uint8_t> bytes(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        long v = 128 + std::lround(std::clamp(s[i], -1.0, 1.0) * 127.0);
        bytes[i] = static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
    }
    return bytes;
}

// A short rising chime: four notes of a major arpeggio.
Signal Connect(std::size_t n) {
    Signal s(n);
    const int notes[] = {79, 84, 88, 91}; // G5 C6 E6 G6
    for (int k = 0; k < 4; ++k)
        AddNote(s, {0.02 + 0.11 * k, Midi(notes[k]), 1.0 - 0.1 * k, 0.32 + 0.05 * k, 0.004, Chime});
    return s;
}

// A friendly jingle: an arpeggio, a rising answer and a long closing chord.
Signal Done(std::size_t n) {
    Signal s(n);
    const int run[] = {72, 76, 79, 84}; // C5 E5 G5 C6
    for (int k = 0; k < 4; ++k)
        AddNote(s, {0.02 + 0.19 * k, Midi(run[k]), 0.9, 0.28, 0.005, Chime});
    const int answer[] = {79, 84, 88}; // G5 C6 E6
    for (int k = 0; k < 3; ++k)
        AddNote(s, {1.0 + 0.21 * k, Midi(answer[k]), 0.85, 0.34, 0.005, Chime});
    const int chord[] = {72, 76, 79, 84}; // C major, held
    for (int k = 0; k < 4; ++k)
        AddNote(s, {1.85 + 0.015 * k, Midi(chord[k]), 0.6, 0.85, 0.008, Chime});
    return s;
}

// A low buzz: a band-limited sawtooth at 110 Hz that sags a little, in two pulses.
Signal Fail(std::size_t n) {
    Signal s(n);
    const double pulses[][2] = {{0.01, 0.27}, {0.33, 0.62}};
    for (auto [from, to] : pulses) {
        for (std::size_t i = At(from); i < At(to) && i < n; ++i) {
            double t = static_cast<double>(i - At(from)) / SampleRate;
            double len = to - from;
            double env = std::min({1.0, t / 0.01, (len - t) / 0.03});
            double freq = 110.0 - 12.0 * t / len;
            double v = 0;
            for (int h = 1; h <= 12; ++h)
                v += std::sin(2 * Pi * freq * h * t) / h;
            s[i] += env * v;
        }
    }
    return s;
}

// A click: a burst of decaying noise with a short high ping under it.
Signal Click(std::size_t n) {
    Signal s(n);
    std::uint32_t seed = 0x4b454c56; // fixed: the clip is the same in every build
    for (std::size_t i = At(0.003); i < n; ++i) {
        double t = static_cast<double>(i - At(0.003)) / SampleRate;
        seed = seed * 1664525u + 1013904223u;
        double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        s[i] = noise * std::exp(-t / 0.0035) + 0.8 * std::sin(2 * Pi * 2100 * t) * std::exp(-t / 0.012);
    }
    return s;
}

// An alert ding: one bell stroke on A6.
Signal Alert(std::size_t n) {
    Signal s(n);
    AddNote(s, {0.005, Midi(93), 1.0, 0.16, 0.002, Bell});
    return s;
}

// A tick: a very short high blip.
Signal Tick(std::size_t n) {
    Signal s(n);
    AddNote(s, {0.002, 3000.0, 1.0, 0.008, 0.0008, {{1.0, 1.0}, {1.5, 0.3}}});
    return s;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag[i]));
}
// A text padded with zero bytes to exactly `width` bytes.
void PutText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
    std::string padded = text.substr(0, width - 1);
    padded.resize(width, '\0');
    out.insert(out.end(), padded.begin(), padded.end());
}

constexpr std::uint32_t ListChunkSize = 88;
constexpr std::uint32_t Id3ChunkSize = 216;

// "INFO" with a name (INAM) and the software (ISFT): 4 + (8 + 32) + (8 + 36) = 88 bytes.
void PutListChunk(std::vector<std::uint8_t>& out, const std::string& title) {
    PutTag(out, "LIST");
    Put32(out, ListChunkSize);
    PutTag(out, "INFO");
    PutTag(out, "INAM");
    Put32(out, 32);
    PutText(out, title, 32);
    PutTag(out, "ISFT");
    Put32(out, 36);
    PutText(out, "Kelvari MakeClips", 36);
}

// An ID3v2.3 tag (title and encoder frames, then zero padding) filling 216 bytes.
void PutId3Chunk(std::vector<std::uint8_t>& out, const std::string& title) {
    PutTag(out, "id3 ");
    Put32(out, Id3ChunkSize);
    std::vector<std::uint8_t> tag{'I', 'D', '3', 3, 0, 0};
    const std::uint32_t body = Id3ChunkSize - 10; // syncsafe size of everything after the header
    for (int shift : {21, 14, 7, 0})
        tag.push_back(static_cast<std::uint8_t>((body >> shift) & 0x7f));
    auto frame = [&](const char* id, const std::string& text) {
        PutTag(tag, id);
        std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
        for (int shift : {24, 16, 8, 0})
            tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0xff));
        tag.push_back(0); // flags
        tag.push_back(0);
        tag.push_back(0); // ISO-8859-1
        tag.insert(tag.end(), text.begin(), text.end());
    };
    frame("TIT2", title);
    frame("TALB", "Kelvari");
    frame("TSSE", "Kelvari MakeClips");
    tag.resize(Id3ChunkSize, 0);
    out.insert(out.end(), tag.begin(), tag.end());
}

std::vector<std::uint8_t> WaveImage(const std::vector<std::uint8_t>& samples, const std::string& title) {
    const auto length = static_cast<std::uint32_t>(samples.size());
    const std::uint32_t pad = length & 1;
    const std::uint32_t riffSize = 36 + length + pad + 8 + ListChunkSize + 8 + Id3ChunkSize;
    std::vector<std::uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, riffSize);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);          // PCM
    Put16(out, 1);          // mono
    Put32(out, SampleRate); // samples per second
    Put32(out, SampleRate); // bytes per second
    Put16(out, 1);          // block align
    Put16(out, 8);          // bits per sample
    PutTag(out, "data");
    Put32(out, length);
    out.insert(out.end(), samples.begin(), samples.end());
    if (pad)
        out.push_back(0);
    PutListChunk(out, title);
    PutId3Chunk(out, title);
    return out;
}

struct ClipRecipe {
    const char* name; // C++ name stem: <name>ClipImage
    const char* title;
    std::size_t length; // sample bytes
    Signal (*synth)(std::size_t);
    double peak;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: MakeClips OUTPUT.cpp\n";
        return 2;
    }
    const ClipRecipe recipes[] = {
        {"Connect", "Kelvari connect", 20539, Connect, 0.80}, {"Done", "Kelvari done", 49819, Done, 0.80},
        {"Fail", "Kelvari fail", 7078, Fail, 0.70},           {"Click", "Kelvari click", 1345, Click, 0.75},
        {"Alert", "Kelvari alert", 5734, Alert, 0.80},        {"Tick", "Kelvari tick", 712, Tick, 0.60},
    };

    std::string text = "// Generated by tools/MakeClips.cpp at build time: do not edit.\n"
                       "#include \"ToolsSoundClips.h\"\n\nnamespace {\n";
    for (const auto& recipe : recipes) {
        Signal signal = recipe.synth(recipe.length);
        Finish(signal, recipe.peak);
        std::vector<std::uint8_t> image = WaveImage(ToUnsigned8(signal), recipe.title);
        // Read only when a sound plays: placed behind the data that start-up reads.
        text += "[[gnu::section(\".rodata.seldom\")]] const unsigned char " + std::string(recipe.name) + "ClipBytes[" +
                std::to_string(image.size()) + "] = {";
        for (std::size_t i = 0; i < image.size(); ++i) {
            text += (i % 24 == 0) ? "\n    " : " ";
            text += std::to_string(image[i]) + ",";
        }
        text += "\n};\n";
    }
    text += "} // namespace\n\n";
    for (const auto& recipe : recipes) {
        std::string name = recipe.name;
        text += "const ClipImage " + name + "ClipImage{" + name + "ClipBytes, sizeof " + name + "ClipBytes};\n";
    }

    std::string temp = std::string(argv[1]) + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush()) {
            std::cerr << "MakeClips: cannot write " << temp << "\n";
            return 1;
        }
    }
    if (std::rename(temp.c_str(), argv[1]) != 0) {
        std::cerr << "MakeClips: cannot rename " << temp << " to " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
