// Taloq.exe: Kelvari's speech runner on Linux. Kelvari starts it with one command text,
//
//     RunStr:"Echo off#10Speak DW1 #34Die P.C.-Uhr wurde um 2,5 Sekunden zurückgestellt#34 /WW"
//
// where #10 stands for a line break and #34 for a double quote. The script may hold "Echo off"
// lines and "Speak VOICE "sentence" [/WW]" lines, nothing else; each sentence is spoken by
// espeak-ng with a German voice (DM1, DM2, DM3 male variants, DW1 female, any other code the
// plain German voice). espeak-ng is started directly with an argument vector: no shell, and no
// other program is ever run.
//
//     Taloq.exe [-w FILE.wav] COMMANDTEXT...
//
// -w writes the speech into a WAV file instead of playing it (for a check without a sound
// card). Several arguments after the options are joined with blanks into one command text.
//
// Exit codes: 0 spoken; 2 the command text is malformed (the reason on standard error);
// 3 espeak-ng is not installed (quietly); 4 espeak-ng failed.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kExitSpoken = 0;
constexpr int kExitMalformed = 2;
constexpr int kExitNoSynthesizer = 3;
constexpr int kExitSynthesizerFailed = 4;

constexpr std::size_t kMaxCommandBytes = 8192;
constexpr std::size_t kMaxSentenceBytes = 2000;

struct SpeakRequest {
    std::string voice;    // the code as sent: DM1, DW1, ...
    std::string sentence; // UTF-8
};

struct Malformed {
    std::string reason;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t follow = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        if (follow == 9 || i + follow >= text.size())
            return false;
        for (std::size_t k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += follow + 1;
    }
    return true;
}

// A command text that is not UTF-8 came in the Windows code page: its letters above 0x7F are
// those of Latin-1 for everything a German sentence needs.
std::string asUtf8(std::string_view text) {
    if (validUtf8(text))
        return std::string(text);
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The sentence as a listener should hear it: the dotted abbreviation read as one word, the
// accent marks of "vor`´gestellt" gone, runs of blanks closed up.
std::string readable(std::string sentence) {
    replaceAll(sentence, "P.C.-Uhr", "PC-Uhr");
    replaceAll(sentence, "`", "");
    replaceAll(sentence, "\xC2\xB4", ""); // the acute accent on its own
    std::string out;
    for (char c : sentence) {
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

const char* espeakVoice(const std::string& code) {
    if (code == "DM1")
        return "de+m1";
    if (code == "DM2")
        return "de+m2";
    if (code == "DM3")
        return "de+m3";
    if (code == "DW1")
        return "de+f2";
    return "de";
}

// One "Speak" line: Speak VOICE "sentence" [/WW]
std::optional<SpeakRequest> parseSpeak(std::string_view line, Malformed& error) {
    std::string_view rest = trimBlanks(line.substr(5));
    std::size_t voiceEnd = 0;
    while (voiceEnd < rest.size() && rest[voiceEnd] != ' ' && rest[voiceEnd] != '\t' && rest[voiceEnd] != '"')
        ++voiceEnd;
    SpeakRequest request;
    request.voice = std::string(rest.substr(0, voiceEnd));
    if (request.voice.empty() || request.voice.size() > 16) {
        error.reason = "Speak: voice code missing or too long";
        return std::nullopt;
    }
    for (unsigned char c : request.voice)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            error.reason = "Speak: the voice code may hold letters and digits only";
            return std::nullopt;
        }
    rest = trimBlanks(rest.substr(voiceEnd));
    if (rest.empty() || rest.front() != '"') {
        error.reason = "Speak: the sentence must follow the voice in double quotes";
        return std::nullopt;
    }
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) {
        error.reason = "Speak: the sentence has no closing double quote";
        return std::nullopt;
    }
    request.sentence = readable(asUtf8(rest.substr(1, close - 1)));
    if (request.sentence.empty()) {
        error.reason = "Speak: the sentence is empty";
        return std::nullopt;
    }
    if (request.sentence.size() > kMaxSentenceBytes) {
        error.reason = "Speak: the sentence is too long";
        return std::nullopt;
    }
    for (unsigned char c : request.sentence)
        if (c < 0x20) {
            error.reason = "Speak: the sentence holds a control character";
            return std::nullopt;
        }
    std::string_view options = trimBlanks(rest.substr(close + 1));
    while (!options.empty()) {
        std::size_t end = options.find(' ');
        std::string_view option = options.substr(0, end);
        if (!equalsIgnoringCase(option, "/WW")) {
            error.reason = "Speak: unknown option " + std::string(option);
            return std::nullopt;
        }
        options = end == std::string_view::npos ? std::string_view() : trimBlanks(options.substr(end));
    }
    return request;
}

// The whole command text: RunStr:"SCRIPT" with #10 and #34 standing for a line break and a
// double quote inside SCRIPT.
std::optional<std::vector<SpeakRequest>> parseCommand(std::string_view command, Malformed& error) {
    if (command.size() > kMaxCommandBytes) {
        error.reason = "the command text is too long";
        return std::nullopt;
    }
    command = trimBlanks(command);
    if (!startsWithIgnoringCase(command, "RunStr:")) {
        error.reason = "the command text must begin with RunStr:";
        return std::nullopt;
    }
    std::string_view script = trimBlanks(command.substr(7));
    if (!script.empty() && script.front() == '"') {
        if (script.size() < 2 || script.back() != '"') {
            error.reason = "RunStr: the script has no closing double quote";
            return std::nullopt;
        }
        script = script.substr(1, script.size() - 2);
    }
    if (script.find('"') != std::string_view::npos) {
        error.reason = "RunStr: a double quote inside the script must be written #34";
        return std::nullopt;
    }
    std::string expanded(script);
    replaceAll(expanded, "#13#10", "\n");
    replaceAll(expanded, "#10", "\n");
    replaceAll(expanded, "#13", "\n");
    replaceAll(expanded, "#34", "\"");

    std::vector<SpeakRequest> requests;
    std::size_t start = 0;
    while (start <= expanded.size()) {
        std::size_t end = expanded.find('\n', start);
        if (end == std::string::npos)
            end = expanded.size();
        std::string_view line = trimBlanks(std::string_view(expanded).substr(start, end - start));
        start = end + 1;
        if (line.empty() || equalsIgnoringCase(line, "Echo off") || equalsIgnoringCase(line, "Echo on"))
            continue;
        if (startsWithIgnoringCase(line, "Speak") && (line.size() == 5 || line[5] == ' ' || line[5] == '\t')) {
            std::optional<SpeakRequest> request = parseSpeak(line, error);
            if (!request)
                return std::nullopt;
            requests.push_back(std::move(*request));
            continue;
        }
        error.reason = "unknown command in the script: " + std::string(line.substr(0, 40));
        return std::nullopt;
    }
    if (requests.empty()) {
        error.reason = "the script has nothing to speak";
        return std::nullopt;
    }
    return requests;
}

std::string findOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (true) {
        std::size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate = folder + "/" + name;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            return {};
        folders.remove_prefix(colon + 1);
    }
}

