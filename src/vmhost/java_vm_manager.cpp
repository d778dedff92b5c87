#include "vmhost/java_vm_manager.h"

#include "module/module_state.h"
#include "perf/perf_marker.h"

namespace lmx {

CJavaVMManager::CJavaVMManager() { module::setActiveVMManager(this); }

CJavaVMManager::~CJavaVMManager() { module::setActiveVMManager(nullptr); }

HRESULT CJavaVMManager::StartVM() {
    PerfMarker(markers::kStartInitializationPhase);
    bool running;
    {
        platform::ScopedLock guard(lock_);
        running = launcher.start(module::moduleHandle());
    }
    PerfMarker(markers::kEndInitializationPhase);
    return running ? S_OK : E_FAIL;
}

HRESULT CJavaVMManager::StopVM() {
    platform::ScopedLock guard(lock_);
    launcher.shutdown();
    return S_OK;
}

JNIEnv* CJavaVMManager::AttachThread() {
    platform::ScopedLock guard(lock_);
    return launcher.isStarted() ? launcher.attachThread() : nullptr;
}

HRESULT CJavaVMManager::DetachThread() {
    if (launcher.isStarted()) launcher.detachThread();
    return S_OK;
}

HRESULT CJavaVMManager::IsVMRunning() {
    platform::ScopedLock guard(lock_);
    return launcher.isStarted() ? S_OK : E_FAIL;
}

HRESULT CJavaVMManager::ReservedStatus() {
    platform::ScopedLock guard(lock_);
    return E_FAIL;
}

HRESULT CJavaVMManager::ReservedText(char* text) {
    platform::ScopedLock guard(lock_);
    return S_OK;
}

HRESULT CJavaVMManager::ReservedTwoArgs(int32_t first, int32_t second) { return E_NOTIMPL; }

HRESULT CJavaVMManager::ReservedOneArg(int32_t value) { return E_NOTIMPL; }

}  // namespace lmx
