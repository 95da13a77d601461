#include "AlsaCalls.h"

#include <dlfcn.h>

const AlsaCalls* Alsa() {
    static const AlsaCalls* const calls = []() -> const AlsaCalls* {
        void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        static AlsaCalls table;
        bool complete = true;
#define KELVARI_ALSA_LOAD(name)                                                                                        \
    table.name = reinterpret_cast<decltype(table.name)>(::dlsym(library, #name));                                     \
    complete = complete && table.name != nullptr;
        KELVARI_ALSA_CALLS(KELVARI_ALSA_LOAD)
#undef KELVARI_ALSA_LOAD
        return complete ? &table : nullptr; // the library stays loaded for the program's life
    }();
    return calls;
}
