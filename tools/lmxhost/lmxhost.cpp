// lmxhost: a host program that does what a browser plug-in does with the library. It loads
// the library by path, obtains the VM manager through the library's class object, starts the
// VM, reports what the plug-in's Java side was told, optionally opens a link through the Java
// side (--open-link), shows the tray icon (and, with --tray, lets a person use it from the
// terminal; with --desktop, on the session's desktop), uses the VM from a second thread, stops
// it and lets everything go. Exit status 0 only when the VM ran.
//
// --diagnose [--json] starts nothing: it reports what a start would do and why, from the
// library's own code linked into this program (as lmxpanel --diagnose does), and exits 0 when
// the VM would start, 3 when it would not.
#include <cstdio>
#include <cstring>
#include <string>

#include "com/ijava_vm_manager.h"
#include "com/iunknown.h"
#include "config/tray_settings.h"
#include "diagnosis/diagnosis.h"
#include "platform/layout.h"
#include "platform/module.h"
#include "platform/sync.h"
#include "tray_shell.h"

namespace {

using lmx::IClassFactory;
using lmx::IJavaVMManager;

typedef HRESULT(LMX_STDCALL* DllGetClassObjectFunction)(const CLSID&, const IID&, void**);
typedef HRESULT(LMX_STDCALL* DllCanUnloadNowFunction)();

const char* resultName(HRESULT result) {
    switch (result) {
        case S_OK: return "S_OK";
        case S_FALSE: return "S_FALSE";
        case E_FAIL: return "E_FAIL";
        case E_NOINTERFACE: return "E_NOINTERFACE";
        case E_POINTER: return "E_POINTER";
        case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
        case CLASS_E_CLASSNOTAVAILABLE: return "CLASS_E_CLASSNOTAVAILABLE";
        default: return "failure";
    }
}

void report(const char* step, HRESULT result) {
    std::printf("%-34s %s (0x%08X)\n", step, resultName(result), static_cast<unsigned>(result));
}

// The library beside this program: bin/lmxcore.dll or bin/liblmxcore.so.
std::string defaultLibraryPath() {
    char self[1024];
    if (lmx::platform::moduleFileName(nullptr, self, sizeof self) == 0) return lmx::platform::kLibraryFileName;
    std::string path = self;
    size_t cut = path.find_last_of(lmx::platform::kPathSeparator);
    return (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + lmx::platform::kLibraryFileName;
}

// A Java system property read through JNI, for the report.
std::string systemProperty(JNIEnv* env, const char* name) {
    jclass system = env->FindClass("java/lang/System");
    if (system == nullptr) {
        env->ExceptionClear();
        return "?";
    }
    jmethodID getProperty = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    jstring key = env->NewStringUTF(name);
    auto value = getProperty == nullptr || key == nullptr
                     ? nullptr
                     : static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key));
    // Under -Xcheck:jni every call after one that may throw must ask first.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        value = nullptr;
    }
    std::string text = "?";
    if (value != nullptr) {
        const char* chars = env->GetStringUTFChars(value, nullptr);
        if (chars != nullptr) text = chars;
        env->ReleaseStringUTFChars(value, chars);
        env->DeleteLocalRef(value);
    }
    env->ExceptionClear();
    if (key != nullptr) env->DeleteLocalRef(key);
    env->DeleteLocalRef(system);
    return text;
}

// Opens an address through the plug-in's Java link listener, as a click on an applet's link
// does: the listener hands it to the library's native method, which starts the web browser.
// False when the Java side has no listener or Java threw.
bool openLinkFromJava(JNIEnv* env, const char* address) {
    jclass listener = env->FindClass("com/orvane/deploy/util/LinkMouseListener");
    if (listener == nullptr) {
        env->ExceptionClear();
        return false;
    }
    jmethodID constructor = env->GetMethodID(listener, "<init>", "(Ljava/lang/String;)V");
    jmethodID open = constructor == nullptr ? nullptr : env->GetMethodID(listener, "open", "()V");
    jstring url = open == nullptr ? nullptr : env->NewStringUTF(address);
    jobject link = url == nullptr ? nullptr : env->NewObject(listener, constructor, url);
    bool opened = false;
    if (!env->ExceptionCheck() && link != nullptr) {
        env->CallVoidMethod(link, open);
        opened = !env->ExceptionCheck();
    }
    env->ExceptionClear();
    if (link != nullptr) env->DeleteLocalRef(link);
    if (url != nullptr) env->DeleteLocalRef(url);
    env->DeleteLocalRef(listener);
    return opened;
}

struct SecondThread {
    IJavaVMManager* manager;
    bool attached = false;
    jint version = 0;
};

void useFromSecondThread(void* raw) {
    auto* work = static_cast<SecondThread*>(raw);
    JNIEnv* env = work->manager->AttachThread();
    work->attached = env != nullptr;
    if (env != nullptr) work->version = env->GetVersion();
    work->manager->DetachThread();
}

