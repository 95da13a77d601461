// The configuration file: exact writing, read-back, the reading rules on small fixture files,
// the server list, the messages and where the file lives.

#include "FileSystem.h"
#include "KV_Datei.h"
#include "TempHome.h"
#include "ToolsCodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::MakeTempDir;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

const std::string NB = "\xA0=\xA0"; // the key separator NBSP "=" NBSP
const std::string CRLF = "\r\n";

// Work area 1920 x 1040, window 484 x 460: centred top 290, left 718.
const IniScreen kScreen{1920, 1040, 484, 460};

std::string lines(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts)
        out += p + CRLF;
    return out;
}

// The line of `text` that starts with `prefix` (without its CR LF); empty when none.
std::string lineStartingWith(const std::string& text, const std::string& prefix) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(CRLF, at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
        at = end + CRLF.size();
    }
    return {};
}

const std::string kServerBlock = lines({
    "",
    "[Timeserver]",
    "'" + std::string(80, '-'),
    "'An dieser Stelle k\xF6nnen Adressen von Internet-Zeitservern eingetragen werden.",
    "'Sie erscheinen in der Combobox 'Verwendeter Zeitserver' in der gleichen",
    "'Reihenfolge wie in der folgenden Liste.",
    "'" + std::string(80, '-'),
});

const std::string kAutoZeitenComment =
    "'Standardwerte: 60;1200;3600;10 (siehe Programmhilfe: \"Aufbau der INI-Datei\")";
const std::string kKorrekturComment = "'Korrekturwert f\xFCr die vom Timeserver \xFC"
                                      "bernommene Zeit (\xB1 Millisekunden)";

TEST(KV_Datei, WritesTheDefaultsByteExact) {
    IniSettings defaults;
    std::string expected = lines({
                               "[Allgemein]",
                               "Position     " + NB + "0;0",
                               "Server       " + NB,
                               "Optionen     " + NB + "1;1;1;1;0;1;1;0;360",
                               "AutoZeiten   " + NB + "60;1200;3600;10  " + kAutoZeitenComment,
                               "Zeitkorrektur" + NB + "0                " + kKorrekturComment,
                           }) +
                           kServerBlock;
    EXPECT_EQ(IniFileText(defaults), expected);

    std::string path = MakeTempDir("defaults") + "/Kelvari.ini";
    ASSERT_EQ(SaveIniFile(defaults, path), "");
    EXPECT_EQ(ReadFileBytes(path), expected);
}

struct WrittenLineCase {
    const char* name;
    std::function<void(IniSettings&)> change;
    std::string prefix;   // the line to look at
    std::string expected; // empty: there must be no such line
};

TEST(KV_Datei, WritesEachValueInItsField) {
    const WrittenLineCase cases[] = {
        {"correction_negative", [](IniSettings& s) { s.correctionMs = -1500; }, "Zeitkorrektur",
         "Zeitkorrektur" + NB + "-1500            " + kKorrekturComment},
        {"correction_extreme", [](IniSettings& s) { s.correctionMs = -2147483647; }, "Zeitkorrektur",
         "Zeitkorrektur" + NB + "-2147483647      " + kKorrekturComment},
        {"timings_16_characters_one_blank", [](IniSettings& s) { s.firstSyncDelay = 600; }, "AutoZeiten",
         "AutoZeiten   " + NB + "600;1200;3600;10 " + kAutoZeitenComment},
        {"timings_longer_than_16_no_blank",
         [](IniSettings& s) {
             s.retryDelay = 12000;
             s.saveInterval = 36000;
         },
         "AutoZeiten", "AutoZeiten   " + NB + "60;12000;36000;10" + kAutoZeitenComment},
        {"timings_much_longer",
         [](IniSettings& s) {
             s.firstSyncDelay = 86400;
             s.saveInterval = 604800;
         },
         "AutoZeiten", "AutoZeiten   " + NB + "86400;1200;604800;10" + kAutoZeitenComment},
        {"position",
         [](IniSettings& s) {
             s.top = 276;
             s.left = 757;
         },
         "Position", "Position     " + NB + "276;757"},
        {"options_and_interval",
         [](IniSettings& s) {
             s.options = {false, true, false, true, true, false, false, true};
             s.intervalHours = 24;
         },
         "Optionen", "Optionen     " + NB + "0;1;0;1;1;0;0;1;1440"},
        {"voice", [](IniSettings& s) { s.speechVoice = "DM1"; }, "SpeakResult",
         "SpeakResult  " + NB + "DM1              " +
             "'Stimme der Sprachausgabe des gefundenen Zeitunterschieds (sofern \"Taloq.exe\" gefunden wird). "
             "\"Stimme\" ist \"DM1\", \"DM2\", \"DW1\", \"DM2\", usw."},
        {"no_voice_no_line", [](IniSettings& s) { s.speechVoice.clear(); }, "SpeakResult", ""},
        {"selected_server_trimmed",
         [](IniSettings& s) {
             s.servers.entries = {" A : a.example", " B : b.example "};
             s.servers.selected = 1;
         },
         "Server", "Server       " + NB + "B : b.example"},
        {"nothing_selected_empty_server",
         [](IniSettings& s) {
             s.servers.entries = {" A : a.example"};
             s.servers.selected = -1;
         },
         "Server", "Server       " + NB},
    };
    for (const auto& c : cases) {
        IniSettings settings;
        c.change(settings);
        std::string text = IniFileText(settings);
        EXPECT_EQ(lineStartingWith(text, c.prefix), c.expected) << c.name;
    }
}

