#include "IdException.h"

EIdAlreadyConnected::EIdAlreadyConnected() : EIdException("Already connected.") {}

EIdInvalidSocket::EIdInvalidSocket() : EIdException("Cannot allocate socket.") {}

EIdCouldNotBindSocket::EIdCouldNotBindSocket()
    : EIdException("Could not bind socket. Address and port are already in use.") {}

EIdReadTimeout::EIdReadTimeout() : EIdException("Read Timeout") {}

EIdConnClosedGracefully::EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}

EIdNotConnected::EIdNotConnected() : EIdException("Not Connected") {}
