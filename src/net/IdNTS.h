#pragma once
// The NTS client (Network Time Security, RFC 8915) for servers written "nts://HOST[:PORT]":
// SNTP whose every answer is provably the server's. A key exchange over TLS 1.3 (PORT, 4460
// by default) yields two keys and a handful of cookies; each SNTP request then carries a
// fresh unique identifier, one cookie and an authenticator made with the client-to-server
// key, and only a reply that echoes the identifier and whose authenticator verifies with the
// server-to-client key counts. Everything else that arrives meanwhile is ignored, as the SNTP
// client ignores datagrams for another request; every check of the SNTP client (TIdSNTP)
// applies to the reply as well, since this client sends and waits through it.
//
// Keys and cookies live in this object (the main window keeps one for the program's life),
// per server entry: a query with a cookie left costs one UDP exchange and no TLS. The key
// exchange runs again when the cookies are used up, after the server's NTS NAK (a
// kiss-o'-death "NTSN": it no longer knows our cookies), and for every other server.

#include "IdException.h"
#include "IdSNTP.h"
#include "NtsRecords.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

// What failed in NTS itself, beyond what SNTP and the sockets report.
class EIdNtsError : public EIdException {
public:
    enum class Stage {
        Certificate,    // the server's certificate did not pass (untrusted, expired, other name)
        KeyExchange,    // TLS or the key-exchange records (an error record, a malformed response)
        Nak,            // NTS NAK even after a fresh key exchange
        Authentication, // replies came, none authenticated
    };
    EIdNtsError(Stage stage, const std::string& detail) : EIdException(detail), m_stage(stage) {}
    Stage GetStage() const { return m_stage; }

private:
    Stage m_stage;
};

class TIdNTS {
public:
    TIdNTS();
    TIdNTS(const TIdNTS&) = delete;
    TIdNTS& operator=(const TIdNTS&) = delete;

    std::string Host;      // key-exchange server: name, dotted IPv4 address or IPv6 address
    int Port = kNtsKePort; // its TCP port
    int Timeout = 2500;    // ms, limit of each wait for the server (TLS and the SNTP answer)
    int WaitSliceMs = 50;  // longest single wait (ms) before OnWaitSlice runs again
    std::function<void()> OnWaitSlice;
    std::function<void()> OnConnected; // raised once an authenticated answer has arrived
    std::int64_t EarliestValidUnixSeconds;

    // The server's time at the moment its authenticated answer arrived, as a local date-time
    // value (as TIdSNTP). Raises the exceptions of the network layer and EIdNtsError.
    double QueryDateTime();

    // Results of the last successful query (as TIdSNTP's).
    std::int64_t AnswerInstantNs = 0;
    std::int64_t ServerUnixNs = 0;
    std::int64_t OffsetNs = 0;
    std::int64_t RoundTripNs = 0;
    std::string PeerAddress;
    int Stratum = 0;
    // The key exchanges this object has run, and whether the last query needed one.
    int KeyExchangeCount = 0;
    bool LastQueryExchangedKeys = false;

    // Cookies left for the current Host and Port.
    std::size_t CookiesLeft() const;

    // Closes a socket still open after an interrupted query; harmless when none is.
    void Disconnect();

    // The inner SNTP client (tests replace the time-zone instant through it).
    TIdSNTP& Sntp() { return m_sntp; }

private:
    struct Association {
        NtsBytes clientKey; // client to server
        NtsBytes serverKey; // server to client
        std::deque<NtsBytes> cookies;
        std::string ntpHost;
        int ntpPort = 123;
    };

    std::string associationKey() const;
    void exchangeKeys(Association& association);
    void exchangeKeysWith(Association& association, const struct NetAddress& address, std::int64_t deadlineNs);
    // One authenticated SNTP exchange; `nak` set (and no value) when the server sent NTSN.
    double queryWith(Association& association, bool& nak);

    TIdSNTP m_sntp;
    std::map<std::string, Association> m_associations;
};

// True when a server entry's host asks for NTS: it begins with "nts://" (any letter case).
bool IsNtsServerHost(const std::string& entryHost);

// Splits "nts://HOST[:PORT]" (IPv6 in brackets as for ntp://) into the key-exchange host and
// port (4460 when none is given). false when `entryHost` is not of this form.
bool SplitNtsServerHost(const std::string& entryHost, std::string& host, int& port);