TEST(KV_Datei, ServerSectionKeepsOrderWithoutLeadingBlanks) {
    IniSettings settings;
    settings.servers.entries = {" B : b.example", " A : a.example", " B : b.example", " \t ", " C"};
    std::string text = IniFileText(settings);
    EXPECT_EQ(text.substr(text.find(kServerBlock)),
              kServerBlock + lines({"B : b.example", "A : a.example", "B : b.example", "C"}));
}

bool sameSettings(const IniSettings& a, const IniSettings& b, std::string& why) {
    auto check = [&why](bool ok, const char* what) {
        if (!ok)
            why += std::string(what) + " ";
        return ok;
    };
    bool ok = true;
    ok &= check(a.top == b.top && a.left == b.left, "position");
    ok &= check(a.options == b.options, "options");
    ok &= check(a.intervalHours == b.intervalHours, "interval");
    ok &= check(a.firstSyncDelay == b.firstSyncDelay && a.retryDelay == b.retryDelay &&
                    a.saveInterval == b.saveInterval && a.autoEndDelay == b.autoEndDelay,
                "timings");
    ok &= check(a.correctionMs == b.correctionMs, "correction");
    ok &= check(a.speechVoice == b.speechVoice, "voice");
    ok &= check(a.servers.entries == b.servers.entries, "entries");
    ok &= check(a.servers.selected == b.servers.selected, "selected");
    ok &= check(a.servers.host == b.servers.host && a.servers.label == b.servers.label, "host/label");
    return ok;
}

TEST(KV_Datei, EverythingWrittenReadsBack) {
    IniSettings written;
    written.top = 276;
    written.left = 757;
    written.options = {false, false, true, true, true, false, true, true};
    written.intervalHours = 13;
    written.firstSyncDelay = 15;
    written.retryDelay = 99999;
    written.saveInterval = 7200;
    written.autoEndDelay = 3;
    written.correctionMs = -1500;
    written.speechVoice = "DW1";
    written.servers.entries = {" NIST (A) : time-a-g.nist.gov", " Zwei W\xF6rter : host.example", " ohne Trenner",
                               " Doppelt:host:37"};
    written.servers.selected = 1;
    ApplyServerEntry(written.servers.entries[1], written.servers.host, written.servers.label);

    std::string path = MakeTempDir("readback") + "/Kelvari.ini";
    ASSERT_EQ(SaveIniFile(written, path), "");
    IniSettings read;
    IniLoadResult result = LoadIniFile(read, kScreen, path);
    EXPECT_TRUE(result.fileFound);
    EXPECT_EQ(result.message, "");
    EXPECT_TRUE(result.positionRead && result.optionsRead && result.timingsRead);
    std::string why;
    EXPECT_TRUE(sameSettings(written, read, why)) << why;
    EXPECT_EQ(read.servers.host, "host.example");
    EXPECT_EQ(read.servers.label, "Zwei W\xF6rter");

    // Writing what was read gives the same bytes again.
    EXPECT_EQ(IniFileText(read), ReadFileBytes(path));
}

TEST(KV_Datei, RandomSettingsReadBack) {
    // Replay a failure with KELVARI_SEED=<seed>.
    const char* seedText = std::getenv("KELVARI_SEED");
    unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    std::mt19937 rng(seed);
    auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    const char* voices[] = {"", "DM1", "DM2", "DW1", "DM3"};
    for (int round = 0; round < 200; ++round) {
        IniSettings written;
        written.top = static_cast<int>(pick(0, 990));
        written.left = static_cast<int>(pick(0, 1870));
        for (auto& o : written.options)
            o = pick(0, 1) == 1;
        written.intervalHours = static_cast<int>(pick(1, 24));
        written.firstSyncDelay = pick(1, 1000000);
        written.retryDelay = pick(1, 1000000);
        written.saveInterval = pick(1, 1000000);
        written.autoEndDelay = pick(1, 1000000);
        written.correctionMs = static_cast<std::int32_t>(pick(-2147483647, 2147483647));
        written.speechVoice = voices[pick(0, 4)];
        int count = static_cast<int>(pick(0, 5));
        for (int i = 0; i < count; ++i)
            written.servers.entries.push_back(" Server " + std::to_string(pick(0, 3)) + " : h" + std::to_string(i) +
                                              ".example");
        written.servers.selected = count == 0 ? -1 : static_cast<int>(pick(0, count - 1));

        IniSettings read;
        std::string text = IniFileText(written);
        std::string path = MakeTempDir("random") + "/Kelvari.ini";
        WriteFileBytes(path, text);
        LoadIniFile(read, kScreen, path);
        // The first entry of equal text is the one selected after reading.
        if (written.servers.selected >= 0) {
            const std::string& chosen = written.servers.entries[static_cast<std::size_t>(written.servers.selected)];
            for (int i = 0; i < count; ++i)
                if (written.servers.entries[static_cast<std::size_t>(i)] == chosen) {
                    written.servers.selected = i;
                    break;
                }
            ApplyServerEntry(chosen, written.servers.host, written.servers.label);
        }
        std::string why;
        ASSERT_TRUE(sameSettings(written, read, why)) << why << "seed " << seed << " round " << round;
    }
}

