#include "IdTCPClient.h"

#include "IdException.h"
#include "IdStack.h"
#include "Sockets.h"

#include <algorithm>
#include <vector>

namespace {
// Receive errors that mean "the connection is gone" rather than "the receive failed":
// 10058 shut down, 10053 aborted. With data already buffered they count as a close.
constexpr int kShutDown = 10058;
constexpr int kAborted = 10053;
} // namespace

TIdTCPClient::~TIdTCPClient() {
    // Never raise from here: close quietly, no events.
    if (m_handler)
        m_handler->Close();
    m_handler = nullptr;
}

void TIdTCPClient::SetIOHandler(TIdIOHandlerSocket* handler) {
    if (handler == m_handler)
        return;
    ReleaseOwnedHandler();
    m_handler = handler;
}

void TIdTCPClient::ReleaseOwnedHandler() {
    if (m_ownedHandler && m_handler == m_ownedHandler.get())
        m_handler = nullptr;
    m_ownedHandler.reset();
}

void TIdTCPClient::Connect(int /*limitMs*/) {
    if (m_handler == nullptr) {
        m_ownedHandler = std::make_unique<TIdIOHandlerSocket>();
        m_handler = m_ownedHandler.get();
    } else if (m_handler->Connected()) {
        throw EIdAlreadyConnected();
    }
    try {
        m_handler->Open();
        InputBuffer.clear();
        ClosedGracefully = false;

        TIdSocketHandle& binding = *m_handler->Binding();
        binding.AllocateSocket();
        binding.Bind(BoundIP, BoundPort);
        // A name may have several addresses: IPv4 ones first, then IPv6. The next one is
        // tried only when this one cannot be reached at all; its socket is a fresh one.
        const std::vector<NetAddress> addresses = ResolveHostAddressList(Host);
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const NetAddress& address = addresses[i];
            if (i > 0 || address.ipv6 != binding.IPv6()) {
                binding.AllocateSocket(address.ipv6);
                binding.Bind(BoundIP, BoundPort);
            }
            binding.SetPeer(NetAddressText(address), Port);
            binding.SetNoDelay(!m_handler->UseNagle);
            try {
                binding.Connect(OnWaitSlice);
                break;
            } catch (const EIdSocketError& error) {
                if (i + 1 == addresses.size() || !IsUnreachableAddressError(error.LastError()))
                    throw;
            }
        }
        if (OnConnected)
            OnConnected();
    } catch (...) {
        DropSocket();
        throw;
    }
}

bool TIdTCPClient::Connected() {
    CheckDisconnect(false, false);
    return m_handler != nullptr && m_handler->Connected();
}

void TIdTCPClient::CheckDisconnect(bool raiseIfDisconnected, bool ignoreBuffer) {
    if (m_handler == nullptr)
        return;
    bool closed = false;
    if (ClosedGracefully) {
        closed = true;
        if (m_handler->Connected()) {
            DropSocket();
            if (OnDisconnected)
                OnDisconnected();
        }
    } else {
        closed = !m_handler->Connected();
    }
    if (closed && raiseIfDisconnected && (InputBuffer.empty() || ignoreBuffer))
        throw EIdConnClosedGracefully();
}

int TIdTCPClient::FillInputBuffer(bool raiseIfDisconnected, int waitLimitMs, bool raiseOnTimeout) {
    if (waitLimitMs == -1)
        waitLimitMs = ReadTimeout == 0 ? -2 : ReadTimeout;
    CheckDisconnect(raiseIfDisconnected, false);
    if (!Connected()) {
        if (raiseIfDisconnected)
            throw EIdNotConnected();
        return 0;
    }
    const auto chunkSize = static_cast<std::size_t>(std::max(RecvBufferSize, 1));
    if (m_receiveBufferSize != chunkSize) {
        m_receiveBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunkSize);
        m_receiveBufferSize = chunkSize;
    }
    std::uint8_t* const chunk = m_receiveBuffer.get();
    long count = 0;
    do {
        TIdSocketHandle* binding = m_handler ? m_handler->Binding() : nullptr;
        if (binding == nullptr || !binding->HandleAllocated())
            throw EIdConnClosedGracefully();
        if (SocketWaitReadable(binding->Handle(), waitLimitMs < 0 ? -1 : waitLimitMs, OnWaitSlice) != 1) {
            if (raiseOnTimeout)
                throw EIdReadTimeout();
            return -1;
        }
        if (m_handler == nullptr) { // an event handler detached it
            if (raiseIfDisconnected)
                throw EIdNotConnected();
            count = 0;
        } else {
            // The wait's slices ran other code: take nothing from before them for granted.
            binding = m_handler->Binding();
            if (binding == nullptr || !binding->HandleAllocated())
                throw EIdConnClosedGracefully();
            std::int64_t arrival = 0;
            count = SocketReceive(binding->Handle(), chunk, chunkSize, &arrival);
            if (count > 0)
                LastArrivalNs = arrival;
        }
        ClosedGracefully = count == 0;
        if (count < 0) {
            if (CheckForSocketError(count, {kShutDown, kAborted})) {
                const int error = LastSocketError();
                count = 0;
                DropSocket();
                if (InputBuffer.empty())
                    RaiseSocketError(error);
            }
        }
        if (count > 0)
            InputBuffer.insert(InputBuffer.end(), chunk, chunk + count);
        CheckDisconnect(raiseIfDisconnected, false);
    } while (count == 0 && Connected());
    return static_cast<int>(count);
}

void TIdTCPClient::ReadExact(void* destination, int count) {
    if (count <= 0)
        return;
    while (InputBuffer.size() < static_cast<std::size_t>(count)) {
        FillInputBuffer(true, -1, true);
        CheckDisconnect(true, true);
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    std::copy_n(InputBuffer.begin(), count, out);
    InputBuffer.erase(InputBuffer.begin(), InputBuffer.begin() + count);
}

std::uint32_t TIdTCPClient::ReadUInt32(bool convert) {
    std::uint8_t bytes[4];
    ReadExact(bytes, 4);
    if (convert)
        return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
               std::uint32_t{bytes[3]};
    std::uint32_t raw = 0;
    std::copy_n(bytes, 4, reinterpret_cast<std::uint8_t*>(&raw));
    return raw;
}

void TIdTCPClient::Disconnect() {
    const bool wasConnected = Connected();
    if (wasConnected)
        DropSocket();
    ReleaseOwnedHandler();
    if (wasConnected && OnDisconnected)
        OnDisconnected();
}

void TIdTCPClient::DropSocket() {
    if (m_handler)
        m_handler->Close();
}
