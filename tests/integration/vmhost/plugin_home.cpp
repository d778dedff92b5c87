#include "vmhost/plugin_home.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace lmx::testing {

namespace fs = std::filesystem;

PluginHome::PluginHome(const std::string& vmLibrary) {
    char pattern[] = "/tmp/lmx-home-XXXXXX";
    root_ = mkdtemp(pattern);
    home_ = root_ + "/lumiox";
    fs::create_directories(home_ + "/bin");
    fs::create_directories(home_ + "/lib/server");
    fs::create_directories(root_ + "/registry");
    fs::create_symlink(LMX_LIBRARY_FILE, home_ + "/bin/liblmxcore.so");
    fs::create_symlink(LMX_DEPLOY_FILE, home_ + "/bin/libdeploy.so");
    if (!vmLibrary.empty()) fs::create_symlink(vmLibrary, home_ + "/lib/server/libjvm.so");
    std::ofstream registry(root_ + "/registry/system.reg");
    registry << "Windows Registry Editor Version 5.00\n\n"
             << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]\n"
             << "\"JavaHome\"=\"" << home_ << "\"\n";
    setenv("LMX_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
}

PluginHome::~PluginHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

typedef HRESULT (*GetClassObjectFunction)(const CLSID&, const IID&, void**);
typedef HRESULT (*CanUnloadNowFunction)();

LoadedLibrary::LoadedLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

LoadedLibrary::~LoadedLibrary() = default;

HRESULT LoadedLibrary::getClassObject(const CLSID& clsid, const IID& iid, void** out) {
    auto function = reinterpret_cast<GetClassObjectFunction>(dlsym(handle_, "DllGetClassObject"));
    return function(clsid, iid, out);
}

HRESULT LoadedLibrary::canUnloadNow() {
    return reinterpret_cast<CanUnloadNowFunction>(dlsym(handle_, "DllCanUnloadNow"))();
}

IJavaVMManager* LoadedLibrary::createManager() {
    IClassFactory* factory = nullptr;
    if (FAILED(getClassObject(kCLSID_JavaVMManager, kIID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    IJavaVMManager* manager = nullptr;
    factory->CreateInstance(nullptr, kIID_IJavaVMManager, reinterpret_cast<void**>(&manager));
    factory->Release();
    return manager;
}

void LoadedLibrary::unload() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

std::string jdkVmLibrary() { return std::string(LMX_JDK_HOME) + "/lib/server/libjvm.so"; }

std::string systemProperty(JNIEnv* env, const char* name) {
    jclass system = env->FindClass("java/lang/System");
    jmethodID getProperty = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    jstring key = env->NewStringUTF(name);
    auto value = static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key));
    std::string text;
    if (value != nullptr) {
        const char* chars = env->GetStringUTFChars(value, nullptr);
        text = chars;
        env->ReleaseStringUTFChars(value, chars);
    }
    return text;
}

std::string inputArguments(JNIEnv* env) {
    jclass factory = env->FindClass("java/lang/management/ManagementFactory");
    jmethodID getRuntime = env->GetStaticMethodID(factory, "getRuntimeMXBean", "()Ljava/lang/management/RuntimeMXBean;");
    jobject runtime = env->CallStaticObjectMethod(factory, getRuntime);
    jclass bean = env->FindClass("java/lang/management/RuntimeMXBean");
    jmethodID getArguments = env->GetMethodID(bean, "getInputArguments", "()Ljava/util/List;");
    jobject list = env->CallObjectMethod(runtime, getArguments);
    jclass listClass = env->FindClass("java/lang/Object");
    jmethodID toString = env->GetMethodID(listClass, "toString", "()Ljava/lang/String;");
    auto text = static_cast<jstring>(env->CallObjectMethod(list, toString));
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string joined = chars;
    env->ReleaseStringUTFChars(text, chars);
    return joined;
}

}  // namespace lmx::testing
