/*
 * Builds a throwaway installation tree for a test, loads the library as a COM server, and reads
 * back from a running VM what it was started with. PluginHome lays out the tree and points the
 * registry variable at it, so a home has to exist before library code that reads the variable
 * runs. LoadedLibrary then opens a library by path and hands out its class objects. The JNI
 * helpers at the end turn failures into empty results and clear Java exceptions as they go.
 */
#include "vmhost/plugin_home.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace lmx::testing {

namespace fs = std::filesystem;

namespace {

// The jars of a Java side: plugin.jar, then deploy.jar (empty: none).
struct Jars {
    const char* plugin;
    const char* deploy;
};

Jars jarsOf(JavaSide side) {
    switch (side) {
        case JavaSide::WithoutPluginJar: return {"", LMX_DEPLOY_JAR};
        case JavaSide::WithoutVexilUtil: return {LMX_PLUGIN_JAR_WITHOUT_VEXIL_UTIL, LMX_DEPLOY_JAR};
        case JavaSide::WithoutNativesClasses:
            return {LMX_PLUGIN_JAR_WITHOUT_VEXIL_UTIL, LMX_DEPLOY_JAR_WITHOUT_LINK_LISTENER};
        case JavaSide::Complete: break;
    }
    // Reached by Complete through its break; with no default label, the compiler can warn about an
    // enumerator that has no case.
    return {LMX_PLUGIN_JAR, LMX_DEPLOY_JAR};
}

}  // namespace

PluginHome::PluginHome(const std::string& vmLibrary, const HomeLayout& layout) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lmx-home-XXXXXX";
    root_ = mkdtemp(pattern);
    home_ = root_ + "/lumiox";
    fs::create_directories(home_ + "/bin");
    fs::create_directories(home_ + "/lib/server");
    fs::create_directories(root_ + "/registry");
    // A symlink leads the loader to the same underlying file for each home, which it loads once
    // per process; a copy is a file of its own and so loads separately.
    if (layout.copyLibrary)
        fs::copy_file(LMX_LIBRARY_FILE, home_ + "/bin/liblmxcore.so");
    else
        fs::create_symlink(LMX_LIBRARY_FILE, home_ + "/bin/liblmxcore.so");
    fs::create_symlink(LMX_DEPLOY_FILE, home_ + "/bin/libdeploy.so");
    // An empty path gives a home whose lib/server directory exists but holds no VM.
    if (!vmLibrary.empty()) fs::create_symlink(vmLibrary, home_ + "/lib/server/libjvm.so");
    const Jars jars = jarsOf(layout.javaSide);
    if (jars.plugin[0] != '\0') fs::create_symlink(jars.plugin, home_ + "/lib/plugin.jar");
    if (jars.deploy[0] != '\0') fs::create_symlink(jars.deploy, home_ + "/lib/deploy.jar");
    if (layout.probeClasses) fs::create_directory_symlink(LMX_PROBE_CLASSES, home_ + "/classes");
    std::ofstream registry(root_ + "/registry/system.reg");
    // The key header is written in each layout, so without registerHome the key is present but
    // lacks JavaHome. The values below must follow it to belong to this key.
    registry << "Windows Registry Editor Version 5.00\n\n"
             << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]\n";
    if (layout.registerHome) registry << "\"JavaHome\"=\"" << home_ << "\"\n";
    if (layout.showTrayIcon) registry << "\"HideSystemTrayIcon\"=dword:00000000\n";
    // This holds for the whole process and replaces an earlier value, so the variable names the
    // home built last.
    setenv("LMX_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
}

// The error_code overload reports a failed removal without throwing from the destructor.
// remove_all deletes the symlinks themselves, so the build's libraries and jars stay.
PluginHome::~PluginHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

typedef HRESULT (*GetClassObjectFunction)(const CLSID&, const IID&, void**);
typedef HRESULT (*CanUnloadNowFunction)();

LoadedLibrary::LoadedLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

// Does not close the handle: the library stays loaded unless unload() was called.
LoadedLibrary::~LoadedLibrary() = default;

HRESULT LoadedLibrary::getClassObject(const CLSID& clsid, const IID& iid, void** out) {
    auto function = reinterpret_cast<GetClassObjectFunction>(dlsym(handle_, "DllGetClassObject"));
    return function(clsid, iid, out);
}

HRESULT LoadedLibrary::canUnloadNow() {
    return reinterpret_cast<CanUnloadNowFunction>(dlsym(handle_, "DllCanUnloadNow"))();
}

// The factory is needed only for the one call and is released here; the manager's reference passes
// to the caller, who must release it.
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
    // With the handle cleared, a second call does nothing.
    handle_ = nullptr;
}

std::string jdkVmLibrary() { return std::string(LMX_JDK_HOME) + "/lib/server/libjvm.so"; }

