// Finds the sd-bus functions in libsystemd.so.0 at run time. Linux only.
#include "platform/desktop/sd_bus_library.h"

#include <dlfcn.h>

namespace lmx::desktop::bus {

namespace {

template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Every call of the API, each found by its name; false when one is missing.
bool findAll(void* library, SdBusApi& api) {
#define LMX_SD_BUS_FIND(name, symbol, result, parameters) && find(library, #symbol, api.name)
    return true LMX_SD_BUS_CALLS(LMX_SD_BUS_FIND);
#undef LMX_SD_BUS_FIND
}

bool loadApi(SdBusApi& api) {
    // The library stays loaded for the life of the process: the bus thread runs its code to
    // the end, and another copy of it in the process (the host's own) is the same file.
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    if (findAll(library, api)) return true;
    // A library without one of the calls is of no use: it is given back.
    dlclose(library);
    return false;
}

}  // namespace

const SdBusApi* sdBus() {
    // Made on first use and never destroyed, as the library it points into is never unloaded.
    static const SdBusApi* api = [] {
        static SdBusApi loaded{};
        return loadApi(loaded) ? &loaded : nullptr;
    }();
    return api;
}

}  // namespace lmx::desktop::bus
