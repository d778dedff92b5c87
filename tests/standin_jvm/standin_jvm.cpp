// A stand-in for the Java VM library, for tests that have no real VM (the win32 build under
// Wine) or that need the VM to fail. It answers the three invocation exports, keeps the one VM
// it makes, and records each call in the file named by LMX_STANDIN_JVM_RECORD. What it answers
// and writes is described in standin_control.h.
//
// Built in variants from this one source:
//   LMX_STANDIN_NO_CREATE  the library lacks JNI_CreateJavaVM.
#define _JNI_IMPLEMENTATION_  // jni.h then declares the exports as ours, not imports
#include <jni.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "standin_control.h"

namespace {

using namespace lmx::standin;

// --- switches and the record file --------------------------------------------------------------

std::string environmentValue(const char* name) {
#ifdef _WIN32
    // The process environment block, not the C runtime's copy: the host and the tests set
    // variables with SetEnvironmentVariableA.
    char small[512];
    DWORD n = GetEnvironmentVariableA(name, small, sizeof small);
    if (n == 0) return {};
    if (n < sizeof small) return std::string(small, n);
    std::string value(n, '\0');
    n = GetEnvironmentVariableA(name, &value[0], n);
    value.resize(n);
    return value;
#else
    const char* value = std::getenv(name);
    return value ? value : "";
#endif
}

bool failing(const char* what) {
    const std::string list = environmentValue(kFailVariable);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (item == what) return true;
        start = end + 1;
    }
    return false;
}

std::mutex recordLock;

// Appends text to the record file, if one is named. The file is closed after each write so
// that nothing is lost when the process is killed.
void record(const std::string& text) {
    const std::string path = environmentValue(kRecordVariable);
    if (path.empty()) return;
    std::lock_guard<std::mutex> guard(recordLock);
    FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    std::fclose(file);
}

void recordLine(const std::string& line) { record(line + "\n"); }

// --- tokens: objects the host only compares with null or passes back ----------------------------

char noClassDefFoundErrorToken;
char noSuchMethodErrorToken;
char stringToken;

template <typename T>
T token(char& t) {
    return reinterpret_cast<T>(&t);
}

// --- per-thread state ----------------------------------------------------------------------------

JNINativeInterface_ makeEnvTable();
const JNINativeInterface_ envTable = makeEnvTable();

struct ThreadState {
    JNIEnv env{&envTable};
    bool attached = false;
    jthrowable pending = nullptr;
};
thread_local ThreadState thread;

// --- the JNIEnv table ----------------------------------------------------------------------------

jint JNICALL getVersion(JNIEnv*) { return kEnvVersion; }

jthrowable JNICALL exceptionOccurred(JNIEnv*) { return thread.pending; }

void JNICALL exceptionClear(JNIEnv*) { thread.pending = nullptr; }

jboolean JNICALL exceptionCheck(JNIEnv*) { return thread.pending ? JNI_TRUE : JNI_FALSE; }

void JNICALL exceptionDescribe(JNIEnv*) {
    if (!thread.pending) return;
    const char* name = thread.pending == token<jthrowable>(noClassDefFoundErrorToken)
                           ? "java.lang.NoClassDefFoundError"
                           : "java.lang.NoSuchMethodError";
    std::fprintf(stderr, "standin VM: exception %s\n", name);
    std::fflush(stderr);
    thread.pending = nullptr;
}

// --- the Java side: the plug-in's classes and java/lang/System, with their static methods ------

struct JavaMethod {
    const char* name;
    const char* signature;
    int stringArguments;  // leading String arguments, recorded as text
    bool booleanArgument;  // one boolean argument, recorded as true or false
};

struct JavaClass {
    const char* name;
    bool pluginClass;  // missing when the `javaside` switch is on
    JavaMethod methods[3];
};

