#include "KV_Allg.h"

#include "IdNTS.h"
#include "IdSNTP.h"
#include "IdStack.h"
#include "IdTime.h"
#include "Sockets.h"
#include "FormMsg.h"
#include "KV_FL.h"
#include "KV_Datei.h"
#include "KV_Journal.h"
#include "SystemLog.h"
#include "ToolsSound.h"
#include "KV_Var.h"
#include "TimedatedClient.h"
#include "ToolsDate.h"
#include "ToolsHelp.h"
#include "ToolsInst2.h"
#include "ToolsCodePage.h"
#include "ToolsProg.h"
#include "ToolsQtText.h"
#include "ToolsText.h"
#include "ToolsUpDown.h"
#include "Ticks.h"
#include "ToolsWait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// ---- Clock adjustment ----------------------------------------------------------------------

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

double g_earliestSettingForTesting = 0.0;

constexpr std::int64_t kNsPerMs = 1000000;
constexpr std::int64_t kNsPerDay = kMsPerDay * kNsPerMs;

// The local calendar time `nsOfDay` nanoseconds after the start of the date-time value `day`.
SystemTimeRecord recordOf(double day, std::int64_t nsOfDay) {
    const LocalDateTime t =
        DecodeDateTime(day + static_cast<double>(nsOfDay / kNsPerMs) / static_cast<double>(kMsPerDay));
    SystemTimeRecord record;
    record.year = t.year;
    record.month = t.month;
    record.dayOfWeek = (WeekdayOf(DayNumber(t.year, t.month, t.day)) + 1) % 7; // Sunday = 0
    record.day = t.day;
    record.hour = t.hour;
    record.minute = t.minute;
    record.second = t.second;
    record.milliseconds = t.millisecond;
    record.nanoseconds = static_cast<int>(nsOfDay % kNsPerMs);
    return record;
}

} // namespace

double EarliestClockSetting() {
    if (g_earliestSettingForTesting > 0.0)
        return g_earliestSettingForTesting;
    constexpr int kBuildDate = KELVARI_BUILD_DATE; // yyyymmdd
    return EncodeDateTime({kBuildDate / 10000, kBuildDate / 100 % 100, kBuildDate % 100, 0, 0, 0, 0});
}

void SetEarliestClockSettingForTesting(double dateTime) {
    g_earliestSettingForTesting = dateTime;
}

ClockAdjustment AdjustClock(const ServerTimeSource& source, const std::function<void()>& refreshDisplay,
                            const LargeStepConfirmation& confirmLargeStep) {
    ClockAdjustment result;
    WaitProcessing(333, 2);
    // The previous query's delay: this query's own delay enters only as whole seconds
    // through the time client.
    const std::uint32_t delayMs = source.receiveDelay ? source.receiveDelay() : 0;
    double serverTime = source.queryDateTime();
    const std::int64_t answerInstant = source.answerInstantNs ? source.answerInstantNs() : 0;
    ProcessPendingMessages();
    if (!(serverTime > 0.0))
        return result; // no usable answer: the clock is not touched

    // The setting if it were made now, as a day and the nanoseconds into it. The answer held
    // when it arrived; since then the connect handler's pause (a second, or the connect clip)
    // and this function's own steps have passed: the server's clock went on. In nanoseconds,
    // down to the clock layer: whole milliseconds would cut up to one off.
    struct Setting {
        double day;
        std::int64_t ns;
        double dateTime() const { return day + static_cast<double>(ns) / static_cast<double>(kNsPerDay); }
    };
    const auto settingNow = [&] {
        const std::int64_t sinceAnswerNs =
            answerInstant > 0 ? std::max<std::int64_t>(0, MonotonicNs() - answerInstant) : 0;
        Setting setting{std::trunc(serverTime), 0};
        // A date-time value near today carries the microsecond (its last bit is about 0.6 µs).
        setting.ns = std::llround((serverTime - setting.day) * static_cast<double>(kMsPerDay) * 1000.0) * 1000;
        setting.ns +=
            (static_cast<std::int64_t>(CorrectionMs) + static_cast<std::int64_t>(delayMs)) * kNsPerMs + sinceAnswerNs;
        if (setting.ns < 0)
            setting.ns = 0; // a correction reaching back past midnight stops at the server day's 00:00:00.000
        while (setting.ns > kNsPerDay) {
            setting.day += 1.0;
            setting.ns -= kNsPerDay;
        }
        return setting;
    };
    Setting setting = settingNow();
    double newTime = setting.dateTime();
    if (newTime < EarliestClockSetting()) {
        // An answer from before this program existed is wrong: leave the clock.
        result.unusableReason = "Zeit vor dem Erstellungsdatum des Programms";
        return result;
    }
    // Compared in whole milliseconds: a step of exactly 15 hours stays within the limit whatever
    // the last bits of a date-time value say.
    if (std::fabs(std::round((newTime - LocalNow()) * kMsPerDay)) > std::round(kLargeStepDays * kMsPerDay)) {
        const double step = newTime - LocalNow();
        if (!confirmLargeStep || !confirmLargeStep(serverTime, answerInstant)) {
            result.unconfirmedStep = true;
            result.difference = step;
            return result;
        }
        setting = settingNow(); // asking took its time
        newTime = setting.dateTime();
    }
    const SystemTimeRecord record = recordOf(setting.day, setting.ns);

    const double before = LocalNow();
    const ClockSetResult set = SetLocalTime(record);
    if (refreshDisplay)
        refreshDisplay();

    result.success = true;
    result.difference = newTime - before;
    result.clockSet = set.set;
    result.refusal = set.refusal;
    result.refusalDetail = set.detail;
    return result;
}

