/*
 * Opens the key, queries the value straight into the caller's buffer, then settles how the text
 * ends from the byte count the query gives back.
 */
#include "config/registry_values.h"

#include <cstring>

namespace lmx {

HRESULT ReadRegistryString(platform::Hive hive, const char* keyPath, const char* valueName,
                           char (&buffer)[kRegistryTextSize]) {
    buffer[0] = '\0';
    platform::RegistryKey key;
    if (platform::openRegistryKey(hive, keyPath, platform::kKeyRead, key) != 0) return E_FAIL;
    uint32_t size = kRegistryTextSize;
    if (platform::queryRegistryValue(key, valueName, nullptr, buffer, &size) != 0) {
        buffer[0] = '\0';
        return E_FAIL;
    }
    if (size > 0 && buffer[size - 1] == '\0') return S_OK;
    if (size >= kRegistryTextSize) {
        // No room left for the terminator: taking it would cut the value.
        buffer[0] = '\0';
        return E_FAIL;
    }
    // Three bytes "abc" get their NUL at index 3; empty data gives an empty text and S_OK.
    buffer[size] = '\0';
    return S_OK;
}

}  // namespace lmx
