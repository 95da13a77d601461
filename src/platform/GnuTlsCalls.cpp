/*
 * Loads libgnutls once, on first use, and fills one shared table of its entry points; a missing
 * library, a missing call or a missing free variable leaves the result null.
 */
#include "GnuTlsCalls.h"

#include <dlfcn.h>

const GnuTlsCalls* GnuTls() {
    // Static initialization runs this loader only once, and a null result is kept as well, so
    // later calls never retry the load.
    static const GnuTlsCalls* const calls = []() -> const GnuTlsCalls* {
        void* library = ::dlopen("libgnutls.so.30", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static GnuTlsCalls table;
        bool complete = true;
#define KELVARI_GNUTLS_LOAD(name)                                                                                      \
    table.name = reinterpret_cast<decltype(table.name)>(::dlsym(library, #name));                                     \
    complete = complete && table.name != nullptr;
        KELVARI_GNUTLS_CALLS(KELVARI_GNUTLS_LOAD)
#undef KELVARI_GNUTLS_LOAD
        const auto* freeVariable = static_cast<const gnutls_free_function*>(::dlsym(library, "gnutls_free"));
        table.free = freeVariable != nullptr ? *freeVariable : nullptr;
        complete = complete && table.free != nullptr;
        return complete ? &table : nullptr; // the library stays loaded for the program's life
    }();
    return calls;
}
