#include "TlsClient.h"

#include "Ticks.h"

#include "GnuTlsCalls.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <sys/random.h>
#include <sys/socket.h>

namespace {

// TLS 1.3 and nothing older: NTS forbids the rest.
constexpr const char* kPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3";

bool isAddress(const std::string& name) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, name.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

std::string libraryText(const GnuTlsCalls* tls, int code) {
    const char* text = tls->gnutls_strerror(code);
    return text != nullptr ? text : "TLS error " + std::to_string(code);
}

// The trust anchors: the variables' files and folders, or the system's store.
int loadTrust(const GnuTlsCalls* tls, gnutls_certificate_credentials_t credentials) {
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dirs = std::getenv("SSL_CERT_DIR");
    const bool ownFile = file != nullptr && *file != '\0';
    const bool ownDirs = dirs != nullptr && *dirs != '\0';
    if (!ownFile && !ownDirs)
        return tls->gnutls_certificate_set_x509_system_trust(credentials);
    int loaded = 0;
    if (ownFile) {
        const int n = tls->gnutls_certificate_set_x509_trust_file(credentials, file, GNUTLS_X509_FMT_PEM);
        loaded += std::max(n, 0);
    }
    if (ownDirs) {
        std::string list = dirs;
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            const std::string dir = list.substr(start, end - start);
            if (!dir.empty()) {
                const int n = tls->gnutls_certificate_set_x509_trust_dir(credentials, dir.c_str(), GNUTLS_X509_FMT_PEM);
                loaded += std::max(n, 0);
            }
            start = end + 1;
        }
    }
    return loaded; // none at all: every certificate fails its check, as it should
}

} // namespace

struct TlsClientSession::State {
    const GnuTlsCalls* tls = nullptr;
    gnutls_certificate_credentials_t credentials = nullptr;
    gnutls_session_t session = nullptr;
};

TlsClientSession::TlsClientSession() = default;

TlsClientSession::~TlsClientSession() {
    Close();
}

bool TlsClientSession::fail(TlsFailure failure, const std::string& text) {
    m_failure = failure;
    m_failureText = text;
    return false;
}

bool TlsClientSession::waitForLibrary(std::int64_t deadlineNs, int waitLimitMs, const SocketWaitSlice& slice) {
    const std::int64_t leftMs = (deadlineNs - MonotonicNs() + 999999) / 1000000;
    if (leftMs <= 0)
        return fail(TlsFailure::Timeout, "TLS timeout");
    const int limit = static_cast<int>(std::min<std::int64_t>(leftMs, std::max(waitLimitMs, 1)));
    const bool wantsWrite = m_state->tls->gnutls_record_get_direction(m_state->session) == 1;
    const int ready = wantsWrite ? SocketWaitWritable(m_fd, limit, slice) : SocketWaitReadable(m_fd, limit, slice);
    if (ready < 0) {
        m_socketError = SocketLastError();
        return fail(TlsFailure::Socket, "socket error " + std::to_string(m_socketError));
    }
    if (ready == 0)
        return fail(TlsFailure::Timeout, "TLS timeout");
    return true;
}

bool TlsClientSession::Handshake(int fd, const std::string& peerName, const std::string& alpn, std::int64_t deadlineNs,
                                 int waitLimitMs, const SocketWaitSlice& slice) {
    Close();
    m_failure = TlsFailure::None;
    m_failureText.clear();
    m_socketError = 0;
    if (SocketSetNonBlocking(fd, true) != 0) {
        m_socketError = SocketLastError();
        return fail(TlsFailure::Socket, "socket error " + std::to_string(m_socketError));
    }
    m_fd = fd;
    const GnuTlsCalls* tls = GnuTls();
    if (tls == nullptr)
        return fail(TlsFailure::Library, "GnuTLS (libgnutls.so.30) cannot be loaded");
    m_state = new State;
    m_state->tls = tls;
    int rc = tls->gnutls_certificate_allocate_credentials(&m_state->credentials);
    if (rc < 0)
        return fail(TlsFailure::Library, libraryText(tls, rc));
    loadTrust(tls, m_state->credentials);
    rc = tls->gnutls_init(&m_state->session, GNUTLS_CLIENT | GNUTLS_NONBLOCK);
    if (rc < 0)
        return fail(TlsFailure::Library, libraryText(tls, rc));
    gnutls_session_t session = m_state->session;
    if ((rc = tls->gnutls_priority_set_direct(session, kPriorities, nullptr)) < 0 ||
        (rc = tls->gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, m_state->credentials)) < 0)
        return fail(TlsFailure::Library, libraryText(tls, rc));
    // Server name indication only for names: the protocol has no place for an address.
    if (!isAddress(peerName) &&
        (rc = tls->gnutls_server_name_set(session, GNUTLS_NAME_DNS, peerName.data(), peerName.size())) < 0)
        return fail(TlsFailure::Library, libraryText(tls, rc));
    // The chain must lead to a trust anchor and the certificate must name `peerName` (a DNS
    // name, or an IP address in its subjectAltName).
    tls->gnutls_session_set_verify_cert(session, peerName.c_str(), 0);
    gnutls_datum_t protocol{reinterpret_cast<unsigned char*>(const_cast<char*>(alpn.data())),
                            static_cast<unsigned>(alpn.size())};
    if ((rc = tls->gnutls_alpn_set_protocols(session, &protocol, 1, GNUTLS_ALPN_MANDATORY)) < 0)
        return fail(TlsFailure::Library, libraryText(tls, rc));
    tls->gnutls_transport_set_int2(session, fd, fd);
    tls->gnutls_handshake_set_timeout(session, 0); // our own waits bound it

    for (;;) {
        rc = tls->gnutls_handshake(session);
        if (rc == GNUTLS_E_SUCCESS)
            break;
        if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) {
            if (!waitForLibrary(deadlineNs, waitLimitMs, slice))
                return false;
            continue;
        }
        if (rc == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR || rc == GNUTLS_E_CERTIFICATE_ERROR) {
            const unsigned status = tls->gnutls_session_get_verify_cert_status(session);
            gnutls_datum_t text{};
            std::string detail = libraryText(tls, rc);
            if (status != 0 && tls->gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
                detail.assign(reinterpret_cast<const char*>(text.data), text.size);
                tls->free(text.data);
            }
            return fail(TlsFailure::Certificate, "certificate: " + detail);
        }
        if (rc == GNUTLS_E_PREMATURE_TERMINATION || rc == GNUTLS_E_PULL_ERROR || rc == GNUTLS_E_PUSH_ERROR)
            return fail(TlsFailure::Closed, "TLS handshake: " + libraryText(tls, rc));
        if (rc == GNUTLS_E_NO_APPLICATION_PROTOCOL)
            return fail(TlsFailure::Alpn, "server refused ALPN " + alpn);
        if (tls->gnutls_error_is_fatal(rc))
            return fail(TlsFailure::Handshake, "TLS handshake: " + libraryText(tls, rc));
    }
    if (tls->gnutls_protocol_get_version(session) != GNUTLS_TLS1_3)
        return fail(TlsFailure::Handshake, "TLS handshake: not TLS 1.3");
    gnutls_datum_t selected{};
    if (tls->gnutls_alpn_get_selected_protocol(session, &selected) != 0 || selected.size != alpn.size() ||
        !std::equal(alpn.begin(), alpn.end(), reinterpret_cast<const char*>(selected.data)))
        return fail(TlsFailure::Alpn, "server did not agree to ALPN " + alpn);
    return true;
}

