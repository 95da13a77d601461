#pragma once
// A TLS 1.3 client session over a connected stream socket, as the NTS key exchange needs it:
// the handshake with one ALPN protocol, the server's certificate checked against the trust
// store and the name or address the user wrote, sending and receiving application data, and
// the keying-material exporter (RFC 5705 / RFC 8446 section 7.5). The crypto library stays
// behind this header (GnuTLS; see the README's dependencies).
//
// Trust: the system's store, or where SSL_CERT_FILE or SSL_CERT_DIR is set (the variables
// that OpenSSL-based programs honour; SSL_CERT_DIR may list folders separated by ':'), only
// the certificates they name.
//
// The socket is put into non-blocking mode, and every wait for it goes through the socket
// waits of Sockets.h with the caller's slice function, so a window stays alive during a slow
// handshake. Each wait lasts at most `waitLimitMs`, and nothing goes on past the deadline.

#include "Sockets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TlsFailure {
    None,
    Timeout,     // the server did not go on within a wait, or the deadline passed
    Closed,      // the server closed the connection
    Socket,      // a socket call failed (the WinSock number is in LastSocketError())
    Certificate, // the certificate is not trusted, expired, or for another name
    Handshake,   // any other failure of the TLS protocol (no TLS 1.3, an alert, ...)
    Alpn,        // the server did not agree to the ALPN protocol
    Library,     // the crypto library could not set up the session
};

class TlsClientSession {
public:
    TlsClientSession();
    ~TlsClientSession();
    TlsClientSession(const TlsClientSession&) = delete;
    TlsClientSession& operator=(const TlsClientSession&) = delete;

    // Runs the handshake on `fd` (connected; not owned, must outlive the session) with the
    // server `peerName` (host name, or IPv4/IPv6 address without brackets) and ALPN `alpn`.
    // `deadlineNs` is a CLOCK_MONOTONIC instant. true when the session stands.
    bool Handshake(int fd, const std::string& peerName, const std::string& alpn, std::int64_t deadlineNs,
                   int waitLimitMs, const SocketWaitSlice& slice);

    // Sends all `size` bytes. true on success.
    bool Send(const std::uint8_t* data, std::size_t size, std::int64_t deadlineNs, int waitLimitMs,
              const SocketWaitSlice& slice);

    // Receives what the server sent next (waiting for it): the count, 0 when the server
    // closed the session, -1 on failure.
    long Receive(std::uint8_t* buffer, std::size_t size, std::int64_t deadlineNs, int waitLimitMs,
                 const SocketWaitSlice& slice);

    // `size` bytes of keying material for `label` and `context`. true on success.
    bool Export(const std::string& label, const std::vector<std::uint8_t>& context, std::size_t size,
                std::vector<std::uint8_t>& out);

    // Tells the server we are done (without waiting for its answer) and ends the session.
    void Close();

    TlsFailure LastFailure() const { return m_failure; }
    // In English, for the journal ("certificate: The certificate is NOT trusted. ...").
    const std::string& LastFailureText() const { return m_failureText; }
    int LastSocketError() const { return m_socketError; }

private:
    bool fail(TlsFailure failure, const std::string& text);
    // Waits for the direction the library asked for; false (with the failure set) if not.
    bool waitForLibrary(std::int64_t deadlineNs, int waitLimitMs, const SocketWaitSlice& slice);

    struct State;
    State* m_state = nullptr;
    int m_fd = -1;
    TlsFailure m_failure = TlsFailure::None;
    std::string m_failureText;
    int m_socketError = 0;
};

// Fills `size` bytes from the crypto library's random generator (for keys, nonces and
// identifiers). false when it fails.
bool SecureRandomBytes(std::uint8_t* data, std::size_t size);
