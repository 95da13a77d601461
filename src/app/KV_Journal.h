#pragma once
// One line in the system log for every synchronisation run, automatic or not: the server and
// the outcome, so that "why did it fail" can be read later (`journalctl -t kelvari`) even
// though the status line gives one text for every failure.
//
//     Abgleich mit "time.nist.gov": Uhr um +1.234 ms gestellt
//     Abgleich mit "time.nist.gov" fehlgeschlagen: Socket-Fehler 10061: Connection refused.
//     Abgleich mit "time.nist.gov" fehlgeschlagen: keine Antwort (Read Timeout)
//     Abgleich mit "time.nist.gov": Uhr nicht gestellt: keine Berechtigung (...)
//
// Texts come in Windows-1252 like every text of the program; the log gets UTF-8.

#include <string>

struct ClockAdjustment;

// The failure of the exception being handled, in words for the log. Call it only inside a
// catch block.
std::string CurrentFailureReason();

// The line for a finished run: the adjustment's result, or `failureReason` when the run
// failed before a result (empty: the server gave no usable answer). A `note` follows the
// result of a successful run in parentheses (the servers that confirmed a large step).
std::string JournalLine(const std::string& host, bool failed, const ClockAdjustment& adjustment,
                        const std::string& failureReason, const std::string& note = "");

void JournalRun(const std::string& host, bool failed, const ClockAdjustment& adjustment,
                const std::string& failureReason, const std::string& note = "");

// A difference in days as signed, grouped milliseconds ("+1 234 ms", "-5 ms").
std::string SignedMillisecondsText(double days);
