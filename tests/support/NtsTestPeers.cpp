#include "NtsTestPeers.h"

#include "TimeServerFixture.h"

#include <gnutls/gnutls.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

int boundSocket(int type, const std::string& address, std::uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!SocketAddressOf(address, port, storage, length))
        return -1;
    const int fd = ::socket(storage.ss_family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

UdpTamperProxy::UdpTamperProxy(const std::string& listenAddress, std::uint16_t listenPort,
                               const std::string& serverAddress, std::uint16_t serverPort, Tamper tamper)
    : m_tamper(std::move(tamper)) {
    m_listen = boundSocket(SOCK_DGRAM, listenAddress, listenPort);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (SocketAddressOf(serverAddress, serverPort, storage, length)) {
        m_server = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_server >= 0 && ::connect(m_server, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
            ::close(m_server);
            m_server = -1;
        }
    }
    if (Listening())
        m_thread = std::thread([this] { serve(); });
}

UdpTamperProxy::~UdpTamperProxy() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
    if (m_server >= 0)
        ::close(m_server);
}

void UdpTamperProxy::serve() {
    sockaddr_storage client{};
    socklen_t clientLength = 0;
    std::vector<std::uint8_t> buffer(65536);
    while (!m_stop) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_server, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0)
            continue;
        if (p[0].revents & POLLIN) {
            clientLength = sizeof client;
            const ssize_t n = ::recvfrom(m_listen, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&client), &clientLength);
            if (n > 0)
                ::send(m_server, buffer.data(), static_cast<std::size_t>(n), 0);
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = ::recv(m_server, buffer.data(), buffer.size(), 0);
            if (n > 0 && clientLength > 0) {
                ++m_replies;
                std::vector<std::uint8_t> reply(buffer.begin(), buffer.begin() + n);
                if (!m_tamper || m_tamper(reply))
                    ::sendto(m_listen, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&client),
                             clientLength);
            }
        }
    }
}

NtsKeStubServer::NtsKeStubServer(const std::string& address, const std::string& certificate, const std::string& key,
                                 std::vector<std::uint8_t> response)
    : m_certificate(certificate), m_key(key), m_response(std::move(response)) {
    m_fd = boundSocket(SOCK_STREAM, address, 0);
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (m_fd >= 0 &&
        (::listen(m_fd, 4) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0)
        return;
    m_port = storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                                           : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    m_thread = std::thread([this] { serve(); });
}

NtsKeStubServer::~NtsKeStubServer() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void NtsKeStubServer::serve() {
    gnutls_certificate_credentials_t credentials = nullptr;
    gnutls_certificate_allocate_credentials(&credentials);
    gnutls_certificate_set_x509_key_file(credentials, m_certificate.c_str(), m_key.c_str(), GNUTLS_X509_FMT_PEM);
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        gnutls_session_t session = nullptr;
        gnutls_init(&session, GNUTLS_SERVER);
        gnutls_priority_set_direct(session, "NORMAL:-VERS-ALL:+VERS-TLS1.3", nullptr);
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
        const char alpnName[] = "ntske/1";
        gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(alpnName)), sizeof alpnName - 1};
        gnutls_alpn_set_protocols(session, &alpn, 1, 0);
        gnutls_transport_set_int(session, connection);
        gnutls_handshake_set_timeout(session, 5000);
        int rc = 0;
        do {
            rc = gnutls_handshake(session);
        } while (rc < 0 && !gnutls_error_is_fatal(rc));
        if (rc == 0) {
            ++m_handshakes;
            // The request: read until its end-of-message record (0x8000 0x0000) or 2 s.
            std::vector<std::uint8_t> request;
            std::uint8_t chunk[1024];
            for (;;) {
                pollfd q{connection, POLLIN, 0};
                if (gnutls_record_check_pending(session) == 0 && ::poll(&q, 1, 2000) <= 0)
                    break;
                const ssize_t n = gnutls_record_recv(session, chunk, sizeof chunk);
                if (n <= 0)
                    break;
                request.insert(request.end(), chunk, chunk + n);
                if (request.size() >= 4 && request[request.size() - 4] == 0x80 && request[request.size() - 3] == 0 &&
                    request[request.size() - 2] == 0 && request[request.size() - 1] == 0)
                    break;
            }
            if (!m_response.empty())
                gnutls_record_send(session, m_response.data(), m_response.size());
            gnutls_bye(session, GNUTLS_SHUT_WR);
        }
        gnutls_deinit(session);
        ::close(connection);
    }
    gnutls_certificate_free_credentials(credentials);
}

} // namespace testsupport