int run(const std::string& libraryPath, const char* linkToOpen, bool interactive) {
    std::printf("lmxhost: loading %s\n", libraryPath.c_str());
    lmx::platform::ModuleHandle library = lmx::platform::loadLibrary(libraryPath.c_str());
    if (library == nullptr) {
        std::printf("lmxhost: the library cannot be loaded (error %u)\n", lmx::platform::lastError());
        return 2;
    }
    auto getClassObject = lmx::platform::findExport<DllGetClassObjectFunction>(library, "DllGetClassObject");
    auto canUnloadNow = lmx::platform::findExport<DllCanUnloadNowFunction>(library, "DllCanUnloadNow");
    if (getClassObject == nullptr || canUnloadNow == nullptr) {
        std::printf("lmxhost: the library lacks its exports\n");
        return 2;
    }

    IClassFactory* factory = nullptr;
    HRESULT result = getClassObject(lmx::kCLSID_JavaVMManager, lmx::kIID_IClassFactory, reinterpret_cast<void**>(&factory));
    report("DllGetClassObject(VM manager)", result);
    if (FAILED(result)) return 2;
    IJavaVMManager* manager = nullptr;
    result = factory->CreateInstance(nullptr, lmx::kIID_IJavaVMManager, reinterpret_cast<void**>(&manager));
    factory->Release();
    report("CreateInstance(IJavaVMManager)", result);
    if (FAILED(result)) return 2;

    HRESULT started = manager->StartVM();
    report("StartVM", started);
    report("IsVMRunning", manager->IsVMRunning());

    if (SUCCEEDED(started)) {
        if (JNIEnv* env = manager->AttachThread()) {
            std::printf("%-34s %s (java.home %s)\n", "Java VM", systemProperty(env, "java.vm.version").c_str(),
                        systemProperty(env, "java.home").c_str());
            std::printf("%-34s %s\n", "VM options", systemProperty(env, "lumiox.vm.options").c_str());
            // What the plug-in's start-up class was told by the library.
            std::printf("%-34s %s\n", "Java side: runtime home", systemProperty(env, "lumiox.runtime.home").c_str());
            std::printf("%-34s %s\n", "Java side: plug-in home", systemProperty(env, "lumiox.plugin.home").c_str());
            std::printf("%-34s %s\n", "Java side: user profile", systemProperty(env, "lumiox.user.home").c_str());
            if (linkToOpen != nullptr)
                std::printf("%-34s %s\n", "LinkMouseListener.open (Java)",
                            openLinkFromJava(env, linkToOpen) ? "returned" : "failed: no listener, or Java threw");
        }
        // The library reads the same setting: with the icon hidden there is nothing to wait for.
        if (lmx::IsTrayIconEnabled())
            lmxhost::showTray(interactive);
        else
            std::printf("%-34s %s\n", "Tray icon", "none (\"HideSystemTrayIcon\" is not 0)");
        SecondThread work{manager};
        lmx::platform::Thread thread;
        if (thread.start(useFromSecondThread, &work)) thread.join();
        std::printf("%-34s %s (JNI version 0x%08X)\n", "AttachThread on a second thread",
                    work.attached ? "JNIEnv" : "null", static_cast<unsigned>(work.version));
    }

    report("StopVM", manager->StopVM());
    manager->Release();
    HRESULT unloadable = canUnloadNow();
    report("DllCanUnloadNow", unloadable);
    if (unloadable == S_OK) lmx::platform::freeLibrary(library);

    std::printf("lmxhost: %s\n", SUCCEEDED(started) ? "the Java VM ran" : "the Java VM did not start");
    return SUCCEEDED(started) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string libraryPath = defaultLibraryPath();
    const char* linkToOpen = nullptr;
    bool interactive = false;
    bool onDesktop = false;
    bool diagnosis = false;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            libraryPath = argv[++i];
        } else if (std::strcmp(argv[i], "--open-link") == 0 && i + 1 < argc) {
            linkToOpen = argv[++i];
        } else if (std::strcmp(argv[i], "--tray") == 0) {
            interactive = true;
        } else if (std::strcmp(argv[i], "--desktop") == 0) {
            interactive = true;
            onDesktop = true;
        } else if (std::strcmp(argv[i], "--diagnose") == 0) {
            diagnosis = true;
        } else if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else {
            std::fprintf(stderr, "usage: lmxhost [--library PATH] [--open-link URL] [--tray | --desktop] | --diagnose [--json]\n");
            return 2;
        }
    }
    if (json && !diagnosis) {
        std::fprintf(stderr, "lmxhost: --json goes with --diagnose\n");
        return 2;
    }
    if (diagnosis) {
        const lmx::diagnosis::Report report = lmx::diagnosis::diagnose();
        const std::string text = json ? lmx::diagnosis::renderJson(report) : lmx::diagnosis::renderText(report);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return report.wouldStart ? 0 : 3;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    lmxhost::chooseTrayShell(onDesktop);
    return run(libraryPath, linkToOpen, interactive);
}
