#include "IdIOHandlerSocket.h"

void TIdIOHandlerSocket::Open() {
    if (m_binding)
        m_binding->Reset();
    else
        m_binding = std::make_unique<TIdSocketHandle>();
}

void TIdIOHandlerSocket::Close() {
    if (m_binding)
        m_binding->CloseSocket();
}
