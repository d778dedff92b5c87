// A plug-in home laid out in a temporary folder for one test process: bin/ with the library
// and the performance recorder, lib/server/libjvm.so linked to a VM library, and a registry
// folder whose system.reg names the home as "JavaHome".
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "platform/com_types.h"
#include "vmhost/ijava_vm_manager.h"

namespace lmx::testing {

class PluginHome {
public:
    // vmLibrary: the file lib/server/libjvm.so links to (empty: none).
    explicit PluginHome(const std::string& vmLibrary);
    ~PluginHome();

    const std::string& home() const { return home_; }
    std::string libraryPath() const { return home_ + "/bin/liblmxcore.so"; }

private:
    std::string root_;
    std::string home_;
};

// The library, loaded as a host loads it.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& path);
    ~LoadedLibrary();
    bool loaded() const { return handle_ != nullptr; }

    HRESULT getClassObject(const CLSID& clsid, const IID& iid, void** out);
    HRESULT canUnloadNow();
    IJavaVMManager* createManager();
    // Unloads it (the destructor does not).
    void unload();

private:
    void* handle_ = nullptr;
};

std::string jdkVmLibrary();
// The JNI readers below clean up their local references and check for a pending exception
// after every call that can throw, so that a VM run with -Xcheck:jni has nothing to warn of.
// A system property of the VM, read through JNI (empty when unset).
std::string systemProperty(JNIEnv* env, const char* name);
// The VM's input arguments (RuntimeMXBean), in order; empty when they cannot be read.
std::vector<std::string> inputArgumentList(JNIEnv* env);
// The same, joined by "\n".
std::string inputArguments(JNIEnv* env);

}  // namespace lmx::testing
