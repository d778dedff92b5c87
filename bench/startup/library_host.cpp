// The start-up benchmark's host that goes through the library, as a browser plug-in does: it
// loads the library by path, gets the VM manager from its class object, calls StartVM (which
// returns once the plug-in's start-up class has been told its folders) and exits. It reports the
// time from entering main to StartVM's return and its resident memory, and when it began to
// load the library and to call StartVM. --print-options asks for
// the untimed run's details as well: the library mappings' share of the resident memory, and
// what the VM received (written to FILE, for the driver's comparison with the minimal host).
// --exit-through-java ends the process through Java's System.exit(0) once the VM runs, as a VM
// must end for -XX:ArchiveClassesAtExit to write its class-sharing archive; nothing is reported.
//   lmx_startup_library_host --library PATH [--print-options FILE | --exit-through-java]
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "com/ijava_vm_manager.h"
#include "com/iunknown.h"
#include "startup_probe.h"

namespace {

typedef HRESULT(LMX_STDCALL* DllGetClassObjectFunction)(const CLSID&, const IID&, void**);

int usage() {
    std::fprintf(stderr,
                 "usage: lmx_startup_library_host --library PATH [--print-options FILE | --exit-through-java]\n");
    return 2;
}

// Returns only when Java did not end the process.
int exitThroughJava(JNIEnv* env) {
    jclass system = env == nullptr ? nullptr : env->FindClass("java/lang/System");
    jmethodID exit = system == nullptr ? nullptr : env->GetStaticMethodID(system, "exit", "(I)V");
    if (exit != nullptr) {
        std::fflush(stdout);
        env->CallStaticVoidMethod(system, exit, 0);
    }
    std::fprintf(stderr, "library host: System.exit did not end the Java VM\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const long long entered = lmx_bench::nowNs();
    const char* libraryPath = nullptr;
    const char* optionsFile = nullptr;
    bool endThroughJava = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            libraryPath = argv[++i];
        } else if (std::strcmp(argv[i], "--print-options") == 0 && i + 1 < argc) {
            optionsFile = argv[++i];
        } else if (std::strcmp(argv[i], "--exit-through-java") == 0) {
            endThroughJava = true;
        } else {
            return usage();
        }
    }
    if (libraryPath == nullptr || (endThroughJava && optionsFile != nullptr)) return usage();

    // The flags the library itself loads modules with.
    const long long loading = lmx_bench::nowNs();
    void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    auto getClassObject =
        library == nullptr ? nullptr : reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        std::fprintf(stderr, "library host: cannot load %s: %s\n", libraryPath, dlerror());
        return 2;
    }
    lmx::IClassFactory* factory = nullptr;
    if (FAILED(getClassObject(lmx::kCLSID_JavaVMManager, lmx::kIID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
        std::fprintf(stderr, "library host: no class object for the VM manager\n");
        return 2;
    }
    lmx::IJavaVMManager* manager = nullptr;
    HRESULT created = factory->CreateInstance(nullptr, lmx::kIID_IJavaVMManager, reinterpret_cast<void**>(&manager));
    factory->Release();
    if (FAILED(created)) {
        std::fprintf(stderr, "library host: CreateInstance failed (0x%08X)\n", static_cast<unsigned>(created));
        return 2;
    }

    const long long starting = lmx_bench::nowNs();
    HRESULT started = manager->StartVM();
    const long long ready = lmx_bench::nowNs();
    if (started != S_OK) {
        std::fprintf(stderr, "library host: StartVM failed (0x%08X)\n", static_cast<unsigned>(started));
        return 1;
    }
    if (endThroughJava) return exitThroughJava(manager->AttachThread());
    const long rss = lmx_bench::residentKiB();
    // Reading smaps of a process with a VM takes milliseconds: only the untimed run does it.
    const long libraryRss =
        optionsFile == nullptr ? -1 : lmx_bench::mappingResidentKiB({"liblmxcore.so", "liblmxdesktop.so"});

    if (optionsFile != nullptr) {
        JNIEnv* env = manager->AttachThread();
        if (env == nullptr || !lmx_bench::writeVmArguments(env, optionsFile)) {
            std::fprintf(stderr, "library host: cannot write the VM's arguments to %s\n", optionsFile);
            return 1;
        }
    }
    lmx_bench::printResult(entered, ready, rss, libraryRss);
    // The library's part before StartVM (its load and the VM manager's creation), for the
    // driver's count of the library's own work.
    std::printf("startup-library loading_ns=%lld starting_ns=%lld\n", loading, starting);
    // Like the minimal host: the VM is left running and the process ends through exit().
    return 0;
}
