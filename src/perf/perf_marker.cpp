#include "perf/perf_marker.h"

#include <atomic>
#include <cstring>

#include "config/absolute_path.h"
#include "perf/deploy_perf.h"
#include "platform/environment.h"
#include "platform/layout.h"
#include "platform/module.h"
#include "platform/never_destroyed.h"
#include "platform/registry.h"
#include "platform/sync.h"

namespace lmx {

namespace {

enum class RecorderState { NotTried, Obtained, Active, Off };

std::atomic<RecorderState> recorderState{RecorderState::NotTried};
DeployPerf* recorder = nullptr;

constexpr char kProductKey[] = "SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04";
constexpr uint32_t kPathSize = 260;

// The recorder library's path: "JavaHome" with the library's place below it. False when the
// value is missing, empty or relative (the library would come from below the current drive's
// root or the host's current folder, and run at the first marker), or leaves no room for the
// suffix in the 260-byte path.
bool recorderLibraryPath(char (&path)[kPathSize]) {
    platform::RegistryKey key;
    if (platform::openRegistryKey(platform::Hive::LocalMachine, kProductKey, platform::kKeyRead, key) != 0)
        return false;
    uint32_t size = kPathSize;
    if (platform::queryRegistryValue(key, "JavaHome", nullptr, path, &size) != 0) return false;
    // The stored text may lack its terminator: the value ends where its data ends.
    size_t length = strnlen(path, size);
    if (!isAbsolutePath(std::string_view(path, length))) return false;
    if (length + sizeof platform::kDeployLibrarySuffix > kPathSize) return false;
    std::memcpy(path + length, platform::kDeployLibrarySuffix, sizeof platform::kDeployLibrarySuffix);
    return true;
}

// Loads the performance library and asks it for its recorder. The library stays loaded for
// the rest of the process once its export was found, also when the answer is null.
DeployPerf* obtainRecorder() {
    char path[kPathSize] = {};
    if (!recorderLibraryPath(path)) return nullptr;
    platform::LoadedModule library(platform::loadLibrary(path));
    if (!library) return nullptr;
    auto getDeployPerf = platform::findExport<GetDeployPerfFunction>(library.get(), LMX_DEPLOY_PERF_EXPORT);
    if (getDeployPerf == nullptr) return nullptr;
    library.release();
    return getDeployPerf();
}

// Only the word false, in any letter case, switches recording off; an empty value does not.
bool recordingWanted() {
    if (!platform::isEnvironmentVariableSet("DEPLOY_PERF_ENABLED")) return false;
    char value[8] = {};
    uint32_t length = platform::getEnvironmentVariable("DEPLOY_PERF_ENABLED", value, sizeof value);
    if (length != 5) return true;
    const char* word = "false";
    for (int i = 0; i < 5; ++i) {
        char c = value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] + 32) : value[i];
        if (c != word[i]) return true;
    }
    return false;
}

// Never destroyed: the VM's threads may mark until the process is gone.
platform::RecursiveLock& setUpLock() {
    static platform::NeverDestroyed<platform::RecursiveLock> lock;
    return lock.get();
}

// The one-time decision: obtained, then active or off. Two threads that emit their first
// marker at once run it once between them.
void decide() {
    platform::ScopedLock guard(setUpLock());
    if (recorderState.load(std::memory_order_acquire) != RecorderState::NotTried) return;
    recorder = obtainRecorder();
    if (recorder == nullptr) {
        recorderState.store(RecorderState::Off, std::memory_order_release);
        perf::detail::markersOff.store(true, std::memory_order_relaxed);
        return;
    }
    recorderState.store(RecorderState::Obtained, std::memory_order_relaxed);
    // Only the answer 1 lets markers through: any other byte is a recorder that declines.
    bool active = recordingWanted() && recorder->isEnabled() == 1;
    recorderState.store(active ? RecorderState::Active : RecorderState::Off, std::memory_order_release);
    if (!active) perf::detail::markersOff.store(true, std::memory_order_relaxed);
}

}  // namespace

std::atomic<bool> perf::detail::markersOff{false};

void perf::detail::markOrDecide(const char* text) {
    RecorderState state = recorderState.load(std::memory_order_acquire);
    if (state == RecorderState::Off) return;
    if (state != RecorderState::Active) {
        decide();
        if (recorderState.load(std::memory_order_acquire) != RecorderState::Active) return;
    }
    recorder->mark(text);
}

void perf::resetForTesting() {
    platform::ScopedLock guard(setUpLock());
    recorder = nullptr;
    recorderState.store(RecorderState::NotTried);
    perf::detail::markersOff.store(false);
}

}  // namespace lmx