std::string otherJdkHome() {
    namespace fs = std::filesystem;
    const std::string preferred = "/usr/lib/jvm/temurin-25-jdk-amd64";
    if (fs::exists(preferred + "/lib/server/libjvm.so")) return preferred;
    std::error_code error;
    // With the error argument, a missing directory yields an empty range and no exception, so the
    // result is then the empty string. The order of entries is unspecified: with several matches,
    // any may be returned.
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/jvm", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find("25") != std::string::npos && fs::exists(entry.path() / "lib/server/libjvm.so"))
            return entry.path().string();
    }
    return std::string();
}

// Null gives the same empty text as an empty string. The characters are modified UTF-8, which
// encodes U+0000 as two nonzero bytes, so the copy is not cut short there.
std::string utf8Text(JNIEnv* env, jstring value) {
    if (value == nullptr) return std::string();
    const char* chars = env->GetStringUTFChars(value, nullptr);
    if (chars == nullptr) return std::string();
    std::string text = chars;
    env->ReleaseStringUTFChars(value, chars);
    return text;
}

namespace {


// Clears a pending exception; true when there was one.
bool thrown(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

}  // namespace

std::string systemProperty(JNIEnv* env, const char* name) {
    if (env->PushLocalFrame(8) != JNI_OK) return std::string();
    std::string text;
    jclass system = env->FindClass("java/lang/System");
    jmethodID getProperty = system == nullptr ? nullptr
                                              : env->GetStaticMethodID(system, "getProperty",
                                                                       "(Ljava/lang/String;)Ljava/lang/String;");
    jstring key = getProperty == nullptr ? nullptr : env->NewStringUTF(name);
    // thrown() comes first so that a pending exception is cleared even when key is null; a failed
    // lookup above leaves both.
    if (!thrown(env) && key != nullptr) {
        auto value = static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key));
        if (!thrown(env)) text = utf8Text(env, value);
    }
    // utf8Text can return with an exception pending when the VM cannot provide the characters.
    thrown(env);
    env->PopLocalFrame(nullptr);
    return text;
}

// Each step runs only if the one before gave a result, since most JNI functions must not be called
// with an exception pending. A failure midway returns the arguments read so far.
std::vector<std::string> inputArgumentList(JNIEnv* env) {
    std::vector<std::string> arguments;
    if (env->PushLocalFrame(16) != JNI_OK) return arguments;
    jclass factory = env->FindClass("java/lang/management/ManagementFactory");
    jmethodID getRuntime = factory == nullptr ? nullptr
                                              : env->GetStaticMethodID(factory, "getRuntimeMXBean",
                                                                       "()Ljava/lang/management/RuntimeMXBean;");
    jobject runtime = nullptr;
    if (!thrown(env) && getRuntime != nullptr) runtime = env->CallStaticObjectMethod(factory, getRuntime);
    // The method is looked up on the public interface, so the bean's implementing class does not
    // matter.
    jclass bean = thrown(env) || runtime == nullptr ? nullptr : env->FindClass("java/lang/management/RuntimeMXBean");
    jmethodID getArguments =
        bean == nullptr ? nullptr : env->GetMethodID(bean, "getInputArguments", "()Ljava/util/List;");
    jobject list = nullptr;
    if (!thrown(env) && getArguments != nullptr) list = env->CallObjectMethod(runtime, getArguments);
    jclass listClass = thrown(env) || list == nullptr ? nullptr : env->FindClass("java/util/List");
    jmethodID size = listClass == nullptr ? nullptr : env->GetMethodID(listClass, "size", "()I");
    jmethodID get = size == nullptr ? nullptr : env->GetMethodID(listClass, "get", "(I)Ljava/lang/Object;");
    jint count = 0;
    if (!thrown(env) && get != nullptr) count = env->CallIntMethod(list, size);
    // The first check also covers the size call, whose count means nothing if it threw; later ones
    // cover the text conversion of the previous item.
    for (jint i = 0; !thrown(env) && i < count; ++i) {
        auto item = static_cast<jstring>(env->CallObjectMethod(list, get, i));
        if (thrown(env)) break;
        arguments.push_back(utf8Text(env, item));
        // Freed on each pass, so a long list does not outgrow the frame of 16 references.
        env->DeleteLocalRef(item);
    }
    env->PopLocalFrame(nullptr);
    return arguments;
}

std::string inputArguments(JNIEnv* env) {
    std::string joined;
    // Empty for the first argument only: "-Xmx64m" and "-verbose:gc" are joined with one newline
    // between them and none at either end.
    const char* separator = "";
    for (const std::string& argument : inputArgumentList(env)) {
        joined += separator;
        joined += argument;
        separator = "\n";
    }
    return joined;
}

}  // namespace lmx::testing
