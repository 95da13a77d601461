#pragma once
// The TIME protocol client (RFC 868 over TCP): connect, read the server's four-byte count of
// seconds since 1900-01-01 00:00 UTC, disconnect, and hand the answer back as a local
// date-time value (days since 1899-12-30, see ToolsDate.h). Each query is a connection of its
// own; nothing but ReceiveDelay, AnswerInstantNs and the settings survives it. The socket is
// closed on every path before a query returns or raises.
//
// When the answer was true: a server sends its count the moment it accepts, and the caller's
// connect handler may pause for a second before the count is read. So the client keeps, with
// every answer, the monotonic instant at which the answer reached this machine
// (AnswerInstantNs, CLOCK_MONOTONIC ns, see MonotonicNs() in Ticks.h): the date-time that
// QueryDateTime returns was the server's time at that instant, and whoever sets a clock from
// it adds the time passed since (AdjustClock does). Every time client of this program fills
// the same pair: a date-time and the monotonic instant it belongs to.
//
// The count is 32 bits and wraps on 2036-02-07 06:28:16 UTC. As with NTP, a count whose top
// bit is clear belongs to the era that starts there, one whose top bit is set to the era of
// 1900: together they cover 1968-01-20 to 2104-02-26.

#include "IdTCPClient.h"

#include <cstdint>
#include <ctime>
#include <functional>

class TIdTime : public TIdTCPClient {
public:
    TIdTime();

    // Host, Port (37 here) and OnConnected/OnDisconnected come from TIdTCPClient.
    int Timeout = 2500;             // ms, limit of each single wait for data
    double BaseDate = 2.0;          // the protocol's epoch 1900-01-01 00:00 as a date-time
    std::uint32_t ReceiveDelay = 0; // ms, half the wait for the first byte of the last complete answer
    // CLOCK_MONOTONIC ns at which the last complete answer arrived: the instant at which the
    // date-time returned for it was the server's time. 0 before the first answer.
    std::int64_t AnswerInstantNs = 0;

    // The raw count of seconds since the start of its era (see above), or 0 when the peer
    // closed after fewer than four bytes. A complete answer sets ReceiveDelay and
    // AnswerInstantNs. Raises the exceptions of the network layer.
    std::uint32_t QuerySeconds();
    // The server's time as a local date-time value, or 0.0 for a count of 0 or a short answer.
    // The whole seconds of ReceiveDelay are added to the count (32-bit wrap), the era is
    // chosen by the top bit of that sum, and the count is taken as the middle of its second
    // (+500 ms: the protocol drops the fraction). The time-zone bias in force at the moment of
    // the query is subtracted. The value holds at AnswerInstantNs.
    double QueryDateTime();

    // The date-time (UTC, days since 1899-12-30) of a protocol count of seconds, by its era.
    static double CountToDateTime(std::uint32_t seconds, double baseDate = 2.0);

    // Replaces the instant (UTC, seconds since 1970) at which the time-zone bias is read
    // (tests); an empty function restores "now".
    void SetBiasInstantForTesting(std::function<std::time_t()> instant);

private:
    std::function<std::time_t()> m_biasInstant;
};
