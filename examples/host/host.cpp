// A host in C++: loads the library, creates the VM manager through its class object, starts the
// Java VM, checks that it runs and that a second thread can attach, stops it and lets go of
// everything. Exits 0 when the VM ran.
//   example_host_cpp [LIBRARY]
#include <dlfcn.h>

#include <cstdio>
#include <thread>

#include <lmxcore/lmxcore.h>

namespace {

// Releases an interface at the end of its scope.
template <typename Interface>
struct Reference {
    Interface* pointer = nullptr;
    ~Reference() {
        if (pointer != nullptr) pointer->Release();
    }
    void** out() { return reinterpret_cast<void**>(&pointer); }
    Interface* operator->() const { return pointer; }
};

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : LMXCORE_LIBRARY_FILE;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "example host (C++): cannot load %s: %s\n", path, dlerror());
        return 2;
    }
    auto getClassObject = reinterpret_cast<LmxDllGetClassObjectProc>(dlsym(library, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<LmxDllCanUnloadNowProc>(dlsym(library, "DllCanUnloadNow"));
    if (getClassObject == nullptr || canUnloadNow == nullptr) {
        std::fprintf(stderr, "example host (C++): %s lacks its exports\n", path);
        return 2;
    }

    bool ran = false;
    {
        Reference<lmx::IClassFactory> factory;
        HRESULT result = getClassObject(lmx::kCLSID_JavaVMManager, lmx::kIID_IClassFactory, factory.out());
        if (FAILED(result)) {
            std::fprintf(stderr, "example host (C++): DllGetClassObject answered 0x%08X\n", unsigned(result));
            return 2;
        }
        Reference<lmx::IJavaVMManager> manager;
        result = factory->CreateInstance(nullptr, lmx::kIID_IJavaVMManager, manager.out());
        if (FAILED(result)) {
            std::fprintf(stderr, "example host (C++): CreateInstance answered 0x%08X\n", unsigned(result));
            return 2;
        }
        ran = SUCCEEDED(manager->StartVM()) && manager->IsVMRunning() == S_OK;
        bool attached = false;
        if (ran) {
            std::thread second([&] {
                attached = manager->AttachThread() != nullptr;
                manager->DetachThread();
            });
            second.join();
        }
        std::printf("example host (C++): the Java VM %s; a second thread %s\n", ran ? "runs" : "did not start",
                    attached ? "attached" : "did not attach");
        ran = ran && attached;
        manager->StopVM();
    }
    std::printf("example host (C++): DllCanUnloadNow answers %s\n", canUnloadNow() == S_OK ? "S_OK" : "S_FALSE");
    return ran ? 0 : 1;
}
