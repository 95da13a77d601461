#pragma once
// The exceptions of the network layer. Every failure of resolving, connecting or receiving
// leaves the layer as one of these, with a fixed English message; all descend from
// EIdException, so a caller that treats every network failure alike catches that one.

#include <stdexcept>
#include <string>

class EIdException : public std::runtime_error {
public:
    explicit EIdException(const std::string& message) : std::runtime_error(message) {}
    // The message text, as the callers name it.
    std::string Message() const { return what(); }
};

// Connect while a handler with an open socket is attached: "Already connected."
class EIdAlreadyConnected : public EIdException {
public:
    EIdAlreadyConnected();
};

// The socket could not be created: "Cannot allocate socket."
class EIdInvalidSocket : public EIdException {
public:
    EIdInvalidSocket();
};

// The local bind found the address in use (10048).
class EIdCouldNotBindSocket : public EIdException {
public:
    EIdCouldNotBindSocket();
};

// Every other socket failure, name resolution included: "Socket Error # <n>\r\n<text>".
class EIdSocketError : public EIdException {
public:
    EIdSocketError(int errorNumber, const std::string& message) : EIdException(message), m_lastError(errorNumber) {}
    // The WinSock-style error number (10061 refused, 11001 host not found, ...).
    int LastError() const { return m_lastError; }

private:
    int m_lastError;
};

// No data within the wait limit: "Read Timeout".
class EIdReadTimeout : public EIdException {
public:
    EIdReadTimeout();
};

// The peer closed the connection and nothing usable is buffered: "Connection Closed Gracefully."
class EIdConnClosedGracefully : public EIdException {
public:
    EIdConnClosedGracefully();
};

// A receive was asked for on a closed connection: "Not Connected".
class EIdNotConnected : public EIdException {
public:
    EIdNotConnected();
};
