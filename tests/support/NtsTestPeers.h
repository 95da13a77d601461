#pragma once
// Peers for the NTS failure tests, beside the real server of ChronyNtsFixture:
// - UdpTamperProxy sits between the client and an NTP server on loopback and passes every
//   reply through a function that may change or drop it (a forger on the way);
// - NtsKeStubServer is a TLS 1.3 server with ALPN ntske/1 that answers every key-exchange
//   request with bytes the test chose (an error record, garbage, an incomplete response).
// Both serve from a thread of their own and stop when destroyed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class UdpTamperProxy {
public:
    // Changes a reply in place; false drops it.
    using Tamper = std::function<bool(std::vector<std::uint8_t>& reply)>;

    UdpTamperProxy(const std::string& listenAddress, std::uint16_t listenPort, const std::string& serverAddress,
                   std::uint16_t serverPort, Tamper tamper);
    ~UdpTamperProxy();
    UdpTamperProxy(const UdpTamperProxy&) = delete;
    UdpTamperProxy& operator=(const UdpTamperProxy&) = delete;

    bool Listening() const { return m_listen >= 0 && m_server >= 0; }
    int RepliesSeen() const { return m_replies.load(); }

private:
    void serve();

    int m_listen = -1;
    int m_server = -1;
    Tamper m_tamper;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_replies{0};
    std::thread m_thread;
};

class NtsKeStubServer {
public:
    NtsKeStubServer(const std::string& address, const std::string& certificate, const std::string& key,
                    std::vector<std::uint8_t> response);
    ~NtsKeStubServer();
    NtsKeStubServer(const NtsKeStubServer&) = delete;
    NtsKeStubServer& operator=(const NtsKeStubServer&) = delete;

    bool Listening() const { return m_fd >= 0; }
    std::uint16_t Port() const { return m_port; }
    int Handshakes() const { return m_handshakes.load(); }

private:
    void serve();

    std::string m_certificate;
    std::string m_key;
    std::vector<std::uint8_t> m_response;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_handshakes{0};
    std::thread m_thread;
};

} // namespace testsupport
