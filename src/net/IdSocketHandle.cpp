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

void TIdSocketHandle::AllocateSocket(bool ipv6) {
    CloseSocket();
    int fd = SocketCreateStream(ipv6);
    if (fd < 0)
        throw EIdInvalidSocket();
    m_handle = fd;
    m_allocated = true;
    m_ipv6 = ipv6;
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
    NetAddress local;
    local.ipv6 = m_ipv6;
    std::uint32_t address = 0;
    if (m_ipv6) {
        if (!ip.empty() && !ParseIPv6Literal(ip, local))
            RaiseSocketError(kAddressNotAvailable);
    } else {
        if (!ip.empty() && !ParseDottedAddress(ip, address))
            RaiseSocketError(kAddressNotAvailable);
        local = NetAddressFromIPv4(address, 0);
    }
    local.port = static_cast<std::uint16_t>(port);
    if (CheckForSocketError(SocketBindAddress(m_handle, local), {kAddressInUse}))
        throw EIdCouldNotBindSocket();
    if (SocketLocalNetAddress(m_handle, local)) {
        IP = NetAddressText(local);
        Port = local.port;
    }
}

void TIdSocketHandle::SetPeer(const std::string& ip, int port) {
    PeerIP = ip;
    PeerPort = port;
}

void TIdSocketHandle::Connect(const std::function<void()>& slice) {
    NetAddress peer;
    std::uint32_t address = 0;
    if (ParseDottedAddress(PeerIP, address))
        peer = NetAddressFromIPv4(address, 0);
    else if (!ParseIPv6Literal(PeerIP, peer))
        RaiseSocketError(kAddressNotAvailable);
    peer.port = static_cast<std::uint16_t>(PeerPort);
    CheckForSocketError(SocketConnectAddress(m_handle, peer, slice));
    NetAddress local;
    if (SocketLocalNetAddress(m_handle, local)) {
        IP = NetAddressText(local);
        Port = local.port;
    }
    if (SocketPeerNetAddress(m_handle, peer)) {
        PeerIP = NetAddressText(peer);
        PeerPort = peer.port;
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
