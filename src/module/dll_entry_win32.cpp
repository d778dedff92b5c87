// The library's entry point for process notifications. Windows only.
#include <windows.h>

#include "module/module_state.h"

// The C++ runtime's release of what it keeps until the program ends: the emergency pool for
// exceptions that its start-up allocates (19 KB in the 32-bit build, 74 KB in the 64-bit one).
// The library carries a copy of the runtime of its own, so every load of it makes one more
// pool, and a host that unloads and loads it again and again would lose one each time.
namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            lmx::module::processAttach(instance);
            // Nothing here needs to hear of threads coming and going.
            DisableThreadLibraryCalls(instance);
            break;
        case DLL_PROCESS_DETACH:
            lmx::module::processDetach();
            // Only when the library is unloaded (FreeLibrary): at process exit the memory goes
            // with the process, and other threads may have been stopped anywhere.
            if (reserved == nullptr) __gnu_cxx::__freeres();
            break;
        default:
            break;
    }
    return TRUE;
}
