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
#include "platform/layout.h"
#include "vmhost/messages.h"
#include "vmhost/native_methods.h"

namespace lmx {

namespace {

constexpr char kOutputHookOption[] = "vfprintf";
constexpr char kAbortHookOption[] = "abort";


// The whole value of PATH, however long; empty when it is unset.
std::string currentPath() { return settings::readEnvironment(kPathVariable).value_or(std::string()); }

}  // namespace

JavaVMLauncher::JavaVMLauncher() = default;

JavaVMLauncher::~JavaVMLauncher() = default;

bool JavaVMLauncher::start(platform::ModuleHandle module) {
    if (started.load()) return true;
    ownModule_ = module;
    messages_.setModule(module);
    bool running = createVM();
    started.store(running);
    return running;
}

void JavaVMLauncher::shutdown() {
    if (consoleOutput != 0 && ownsConsole_) {
        platform::freeConsole();
        ownsConsole_ = false;
    }
    if (library_.joined()) {
        if (JavaVM* joined = vm.load()) joined->DetachCurrentThread();
        return;
    }
    // Gives back the one reference taken by loadVMLibrary; a second shutdown has none left.
    // The library was pinned when loaded, so its code stays mapped for the VM's threads.
    library_.release();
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
    PhaseMarker phase(markers::kRegisterNativesPhase);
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
    phase.succeeded();
}

void JavaVMLauncher::showMessage(const char* text) { messages_.show(text); }

void JavaVMLauncher::getRuntimeHome(char (&buffer)[kPathBufferSize]) { runtime.GetRuntimeHome(buffer); }

void JavaVMLauncher::getPluginHome(char (&buffer)[kPathBufferSize]) { pluginHomeOrThrow(runtime, buffer); }

void JavaVMLauncher::loadMessage(uint32_t id, char* buffer, int size) { messages_.load(id, buffer, size); }

bool JavaVMLauncher::createVM() {
    PhaseMarker phase(markers::kVmStartupPhase);
    std::string failure;
    const bool running = runReportingFailure(messages_, failure, [this] {
        addRuntimeToPath();
        loadVMLibrary();
        JNIEnv* env = library_.joined() ? joinRunningVM() : createNewVM();
        // The VM now holds this library's code for the rest of the process: the hooks it was
        // created with, and the natives about to be registered. A host that unloads the library
        // (its last reference given back after a start that failed later on) must not take that
        // code away from under the VM.
        platform::pinModule(ownModule_);
        env->ExceptionClear();
        registerNatives(env);
        env->ExceptionClear();
    });
    if (!running) {
        showMessage(failure.c_str());
        return false;
    }
    phase.succeeded();
    return true;
}

void JavaVMLauncher::addRuntimeToPath() {
    PhaseMarker phase(markers::kAddToPathPhase);
    char runtimeHome[kPathBufferSize];
    getRuntimeHome(runtimeHome);
    // No runtime home names no folder: its bin would be a folder of the current drive's root
    // (or of /), where a planted library could be found first. PATH is left as it is.
    if (runtimeHome[0] == '\0') {
        phase.succeeded();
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
    phase.succeeded();
}

void JavaVMLauncher::loadVMLibrary() {
    PhaseMarker phase(markers::kLoadVmLibraryPhase);
    char runtimeHome[kPathBufferSize];
    getRuntimeHome(runtimeHome);
    library_.load(runtimeHome, messages_);
    phase.succeeded();
}

JNIEnv* JavaVMLauncher::joinRunningVM() {
    JavaVM* created = nullptr;
    jsize count = 0;
    if (library_.getCreatedJavaVMs(&created, 1, &count) != JNI_OK) {
        vm.store(nullptr);
        messages_.raise(messages::kAttachToRunningVmFailed);
    }
    vm.store(created);
    JNIEnv* env = attachThread();
    if (env == nullptr) messages_.raise(messages::kSeveralVmsInProcess);
    return env;
}

JNIEnv* JavaVMLauncher::createNewVM() {
    JavaVMInitArgs arguments;
    std::memset(&arguments, 0, sizeof arguments);
    arguments.version = JNI_VERSION_1_2;
    library_.getDefaultJavaVMInitArgs(&arguments);
    arguments.options = nullptr;
    arguments.nOptions = 0;
    arguments.ignoreUnrecognized = JNI_TRUE;

    AssembledOptions assembled = OptionAssembly(runtime).assemble();
    options = std::move(assembled.list);
    if (assembled.wantsConsole) consoleOutput = 1;
    if (consoleOutput != 0) ownsConsole_ = platform::allocConsole() || ownsConsole_;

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

    const std::string abortMessage = messages_.text(messages::kRuntimeCannotBeLoaded);

    // The call's END is marked whatever it answers: the phase is the call itself.
    PhaseMarker phase(markers::kCreateJavaVMPhase);
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    jint result;
    {
        VmCreationWatch watch(messages_, abortMessage.c_str());
        result = library_.createJavaVM(&created, reinterpret_cast<void**>(&env), &arguments);
    }
    phase.succeeded();
    vm.store(created);
    if (result != JNI_OK || env == nullptr) messages_.raise(messages::kRuntimeCannotBeLoaded);
    return env;
}

}  // namespace lmx
