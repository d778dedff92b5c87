#include "module/module_state.h"

#include <atomic>

#include "module/class_table.h"
#include "module/com_object.h"
#include "module/component_loader.h"
#include "platform/layout.h"
#include "platform/never_destroyed.h"
#include "vmhost/java_vm_manager.h"

namespace lmx::module {

namespace {

// Built on first use (the attach notification) rather than by a static constructor.
struct ModuleState {
    std::atomic<int32_t> lockCount{0};
    std::atomic<platform::ModuleHandle> handle{nullptr};
    platform::RecursiveLock classObjectLock;
    std::atomic<CJavaVMManager*> activeVMManager{nullptr};
};

// Never destroyed: a host that ends without unloading the library reaches the detach step
// only after the static objects were destroyed, and that step still needs this state.
ModuleState& state() {
    static platform::NeverDestroyed<ModuleState> moduleState;
    return moduleState.get();
}

void announceVMManager(IJavaVMManager* manager) {
    setActiveVMManager(static_cast<CJavaVMManager*>(manager));
}

HRESULT createConsoleFromRuntime(const CLSID& clsid, const IID& iid, void** out) {
    return ComponentLoader::createFromRuntime(platform::kLibraryFileName, clsid, iid, out);
}

}  // namespace

void lockModule() { ++state().lockCount; }
void unlockModule() { --state().lockCount; }
int32_t lockCount() { return state().lockCount.load(); }

platform::ModuleHandle moduleHandle() { return state().handle.load(); }
platform::RecursiveLock& classObjectLock() { return state().classObjectLock; }

CJavaVMManager* activeVMManager() { return state().activeVMManager.load(); }
void setActiveVMManager(CJavaVMManager* manager) { state().activeVMManager.store(manager); }

ModuleContext componentContext() {
    ModuleContext context;
    context.module = moduleHandle();
    context.vmManagerChanged = &announceVMManager;
    context.createConsoleComponent = &createConsoleFromRuntime;
    return context;
}

void processAttach(platform::ModuleHandle module) { state().handle.store(module); }

void processDetach() {
    if (CJavaVMManager* manager = activeVMManager()) {
        manager->StopVM();
        // The one reference given up here stands for a holder that never let go (a host that
        // ends without releasing). When no such holder is left, the class object's reference
        // is the last one and goes with the class object below: the manager is released once.
        static_cast<ComInstance<CJavaVMManager>*>(manager)->releaseSharedReference();
    }
    releaseClassObjects();
}

}  // namespace lmx::module
