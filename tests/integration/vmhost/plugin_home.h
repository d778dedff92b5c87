// A plug-in home laid out in a temporary folder for one test process: bin/ with the library
// and the performance recorder, lib/server/libjvm.so linked to a VM library, lib/ with the
// plug-in's jars (or a part of them), and a registry folder whose system.reg names the home as
// "JavaHome".
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "com/ijava_vm_manager.h"
#include "platform/com_types.h"

namespace lmx::testing {

// What lib/ holds of the plug-in's Java side.
enum class JavaSide {
    Complete,               // plugin.jar and deploy.jar as built
    WithoutPluginJar,       // deploy.jar only: no start-up class
    WithoutVexilUtil,       // plugin.jar lacks orvane/plugin/WVexilUtil
    WithoutNativesClasses,  // neither WVexilUtil nor com/orvane/deploy/util/LinkMouseListener
};

struct HomeLayout {
    JavaSide javaSide = JavaSide::Complete;
    // bin/liblmxcore.so is a copy of the library rather than a link to it, so that the file
    // the library names as its own lies in the home.
    bool copyLibrary = false;
    // classes/, the runtime's class path when the home is the runtime, holds the tests' Java
    // probe (LmxJavaSideProbe).
    bool probeClasses = false;
    // system.reg names the home as "JavaHome"; false leaves the value out.
    bool registerHome = true;
    // system.reg holds "HideSystemTrayIcon"=dword:00000000, so that StartVM shows the tray icon.
    bool showTrayIcon = false;
};

class PluginHome {
public:
    // vmLibrary: the file lib/server/libjvm.so links to (empty: none).
    explicit PluginHome(const std::string& vmLibrary, const HomeLayout& layout = HomeLayout());
    ~PluginHome();

    const std::string& home() const { return home_; }
    std::string libraryPath() const { return home_ + "/bin/liblmxcore.so"; }
    // The temporary folder that holds the home, the registry folder and whatever else the test
    // puts there; removed with them.
    const std::string& root() const { return root_; }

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
// A JDK 25 beside the configured one, when the machine has it; empty otherwise.
std::string otherJdkHome();
// A Java string as UTF-8 text (empty for null).
std::string utf8Text(JNIEnv* env, jstring value);
// The JNI readers below clean up their local references and check for a pending exception
// after every call that can throw, so that a VM run with -Xcheck:jni has nothing to warn of.
// A system property of the VM, read through JNI (empty when unset).
std::string systemProperty(JNIEnv* env, const char* name);
// The VM's input arguments (RuntimeMXBean), in order; empty when they cannot be read.
std::vector<std::string> inputArgumentList(JNIEnv* env);
// The same, joined by "\n".
std::string inputArguments(JNIEnv* env);

}  // namespace lmx::testing
