#pragma once
// The socket handler a connection receives through: its options and its one socket handle.

#include "IdSocketHandle.h"

#include <memory>

class TIdIOHandlerSocket {
public:
    // Coalesce small segments (TCP no-delay off); the design's default.
    bool UseNagle = true;

    // Creates the socket handle, or resets the existing one (no socket, addresses cleared).
    void Open();
    // The handle, nullptr before the first Open().
    TIdSocketHandle* Binding() const { return m_binding.get(); }
    // True while the handle has an allocated socket.
    bool Connected() const { return m_binding && m_binding->HandleAllocated(); }
    // Closes the socket if one is allocated; no event.
    void Close();

private:
    std::unique_ptr<TIdSocketHandle> m_binding;
};
