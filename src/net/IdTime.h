#pragma once
// The TIME protocol client (RFC 868 over TCP): connect, read the server's four-byte count of
// seconds since 1900-01-01 00:00 UTC, disconnect, and hand the answer back as a local
// date-time value (days since 1899-12-30, see ToolsDate.h). Each query is a connection of its
// own; nothing but ReceiveDelay and the settings survives it. The socket is closed on every
// path before a query returns or raises.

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
    std::uint32_t ReceiveDelay = 0; // ms, half the receive time of the last complete answer

    // The raw count of seconds since 1900-01-01 UTC, or 0 when the peer closed after fewer
    // than four bytes. Raises the exceptions of the network layer.
    std::uint32_t QuerySeconds();
    // The server's time as a local date-time value, or 0.0 for a count of 0 or a short answer.
    // The whole seconds of ReceiveDelay are added (32-bit wrap); the time-zone bias in force at
    // the moment of the query is subtracted.
    double QueryDateTime();

    // Replaces the instant (UTC, seconds since 1970) at which the time-zone bias is read
    // (tests); an empty function restores "now".
    void SetBiasInstantForTesting(std::function<std::time_t()> instant);

private:
    std::function<std::time_t()> m_biasInstant;
};
