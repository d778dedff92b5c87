// A host that loads the library once main runs, obtains the VM manager, optionally starts the
// VM, and then ends without releasing the manager or unloading the library, as a browser that
// exits does. The library's destructor then runs its process-detach step, which stops the VM
// and releases the manager, during the process's exit: nothing is left to leak.
//
// exit_without_unload_host LIBRARY [--start]
//
// Every static object of the library that the C++ runtime would destroy at exit is destroyed
// before that destructor runs. The state the detach step works with must therefore never be
// destroyed. This program watches for the destruction of a lock that lies in the library's
// own static storage: it says so on standard error and ends the process with status 70 at
// once. Other exit statuses: 0 when everything it was asked to do succeeded, 2 otherwise.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "com/ijava_vm_manager.h"
#include "com/iunknown.h"

namespace {

constexpr int kStaticLockDestroyed = 70;

typedef HRESULT(LMX_STDCALL* DllGetClassObjectFunction)(const CLSID&, const IID&, void**);

// Where the library is mapped, once it is loaded.
std::atomic<void*> libraryBase{nullptr};

bool inLibraryImage(const void* address) {
    void* base = libraryBase.load();
    Dl_info info;
    return base != nullptr && dladdr(address, &info) != 0 && info.dli_fbase == base;
}

}  // namespace

// Seen by the library in place of the C library's: this program is linked to export it.
extern "C" __attribute__((visibility("default"))) int pthread_mutex_destroy(pthread_mutex_t* mutex) {
    using Destroy = int (*)(pthread_mutex_t*);
    static const Destroy next = reinterpret_cast<Destroy>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
    if (inLibraryImage(mutex)) {
        static const char kMessage[] =
            "exit_without_unload_host: a lock in the library's static storage was destroyed while the library "
            "was loaded\n";
        ssize_t ignored = write(2, kMessage, sizeof kMessage - 1);
        (void)ignored;
        _exit(kStaticLockDestroyed);
    }
    return next(mutex);
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--start") != 0)) {
        std::fprintf(stderr, "usage: exit_without_unload_host LIBRARY [--start]\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto getClassObject =
        library == nullptr ? nullptr : reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
    Dl_info info;
    if (getClassObject == nullptr || dladdr(reinterpret_cast<void*>(getClassObject), &info) == 0) {
        std::fprintf(stderr, "exit_without_unload_host: cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    libraryBase.store(info.dli_fbase);

    lmx::IClassFactory* factory = nullptr;
    lmx::IJavaVMManager* manager = nullptr;
    if (SUCCEEDED(getClassObject(lmx::kCLSID_JavaVMManager, lmx::kIID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
        factory->CreateInstance(nullptr, lmx::kIID_IJavaVMManager, reinterpret_cast<void**>(&manager));
        factory->Release();
    }
    if (manager == nullptr) {
        std::fprintf(stderr, "exit_without_unload_host: no VM manager\n");
        return 2;
    }
    if (argc == 3 && FAILED(manager->StartVM())) {
        std::fprintf(stderr, "exit_without_unload_host: StartVM failed\n");
        return 2;
    }
    std::printf("exit_without_unload_host: ending without releasing or unloading\n");
    std::fflush(stdout);
    return 0;
}
