#pragma once
// A blocking TCP client connection: connect to Host:Port, receive into an input buffer with a
// limit per wait, hand out exact byte counts, close. Every failure is raised as an exception
// of IdException.h. Everything runs on the calling thread; only the event handlers run in
// between. "Blocking" is what the caller sees: the connect and every wait for data return
// only with their outcome, but they wait in short slices and call OnWaitSlice between them,
// so a window on the same thread can keep processing its messages.
//
// The socket handler is created by Connect() when none is attached and is then owned by the
// connection: Disconnect() releases it. A failure inside Connect(), or a peer close noticed
// while receiving, only drops the socket; the handler stays attached (closed) until
// Disconnect(), and a Connect() in that state reuses it.

#include "IdIOHandlerSocket.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class TIdTCPClient {
public:
    TIdTCPClient() = default;
    virtual ~TIdTCPClient();
    TIdTCPClient(const TIdTCPClient&) = delete;
    TIdTCPClient& operator=(const TIdTCPClient&) = delete;

    std::string Host;           // server name or dotted IPv4 address
    int Port = 0;               // server port
    std::string BoundIP;        // local address to bind; empty = any
    int BoundPort = 0;          // local port to bind; 0 = any
    int ReadTimeout = 0;        // ms, for waits asked with limit -1; 0 = no limit
    int RecvBufferSize = 32768; // bytes taken from the socket in one receive call

    std::deque<std::uint8_t> InputBuffer; // received bytes not yet consumed; cleared at connect
    bool ClosedGracefully = false;        // the last receive call returned 0 bytes

    // Raised once the connection stands (inside Connect) and when an open connection closes.
    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    // Start and end of a bulk transfer; nothing in this layer performs one, so never raised.
    std::function<void()> OnWorkBegin;
    std::function<void()> OnWorkEnd;
    // Called on this thread between the slices (a few tens of ms) of the connect and of every
    // wait for data; the main window processes its pending messages here. It must not use
    // this connection. The limits of the waits are kept whatever it does.
    std::function<void()> OnWaitSlice;

    // CLOCK_MONOTONIC ns at which the bytes of the last receive call that brought data reached
    // this machine (by TCP's account, see SocketReceive); 0 before the first.
    std::int64_t LastArrivalNs = 0;

    // Resolves Host and connects. `limitMs` -1 or 0: bounded only by the system layer (the
    // only form this program uses; other values are treated the same).
    void Connect(int limitMs = -1);
    // CheckDisconnect(false, false), then true when a handler with an open socket is attached.
    bool Connected();
    // Receives once into InputBuffer (repeating only while a call brings 0 bytes and the
    // connection still stands). `waitLimitMs` -1 = ReadTimeout, -2 = no limit.
    // Returns the bytes of the last receive call, 0 when the peer closed, -1 on a timeout
    // when `raiseOnTimeout` is false.
    int FillInputBuffer(bool raiseIfDisconnected = true, int waitLimitMs = -1, bool raiseOnTimeout = true);
    // Notices a peer close (drops the socket, raises OnDisconnected) and raises
    // EIdConnClosedGracefully when asked to and nothing (or, with `ignoreBuffer`, anything) is
    // buffered.
    void CheckDisconnect(bool raiseIfDisconnected, bool ignoreBuffer);
    // Moves exactly `count` bytes out of InputBuffer into `destination`, receiving as needed.
    void ReadExact(void* destination, int count);
    // Four bytes; with `convert`, read as big-endian.
    std::uint32_t ReadUInt32(bool convert = true);
    // Closes an open connection, releases an owned handler, raises OnDisconnected if it was open.
    void Disconnect();
    // Closes the handler's socket, if any; no event.
    void DropSocket();

    // The attached handler, nullptr between queries.
    TIdIOHandlerSocket* IOHandler() const { return m_handler; }
    // Attaches a handler the caller owns (nullptr detaches); Disconnect() leaves it alive.
    void SetIOHandler(TIdIOHandlerSocket* handler);

private:
    void ReleaseOwnedHandler();

    TIdIOHandlerSocket* m_handler = nullptr;
    std::unique_ptr<TIdIOHandlerSocket> m_ownedHandler;
    // The receive buffer, allocated once (RecvBufferSize bytes) and reused by every receive.
    std::unique_ptr<std::uint8_t[]> m_receiveBuffer;
    std::size_t m_receiveBufferSize = 0;
};
