#include "KV_Journal.h"

#include "IdException.h"
#include "KV_Allg.h"
#include "SystemLog.h"
#include "ToolsCodePage.h"
#include "ToolsText.h"

#include <cmath>
#include <exception>

namespace {

std::string withoutLineBreaks(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

} // namespace

std::string SignedMillisecondsText(double days) {
    const double ms = std::round(days * 86400000.0);
    const std::string digits = IntToGrouped(0, ' ', static_cast<std::int64_t>(std::fabs(ms)));
    return (ms < 0 ? "-" : "+") + digits + " ms";
}

std::string CurrentFailureReason() {
    try {
        throw;
    } catch (const EIdSocketError& error) {
        // "Socket Error # 10061\r\nConnection refused.": the number, then the system's words.
        std::string text = error.Message();
        const std::size_t lineBreak = text.find("\r\n");
        text = lineBreak == std::string::npos ? text : text.substr(lineBreak + 2);
        return "Socket-Fehler " + std::to_string(error.LastError()) + ": " + withoutLineBreaks(text);
    } catch (const EIdReadTimeout& error) {
        return "keine Antwort (" + error.Message() + ")";
    } catch (const EIdConnClosedGracefully& error) {
        return "Verbindung ohne Antwort geschlossen (" + error.Message() + ")";
    } catch (const std::exception& error) {
        return withoutLineBreaks(error.what());
    } catch (...) {
        return "unbekannter Fehler";
    }
}

std::string JournalLine(const std::string& host, bool failed, const ClockAdjustment& adjustment,
                        const std::string& failureReason, const std::string& note) {
    if (host.empty())
        return W("Abgleich nicht möglich: kein Zeitserver gewählt");
    const std::string server = "Abgleich mit \"" + host + "\"";
    if (adjustment.success && !adjustment.clockSet) {
        std::string reason = adjustment.refusal == ClockRefusal::NoRights ? "keine Berechtigung"
                             : adjustment.refusal == ClockRefusal::TimeSyncActive
                                 ? W("automatische Zeitsynchronisation des Systems ist aktiv")
                                 : "abgelehnt";
        if (!adjustment.refusalDetail.empty())
            reason += " (" + withoutLineBreaks(adjustment.refusalDetail) + ")";
        return server + ": Uhr nicht gestellt: " + reason;
    }
    if (failed)
        return server + " fehlgeschlagen: " + (failureReason.empty() ? std::string("keine Antwort") : failureReason);
    std::string line = server + ": Uhr um " + SignedMillisecondsText(adjustment.difference) + " gestellt";
    if (!note.empty())
        line += " (" + withoutLineBreaks(note) + ")";
    return line;
}

void JournalRun(const std::string& host, bool failed, const ClockAdjustment& adjustment,
                const std::string& failureReason, const std::string& note) {
    const std::string line = JournalLine(host, failed, adjustment, failureReason, note);
    WriteSystemLog(failed || (adjustment.success && !adjustment.clockSet) ? SystemLogLevel::Warning
                                                                          : SystemLogLevel::Info,
                   Cp1252ToUtf8(line));
}