ClockAdjustment AdjustClock(TIdTime& client, const std::function<void()>& refreshDisplay,
                            const LargeStepConfirmation& confirmLargeStep) {
    // Where the process may not set the clock itself, the system's time service is asked.
    static const bool authorityInstalled = (UseTimedatedAuthority(), true);
    (void)authorityInstalled;
    ServerTimeSource source;
    source.queryDateTime = [&client] { return client.QueryDateTime(); };
    source.receiveDelay = [&client] { return client.ReceiveDelay; };
    source.answerInstantNs = [&client] { return client.AnswerInstantNs; };
    return AdjustClock(source, refreshDisplay, confirmLargeStep);
}

ClockAdjustment AdjustClock(TIdSNTP& client, const std::function<void()>& refreshDisplay,
                            const LargeStepConfirmation& confirmLargeStep) {
    static const bool authorityInstalled = (UseTimedatedAuthority(), true);
    (void)authorityInstalled;
    // No receive delay: SNTP measures the way there and back itself, and the answer holds at
    // its own arrival.
    ServerTimeSource source;
    source.queryDateTime = [&client] { return client.QueryDateTime(); };
    source.answerInstantNs = [&client] { return client.AnswerInstantNs; };
    return AdjustClock(source, refreshDisplay, confirmLargeStep);
}

// ---- A second opinion ----------------------------------------------------------------------

namespace {

// Points an SNTP or NTS client at the server an entry names, with the run's wait; an entry
// from which no host can be read fails as a name the resolver does not know.
template <class Client>
void aimAtEntry(Client& client, const std::string& entryHost,
                bool (*split)(const std::string&, std::string&, int&)) {
    std::string host;
    int port = 0;
    if (!split(entryHost, host, port))
        RaiseSocketError(kSocketErrorHostNotFound);
    client.Host = host;
    client.Port = port;
    client.Timeout = 2500;
}

} // namespace

ServerReading ReadServerTime(const std::string& entryHost, const std::function<void()>& waitSlice) {
    ServerReading reading;
    reading.host = entryHost;
    try {
        if (IsNtsServerHost(entryHost)) {
            // Keys and cookies kept for the program's life, as the main window's client keeps its own.
            static TIdNTS ntsClient;
            ntsClient.OnWaitSlice = waitSlice;
            ntsClient.OnConnected = nullptr;
            aimAtEntry(ntsClient, entryHost, SplitNtsServerHost);
            reading.dateTime = ntsClient.QueryDateTime();
            reading.instantNs = ntsClient.AnswerInstantNs;
            reading.precise = true;
        } else if (IsNtpServerHost(entryHost)) {
            TIdSNTP client;
            aimAtEntry(client, entryHost, SplitNtpServerHost);
            client.OnWaitSlice = waitSlice;
            reading.dateTime = client.QueryDateTime();
            reading.instantNs = client.AnswerInstantNs;
            reading.precise = true;
        } else {
            TIdTime client;
            client.Host = entryHost;
            client.Port = 37;
            client.Timeout = 2500;
            client.OnWaitSlice = waitSlice;
            reading.dateTime = client.QueryDateTime();
            reading.instantNs = client.AnswerInstantNs;
            client.Disconnect();
        }
    } catch (...) {
        reading.failure = CurrentFailureReason();
        return reading;
    }
    if (!(reading.dateTime > 0.0))
        reading.failure = "keine Antwort";
    else if (reading.dateTime < EarliestClockSetting())
        reading.failure = "Zeit vor dem Erstellungsdatum des Programms";
    else
        reading.answered = true;
    return reading;
}

