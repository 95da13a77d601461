#pragma once
// The local time zone as the program needs it: the bias in force at a given instant and
// the conversion between UTC instants and local calendar times (DST-aware, through the C
// library's zone rules, so TZ is honoured).

#include <cstdint>
#include <ctime>

// Minutes to add to local time to get UTC at the instant `utc` (UTC = local + bias):
// -60 in Central European winter time, -120 in summer time.
int TimeZoneBiasMinutes(std::time_t utc);

// Bias in force now.
int CurrentTimeZoneBiasMinutes();

// Current UTC instant in milliseconds since 1970-01-01 (wall clock).
std::int64_t UtcNowMs();