const JavaClass kClasses[] = {
    {"orvane/plugin/JavaRunTime",
     true,
     {{"initEnvironment", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", 3, false},
      {"showJavaConsole", "(Z)V", 0, true},
      {"isJavaConsoleVisible", "()Z", 0, false}}},
    {"orvane/plugin/WVexilUtil", true, {}},
    {"com/orvane/deploy/util/LinkMouseListener", true, {}},
    {"com/orvane/deploy/ui/UIFactory", true, {{"showAboutJavaDialog", "()V", 0, false}}},
    {"java/lang/System", false, {{"load", "(Ljava/lang/String;)V", 1, false}}},
};

// The Java console's state as showJavaConsole left it, which isJavaConsoleVisible answers.
std::atomic<bool> consoleVisible{false};

struct JavaString {
    std::u16string text;
};

const JavaClass* classOf(jclass ref) {
    for (const JavaClass& known : kClasses)
        if (reinterpret_cast<jclass>(const_cast<JavaClass*>(&known)) == ref) return &known;
    return nullptr;
}

std::string ascii(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

jclass JNICALL findClass(JNIEnv*, const char* name) {
    recordLine(std::string("findClass ") + (name ? name : "(null)"));
    for (const JavaClass& known : kClasses) {
        if (name == nullptr || std::strcmp(known.name, name) != 0) continue;
        if (known.pluginClass && failing(kFailJavaSide)) break;
        return reinterpret_cast<jclass>(const_cast<JavaClass*>(&known));
    }
    thread.pending = token<jthrowable>(noClassDefFoundErrorToken);
    return nullptr;
}

void JNICALL deleteLocalRef(JNIEnv*, jobject ref) {
    for (const JavaClass& known : kClasses)
        if (reinterpret_cast<jobject>(const_cast<JavaClass*>(&known)) == ref) return;
    if (ref != nullptr && ref != token<jobject>(stringToken)) delete reinterpret_cast<JavaString*>(ref);
}

jint JNICALL registerNatives(JNIEnv*, jclass owner, const JNINativeMethod* methods, jint count) {
    const JavaClass* known = classOf(owner);
    for (jint i = 0; i < count; ++i)
        recordLine(std::string("registerNatives ") + (known ? known->name : "(null)") + " " + methods[i].name + " " +
                   methods[i].signature);
    return JNI_OK;
}

jmethodID JNICALL getStaticMethodID(JNIEnv*, jclass owner, const char* name, const char* signature) {
    const JavaClass* known = classOf(owner);
    if (known != nullptr && name != nullptr && signature != nullptr)
        for (const JavaMethod& method : known->methods)
            if (method.name != nullptr && std::strcmp(method.name, name) == 0 &&
                std::strcmp(method.signature, signature) == 0)
                return reinterpret_cast<jmethodID>(const_cast<JavaMethod*>(&method));
    thread.pending = token<jthrowable>(noSuchMethodErrorToken);
    return nullptr;
}

// Records "call <class>.<method>(<arguments>)", string arguments as their text.
void recordCall(jclass owner, jmethodID id, va_list arguments) {
    const JavaClass* known = classOf(owner);
    const auto* method = reinterpret_cast<const JavaMethod*>(id);
    std::string line = std::string("call ") + (known ? known->name : "(null)") + "." + (method ? method->name : "?") + "(";
    for (int i = 0; method != nullptr && i < method->stringArguments; ++i) {
        jobject argument = va_arg(arguments, jobject);
        if (i > 0) line += ", ";
        line += argument == nullptr || argument == token<jobject>(stringToken)
                    ? "null"
                    : ascii(reinterpret_cast<JavaString*>(argument)->text);
    }
    if (method != nullptr && method->booleanArgument) {
        // A jboolean travels through the variable arguments promoted to int.
        const bool flag = va_arg(arguments, int) != JNI_FALSE;
        line += flag ? "true" : "false";
        if (std::strcmp(method->name, "showJavaConsole") == 0) consoleVisible = flag;
    }
    recordLine(line + ")");
}

void JNICALL callStaticVoidMethodV(JNIEnv*, jclass owner, jmethodID method, va_list arguments) {
    recordCall(owner, method, arguments);
}

void JNICALL callStaticVoidMethod(JNIEnv* env, jclass owner, jmethodID method, ...) {
    va_list arguments;
    va_start(arguments, method);
    callStaticVoidMethodV(env, owner, method, arguments);
    va_end(arguments);
}

jboolean JNICALL callStaticBooleanMethodV(JNIEnv*, jclass owner, jmethodID method, va_list arguments) {
    recordCall(owner, method, arguments);
    const auto* called = reinterpret_cast<const JavaMethod*>(method);
    const bool visibility = called != nullptr && std::strcmp(called->name, "isJavaConsoleVisible") == 0;
    return visibility && consoleVisible ? JNI_TRUE : JNI_FALSE;
}

jstring JNICALL newStringUTF(JNIEnv*, const char*) { return token<jstring>(stringToken); }

jstring JNICALL newString(JNIEnv*, const jchar* characters, jsize length) {
    auto* string = new JavaString;
    if (characters != nullptr) string->text.assign(reinterpret_cast<const char16_t*>(characters), length);
    return reinterpret_cast<jstring>(string);
}

JavaVM* theVmPointer();

jint JNICALL getJavaVM(JNIEnv*, JavaVM** vm) {
    if (vm == nullptr) return JNI_ERR;
    *vm = theVmPointer();
    return JNI_OK;
}

// Every slot not set here stays null, so that a call through it fails at once.
JNINativeInterface_ makeEnvTable() {
    JNINativeInterface_ table;
    std::memset(&table, 0, sizeof table);
    table.GetVersion = getVersion;
    table.FindClass = findClass;
    table.ExceptionOccurred = exceptionOccurred;
    table.ExceptionDescribe = exceptionDescribe;
    table.ExceptionClear = exceptionClear;
    table.ExceptionCheck = exceptionCheck;
    table.DeleteLocalRef = deleteLocalRef;
    table.GetStaticMethodID = getStaticMethodID;
    table.NewString = newString;
    table.NewStringUTF = newStringUTF;
    table.RegisterNatives = registerNatives;
    table.CallStaticVoidMethod = callStaticVoidMethod;
    table.CallStaticVoidMethodV = callStaticVoidMethodV;
    table.CallStaticBooleanMethodV = callStaticBooleanMethodV;
    table.GetJavaVM = getJavaVM;
    return table;
}

// --- the JavaVM ----------------------------------------------------------------------------------

jint attach(void** penv, const char* line) {
    recordLine(line);
    if (failing(kFailAttach)) {
        if (penv) *penv = nullptr;
        return JNI_ERR;
    }
    thread.attached = true;
    if (penv) *penv = &thread.env;
    return JNI_OK;
}

jint JNICALL attachCurrentThread(JavaVM*, void** penv, void*) { return attach(penv, "attach"); }

jint JNICALL attachCurrentThreadAsDaemon(JavaVM*, void** penv, void*) {
    return attach(penv, "attach daemon");
}

jint JNICALL detachCurrentThread(JavaVM*) {
    recordLine("detach");
    thread.attached = false;
    thread.pending = nullptr;
    return JNI_OK;
}

bool supportedVersion(jint version);

// Only JNI environments: no profiler or tool interface is offered.
jint JNICALL getEnv(JavaVM*, void** penv, jint version) {
    if (!supportedVersion(version)) {
        if (penv) *penv = nullptr;
        return JNI_EVERSION;
    }
    if (!thread.attached) {
        if (penv) *penv = nullptr;
        return JNI_EDETACHED;
    }
    if (penv) *penv = &thread.env;
    return JNI_OK;
}

// The host never destroys its VM; a call is on record and refused.
jint JNICALL destroyJavaVM(JavaVM*) {
    recordLine("destroy");
    return JNI_ERR;
}

JNIInvokeInterface_ makeInvokeTable() {
    JNIInvokeInterface_ table;
    std::memset(&table, 0, sizeof table);
    table.DestroyJavaVM = destroyJavaVM;
    table.AttachCurrentThread = attachCurrentThread;
    table.DetachCurrentThread = detachCurrentThread;
    table.GetEnv = getEnv;
    table.AttachCurrentThreadAsDaemon = attachCurrentThreadAsDaemon;
    return table;
}

const JNIInvokeInterface_ invokeTable = makeInvokeTable();
JavaVM theVm{&invokeTable};

JavaVM* theVmPointer() { return &theVm; }

std::mutex vmLock;
bool vmCreated = false;

bool supportedVersion(jint version) {
    switch (version) {
        case JNI_VERSION_1_2:
        case JNI_VERSION_1_4:
        case JNI_VERSION_1_6:
        case JNI_VERSION_1_8:
            return true;
        default:
            // 9, 10, ... 24: the major version in the high half, minor 0.
            return version >= 0x00090000 && version <= 0x00180000 && (version & 0xffff) == 0;
    }
}

#ifndef LMX_STANDIN_NO_CREATE
bool vmCreating = false;  // from the checks in JNI_CreateJavaVM until its answer

typedef jint(JNICALL* VfprintfHook)(FILE*, const char*, va_list);
typedef void(JNICALL* AbortHook)();

// The hooks that the host handed over with its options.
struct Hooks {
    VfprintfHook output = nullptr;
    AbortHook abort = nullptr;
};

jint callHook(VfprintfHook hook, const char* format, ...) {
    va_list args;
    va_start(args, format);
    jint result = hook(stderr, format, args);
    va_end(args);
    return result;
}

std::string describeArguments(const JavaVMInitArgs& init, Hooks& hooks) {
    std::string lines;
    for (jint i = 0; i < init.nOptions; ++i) {
        const JavaVMOption& option = init.options[i];
        const char* text = option.optionString ? option.optionString : "";
        lines += "option ";
        lines += text;
        if (option.extraInfo) {
            lines += " +hook";
            if (std::strcmp(text, "vfprintf") == 0) hooks.output = reinterpret_cast<VfprintfHook>(option.extraInfo);
            if (std::strcmp(text, "abort") == 0) hooks.abort = reinterpret_cast<AbortHook>(option.extraInfo);
        }
        lines += "\n";
    }
    char version[32];
    std::snprintf(version, sizeof version, "version 0x%08x\n", static_cast<unsigned>(init.version));
    lines += version;
    lines += std::string("ignoreUnrecognized ") + (init.ignoreUnrecognized ? "1" : "0") + "\n";
    lines += "count " + std::to_string(init.nOptions) + "\n";
    return lines;
}
#endif

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
    recordLine("defaultArgs");
    if (!args) return JNI_ERR;
    // Every layout starts with the wanted version; the 1.1 layout is not supported.
    const jint version = *static_cast<jint*>(args);
    return supportedVersion(version) ? JNI_OK : JNI_ERR;
}

#ifndef LMX_STANDIN_NO_CREATE
JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
    if (pvm) *pvm = nullptr;
    if (penv) *penv = nullptr;
    const JavaVMInitArgs* init = static_cast<const JavaVMInitArgs*>(args);
    if (!init) {
        recordLine("create " + std::to_string(JNI_EINVAL));
        return JNI_EINVAL;
    }

    // The arguments are on record before anything can go wrong.
    Hooks hooks;
    record(describeArguments(*init, hooks));
    const VfprintfHook hook = hooks.output;

    jint result = JNI_OK;
    {
        std::lock_guard<std::mutex> guard(vmLock);
        if (!supportedVersion(init->version)) {
            result = JNI_EVERSION;
        } else if (vmCreated || vmCreating) {
            result = JNI_EEXIST;
        } else {
            vmCreating = true;
        }
    }
    if (result == JNI_OK) {
        // The hook runs without our lock held: the host may call back into us from it.
        if (hook) {
            const int count = static_cast<int>(init->nOptions);
            callHook(hook, kHookFormat, count);
            std::thread other([hook, count] { callHook(hook, kHookFormat, count); });
            other.join();
        }
        if (failing(kFailAbort)) {
            // As a VM that cannot honour its options: it says why, runs the abort hook, and
            // ends the process with status 1.
            recordLine("abort");
            if (hook) callHook(hook, kAbortOutput);
            if (hooks.abort) hooks.abort();
            std::_Exit(1);
        }
        std::lock_guard<std::mutex> guard(vmLock);
        vmCreating = false;
        if (failing(kFailCreate)) {
            result = JNI_ERR;
        } else {
            vmCreated = true;
            thread.attached = true;
            if (pvm) *pvm = &theVm;
            if (penv) *penv = &thread.env;
        }
    }
    recordLine("create " + std::to_string(result));
    return result;
}
#endif

JNIEXPORT jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** vms, jsize size, jsize* count) {
    if (failing(kFailCreated)) {
        recordLine("getCreated -1");
        return JNI_ERR;
    }
    bool created;
    {
        std::lock_guard<std::mutex> guard(vmLock);
        created = vmCreated;
    }
    const jsize n = created ? 1 : 0;
    recordLine("getCreated " + std::to_string(n));
    if (count) *count = n;
    if (created && vms && size > 0) vms[0] = &theVm;
    return JNI_OK;
}

}  // extern "C"
