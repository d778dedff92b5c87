// The rules that every registry backend kept in RegistryStores shares, whatever holds the
// stores (files for the posix backend, memory for the fake): what a key handle is, the rights
// an access mask grants, and the checks each call makes, in order, before the hive is touched.
// Each check answers kErrorSuccess or the Win32 code the call returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error_codes.h"
#include "platform/registry.h"
#include "platform/registry_store.h"

namespace lmx::platform::registry_rules {

constexpr uint32_t kErrorBadPathname = 161;  // a path that begins with "\\"
constexpr uint32_t kErrorNoAccess = 998;     // data null with a nonzero size

constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyCreateSubKey = 0x0004;

// What a key handle holds besides its backend's storage.
struct KeyHandle {
    KeyHandle(Hive h, std::string p, uint32_t r) : hive(h), path(std::move(p)), rights(r) {}
    const Hive hive;
    const std::string path;
    const uint32_t rights;
};

// The specific rights that the access mask grants, its generic rights mapped onto them.
uint32_t grantedRights(uint32_t access);
// True when the rights let the handle change the hive.
inline bool wantsWrite(uint32_t rights) { return (rights & (kKeySetValue | kKeyCreateSubKey)) != 0; }

bool hasLineBreak(std::string_view text);
// The path of a subkey below the parent's.
std::string joinPath(std::string_view parent, std::string_view sub);

// Opening a key (or a subkey of an open one) by a path that begins with "\\".
uint32_t checkOpenPath(std::string_view path);
// Creating a key: a path is needed, on one line.
uint32_t checkCreatePath(const char* path);
uint32_t checkQuery(const KeyHandle& key, const void* data, const uint32_t* size);
uint32_t checkSet(const KeyHandle& key, std::string_view name, const void* data, uint32_t size);
uint32_t checkDelete(const KeyHandle& key);

// The value that a set call stores.
RegistryValue valueOf(uint32_t type, const void* data, uint32_t size);

}  // namespace lmx::platform::registry_rules
