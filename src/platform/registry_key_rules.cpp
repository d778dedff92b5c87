/*
 * Turns access masks into rights, tests arguments before a registry call reaches a hive, and packs
 * raw bytes into a stored value. The query, set and delete checks read the rights kept in the key
 * handle, so these should come from grantedRights.
 */
#include "platform/registry_key_rules.h"

namespace lmx::platform::registry_rules {

namespace {
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kGenericExecute = 0x20000000u;
constexpr uint32_t kGenericAll = 0x10000000u;
constexpr uint32_t kMaximumAllowed = 0x02000000u;
}  // namespace

// Bits are only added: 0x80000000 becomes 0x80020019, which passes checkQuery but fails checkSet.
uint32_t grantedRights(uint32_t access) {
    if (access & (kGenericRead | kGenericExecute)) access |= kKeyRead;
    if (access & kGenericWrite) access |= kKeyWrite;
    if (access & (kGenericAll | kMaximumAllowed)) access |= kKeyAllAccess;
    return access;
}

// Serialized names are not escaped for line breaks, so one would split its line.
bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string joinPath(std::string_view parent, std::string_view sub) {
    std::string path(parent);
    // An empty parent is the hive's root; a separator there would give "\A", which checkOpenPath
    // refuses.
    if (!path.empty() && !sub.empty()) path += '\\';
    path.append(sub);
    return path;
}

uint32_t checkOpenPath(std::string_view path) {
    return !path.empty() && path.front() == '\\' ? kErrorBadPathname : kErrorSuccess;
}

uint32_t checkCreatePath(const char* path) {
    // Null must be tested first, since a string_view cannot be built from it.
    if (path == nullptr || hasLineBreak(path)) return kErrorInvalidParameter;
    return checkOpenPath(path);
}

uint32_t checkQuery(const KeyHandle& key, const void* data, const uint32_t* size) {
    if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
    return key.rights & kKeyQueryValue ? kErrorSuccess : kErrorAccessDenied;
}

uint32_t checkSet(const KeyHandle& key, std::string_view name, const void* data, uint32_t size) {
    if (!(key.rights & kKeySetValue)) return kErrorAccessDenied;
    // Keeps valueOf from reading through null; null with size 0 stores empty data.
    if (data == nullptr && size > 0) return kErrorNoAccess;
    return hasLineBreak(name) ? kErrorInvalidParameter : kErrorSuccess;
}

uint32_t checkDelete(const KeyHandle& key) { return key.rights & kKeySetValue ? kErrorSuccess : kErrorAccessDenied; }

RegistryValue valueOf(uint32_t type, const void* data, uint32_t size) {
    RegistryValue value;
    value.type = type;
    if (size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        value.data.assign(bytes, bytes + size);
    }
    return value;
}

}  // namespace lmx::platform::registry_rules
