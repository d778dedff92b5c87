#include "vmhost/java_vm_manager.h"

#include "config/tray_settings.h"
#include "perf/perf_marker.h"
#include "platform/com_runtime.h"
#include "platform/exception_boundary.h"
#include "platform/registry.h"

namespace lmx {

CJavaVMManager::CJavaVMManager(const ModuleContext& context) : context_(context) {
    if (context_.vmManagerChanged != nullptr) context_.vmManagerChanged(this);
}

CJavaVMManager::~CJavaVMManager() {
    if (context_.vmManagerChanged != nullptr) context_.vmManagerChanged(nullptr);
}

HRESULT CJavaVMManager::StartVM() {
    // The markers and the settings read the registry, which allocates: a failed allocation
    // anywhere on the way fails the start rather than the host.
    return guardBoundary(E_FAIL, [this] {
        // Every reading of the registry on the way (the recorder, the plug-in home, the tray
        // settings, the console component's home) shares one reading of each hive.
        platform::RegistryReadScope registryReading;
        PhaseMarker phase(markers::kInitializationPhase);
        bool running;
        {
            platform::ScopedLock guard(lock_);
            running = launcher.start(context_.module);
            if (running && IsTrayIconEnabled()) startConsoleComponent();
        }
        // The phase ends whatever the start answered; only an exception leaves it open.
        phase.succeeded();
        return running ? S_OK : E_FAIL;
    });
}

void CJavaVMManager::startConsoleComponent() {
    // COM is needed only while the component is obtained and set up. An initialisation that
    // failed (a thread of the multithreaded model) is not undone, or the thread's own COM
    // would end.
    platform::ScopedComInitialization com;
    // The module's factory gives the component of the runtime's copy of the library: when that
    // copy is this very file, it is this module's one console component. The result code says
    // less than whether a component came back.
    if (context_.createConsoleComponent == nullptr) return;
    context_.createConsoleComponent(kCLSID_JavaConsole, kIID_IJavaConsole, reinterpret_cast<void**>(&consoleComponent));
    if (consoleComponent != nullptr) consoleComponent->Initialize(this);
}

HRESULT CJavaVMManager::StopVM() {
    platform::ScopedLock guard(lock_);
    launcher.shutdown();
    if (consoleComponent != nullptr) consoleComponent->Terminate();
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
