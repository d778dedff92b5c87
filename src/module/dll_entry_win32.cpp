// The library's entry point for process notifications. Windows only.
#include <windows.h>

#include "module/module_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            lmx::module::processAttach(instance);
            // Nothing here needs to hear of threads coming and going.
            DisableThreadLibraryCalls(instance);
            break;
        case DLL_PROCESS_DETACH:
            lmx::module::processDetach();
            break;
        default:
            break;
    }
    return TRUE;
}
