#include "vmhost/java_vm_launcher.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "config/product_settings.h"
#include "jni/plugin_exception.h"
#include "jni/smart_java_ref.h"
#include "perf/perf_marker.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/layout.h"
#include "platform/ui.h"
#include "vmhost/messages.h"
#include "vmhost/native_methods.h"

namespace lmx {

namespace {

constexpr char kPluginHomeUnreadable[] =
    LMX_PRODUCT_NAME " " LMX_VERSION_TEXT " cannot be located because values in the registry key "
    "HKEY_LOCAL_MACHINE\\" LMX_PRODUCT_REGISTRY_KEY " is not found or is no longer valid.";
constexpr char kOutputHookOption[] = "vfprintf";
constexpr char kAbortHookOption[] = "abort";

constexpr int kMessageSize = 1024;
constexpr int kTitleSize = 256;

typedef jint(JNICALL* GetDefaultJavaVMInitArgsFunction)(void*);
typedef jint(JNICALL* CreateJavaVMFunction)(JavaVM**, void**, void*);
typedef jint(JNICALL* GetCreatedJavaVMsFunction)(JavaVM**, jsize, jsize*);

// The whole value of PATH, however long; empty when it is unset.
std::string currentPath() { return settings::readEnvironment(kPathVariable).value_or(std::string()); }

}  // namespace

JavaVMLauncher::JavaVMLauncher() = default;

JavaVMLauncher::~JavaVMLauncher() = default;

bool JavaVMLauncher::start(platform::ModuleHandle module) {
    if (started.load()) return true;
    ownModule_ = module;
    bool running = createVM();
    started.store(running);
    return running;
}

void JavaVMLauncher::shutdown() {
    if (consoleOutput != 0 && ownsConsole_) {
        platform::freeConsole();
        ownsConsole_ = false;
    }
    if (vmWasLoaded) {
        if (JavaVM* joined = vm.load()) joined->DetachCurrentThread();
        return;
    }
    // Gives back the one reference taken by loadVMLibrary; a second shutdown has none left.
    // The library was pinned when loaded, so its code stays mapped for the VM's threads.
    vmLibraryReference_.reset();
}

JNIEnv* JavaVMLauncher::attachThread() {
    JavaVM* running = vm.load();
    if (running == nullptr) return nullptr;
    JNIEnv* env = nullptr;
    if (running->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
    return env;
}

void JavaVMLauncher::detachThread() {
    if (JavaVM* running = vm.load()) running->DetachCurrentThread();
}

JavaVM* JavaVMLauncher::getJavaVM() { return vm.load(); }

bool JavaVMLauncher::isStarted() { return started.load(); }

void JavaVMLauncher::registerNatives(JNIEnv* env) {
    PerfMarker(markers::kStartRegisterNatives);
    for (const NativeMethodEntry& entry : kNativeMethods) {
        if (jthrowable pending = env->ExceptionOccurred()) {
            env->ExceptionClear();
            deleteLocalRef(env, pending);
        }
        // A class that the running Java side lacks is not registered; the rest still are.
        try {
            SmartJClassRef declaringClass(env, entry.className);
            env->RegisterNatives(declaringClass.get(), &entry.method, 1);
        } catch (const PluginException&) {
        }
    }
    PerfMarker(markers::kEndRegisterNatives);
}

void JavaVMLauncher::showMessage(const char* text) {
    char title[kTitleSize];
    loadMessage(messages::kFatalErrorTitle, title, sizeof title);
    platform::messageBox(text, title, platform::kMbSetForeground);
}

void JavaVMLauncher::getRuntimeHome(char (&buffer)[kPathBufferSize]) { runtime.GetRuntimeHome(buffer); }

void JavaVMLauncher::getPluginHome(char (&buffer)[kPathBufferSize]) {
    if (!runtime.GetPluginHome(buffer)) throw JavaVMException(kPluginHomeUnreadable);
}

void JavaVMLauncher::loadMessage(uint32_t id, char* buffer, int size) {
    platform::loadString(ownModule_, id, buffer, size);
}

void JavaVMLauncher::appendOption(const char* text) { options.append(text); }

void JavaVMLauncher::appendOption(std::string&& text) { options.append(std::move(text)); }

void JavaVMLauncher::throwMessage(uint32_t id, const char* argument) {
    char format[kMessageSize];
    loadMessage(id, format, sizeof format);
    char text[kMessageSize];
    std::snprintf(text, sizeof text, format, argument);
    throw JavaVMException(text);
}

bool JavaVMLauncher::createVM() {
    PerfMarker(markers::kStartVmStartup);
    try {
        addRuntimeToPath();
        loadVMLibrary();
        JNIEnv* env = vmWasLoaded ? joinRunningVM() : createNewVM();
        env->ExceptionClear();
        registerNatives(env);
        env->ExceptionClear();
    } catch (const PluginException& failure) {
        char text[kMessageSize];
        text[0] = '\0';
        failure.getMessage(text, sizeof text);
        showMessage(text);
        return false;
    } catch (const std::bad_alloc&) {
        // No memory for the option list: the VM cannot be started, and the user is told so.
        char text[kMessageSize];
        loadMessage(messages::kRuntimeCannotBeLoaded, text, sizeof text);
        showMessage(text);
        return false;
    }
    PerfMarker(markers::kEndVmStartup);
    return true;
}

void JavaVMLauncher::addRuntimeToPath() {
    PerfMarker(markers::kStartAddToPath);
    char runtimeHome[kPathBufferSize];
    getRuntimeHome(runtimeHome);
    // No runtime home names no folder: its bin would be a folder of the current drive's root
    // (or of /), where a planted library could be found first. PATH is left as it is.
    if (runtimeHome[0] == '\0') {
        PerfMarker(markers::kEndAddToPath);
        return;
    }
    // The runtime's bin folder goes first. The current folder is not added: a library planted
    // there must never be loaded in place of the runtime's own. An unset PATH leaves no empty
    // entry behind, which would name the current folder as well; the system's own search path
    // takes its place, since a PATH of the bin folder alone would hide every program that the
    // library and the VM start.
    std::string path = runtimeHome;
    path += platform::kRuntimeBinSuffix;
    std::string oldPath = currentPath();
    if (oldPath.empty()) oldPath = platform::defaultSearchPath();
    if (!oldPath.empty()) {
        path += platform::kListSeparator;
        path += oldPath;
    }
    platform::setEnvironmentVariable("PATH", path.c_str());
    PerfMarker(markers::kEndAddToPath);
}

void JavaVMLauncher::locateVMLibrary(char (&path)[1024]) {
    char runtimeHome[kPathBufferSize];
    getRuntimeHome(runtimeHome);
    // No runtime home names no folder: the paths would lie at the root of the current drive
    // (or of /), where anyone may plant a library. The message names the server path as ever.
    const bool homeKnown = runtimeHome[0] != '\0';
    std::snprintf(path, sizeof path, platform::kClientVmPathFormat, runtimeHome, platform::kVmLibraryFileName);
    if (homeKnown && platform::fileExists(path)) return;
    std::snprintf(path, sizeof path, platform::kServerVmPathFormat, runtimeHome, platform::kVmLibraryFileName);
    if (homeKnown && platform::fileExists(path)) return;
    throwMessage(messages::kRuntimeCannotBeLoadedFrom, path);
}

void JavaVMLauncher::loadVMLibrary() {
    PerfMarker(markers::kStartLoadVmLibrary);
    char path[1024];
    locateVMLibrary(path);
    const char* separator = std::strrchr(path, platform::kPathSeparator);
    const char* fileName = separator == nullptr ? path : separator + 1;
    if (platform::ModuleHandle loaded = platform::findLoadedModule(fileName)) {
        vmLibrary = loaded;
        vmWasLoaded = true;
    } else {
        vmWasLoaded = false;
        platform::LoadedModule library(platform::loadLibrary(path));
        if (!library) {
            vmLibrary = nullptr;
            throwMessage(messages::kRuntimeCannotBeLoadedFrom, path);
        }
        // A VM's threads run this library's code until the process ends, whatever shutdown
        // does with the reference: keep it mapped for good.
        platform::pinModule(library.get());
        vmLibrary = library.get();
        vmLibraryReference_ = std::move(library);
    }
    PerfMarker(markers::kEndLoadVmLibrary);
}

JNIEnv* JavaVMLauncher::joinRunningVM() {
    JavaVM* created = nullptr;
    jsize count = 0;
    if (getCreatedJavaVMs(&created, 1, &count) != JNI_OK) {
        vm.store(nullptr);
        throwMessage(messages::kAttachToRunningVmFailed);
    }
    vm.store(created);
    JNIEnv* env = attachThread();
    if (env == nullptr) throwMessage(messages::kSeveralVmsInProcess);
    return env;
}

JNIEnv* JavaVMLauncher::createNewVM() {
    JavaVMInitArgs arguments;
    std::memset(&arguments, 0, sizeof arguments);
    arguments.version = JNI_VERSION_1_2;
    getDefaultJavaVMInitArgs(&arguments);
    arguments.options = nullptr;
    arguments.nOptions = 0;
    arguments.ignoreUnrecognized = JNI_TRUE;

    assembleOptions();
    if (consoleOutput != 0) {
        ownsConsole_ = platform::allocConsole() || ownsConsole_;
        // The VM keeps calling the output hook for the rest of the process: this library
        // must stay mapped even when the host unloads it.
        platform::pinModule(ownModule_);
    }

    // The texts move from the list into the VM's option array for the one call.
    std::vector<std::string> texts = options.takeAll();
    std::vector<JavaVMOption> jniOptions;
    jniOptions.reserve(texts.size() + 2);
    for (std::string& text : texts) jniOptions.push_back({&text[0], nullptr});
    // Some values end the process while the VM is being created instead of failing the call:
    // the hook tells the user first.
    jniOptions.push_back({const_cast<char*>(kAbortHookOption), reinterpret_cast<void*>(&vmAbortHook)});
    if (consoleOutput != 0)
        jniOptions.push_back({const_cast<char*>(kOutputHookOption), reinterpret_cast<void*>(&consoleVfprintf)});
    arguments.options = jniOptions.data();
    arguments.nOptions = static_cast<jint>(jniOptions.size());

    char abortMessage[kMessageSize];
    loadMessage(messages::kRuntimeCannotBeLoaded, abortMessage, sizeof abortMessage);

    PerfMarker(markers::kStartCreateJavaVM);
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    jint result;
    {
        VmCreationWatch watch(*this, abortMessage);
        result = createJavaVM(&created, reinterpret_cast<void**>(&env), &arguments);
    }
    PerfMarker(markers::kEndCreateJavaVM);
    vm.store(created);
    if (result != JNI_OK || env == nullptr) throwMessage(messages::kRuntimeCannotBeLoaded);
    return env;
}

bool JavaVMLauncher::previewOptions(OptionObserver& observer, SelectionObserver* selectionObserver,
                                    std::string* message) {
    runtime.setObserver(selectionObserver);
    optionObserver_ = &observer;
    bool built = true;
    try {
        assembleOptions();
    } catch (const PluginException& failure) {
        built = false;
        char text[kMessageSize];
        text[0] = '\0';
        failure.getMessage(text, sizeof text);
        if (message != nullptr) *message = text;
    } catch (const std::bad_alloc&) {
        built = false;
        char text[kMessageSize];
        loadMessage(messages::kRuntimeCannotBeLoaded, text, sizeof text);
        if (message != nullptr) *message = text;
    }
    optionObserver_ = nullptr;
    runtime.setObserver(nullptr);
    options.clear();
    consoleOutput = 0;
    return built;
}

bool JavaVMLauncher::findVMLibrary(std::string& path, std::string& message) {
    char found[1024];
    found[0] = '\0';
    try {
        locateVMLibrary(found);
        path = found;
        return true;
    } catch (const PluginException& failure) {
        path = found;
        char text[kMessageSize];
        text[0] = '\0';
        failure.getMessage(text, sizeof text);
        message = text;
        return false;
    }
}

void JavaVMLauncher::assembleOptions() {
    try {
        addClassPath();
        addBootClassPath();
        addHeapLimit();
        addFixedProperties();
        addExtDirs();
        addUserOptions();
        appendSummaryOption();
    } catch (...) {
        // A start that failed here may be tried again: it must begin with an empty list.
        options.clear();
        throw;
    }
}

jint JavaVMLauncher::getDefaultJavaVMInitArgs(void* arguments) {
    auto function = platform::findExport<GetDefaultJavaVMInitArgsFunction>(vmLibrary, "JNI_GetDefaultJavaVMInitArgs");
    if (function == nullptr) return -1;
    function(arguments);
    return 0;
}

jint JavaVMLauncher::createJavaVM(JavaVM** created, void** env, void* arguments) {
    auto function = platform::findExport<CreateJavaVMFunction>(vmLibrary, "JNI_CreateJavaVM");
    return function == nullptr ? -1 : function(created, env, arguments);
}

jint JavaVMLauncher::getCreatedJavaVMs(JavaVM** vms, jsize length, jsize* count) {
    auto function = platform::findExport<GetCreatedJavaVMsFunction>(vmLibrary, "JNI_GetCreatedJavaVMs");
    return function == nullptr ? -1 : function(vms, length, count);
}

}  // namespace lmx