bool TlsClientSession::Send(const std::uint8_t* data, std::size_t size, std::int64_t deadlineNs, int waitLimitMs,
                            const SocketWaitSlice& slice) {
    if (m_state == nullptr || m_state->session == nullptr)
        return fail(TlsFailure::Library, "no TLS session");
    const GnuTlsCalls* tls = m_state->tls;
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t rc = tls->gnutls_record_send(m_state->session, data + sent, size - sent);
        if (rc > 0) {
            sent += static_cast<std::size_t>(rc);
            continue;
        }
        if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) {
            if (!waitForLibrary(deadlineNs, waitLimitMs, slice))
                return false;
            continue;
        }
        return fail(TlsFailure::Handshake, "TLS send: " + libraryText(tls, static_cast<int>(rc)));
    }
    return true;
}

long TlsClientSession::Receive(std::uint8_t* buffer, std::size_t size, std::int64_t deadlineNs, int waitLimitMs,
                               const SocketWaitSlice& slice) {
    if (m_state == nullptr || m_state->session == nullptr) {
        fail(TlsFailure::Library, "no TLS session");
        return -1;
    }
    const GnuTlsCalls* tls = m_state->tls;
    for (;;) {
        const ssize_t rc = tls->gnutls_record_recv(m_state->session, buffer, size);
        if (rc >= 0)
            return static_cast<long>(rc);
        if (rc == GNUTLS_E_AGAIN || rc == GNUTLS_E_INTERRUPTED) {
            if (!waitForLibrary(deadlineNs, waitLimitMs, slice))
                return -1;
            continue;
        }
        if (rc == GNUTLS_E_PREMATURE_TERMINATION) {
            fail(TlsFailure::Closed, "TLS: connection closed without close_notify");
            return 0; // what arrived is complete or not by its own records
        }
        if (rc == GNUTLS_E_REHANDSHAKE || rc == GNUTLS_E_GOT_APPLICATION_DATA ||
            !tls->gnutls_error_is_fatal(static_cast<int>(rc)))
            continue; // TLS 1.3 key updates and session tickets are the library's business
        fail(TlsFailure::Handshake, "TLS receive: " + libraryText(tls, static_cast<int>(rc)));
        return -1;
    }
}

bool TlsClientSession::Export(const std::string& label, const std::vector<std::uint8_t>& context, std::size_t size,
                              std::vector<std::uint8_t>& out) {
    if (m_state == nullptr || m_state->session == nullptr)
        return fail(TlsFailure::Library, "no TLS session");
    const GnuTlsCalls* tls = m_state->tls;
    out.assign(size, 0);
    const int rc =
        tls->gnutls_prf_rfc5705(m_state->session, label.size(), label.data(), context.size(),
                           reinterpret_cast<const char*>(context.data()), size, reinterpret_cast<char*>(out.data()));
    if (rc < 0)
        return fail(TlsFailure::Library, "TLS exporter: " + libraryText(tls, rc));
    return true;
}

void TlsClientSession::Close() {
    if (m_state == nullptr)
        return;
    const GnuTlsCalls* tls = m_state->tls;
    if (m_state->session != nullptr) {
        tls->gnutls_bye(m_state->session, GNUTLS_SHUT_WR); // non-blocking: one try, no wait
        tls->gnutls_deinit(m_state->session);
    }
    if (m_state->credentials != nullptr)
        tls->gnutls_certificate_free_credentials(m_state->credentials);
    delete m_state;
    m_state = nullptr;
    m_fd = -1;
}

bool SecureRandomBytes(std::uint8_t* data, std::size_t size) {
    // The kernel's generator, once it is seeded; a signal may cut a large request short.
    while (size > 0) {
        const ssize_t got = ::getrandom(data, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}
