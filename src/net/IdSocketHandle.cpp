#include "IdSocketHandle.h"

#include "IdException.h"
#include "IdStack.h"
#include "Sockets.h"

namespace {
// 10048: the local address and port are taken.
constexpr int kAddressInUse = 10048;
// 10049: the text is no address this machine can bind.
constexpr int kAddressNotAvailable = 10049;
} // namespace

TIdSocketHandle::~TIdSocketHandle() {
    CloseSocket();
}

void TIdSocketHandle::AllocateSocket() {
    CloseSocket();
    int fd = SocketCreateStream();
    if (fd < 0)
        throw EIdInvalidSocket();
    m_handle = fd;
    m_allocated = true;
}

void TIdSocketHandle::Reset() {
    CloseSocket();
    m_handle = -1;
    IP.clear();
    Port = 0;
    PeerIP.clear();
    PeerPort = 0;
}

void TIdSocketHandle::Bind(const std::string& ip, int port) {
    std::uint32_t address = 0;
    if (!ip.empty() && !ParseDottedAddress(ip, address))
        RaiseSocketError(kAddressNotAvailable);
    if (CheckForSocketError(SocketBind(m_handle, address, static_cast<std::uint16_t>(port)), {kAddressInUse}))
        throw EIdCouldNotBindSocket();
    std::uint16_t localPort = 0;
    if (SocketLocalAddress(m_handle, address, localPort)) {
        IP = AddressToText(address);
        Port = localPort;
    }
}

void TIdSocketHandle::SetPeer(const std::string& ip, int port) {
    PeerIP = ip;
    PeerPort = port;
}

void TIdSocketHandle::Connect(const std::function<void()>& slice) {
    std::uint32_t address = 0;
    if (!ParseDottedAddress(PeerIP, address))
        RaiseSocketError(kAddressNotAvailable);
    CheckForSocketError(SocketConnect(m_handle, address, static_cast<std::uint16_t>(PeerPort), slice));
    std::uint16_t port = 0;
    if (SocketLocalAddress(m_handle, address, port)) {
        IP = AddressToText(address);
        Port = port;
    }
    if (SocketPeerAddress(m_handle, address, port)) {
        PeerIP = AddressToText(address);
        PeerPort = port;
    }
}

void TIdSocketHandle::SetNoDelay(bool noDelay) {
    if (m_allocated)
        CheckForSocketError(SocketSetNoDelay(m_handle, noDelay));
}

void TIdSocketHandle::CloseSocket() {
    if (!m_allocated)
        return;
    m_allocated = false;
    // Failures of either call change nothing: the descriptor is gone afterwards.
    SocketShutdownSend(m_handle);
    SocketClose(m_handle);
    m_handle = -1;
}
