// The registry of the in-memory platform: two RegistryStores that tests fill and inspect
// through lmx::fake::registry(). Handles, rights and the checks of each call are the posix
// backend's own (registry_key_rules.h), and so are the size conventions of the queries
// (RegistryValue::copyOut): code tested here behaves the same on files.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "platform/error_codes.h"
#include "platform/fake/fake_platform.h"
#include "platform/registry.h"
#include "platform/registry_key_rules.h"
#include "platform/registry_store.h"

namespace lmx {
namespace {

using platform::Hive;
using platform::RegistryKey;
using platform::RegistryStore;
using platform::RegistryValue;

namespace rules = platform::registry_rules;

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

// The fake's keys hold nothing but what every handle holds: the stores are the state's.
using FakeKey = rules::KeyHandle;

FakeKey* keyOf(const RegistryKey& key) { return static_cast<FakeKey*>(key.get()); }

// A backend that runs out of memory throws where it allocates, as a real one reading a huge
// hive does.
void allocate() {
    if (state().outOfMemory.load()) throw std::bad_alloc();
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
    key.reset(new FakeKey(hive, std::move(path), rules::grantedRights(access)));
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
    if (uint32_t refused = rules::checkOpenPath(sub)) {
        key.reset();
        return refused;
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
    if (uint32_t refused = rules::checkOpenPath(sub)) {
        key.reset();
        return refused;
    }
    // Read the parent before key is touched: the two may be the same object.
    return openExisting(from->hive, rules::joinPath(from->path, sub), access, key);
}

uint32_t createRegistryKey(Hive hive, const char* path, uint32_t access, RegistryKey& key) {
    allocate();
    if (uint32_t refused = rules::checkCreatePath(path)) {
        key.reset();
        return refused;
    }
    FakeRegistry& registry = state();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.store(hive).createKey(path);
        ++registry.openCount;
    }
    key.reset(new FakeKey(hive, path, rules::grantedRights(access)));
    return kErrorSuccess;
}

uint32_t queryRegistryValue(const RegistryKey& key, const char* name, uint32_t* type, void* data, uint32_t* size) {
    allocate();
    const FakeKey* handle = keyOf(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if (uint32_t refused = rules::checkQuery(*handle, data, size)) return refused;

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
    std::string_view valueName = name != nullptr ? name : "";
    if (uint32_t refused = rules::checkSet(*handle, valueName, data, size)) return refused;
    RegistryValue value = rules::valueOf(type, data, size);
    FakeRegistry& registry = state();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.store(handle->hive).setValue(handle->path, valueName, std::move(value));
    return kErrorSuccess;
}

uint32_t deleteRegistryValue(const RegistryKey& key, const char* name) {
    allocate();
    const FakeKey* handle = keyOf(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if (uint32_t refused = rules::checkDelete(*handle)) return refused;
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
