// The VM manager component: starts and stops the Java VM in the host's process and hands out
// the JNI environment of the calling thread. One per load of the library (its class object
// creates it once); its operations are serialised by its own re-entrant lock.
#pragma once

#include "com/ijava_console.h"
#include "com/ijava_vm_manager.h"
#include "com/module_context.h"
#include "platform/sync.h"
#include "vmhost/plugin_vm_launcher.h"

namespace lmx {

class CJavaVMManager : public IJavaVMManager {
public:
    using Interface = IJavaVMManager;
    static constexpr const GUID& kInterfaceId = kIID_IJavaVMManager;

    HRESULT LMX_STDCALL StartVM() override;
    HRESULT LMX_STDCALL StopVM() override;
    JNIEnv* LMX_STDCALL AttachThread() override;
    HRESULT LMX_STDCALL DetachThread() override;
    HRESULT LMX_STDCALL IsVMRunning() override;
    HRESULT LMX_STDCALL ReservedStatus() override;
    HRESULT LMX_STDCALL ReservedText(char* text) override;
    HRESULT LMX_STDCALL ReservedTwoArgs(int32_t first, int32_t second) override;
    HRESULT LMX_STDCALL ReservedOneArg(int32_t value) override;

protected:
    // Built only as the instance of its class object (ComInstance), which counts references.
    explicit CJavaVMManager(const ModuleContext& context);
    ~CJavaVMManager();

    ULONG refCount = 0;
    PluginVMLauncher launcher;
    // The console component, once a start obtained it; its reference is never given back
    // (StopVM tells it to end instead).
    IJavaConsole* consoleComponent = nullptr;

private:
    // Obtains the console component and initialises it with this manager; under the lock.
    void startConsoleComponent();

    const ModuleContext context_;
    platform::RecursiveLock lock_;
};

}  // namespace lmx
