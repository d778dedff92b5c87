// A host that links nothing of the desktop: it loads the library, starts the VM, and says which
// of the desktop's libraries its process has mapped once the start returned, then stops the VM.
//
// mappings_host LIBRARY
//
// Prints "desktop: mapped" or "desktop: not mapped", then the same for "sd-bus"; exit status 0
// when the VM ran, 2 otherwise.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/com_types.h"
#include "com/ijava_vm_manager.h"

namespace {

typedef HRESULT(LMX_STDCALL* DllGetClassObjectFunction)(const CLSID&, const IID&, void**);

// Whether a file whose name begins so is mapped (libsystemd.so.0 is a link to a file with the
// full version in its name).
bool mapped(const std::string& fileName) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, fileName.size(), fileName) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 2;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
    lmx::IClassFactory* factory = nullptr;
    if (getClassObject == nullptr ||
        FAILED(getClassObject(lmx::kCLSID_JavaVMManager, lmx::kIID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return 2;
    lmx::IJavaVMManager* manager = nullptr;
    HRESULT created = factory->CreateInstance(nullptr, lmx::kIID_IJavaVMManager, reinterpret_cast<void**>(&manager));
    factory->Release();
    if (FAILED(created)) return 2;
    const HRESULT started = manager->StartVM();
    std::printf("desktop: %s\n", mapped("liblmxdesktop.so") ? "mapped" : "not mapped");
    std::printf("sd-bus: %s\n", mapped("libsystemd.so.0") ? "mapped" : "not mapped");
    std::fflush(stdout);
    manager->StopVM();
    manager->Release();
    return started == S_OK ? 0 : 2;
}
