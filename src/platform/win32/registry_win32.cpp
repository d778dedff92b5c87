// The registry of the running Windows: each function is one Reg* call, and its result is the
// Win32 code that call gave. RegistryHandle is the HKEY.
#include <windows.h>

#include "platform/error_codes.h"
#include "platform/registry.h"

namespace lmx::platform {
namespace {

HKEY rootOf(Hive hive) { return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

HKEY hkeyOf(const RegistryKey& key) { return static_cast<HKEY>(key.get()); }

}  // namespace

// The system's registry is read key by key: there is no hive to keep a reading of.
void RegistryReadScope::beginRegistryReadScope() {}
void RegistryReadScope::endRegistryReadScope() {}

void closeRegistryKey(RegistryHandle handle) {
    if (handle != nullptr) RegCloseKey(static_cast<HKEY>(handle));
}

uint32_t openRegistryKey(Hive hive, const char* path, uint32_t access, RegistryKey& key) {
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExA(rootOf(hive), path, 0, access, &opened);
    key.reset(result == ERROR_SUCCESS ? opened : nullptr);
    return static_cast<uint32_t>(result);
}

uint32_t openRegistrySubKey(const RegistryKey& parent, const char* path, uint32_t access, RegistryKey& key) {
    if (!parent) {
        key.reset();
        return kErrorInvalidHandle;
    }
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExA(hkeyOf(parent), path, 0, access, &opened);
    // Only now may key change: it can be the parent itself.
    key.reset(result == ERROR_SUCCESS ? opened : nullptr);
    return static_cast<uint32_t>(result);
}

uint32_t createRegistryKey(Hive hive, const char* path, uint32_t access, RegistryKey& key) {
    HKEY created = nullptr;
    LONG result = RegCreateKeyExA(rootOf(hive), path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &created, nullptr);
    key.reset(result == ERROR_SUCCESS ? created : nullptr);
    return static_cast<uint32_t>(result);
}

uint32_t queryRegistryValue(const RegistryKey& key, const char* name, uint32_t* type, void* data, uint32_t* size) {
    if (!key) return kErrorInvalidHandle;
    DWORD valueType = 0;
    DWORD valueSize = size != nullptr ? *size : 0;
    LONG result = RegQueryValueExA(hkeyOf(key), name, nullptr, type != nullptr ? &valueType : nullptr,
                                   static_cast<BYTE*>(data), size != nullptr ? &valueSize : nullptr);
    // The system answers type and size on ERROR_MORE_DATA too.
    if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        if (type != nullptr) *type = valueType;
        if (size != nullptr) *size = valueSize;
    }
    return static_cast<uint32_t>(result);
}

uint32_t setRegistryValue(const RegistryKey& key, const char* name, uint32_t type, const void* data, uint32_t size) {
    if (!key) return kErrorInvalidHandle;
    return static_cast<uint32_t>(RegSetValueExA(hkeyOf(key), name, 0, type, static_cast<const BYTE*>(data), size));
}

uint32_t deleteRegistryValue(const RegistryKey& key, const char* name) {
    if (!key) return kErrorInvalidHandle;
    return static_cast<uint32_t>(RegDeleteValueA(hkeyOf(key), name));
}

std::string registryLocation(Hive) { return std::string(); }

RegistryFileStatus registryFileStatus(Hive) { return RegistryFileStatus(); }

}  // namespace lmx::platform