// ---------------------------------------------------------------------------------------------
// Reading: one small fixture file per case.

struct ReadCase {
    std::string name;
    std::string file;
    std::function<void(IniSettings&)> before; // starting values, when not the defaults
    std::function<void(const IniSettings&, const IniLoadResult&)> check;
};

IniSettings loadFixture(const ReadCase& c, IniLoadResult& result) {
    std::string path = MakeTempDir(c.name) + "/Kelvari.ini";
    WriteFileBytes(path, c.file);
    IniSettings settings;
    if (c.before)
        c.before(settings);
    result = LoadIniFile(settings, kScreen, path);
    return settings;
}

class KV_DateiRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(KV_DateiRead, Fixture) {
    IniLoadResult result;
    IniSettings settings = loadFixture(GetParam(), result);
    EXPECT_TRUE(result.fileFound);
    EXPECT_EQ(result.message, "");
    GetParam().check(settings, result);
}

void allOptionsOffInterval9(IniSettings& s) {
    s.options = {false, false, false, false, false, false, false, true};
    s.intervalHours = 9;
}

const ReadCase kReadCases[] = {
    // Keys of the general section edited by hand with an ordinary "=" are read, and written back
    // in the program's own form; elsewhere such a line is what it always was.
    {"plain_equals_in_the_general_section",
     lines({"[Allgemein]", "Position = 10;20", "Zeitkorrektur=5", "speakresult \t=  dw1 'voice", "Unbekannt = 3",
            "Server = Zweiter = b.example", "[Timeserver]", "Position = 10;20", "Erster : a.example",
            "Zweiter = b.example", "[Sonstiges]", "Optionen = 0;0;0;0;0;0;0;0;120"}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult& r) {
         EXPECT_TRUE(r.positionRead);
         EXPECT_EQ(s.top, 10);
         EXPECT_EQ(s.left, 20);
         EXPECT_EQ(s.correctionMs, 5);
         EXPECT_EQ(s.speechVoice, "DW1");
         EXPECT_FALSE(r.optionsRead); // not in the general section
         EXPECT_EQ(s.servers.entries,
                   std::vector<std::string>({" Position = 10;20", " Erster : a.example", " Zweiter = b.example"}));
         EXPECT_EQ(s.servers.selected, 2);
         EXPECT_EQ(s.servers.host, "b.example");
         const std::string written = IniFileText(s);
         EXPECT_EQ(lineStartingWith(written, "Position"), "Position     " + NB + "10;20");
         EXPECT_EQ(lineStartingWith(written, "Server"), "Server       " + NB + "Zweiter = b.example");
         EXPECT_EQ(lineStartingWith(written, "SpeakResult").substr(0, 20), "SpeakResult  " + NB + "DW1 ");
         EXPECT_EQ(lineStartingWith(written, "Zeitkorrektur").substr(0, 20), "Zeitkorrektur" + NB + "5   ");
     }},
    {"nbsp_form_wins_over_a_plain_equals_in_the_same_line",
     lines({"[Allgemein]", "Zeitkorrektur" + NB + "a=b", "SpeakResult = x" + NB + "DM2"}), nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.correctionMs, 0);    // the value "a=b" is no number
         EXPECT_EQ(s.speechVoice, "");    // the key "SpeakResult = x" is none the program knows
     }},
    {"comment_after_value",
     lines({"[Allgemein]", "AutoZeiten   " + NB + "61;1201;3601;11  " + kAutoZeitenComment,
            "Zeitkorrektur" + NB + "-1500            " + kKorrekturComment, "SpeakResult  " + NB + "dm2  'Stimme"}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult& r) {
         EXPECT_TRUE(r.timingsRead);
         EXPECT_EQ(s.firstSyncDelay, 61);
         EXPECT_EQ(s.retryDelay, 1201);
         EXPECT_EQ(s.saveInterval, 3601);
         EXPECT_EQ(s.autoEndDelay, 11);
         EXPECT_EQ(s.correctionMs, -1500);
         EXPECT_EQ(s.speechVoice, "DM2");
     }},
    {"apostrophe_inside_value",
     lines({"[Allgemein]", "Zeitkorrektur" + NB + "12'34", "SpeakResult  " + NB + "DM'1",
            "Server       " + NB + "O'Neill : host", "[Timeserver]", "O'Neill : host", "O : host"}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.correctionMs, 12);
         EXPECT_EQ(s.speechVoice, "DM");
         EXPECT_EQ(s.wantedServer, "O");
         EXPECT_EQ(s.servers.entries, (std::vector<std::string>{" O", " O : host"}));
         EXPECT_EQ(s.servers.selected, 0);
         EXPECT_EQ(s.servers.label, "O");
         EXPECT_EQ(s.servers.host, "");
     }},
    {"options_all_off_interval_two_hours", lines({"[Allgemein]", "Optionen     " + NB + "0;0;0;0;0;0;0;1;120"}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult& r) {
         EXPECT_TRUE(r.optionsRead);
         EXPECT_EQ(s.options, (std::array<bool, OptionCount>{false, false, false, false, false, false, false, true}));
         EXPECT_EQ(s.intervalHours, 2);
     }},
    {"options_empty_value", lines({"[Allgemein]", "Optionen     " + NB}), allOptionsOffInterval9,
     [](const IniSettings& s, const IniLoadResult& r) {
         EXPECT_TRUE(r.optionsRead);
         EXPECT_EQ(s.options, (std::array<bool, OptionCount>{true, true, true, true, true, true, true, false}));
         EXPECT_EQ(s.intervalHours, 9);
     }},
    {"options_only_exact_zero_and_one", lines({"[Allgemein]", "Optionen     " + NB + "00; 0 ;x;;false;0;no;2;180"}),
     allOptionsOffInterval9,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.options, (std::array<bool, OptionCount>{true, false, true, true, true, false, true, false}));
         EXPECT_EQ(s.intervalHours, 3);
     }},
    {"interval_25_hours_ignored", lines({"[Allgemein]", "Optionen     " + NB + "1;1;1;1;1;1;1;1;1500"}),
     allOptionsOffInterval9, [](const IniSettings& s, const IniLoadResult&) { EXPECT_EQ(s.intervalHours, 9); }},
    {"interval_half_hour_ignored", lines({"[Allgemein]", "Optionen     " + NB + "1;1;1;1;1;1;1;1;30"}),
     allOptionsOffInterval9, [](const IniSettings& s, const IniLoadResult&) { EXPECT_EQ(s.intervalHours, 9); }},
    {"interval_invalid_number_ignored", lines({"[Allgemein]", "Optionen     " + NB + "1;1;1;1;1;1;1;1;120x"}),
     allOptionsOffInterval9, [](const IniSettings& s, const IniLoadResult&) { EXPECT_EQ(s.intervalHours, 9); }},
    {"interval_bounds", lines({"[Allgemein]", "Optionen     " + NB + "1;1;1;1;1;1;1;1;1499"}), allOptionsOffInterval9,
     [](const IniSettings& s, const IniLoadResult&) { EXPECT_EQ(s.intervalHours, 24); }},
    {"timings_zero_text_empty_kept", lines({"[Allgemein]", "AutoZeiten   " + NB + "0;abc;;5"}), nullptr,
     [](const IniSettings& s, const IniLoadResult& r) {
         EXPECT_TRUE(r.timingsRead);
         EXPECT_EQ(s.firstSyncDelay, 60);
         EXPECT_EQ(s.retryDelay, 1200);
         EXPECT_EQ(s.saveInterval, 3600);
         EXPECT_EQ(s.autoEndDelay, 5);
     }},
    {"timings_negative_kept", lines({"[Allgemein]", "AutoZeiten   " + NB + "-1;2"}), nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.firstSyncDelay, 60);
         EXPECT_EQ(s.retryDelay, 2);
     }},
    {"correction_min_int_limited", lines({"[Allgemein]", "Zeitkorrektur" + NB + "-2147483648"}), nullptr,
     [](const IniSettings& s, const IniLoadResult&) { EXPECT_EQ(s.correctionMs, -2147483647); }},
    {"correction_far_below_limited", lines({"[Allgemein]", "Zeitkorrektur" + NB + "-99999999999999"}), nullptr,
     [](const IniSettings& s, const IniLoadResult&) { EXPECT_EQ(s.correctionMs, -2147483647); }},
    {"correction_above_limited", lines({"[Allgemein]", "Zeitkorrektur" + NB + "2147483648"}), nullptr,
     [](const IniSettings& s, const IniLoadResult&) { EXPECT_EQ(s.correctionMs, 2147483647); }},
    {"correction_empty_is_zero", lines({"[Allgemein]", "Zeitkorrektur" + NB}),
     [](IniSettings& s) { s.correctionMs = 77; },
     [](const IniSettings& s, const IniLoadResult&) { EXPECT_EQ(s.correctionMs, 0); }},
    {"position_negative_top_centred", lines({"[Allgemein]", "Position     " + NB + "-5;40"}), nullptr,
     [](const IniSettings& s, const IniLoadResult& r) {
         EXPECT_TRUE(r.positionRead);
         EXPECT_EQ(s.top, 290);
         EXPECT_EQ(s.left, 40);
     }},
    {"position_at_the_limits_kept", lines({"[Allgemein]", "Position     " + NB + "990;1870"}), nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.top, 990);
         EXPECT_EQ(s.left, 1870);
     }},
    {"position_beyond_the_limits_centred", lines({"[Allgemein]", "Position     " + NB + "991;99999999999"}), nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.top, 290);
         EXPECT_EQ(s.left, 718);
     }},
    {"position_empty_is_zero", lines({"[Allgemein]", "Position     " + NB}),
     [](IniSettings& s) { s.top = s.left = 100; },
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.top, 0);
         EXPECT_EQ(s.left, 0);
     }},
    {"keys_before_first_section_ignored",
     lines({"Zeitkorrektur" + NB + "5", "Optionen     " + NB + "0;0;0;0;0;0;0;1;120", "Loose : line", "[Allgemein]"}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult& r) {
         EXPECT_FALSE(r.optionsRead);
         EXPECT_EQ(s.correctionMs, 0);
         EXPECT_EQ(s.options, kDefaultOptions);
         EXPECT_TRUE(s.servers.entries.empty());
     }},
    {"lower_case_keys", lines({"[allgemein]", "zeitkorrektur" + NB + "250", "  sPeAkReSuLt\t" + NB + "\tdw1 "}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.correctionMs, 250);
         EXPECT_EQ(s.speechVoice, "DW1");
     }},
    {"repeated_key_last_wins",
     lines({"[Allgemein]", "Zeitkorrektur" + NB + "1", "[Anderes]", "Zeitkorrektur" + NB + "2"}), nullptr,
     [](const IniSettings& s, const IniLoadResult&) { EXPECT_EQ(s.correctionMs, 2); }},
    {"two_word_label",
     lines({"[Allgemein]", "Server       " + NB + "NIST Boulder : time-a-b.nist.gov", "[Timeserver]",
            "  NIST Boulder : time-a-b.nist.gov  "}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.servers.entries, std::vector<std::string>{" NIST Boulder : time-a-b.nist.gov"});
         EXPECT_EQ(s.servers.selected, 0);
         EXPECT_EQ(s.servers.label, "NIST Boulder");
         EXPECT_EQ(s.servers.host, "time-a-b.nist.gov");
     }},
    {"two_colons_split_at_first",
     lines({"[Timeserver]", "Erster : a.example", "Odd:host:37", "[Allgemein]", "Server       " + NB + "Odd:host:37"}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.servers.selected, 1);
         EXPECT_EQ(s.servers.label, "Odd");
         EXPECT_EQ(s.servers.host, "host:37");
     }},
    {"equals_sign_separates_entries",
     lines({"[Timeserver]", "Label = host.example : x", "[Allgemein]",
            "Server       " + NB + "Label = host.example : x"}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.servers.label, "Label");
         EXPECT_EQ(s.servers.host, "host.example : x");
     }},
    {"server_differing_in_case_selects_nothing",
     lines({"[Allgemein]", "Server       " + NB + "nist a : time-a-g.nist.gov", "[Timeserver]",
            "NIST B : time-b-g.nist.gov", "NIST A : time-a-g.nist.gov"}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.servers.selected, 0);
         EXPECT_EQ(s.servers.host, "");
         EXPECT_EQ(s.servers.label, "");
     }},
    {"no_server_key_first_shown_no_host", lines({"[Timeserver]", "A : a.example"}), nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.servers.selected, 0);
         EXPECT_EQ(s.servers.host, "");
     }},
    {"entry_without_separator",
     lines({"[Timeserver]", "Nur ein Name", "[Allgemein]", "Server       " + NB + "Nur ein Name"}), nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.servers.selected, 0);
         EXPECT_EQ(s.servers.label, "Nur ein Name");
         EXPECT_EQ(s.servers.host, "");
     }},
    {"key_lines_inside_server_section",
     lines({"[Timeserver]", "A : a.example", "Zeitkorrektur" + NB + "42", "Server       " + NB + "B : b.example",
            "B : b.example"}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.servers.entries, (std::vector<std::string>{" A : a.example", " B : b.example"}));
         EXPECT_EQ(s.correctionMs, 42);
         EXPECT_EQ(s.servers.selected, 1);
         EXPECT_EQ(s.servers.host, "b.example");
     }},
    {"server_section_name_any_case_and_blanks", lines({"[ timeSERVER\t]", "A : a.example", "[Other]", "B : b.example"}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.servers.entries, std::vector<std::string>{" A : a.example"});
     }},
    {"duplicates_kept_first_selected",
     lines({"[Timeserver]", "A : a.example", "A : a.example", "[Allgemein]", "Server       " + NB + "A : a.example"}),
     nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.servers.entries.size(), 2u);
         EXPECT_EQ(s.servers.selected, 0);
     }},
    {"lf_and_cr_line_ends", "[Allgemein]\nZeitkorrektur" + NB + "7\r[Timeserver]\nA : a.example", nullptr,
     [](const IniSettings& s, const IniLoadResult&) {
         EXPECT_EQ(s.correctionMs, 7);
         EXPECT_EQ(s.servers.entries, std::vector<std::string>{" A : a.example"});
     }},
    {"empty_file", "", nullptr,
     [](const IniSettings& s, const IniLoadResult& r) {
         EXPECT_FALSE(r.optionsRead);
         EXPECT_EQ(s.servers.selected, -1);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, KV_DateiRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(KV_Datei, MissingFileChangesNothing) {
    std::string folder = MakeTempDir("missing") + "/K\xC3\xA4lte"; // "Kälte" in the file system's UTF-8
    IniSettings settings;
    settings.correctionMs = 5;
    IniLoadResult result = LoadIniFile(settings, kScreen, folder + "/Kelvari.ini");
    EXPECT_FALSE(result.fileFound);
    EXPECT_EQ(result.message, "Die INI-Datei \"" + Utf8ToCp1252(folder) + "/Kelvari.ini\" existiert nicht!");
    EXPECT_NE(result.message.find("K\xE4lte"), std::string::npos); // shown as the program's text
    EXPECT_EQ(settings.correctionMs, 5);
    EXPECT_EQ(settings.servers.selected, -1);

    // A folder of that name is no file either.
    ::mkdir(folder.c_str(), 0700);
    EXPECT_FALSE(LoadIniFile(settings, kScreen, folder).fileFound);
}

TEST(KV_Datei, ReadErrorIsReported) {
    // Reading the process's own memory at offset 0 fails with EIO after a successful open.
    IniSettings settings;
    IniLoadResult result = LoadIniFile(settings, kScreen, "/proc/self/mem");
    EXPECT_TRUE(result.fileFound);
    EXPECT_EQ(result.message, "Fehler beim Lesen der INI-Datei \"/proc/self/mem\" !");
    EXPECT_TRUE(result.readFailed);
    EXPECT_EQ(settings.servers.selected, -1);
}

// A file with something in it that yields not one section or key is no file of this program
// (saved as UTF-16, or not text at all): reported like an unreadable one, so it is never
// replaced. Blank files and files with a section are read as before.
TEST(KV_Datei, AFileWithoutASectionOrKeyIsUnreadable) {
    const std::string text = lines({"[Allgemein]", "Zeitkorrektur" + NB + "-1500", "[Timeserver]", "A : a.example"});
    std::string utf16 = "\xFF\xFE";
    for (char c : text)
        utf16 += std::string(1, c) + '\0';
    const struct {
        const char* name;
        std::string bytes;
        bool unreadable;
    } cases[] = {
        {"utf16", utf16, true},
        {"utf16_without_bom", utf16.substr(2), true},
        {"binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10) + std::string(64, '\0'), true},
        {"comments_only", lines({"' Zeitserver:", "'  A : a.example"}), true},
        {"text_before_any_section", lines({"Zeitkorrektur = 5", "A : a.example"}), true},
        {"blank_lines", " \r\n\t\r\n\n", false},
        {"section_only", lines({"[Allgemein]"}), false},
        {"key_before_any_section", lines({"Zeitkorrektur" + NB + "5"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = MakeTempDir(c.name) + "/Kelvari.ini";
        WriteFileBytes(path, c.bytes);
        IniSettings settings;
        IniLoadResult result = LoadIniFile(settings, kScreen, path);
        EXPECT_TRUE(result.fileFound);
        EXPECT_EQ(result.readFailed, c.unreadable);
        EXPECT_EQ(result.message, c.unreadable ? IniReadErrorMessage(path) : std::string());
        EXPECT_EQ(settings.correctionMs, 0);
        EXPECT_TRUE(settings.servers.entries.empty());
        EXPECT_EQ(ReadFileBytes(path), c.bytes);
    }
}

TEST(KV_Datei, AFifoInThePlaceOfTheFileDoesNotHang) {
    std::string path = MakeTempDir("fifo") + "/Kelvari.ini";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    IniSettings settings;
    IniLoadResult result = LoadIniFile(settings, kScreen, path);
    EXPECT_TRUE(result.fileFound);
    EXPECT_EQ(settings.servers.selected, -1);
}

TEST(KV_Datei, WriteErrorNamesThePath) {
    std::string folder = MakeTempDir("writeerror");
    WriteFileBytes(folder + "/plainfile", "x");
    std::string path = folder + "/plainfile/Kelvari.ini"; // its folder is a file
    EXPECT_EQ(SaveIniFile(IniSettings{}, path), "Fehler beim Schreiben der INI-Datei \"" + path + "\" !");
    EXPECT_EQ(ReadFileBytes(folder + "/plainfile"), "x");

    // A folder in the place of the file stays a folder.
    std::string dirPath = folder + "/Kelvari.ini";
    ::mkdir(dirPath.c_str(), 0700);
    EXPECT_NE(SaveIniFile(IniSettings{}, dirPath), "");
    EXPECT_TRUE(PathIsDirectory(dirPath));
}

TEST(KV_Datei, SaveCreatesAMissingFolderAndKeepsPermissions) {
    std::string folder = MakeTempDir("perm") + "/new/sub";
    std::string path = folder + "/Kelvari.ini";
    ASSERT_EQ(SaveIniFile(IniSettings{}, path), "");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // a first file is private

    ::chmod(path.c_str(), 0644);
    IniSettings changed;
    changed.correctionMs = 9;
    ASSERT_EQ(SaveIniFile(changed, path), "");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u); // a replaced file keeps what the user set

    // ... but never so that its owner could not read it back at the next start.
    for (mode_t locked : {0000, 0044, 0200, 0400}) {
        ::chmod(path.c_str(), locked);
        ASSERT_EQ(SaveIniFile(changed, path), "");
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, locked | 0600u) << std::oct << locked;
    }
}

TEST(KV_Datei, SaveThroughASymbolicLinkKeepsTheLink) {
    std::string folder = MakeTempDir("symlink");
    ::mkdir((folder + "/dotfiles").c_str(), 0700);
    WriteFileBytes(folder + "/dotfiles/Kelvari.ini", "old");
    ASSERT_EQ(::symlink("dotfiles/Kelvari.ini", (folder + "/Kelvari.ini").c_str()), 0);
    ASSERT_EQ(SaveIniFile(IniSettings{}, folder + "/Kelvari.ini"), "");
    struct stat st {};
    ASSERT_EQ(::lstat((folder + "/Kelvari.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileBytes(folder + "/dotfiles/Kelvari.ini"), IniFileText(IniSettings{}));
}

TEST(KV_Datei, IniPathBesideOrRedirected) {
    EXPECT_EQ(ResolveIniFilePath("/opt/kelvari/Kelvari", true), "/opt/kelvari/Kelvari.ini");
    EXPECT_EQ(ResolveIniFilePath("/opt/kelvari/Kelvari.bin", true), "/opt/kelvari/Kelvari.ini");
    EXPECT_EQ(ResolveIniFilePath("/opt/v1.2/Kelvari", true), "/opt/v1.2/Kelvari.ini");

    // Not writable: the user's own copy, seeded once from the file beside the program.
    std::string program = MakeTempDir("installed");
    WriteFileBytes(program + "/Kelvari.ini", "seed\r\n");
    std::string own = std::string(std::getenv("XDG_CONFIG_HOME")) + "/kelvari/Kelvari.ini";
    ::unlink(own.c_str());
    EXPECT_EQ(ResolveIniFilePath(program + "/Kelvari", false), own);
    EXPECT_EQ(ReadFileBytes(own), "seed\r\n");
    WriteFileBytes(own, "mine\r\n");
    WriteFileBytes(program + "/Kelvari.ini", "newer seed\r\n");
    EXPECT_EQ(ResolveIniFilePath(program + "/Kelvari", false), own);
    EXPECT_EQ(ReadFileBytes(own), "mine\r\n"); // never overwritten by the seed

    // The messages then name the path really used.
    IniSettings settings;
    ::unlink(own.c_str());
    ::unlink((program + "/Kelvari.ini").c_str());
    std::string used = ResolveIniFilePath(program + "/Kelvari", false);
    EXPECT_EQ(LoadIniFile(settings, kScreen, used).message, "Die INI-Datei \"" + own + "\" existiert nicht!");
}

// Installed (<prefix>/lib/kelvari/Kelvari), the program never writes below its prefix, even
// where it may (root): every user's file is their own, first copied from the defaults in
// $XDG_CONFIG_DIRS, else from <prefix>/etc/xdg.
TEST(KV_Datei, AnInstalledProgramKeepsEveryUsersFileInTheirConfigFolder) {
    EXPECT_EQ(InstalledPrefixOf("/usr/lib/kelvari/Kelvari"), "/usr");
    EXPECT_EQ(InstalledPrefixOf("/home/me/.local/lib/kelvari/Kelvari"), "/home/me/.local");
    for (const char* elsewhere : {"/opt/kelvari/Kelvari", "/src/build/src/Kelvari", "/lib/kelvari/Kelvari",
                                  "lib/kelvari/Kelvari", "/usr/lib/kelvari-old/Kelvari", "/usr/lib/kelvari/sub/Kelvari"})
        EXPECT_EQ(InstalledPrefixOf(elsewhere), "") << elsewhere;

    const std::string prefix = MakeTempDir("prefix") + "/usr";
    const std::string program = prefix + "/lib/kelvari/Kelvari";
    ASSERT_TRUE(MakeFolders(prefix + "/lib/kelvari") && MakeFolders(prefix + "/etc/xdg/kelvari"));
    WriteFileBytes(prefix + "/lib/kelvari/Kelvari.ini", "beside\r\n"); // an old installation's file: never used
    WriteFileBytes(prefix + "/etc/xdg/kelvari/Kelvari.ini", "prefix defaults\r\n");
    const std::string admin = MakeTempDir("xdg-admin"), vendor = MakeTempDir("xdg-vendor");
    ASSERT_TRUE(MakeFolders(vendor + "/kelvari"));
    WriteFileBytes(vendor + "/kelvari/Kelvari.ini", "vendor defaults\r\n");
    const std::string own = std::string(std::getenv("XDG_CONFIG_HOME")) + "/kelvari/Kelvari.ini";
    const std::string dirsBefore = std::getenv("XDG_CONFIG_DIRS");

    ::setenv("XDG_CONFIG_DIRS", ("relative:" + admin + "/:" + vendor).c_str(), 1);
    EXPECT_EQ(DefaultIniFiles(prefix, "Kelvari.ini"),
              std::vector<std::string>({admin + "/kelvari/Kelvari.ini", vendor + "/kelvari/Kelvari.ini",
                                        prefix + "/etc/xdg/kelvari/Kelvari.ini"}));
    ::unlink(own.c_str());
    EXPECT_EQ(ResolveIniFilePath(program, true), own); // a writable folder changes nothing
    EXPECT_EQ(ReadFileBytes(own), "vendor defaults\r\n"); // the first defaults that exist
    WriteFileBytes(own, "mine\r\n");
    EXPECT_EQ(ResolveIniFilePath(program, false), own);
    EXPECT_EQ(ReadFileBytes(own), "mine\r\n"); // never overwritten by the defaults

    ::unlink(own.c_str());
    ::unsetenv("XDG_CONFIG_DIRS"); // /etc/xdg, which holds none here
    if (!PathExists("/etc/xdg/kelvari/Kelvari.ini")) {
        EXPECT_EQ(ResolveIniFilePath(program, true), own);
        EXPECT_EQ(ReadFileBytes(own), "prefix defaults\r\n");
    }
    ::setenv("XDG_CONFIG_DIRS", dirsBefore.c_str(), 1);

    // No defaults anywhere: the user's path all the same, and nothing is created.
    ::unlink(own.c_str());
    ::unlink((prefix + "/etc/xdg/kelvari/Kelvari.ini").c_str());
    ::unlink((vendor + "/kelvari/Kelvari.ini").c_str());
    EXPECT_EQ(ResolveIniFilePath(program, true), own);
    EXPECT_FALSE(PathExists(own));
    EXPECT_EQ(ReadFileBytes(prefix + "/lib/kelvari/Kelvari.ini"), "beside\r\n");
}

TEST(KV_Datei, IniPathOfThisProgram) {
    // The test binary's folder is writable, so the file is the one beside it (only asked
    // for its name here: the tests' own settings file is put back at once).
    SetIniFilePathForTesting("");
    std::string program = ExecutablePath();
    std::string path = IniFilePath();
    std::string text = IniPathText();
    SetIniFilePathForTesting(testsupport::DefaultIniPath());
    EXPECT_EQ(path, program + ".ini");
    EXPECT_EQ(text, Utf8ToCp1252(program + ".ini"));
}

// The shipped file is exactly what the writer produces for the defaults and its server list.
TEST(KV_Datei, ShippedFileIsTheWrittenDefault) {
    IniSettings defaults;
    defaults.top = -1; // centred on whatever screen the first start finds
    defaults.left = -1;
    defaults.servers.entries = {
        " NIST, automatische Auswahl : time.nist.gov",
        " NIST Gaithersburg, Maryland (A) : time-a-g.nist.gov",
        " NIST Gaithersburg, Maryland (B) : time-b-g.nist.gov",
        " NIST Fort Collins, Colorado (A) : time-a-wwv.nist.gov",
        " NIST Fort Collins, Colorado (B) : time-b-wwv.nist.gov",
        " NIST Boulder, Colorado (A) : time-a-b.nist.gov",
        " NIST Boulder, Colorado (B) : time-b-b.nist.gov",
        " PTB Braunschweig 1 (NTP) : ntp://ptbtime1.ptb.de",
        " PTB Braunschweig 2 (NTP) : ntp://ptbtime2.ptb.de",
        " PTB Braunschweig 3 (NTP) : ntp://ptbtime3.ptb.de",
        " NIST, automatische Auswahl (NTP) : ntp://time.nist.gov",
        " NTP-Pool Deutschland : ntp://de.pool.ntp.org",
        " Cloudflare (NTS) : nts://time.cloudflare.com",
        " Netnod Stockholm (NTS) : nts://nts.netnod.se",
        " PTB Braunschweig 1 (NTS) : nts://ptbtime1.ptb.de",
    };
    defaults.servers.selected = 0;
    std::string shipped = std::string(KELVARI_SOURCE_DIR) + "/resources/Kelvari.ini";
    if (std::getenv("KELVARI_WRITE_DEFAULT_INI")) {
        ASSERT_EQ(SaveIniFile(defaults, shipped), "");
    }
    EXPECT_EQ(ReadFileBytes(shipped), IniFileText(defaults))
        << "regenerate with KELVARI_WRITE_DEFAULT_INI=1 build/tests/unit_KV_DateiTest";

    // A first start selects the first server and centres the window.
    IniSettings read;
    IniLoadResult result = LoadIniFile(read, kScreen, shipped);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(read.servers.selected, 0);
    EXPECT_EQ(read.servers.host, "time.nist.gov");
    EXPECT_EQ(read.top, 290);
    EXPECT_EQ(read.left, 718);
    EXPECT_EQ(read.options, kDefaultOptions);
    EXPECT_EQ(read.intervalHours, kDefaultIntervalHours);
}

} // namespace
