// The registry of the in-memory platform: two RegistryStores that tests fill and inspect
// through lmx::fake::registry(). Rights, result codes and the size conventions of the queries
// are those of the posix backend, so that code tested here behaves the same on files.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "platform/error_codes.h"
#include "platform/fake/fake_platform.h"
#include "platform/registry.h"
#include "platform/registry_store.h"

namespace lmx {
namespace {

using platform::Hive;
using platform::RegistryKey;
using platform::RegistryStore;
using platform::RegistryValue;

constexpr uint32_t kErrorBadPathname = 161;  // a path that begins with "\\"
constexpr uint32_t kErrorNoAccess = 998;      // data null with a nonzero size

// Specific rights of a key, and the generic ones that map onto them.
constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kGenericExecute = 0x20000000u;
constexpr uint32_t kGenericAll = 0x10000000u;
constexpr uint32_t kMaximumAllowed = 0x02000000u;

uint32_t grantedRights(uint32_t access) {
    if (access & (kGenericRead | kGenericExecute)) access |= platform::kKeyRead;
    if (access & kGenericWrite) access |= platform::kKeyWrite;
    if (access & (kGenericAll | kMaximumAllowed)) access |= platform::kKeyAllAccess;
    return access;
}

struct FakeRegistry {
    std::mutex mutex;
    RegistryStore machine;
    RegistryStore user;
    int openCount = 0;
    std::atomic<bool> outOfMemory{false};

    RegistryStore& store(Hive hive) { return hive == Hive::LocalMachine ? machine : user; }
};

FakeRegistry& state() {
    static FakeRegistry registry;
    return registry;
}

struct FakeKey {
    Hive hive;
    std::string path;
    uint32_t rights;
};

FakeKey* keyOf(const RegistryKey& key) { return static_cast<FakeKey*>(key.get()); }

// A backend that runs out of memory throws where it allocates, as a real one reading a huge
// hive does.
void allocate() {
    if (state().outOfMemory.load()) throw std::bad_alloc();
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string joinPath(std::string_view parent, std::string_view sub) {
    std::string path(parent);
    if (!path.empty() && !sub.empty()) path += '\\';
    path.append(sub);
    return path;
}

// Opens an existing key and hands out a handle for it.
uint32_t openExisting(Hive hive, std::string path, uint32_t access, RegistryKey& key) {
    FakeRegistry& registry = state();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (!registry.store(hive).hasKey(path)) {
            key.reset();
            return platform::kErrorFileNotFound;
        }
        ++registry.openCount;
    }
    key.reset(new FakeKey{hive, std::move(path), grantedRights(access)});
    return platform::kErrorSuccess;
}

}  // namespace

namespace platform {

// The in-memory registry is never parsed: a scope changes nothing.
void RegistryReadScope::beginRegistryReadScope() {}
void RegistryReadScope::endRegistryReadScope() {}

void closeRegistryKey(RegistryHandle handle) { delete static_cast<FakeKey*>(handle); }

uint32_t openRegistryKey(Hive hive, const char* path, uint32_t access, RegistryKey& key) {
    allocate();
    std::string_view sub = path != nullptr ? path : "";
    if (!sub.empty() && sub.front() == '\\') {
        key.reset();
        return kErrorBadPathname;
    }
    return openExisting(hive, std::string(sub), access, key);
}

uint32_t openRegistrySubKey(const RegistryKey& parent, const char* path, uint32_t access, RegistryKey& key) {
    allocate();
    const FakeKey* from = keyOf(parent);
    std::string_view sub = path != nullptr ? path : "";
    if (from == nullptr) {
        key.reset();
        return kErrorInvalidHandle;
    }
    if (!sub.empty() && sub.front() == '\\') {
        key.reset();
        return kErrorBadPathname;
    }
    // Read the parent before key is touched: the two may be the same object.
    return openExisting(from->hive, joinPath(from->path, sub), access, key);
}

uint32_t createRegistryKey(Hive hive, const char* path, uint32_t access, RegistryKey& key) {
    allocate();
    if (path == nullptr || hasLineBreak(path)) {
        key.reset();
        return kErrorInvalidParameter;
    }
    if (path[0] == '\\') {
        key.reset();
        return kErrorBadPathname;
    }
    FakeRegistry& registry = state();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.store(hive).createKey(path);
        ++registry.openCount;
    }
    key.reset(new FakeKey{hive, path, grantedRights(access)});
    return kErrorSuccess;
}

uint32_t queryRegistryValue(const RegistryKey& key, const char* name, uint32_t* type, void* data, uint32_t* size) {
    allocate();
    const FakeKey* handle = keyOf(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
    if (!(handle->rights & kKeyQueryValue)) return kErrorAccessDenied;

    FakeRegistry& registry = state();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const RegistryValue* value = registry.store(handle->hive).findValue(handle->path, name != nullptr ? name : "");
    if (value == nullptr) return kErrorFileNotFound;

    return value->copyOut(type, data, size);
}

uint32_t setRegistryValue(const RegistryKey& key, const char* name, uint32_t type, const void* data, uint32_t size) {
    allocate();
    const FakeKey* handle = keyOf(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if (!(handle->rights & kKeySetValue)) return kErrorAccessDenied;
    std::string_view valueName = name != nullptr ? name : "";
    if (data == nullptr && size > 0) return kErrorNoAccess;
    if (hasLineBreak(valueName)) return kErrorInvalidParameter;

    RegistryValue value;
    value.type = type;
    if (size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        value.data.assign(bytes, bytes + size);
    }
    FakeRegistry& registry = state();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.store(handle->hive).setValue(handle->path, valueName, std::move(value));
    return kErrorSuccess;
}

uint32_t deleteRegistryValue(const RegistryKey& key, const char* name) {
    const FakeKey* handle = keyOf(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if (!(handle->rights & kKeySetValue)) return kErrorAccessDenied;
    FakeRegistry& registry = state();
    std::lock_guard<std::mutex> lock(registry.mutex);
    bool removed = registry.store(handle->hive).deleteValue(handle->path, name != nullptr ? name : "");
    return removed ? kErrorSuccess : kErrorFileNotFound;
}

std::string registryLocation(Hive) { return std::string(); }

RegistryFileStatus registryFileStatus(Hive) { return RegistryFileStatus(); }

}  // namespace platform

namespace fake {

platform::RegistryStore& registry(platform::Hive hive) { return state().store(hive); }

void resetRegistry() {
    FakeRegistry& registry = state();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.machine.clear();
    registry.user.clear();
    registry.openCount = 0;
    registry.outOfMemory = false;
}

void setRegistryOutOfMemory(bool outOfMemory) { state().outOfMemory = outOfMemory; }

int registryOpenCount() {
    FakeRegistry& registry = state();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.openCount;
}

}  // namespace fake
}  // namespace lmx