std::string ServerIdentity(const std::string& entryHost) {
    std::string host = TrimSet(entryHost);
    int port = 0;
    if (IsNtpServerHost(host) && !SplitNtpServerHost(host, host, port))
        host = host.substr(6);
    if (IsNtsServerHost(host) && !SplitNtsServerHost(host, host, port))
        host = host.substr(6);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

std::vector<std::string> SecondOpinionHosts(const std::vector<std::string>& entries, int selected,
                                            const std::string& firstHost, const std::vector<std::string>& skipped,
                                            std::size_t most) {
    std::vector<std::string> hosts;
    std::vector<std::string> identities = {ServerIdentity(firstHost)};
    const auto count = static_cast<int>(entries.size());
    for (int step = 1; step < count && hosts.size() < most; ++step) {
        std::string host;
        std::string label;
        ApplyServerEntry(entries[static_cast<std::size_t>(((selected < 0 ? 0 : selected) + step) % count)], host,
                         label);
        if (host.empty() || std::find(skipped.begin(), skipped.end(), host) != skipped.end())
            continue;
        const std::string identity = ServerIdentity(host);
        if (std::find(identities.begin(), identities.end(), identity) != identities.end())
            continue;
        identities.push_back(identity);
        hosts.push_back(host);
    }
    return hosts;
}

bool ReadingsAgree(const ServerReading& first, const ServerReading& second) {
    if (!first.answered || !second.answered)
        return false;
    const double carried = first.dateTime + static_cast<double>(second.instantNs - first.instantNs) / 86400e9;
    const double toleranceSeconds = first.precise && second.precise ? 0.5 : 2.0;
    return std::fabs(second.dateTime - carried) * 86400.0 <= toleranceSeconds;
}

ClockAdjustment AdjustClockFromNtsEntry(TIdNTS& client, const std::string& entryHost,
                                        const std::function<void()>& refreshDisplay,
                                        const LargeStepConfirmation& confirmLargeStep) {
    static const bool authorityInstalled = (UseTimedatedAuthority(), true);
    (void)authorityInstalled;
    aimAtEntry(client, entryHost, SplitNtsServerHost);
    // As for SNTP: the answer holds at its own arrival, measured both ways.
    ServerTimeSource source;
    source.queryDateTime = [&client] { return client.QueryDateTime(); };
    source.answerInstantNs = [&client] { return client.AnswerInstantNs; };
    return AdjustClock(source, refreshDisplay, confirmLargeStep);
}

// ---- Result text ---------------------------------------------------------------------------

namespace {

constexpr std::int64_t kTenthsPerDay = 864000;
constexpr char kHeldDecimal = '\x01'; // a decimal separator JoinLast must not take for a list comma

} // namespace

void AppendPart(std::string& text, std::int64_t number, const std::string& unit, bool decimal,
                const std::string& ending) {
    if (number <= 0)
        return;
    if (!text.empty())
        text += ", ";
    std::string digits;
    if (decimal) {
        digits = RealToText(1, 1, static_cast<double>(number) / 10.0);
        ReplaceChar(digits, DecimalSeparator, kHeldDecimal);
    } else {
        digits = IntToGrouped(0, ' ', number);
    }
    text += digits + " " + unit;
    if (decimal || number > 1)
        text += ending;
}

std::string JoinLast(std::string text) {
    std::size_t comma = text.rfind(',');
    if (comma != std::string::npos)
        text.replace(comma, 1, " und");
    ReplaceChar(text, kHeldDecimal, DecimalSeparator);
    return text;
}

std::string WrapSentence(const std::string& text, bool back) {
    // "vor`´gestellt": 13 characters with a grave and an acute accent, kept as they are.
    return "Die PC-Uhr wurde um " + text + " " + (back ? W("zurückgestellt") : W("vor`´gestellt"));
}

bool Fits(const std::string& text, const TextWidthMeasure& measure, int availableWidth) {
    return !measure || measure(text) <= availableWidth;
}

int LabelTextWidth(QLabel& label, const std::string& text) {
    label.setText(ToQString(text));
    label.adjustSize();
    return label.width();
}

namespace {

// A difference split into the units of the result texts, rounded to tenths of a second.
struct DifferenceAmount {
    std::int64_t days = 0;
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t secondTenths = 0;
    bool zero = false; // nothing left after rounding
};

DifferenceAmount amountOf(double difference) {
    DifferenceAmount amount;
    const double absolute = std::fabs(difference);
    const double wholeDays = std::trunc(absolute);
    std::int64_t days = wholeDays >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                                              : static_cast<std::int64_t>(wholeDays);
    std::int64_t tenths = RoundHalfAway((absolute - wholeDays) * static_cast<double>(kTenthsPerDay));
    if (tenths >= kTenthsPerDay) { // 23:59:59.95 and more rounds up to a whole day
        ++days;
        tenths -= kTenthsPerDay;
    }
    amount.days = days;
    amount.hours = tenths / 36000;
    amount.minutes = tenths % 36000 / 600;
    amount.secondTenths = tenths % 600;
    amount.zero = days == 0 && tenths == 0;
    return amount;
}

std::string longAmountText(const DifferenceAmount& amount) {
    std::string text;
    AppendPart(text, amount.days, "Tag", false, "e");
    AppendPart(text, amount.hours, "Stunde", false, "n");
    AppendPart(text, amount.minutes, "Minute", false, "n");
    AppendPart(text, amount.secondTenths, "Sekunde", true, "n");
    return JoinLast(text);
}

} // namespace

std::string DifferenceAmountText(double difference) {
    return longAmountText(amountOf(difference));
}

DifferenceDescription DescribeDifference(double difference, const TextWidthMeasure& measure, int availableWidth) {
    DifferenceDescription result;
    const bool back = difference < 0;
    const DifferenceAmount amount = amountOf(difference);
    const std::int64_t days = amount.days;
    // Whole days are a move too: a clock put right by a day is not "in agreement".
    result.Moved = days > 0 || amount.hours > 0 || amount.minutes > 0 || amount.secondTenths >= 10;
    if (amount.zero) {
        result.LongText = W("Die PC-Zeit stimmt mit der Server-Zeit überein");
        result.ShortText = result.LongText;
        return result;
    }
    const std::int64_t hours = amount.hours;
    const std::int64_t minutes = amount.minutes;
    const std::int64_t secondTenths = amount.secondTenths;

    std::string text;
    result.LongText = WrapSentence(longAmountText(amount), back);
    result.ShortText = result.LongText;
    if (Fits(result.ShortText, measure, availableWidth))
        return result;

    text.clear();
    AppendPart(text, days, "d", false, "");
    AppendPart(text, hours, "h", false, "");
    AppendPart(text, minutes, "min", false, "");
    AppendPart(text, secondTenths, "s", true, "");
    result.ShortText = WrapSentence(JoinLast(text), back);
    if (Fits(result.ShortText, measure, availableWidth))
        return result;

    text.clear();
    AppendPart(text, days, "Tag", false, "e");
    if (!text.empty())
        text += ", ";
    text += IntToPadded(2, '0', hours) + ":" + IntToPadded(2, '0', minutes) + ":" +
            IntToPadded(2, '0', secondTenths / 10) + DecimalSeparator + IntToPadded(1, '0', secondTenths % 10);
    result.ShortText = WrapSentence(text, back); // used even when it does not fit: the label clips it
    return result;
}

// ---- Speech --------------------------------------------------------------------------------

namespace {

// A letter of the Windows-1252 code page (national letters included) or a digit.
bool voiceCodeCharacter(unsigned char ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
        return true;
    switch (ch) {
    case 0x8A: // Š
    case 0x8C: // Œ
    case 0x8E: // Ž
    case 0x9A: // š
    case 0x9C: // œ
    case 0x9E: // ž
    case 0x9F: // Ÿ
        return true;
    default:
        return ch >= 0xC0 && ch != 0xD7 && ch != 0xF7; // À to ÿ without × and ÷
    }
}

} // namespace

bool PlainVoiceCode(const std::string& voice) {
    if (voice.empty())
        return false;
    for (unsigned char ch : voice)
        if (!voiceCodeCharacter(ch))
            return false;
    return true;
}

std::string SpeechSentence(const std::string& voice, const std::string& text) {
    std::string sentence = text;
    std::size_t at = sentence.find("PC-Uhr");
    if (at == std::string::npos)
        return sentence;
    if (voice == "DM3") {
        sentence.replace(at, 6, " Uhr"); // "Die  Uhr wurde ..."
    } else {
        sentence.insert(at + 2, 1, '.'); // after the C
        sentence.insert(at + 1, 1, '.'); // after the P: "P.C.-Uhr"
    }
    return sentence;
}

std::string SpeechCommand(const std::string& voice, const std::string& sentence) {
    // #10 and #34 stay as written: the runner reads them as a line break and a double quote.
    return "RunStr:\"Echo off#10Speak " + voice + " #34" + sentence + "#34 /WW\"";
}

void SpeakDifference(const std::string& text) {
    // The voice comes from the INI file and lands inside the runner's script: a code with
    // anything but letters and digits could add commands of its own, so it speaks nothing.
    if (!PlainVoiceCode(SpeechVoice))
        return;
    const std::string sentence = SpeechSentence(SpeechVoice, text);
    const std::string runner = FindProgramFile("Taloq.exe");
    if (text.empty() || runner.empty())
        return;
    // Only a runner that nobody but root or the user could have put there or changed.
    if (const std::string why = UntrustedProgramReason(runner); !why.empty()) {
        static std::string reported;
        if (reported != runner + why) {
            reported = runner + why;
            WriteSystemLog(SystemLogLevel::Warning,
                           Cp1252ToUtf8(W("Sprachausgabe: \"") + runner + "\" nicht gestartet: " + why));
        }
        return;
    }
    StartProgram(runner, SpeechCommand(SpeechVoice, sentence), "", 0, 3);
}

// ---- The window side: run, schedule, tray, settings, tips, help -----------------------------

std::string HelpFile;

void SynchronizeClock(bool showResult, bool showError) {
    if (RunActive || FL == nullptr)
        return;
    RunActive = true;
    TFL& fl = *FL;

    // Presentation of the message windows of this run.
    const bool tray = TrayMode;
    const std::int32_t left = tray ? static_cast<std::int32_t>(0x80000011u) : PosCentre;
    const std::int32_t top = tray ? static_cast<std::int32_t>(0x80000012u) : 210;
    const int transparency = tray ? 0 : 10;
    auto enabledAndChecked = [](const QCheckBox* box) { return box->isEnabled() && box->isChecked(); };

    bool failed = false;
    DifferenceDescription description;
    std::string resultTitle;

    if (ServerHost.empty()) {
        failed = true;
        JournalRun(ServerHost, failed, ClockAdjustment{}, "");
    } else {
        const bool a = (tray && enabledAndChecked(fl.CheckBoxAutoende)) ||
                       (!tray && !enabledAndChecked(fl.CheckBoxAutoendeDelay));
        const bool b = tray && enabledAndChecked(fl.CheckBoxSyncIntervall);
        ReportPending = !enabledAndChecked(fl.CheckBoxSyncIntervall);
        if (!a && !b)
            showResult = showError = false;

        fl.LockControls();
        Busy = true;
        RefreshDisplay();
        fl.SetStatus(1, "Zeitsynchronisation mit dem Server \"" + ServerHost + "\"");
        fl.SetStatus(2, "");
        WaitProcessing(1000, 2);

        // An entry written "ntp://HOST[:PORT]" is an SNTP server, "nts://HOST[:PORT]" an NTS
        // server; every other one a TIME server.
        TIdTime& client = fl.IdTime;
        TIdSNTP& sntpClient = fl.IdSNTP;
        const bool sntp = IsNtpServerHost(ServerHost);
        const bool nts = IsNtsServerHost(ServerHost);
        client.Timeout = 2500;
        client.Host = ServerHost;
        client.Port = 37;
        ClockAdjustment adjustment;
        std::string failureReason; // for the system log only
        std::string kissCode;      // a server's refusal
        std::string journalNote;   // the second opinions asked, for the system log
        // A step too large for one server's word: the entries after this one are asked.
        const LargeStepConfirmation confirm = [&](double serverTime, std::int64_t answerInstantNs) {
            ServerReading first;
            first.host = ServerHost;
            first.answered = true;
            first.dateTime = serverTime;
            first.instantNs = answerInstantNs > 0 ? answerInstantNs : MonotonicNs();
            first.precise = sntp || nts;
            std::vector<std::string> entries;
            for (int i = 0; i < fl.ComboBoxServer->count(); ++i)
                entries.push_back(FromQString(fl.ComboBoxServer->itemText(i)));
            for (const std::string& host :
                 SecondOpinionHosts(entries, fl.ComboBoxServer->currentIndex(), ServerHost, RefusingServers)) {
                const ServerReading second = ReadServerTime(host, [] { ProcessPendingMessages(); });
                if (!journalNote.empty())
                    journalNote += "; ";
                journalNote += "\"" + host + "\": ";
                if (second.answered) {
                    const double carried =
                        first.dateTime + static_cast<double>(second.instantNs - first.instantNs) / 86400e9;
                    journalNote += "weicht um " + SignedMillisecondsText(second.dateTime - carried) + " ab";
                } else {
                    journalNote += second.failure;
                }
                if (ReadingsAgree(first, second)) {
                    journalNote = W("bestätigt von ") + journalNote;
                    return true;
                }
            }
            journalNote = "zweite Meinungen: " + (journalNote.empty() ? std::string("kein weiterer Server") : journalNote);
            return false;
        };
        try {
            if (std::find(RefusingServers.begin(), RefusingServers.end(), ServerHost) != RefusingServers.end()) {
                // It said DENY or RSTR: not asked again until it is chosen again.
                failed = true;
                failureReason = "Server hat Anfragen abgewiesen (Kiss-o'-Death); erst nach erneuter Auswahl "
                                "wieder gefragt";
            } else if (nts) {
                adjustment = AdjustClockFromNtsEntry(fl.IdNTS, ServerHost, [] { RefreshDisplay(); }, confirm);
                failed = !adjustment.success;
            } else if (sntp) {
                aimAtEntry(sntpClient, ServerHost, SplitNtpServerHost);
                adjustment = AdjustClock(sntpClient, [] { RefreshDisplay(); }, confirm);
                failed = !adjustment.success;
            } else {
                adjustment = AdjustClock(client, [] { RefreshDisplay(); }, confirm);
                failed = !adjustment.success;
            }
            if (failed && failureReason.empty()) {
                if (adjustment.unconfirmedStep)
                    failureReason = "Abweichung von " + SignedMillisecondsText(adjustment.difference) +
                                    W(" von keinem zweiten Server bestätigt");
                else
                    failureReason = adjustment.unusableReason;
            }
        } catch (const EIdSNTPReplyRejected& refusal) {
            failed = true;
            failureReason = CurrentFailureReason();
            kissCode = refusal.KissCode;
        } catch (...) {
            failed = true; // every failure of the query reads the same to the user
            failureReason = CurrentFailureReason();
        }
        try {
            client.DropSocket();
            client.Disconnect();
            sntpClient.Disconnect();
            fl.IdNTS.Disconnect();
        } catch (...) {
        }
        if (kissCode == "DENY" || kissCode == "RSTR") {
            if (std::find(RefusingServers.begin(), RefusingServers.end(), ServerHost) == RefusingServers.end())
                RefusingServers.push_back(ServerHost);
            failureReason += "; erst nach erneuter Auswahl wieder gefragt";
        } else if (kissCode == "RATE") {
            // Asked too often: every retry waits twice as long as the last, up to the interval.
            const std::int64_t interval = static_cast<std::int64_t>(fl.UpDownSyncIntervall->position()) * 3600;
            const std::int64_t last = RateLimitedServer == ServerHost && RateRetryDelay > 0 ? RateRetryDelay : RetryDelay;
            RateRetryDelay = std::max(RetryDelay, std::min(last * 2, interval));
            RateLimitedServer = ServerHost;
            failureReason += "; " + W("nächster Versuch in ") + std::to_string(RateRetryDelay) + " s";
        }
        if (!journalNote.empty()) {
            if (failed)
                failureReason += "; " + journalNote;
        }
        JournalRun(ServerHost, failed, adjustment, failureReason, failed ? "" : journalNote);

        // A failure in the error window when the run shows one, else by its sound.
        const auto showFailure = [&](const std::string& text) {
            if (showError) {
                ShowErrorMessage(text + " !", "R", "A", "N", true, 1, 0, 5, left, top, false, transparency, true,
                                 true);
                AutoEndAllowed = false;
            } else {
                ClipFail(2, 1, 255);
            }
        };
        // The clock was computed but the system refused to take it: a failure of its own.
        if (!failed && !adjustment.clockSet) {
            failed = true;
            std::string text = "Die Systemzeit konnte nicht gestellt werden";
            if (adjustment.refusal == ClockRefusal::NoRights)
                text += " (keine Berechtigung)";
            else if (adjustment.refusal == ClockRefusal::TimeSyncActive)
                text += W(" (automatische Zeitsynchronisation des Systems ist aktiv)");
            fl.SetStatus(1, text);
            fl.SetStatus(2, "");
            showFailure(text);
        } else if (failed && adjustment.unconfirmedStep) {
            const std::string text = "Die Zeit von \"" + ServerHost + "\" weicht um " +
                                     DifferenceAmountText(adjustment.difference) +
                                     W(" ab und wurde von keinem zweiten Server bestätigt");
            fl.SetStatus(1, text);
            fl.SetStatus(2, "");
            showFailure(text);
        } else if (failed) {
            const std::string text = "Fehler bei der Synchronisation mit \"" + ServerHost + "\"";
            fl.SetStatus(1, text + ".");
            showFailure(text);
        } else {
            description = DescribeDifference(adjustment.difference,
                                             [&fl](const std::string& t) { return fl.MeasureStatusText(t); },
                                             fl.LabelMeldung2->width());
            showResult = showResult && description.Moved;
            fl.SetStatus(1, "Systemzeit mit \"" + ServerHost + "\" synchronisiert");
            fl.SetStatus(2, description.ShortText);
            ProcessPendingMessages();
            if (fl.CheckBoxTon->isChecked())
                ClipDone(showResult ? 3 : 2, 1, 255);
            else if (!showResult)
                WaitProcessing(500, 2);
            if (showResult) {
                resultTitle = tray ? FromQString(fl.windowTitle()) : std::string("Zeitkorrektur");
                AutoEndAllowed = false;
            }
        }
        fl.UnlockControls();
        Busy = false;
    }
    RunActive = false;

    if (failed) {
        AutoSyncDone = false;
        SyncDelay = RateLimitedServer == ServerHost && RateRetryDelay > 0 ? RateRetryDelay : RetryDelay;
    } else {
        if (RateLimitedServer == ServerHost) {
            RateLimitedServer.clear();
            RateRetryDelay = 0;
        }
        IntervalPhase = true;
        const bool interval = fl.CheckBoxSyncIntervall->isChecked();
        if (interval)
            RearmSchedule(false);
        if (showResult)
            ShowMessageWindow(resultTitle, description.LongText, "Z", "N", "A", "N", false, 0, 5, left, top, false,
                              transparency, true, !interval);
        if (!SpeechVoice.empty() && !description.LongText.empty())
            SpeakDifference(description.LongText);
        if (!interval) {
            MarkAutoSyncDone();
            if (enabledAndChecked(fl.CheckBoxAutoende))
                fl.EndProgram(true, false, false);
        }
    }
    ReportPending = false;
}

void InitHelpFile() {
    HelpFile = HelpFileName(ProgramPath());
    ApplicationHelpFile = HelpFile;
    // The toolkit's help buttons open the help; a missing file then gets the open error.
    MessageHelpLauncher = [](int context) { ShowHelp(context); };
    HelpErrorReporter = [](const std::string& text) {
        ShowErrorMessage(text, "R", std::string(1, DefaultSizeLetter), "N", true, 1, 0, 5, PosCentre, PosNear29, false,
                         0, true, true);
    };
}

void ShowHelp(int context) { ShowHelp("", context, "", true); }

void OpenHelpFileDirectly() { StartHelpViewerProcess(HelpFile); }

void RegisterSecondStartHandler() {
    OnSecondStart = []() -> std::int32_t { return FL != nullptr ? FL->OnSecondStart() : 0; };
}
