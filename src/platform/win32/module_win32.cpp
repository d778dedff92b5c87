// Libraries and modules through the Win32 loader. Windows only.
#include <windows.h>

#include "platform/module.h"

namespace lmx::platform {

uint32_t lastError() { return GetLastError(); }

ModuleHandle loadLibrary(const char* path) { return LoadLibraryA(path); }

void freeLibrary(ModuleHandle module) {
    if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

ModuleHandle findLoadedModule(const char* fileName) { return GetModuleHandleA(fileName); }

void* findExportAddress(ModuleHandle module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

uint32_t moduleFileName(ModuleHandle module, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), buffer, size);
    // A path that filled the whole buffer was cut: report it as not fitting.
    if (length == 0 || length >= size) {
        buffer[0] = '\0';
        return 0;
    }
    return length;
}

bool pinModule(ModuleHandle module) {
    HMODULE pinned = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              static_cast<LPCSTR>(module), &pinned) != FALSE;
}

}  // namespace lmx::platform