int speak(const std::string& synthesizer, const SpeakRequest& request, const char* wavFile) {
    std::vector<std::string> arguments = {"espeak-ng", "-v", espeakVoice(request.voice)};
    if (wavFile != nullptr) {
        arguments.emplace_back("-w");
        arguments.emplace_back(wavFile);
    }
    arguments.emplace_back("--");
    arguments.push_back(request.sentence);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    if (::posix_spawn(&child, synthesizer.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return kExitSynthesizerFailed;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return kExitSynthesizerFailed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kExitSpoken : kExitSynthesizerFailed;
}

void usage() {
    std::fputs("usage: Taloq.exe [-w FILE.wav] 'RunStr:\"Echo off#10Speak VOICE #34sentence#34 /WW\"'\n", stderr);
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    const char* wavFile = nullptr;
    if (argc > 1 && std::strcmp(argv[1], "-w") == 0) {
        if (argc < 3 || argv[2][0] == '\0') {
            usage();
            return kExitMalformed;
        }
        wavFile = argv[2];
        first = 3;
    }
    if (first >= argc) {
        usage();
        return kExitMalformed;
    }
    std::string command;
    for (int i = first; i < argc; ++i) {
        if (i > first)
            command += ' ';
        command += argv[i];
        if (command.size() > kMaxCommandBytes)
            break;
    }

    Malformed error;
    std::optional<std::vector<SpeakRequest>> requests = parseCommand(command, error);
    if (!requests) {
        std::fprintf(stderr, "Taloq.exe: %s\n", error.reason.c_str());
        return kExitMalformed;
    }
    const std::string synthesizer = findOnPath("espeak-ng");
    if (synthesizer.empty())
        return kExitNoSynthesizer;
    for (const SpeakRequest& request : *requests) {
        const int result = speak(synthesizer, request, wavFile);
        if (result != kExitSpoken)
            return result;
    }
    return kExitSpoken;
}
