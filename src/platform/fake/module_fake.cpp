// Libraries and modules of the in-memory platform: files registered by the test, with their
// exports and load counts.
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/ascii.h"
#include "platform/error_codes.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"
#include "platform/module.h"

namespace lmx {

namespace {

// A ModuleHandle here is the address of a fake::Module. The unique_ptr keeps that address fixed
// while the map grows, so handles and the pointers given to tests hold until resetModules.
// Preloaded paths are kept apart, so a path can be marked before its module is added.
struct ModuleState {
    std::map<std::string, std::unique_ptr<fake::Module>> byPath;
    std::map<std::string, bool> preloaded;
    int loadAttempts = 0;
};

ModuleState& modules() {
    static ModuleState state;
    return state;
}

// One per thread, so a failure in one thread does not disturb another's code. Successful calls
// leave the previous value in place.
thread_local uint32_t threadLastError = 0;

// Compares addresses and does not dereference the handle, so null or a foreign pointer simply
// gives null. The caller must hold stateLock.
fake::Module* knownModule(platform::ModuleHandle handle) {
    for (auto& entry : modules().byPath)
        if (entry.second.get() == handle) return entry.second.get();
    return nullptr;
}

// Cuts after the last separator of either kind: "C:\x\a.dll" and "/x/a.dll" both give "a.dll". A
// path without one comes back whole.
std::string baseName(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}


}  // namespace

namespace fake {

Module& addModule(const std::string& path, std::map<std::string, void*> exports) {
    // Must come before the guard: addFile locks stateLock itself, and taking it twice in one
    // thread would deadlock.
    addFile(path);
    std::lock_guard<std::mutex> guard(detail::stateLock());
    auto& slot = modules().byPath[path];
    // Registering a path again keeps the object, so earlier pointers stay valid and its counts and
    // loadError remain; the exports are replaced.
    if (!slot) slot = std::make_unique<Module>();
    slot->path = path;
    slot->exports = std::move(exports);
    return *slot;
}

Module* module(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    auto found = modules().byPath.find(path);
    return found == modules().byPath.end() ? nullptr : found->second.get();
}

void preload(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    modules().preloaded[path] = true;
}

int loadAttempts() {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    return modules().loadAttempts;
}

void detail::resetModules() {
    std::lock_guard<std::mutex> guard(stateLock());
    // Destroys the modules, so pointers from addModule and handles from loadLibrary must not be
    // used past this point.
    modules().byPath.clear();
    modules().preloaded.clear();
    modules().loadAttempts = 0;
}

}  // namespace fake

namespace platform {

uint32_t lastError() { return threadLastError; }

ModuleHandle loadLibrary(const char* path) {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    ++modules().loadAttempts;
    // A null path takes the same way as an unknown one and ends in kErrorModNotFound.
    auto found = path == nullptr ? modules().byPath.end() : modules().byPath.find(path);
    if (found == modules().byPath.end()) {
        threadLastError = kErrorModNotFound;
        return nullptr;
    }
    fake::Module& module = *found->second;
    if (module.loadError != 0) {
        threadLastError = module.loadError;
        return nullptr;
    }
    // Loading a path again answers the same handle with one more reference: two loads need two
    // calls of freeLibrary.
    ++module.loadCount;
    ++module.loadsEver;
    return &module;
}

void freeLibrary(ModuleHandle handle) {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    fake::Module* module = knownModule(handle);
    if (module == nullptr) return;
    // The module stays registered at count 0, so a test can still read its counters and the path
    // can be loaded again.
    --module->loadCount;
    ++module->freesEver;
}

ModuleHandle findLoadedModule(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    for (auto& entry : modules().byPath) {
        fake::Module& module = *entry.second;
        bool loaded = module.loadCount > 0 || modules().preloaded.count(module.path) != 0;
        // Only the file name is compared, so of several loaded modules with one name, the first in
        // the map's path order is found.
        if (loaded && platform::equalsIgnoringAsciiCase(baseName(module.path), fileName)) return &module;
    }
    threadLastError = kErrorModNotFound;
    return nullptr;
}

void* findExportAddress(ModuleHandle handle, const char* name) {
    if (name == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    fake::Module* module = knownModule(handle);
    if (module == nullptr) return nullptr;
    auto found = module->exports.find(name);
    if (found == module->exports.end()) {
        threadLastError = kErrorProcNotFound;
        return nullptr;
    }
    return found->second;
}

uint32_t moduleFileName(ModuleHandle handle, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    std::string path;
    if (handle == nullptr) {
        // This branch must not hold stateLock, since mainExecutablePath takes it.
        path = fake::detail::mainExecutablePath();
    } else {
        std::lock_guard<std::mutex> guard(fake::detail::stateLock());
        fake::Module* module = knownModule(handle);
        if (module == nullptr) return 0;
        path = module->path;
    }
    // Unlike shortPathName, a short buffer gets an empty string and the answer 0, not the size
    // needed. "/a/b.so" has 7 characters: size 7 fails, size 8 answers 7.
    if (path.size() >= size) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<uint32_t>(path.size());
}

bool pinModule(ModuleHandle handle) {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    fake::Module* module = knownModule(handle);
    if (module == nullptr) return false;
    // Just a mark for the test to read; freeLibrary goes on counting as before.
    module->pinned = true;
    return true;
}

}  // namespace platform
}  // namespace lmx
