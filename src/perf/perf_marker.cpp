#include "perf/perf_marker.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "config/product_settings.h"
#include "config/registry_values.h"
#include "perf/deploy_perf.h"
#include "platform/layout.h"
#include "platform/module.h"
#include "platform/never_destroyed.h"
#include "platform/sync.h"

namespace lmx {

namespace {

enum class RecorderState { NotTried, Obtained, Active, Off };

std::atomic<RecorderState> recorderState{RecorderState::NotTried};
DeployPerf* recorder = nullptr;

// The recorder library's path: "JavaHome" by the recorder's rule, with the library's place
// below it. False without such a home, or when the home leaves no room for the suffix in the
// 260-byte path.
bool recorderLibraryPath(char (&path)[kRegistryTextSize]) {
    std::optional<std::string> home = settings::recorderJavaHome();
    if (!home) return false;
    const size_t length = home->size();
    if (length + sizeof platform::kDeployLibrarySuffix > kRegistryTextSize) return false;
    std::memcpy(path, home->data(), length);
    std::memcpy(path + length, platform::kDeployLibrarySuffix, sizeof platform::kDeployLibrarySuffix);
    return true;
}

// Loads the performance library and asks it for its recorder. The library stays loaded for
// the rest of the process once its export was found, also when the answer is null.
DeployPerf* obtainRecorder() {
    char path[kRegistryTextSize] = {};
    if (!recorderLibraryPath(path)) return nullptr;
    platform::LoadedModule library(platform::loadLibrary(path));
    if (!library) return nullptr;
    auto getDeployPerf = platform::findExport<GetDeployPerfFunction>(library.get(), LMX_DEPLOY_PERF_EXPORT);
    if (getDeployPerf == nullptr) return nullptr;
    library.release();
    return getDeployPerf();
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
    bool active = settings::recordingWanted() && recorder->isEnabled() == 1;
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
