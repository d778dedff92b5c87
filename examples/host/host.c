/* A host in C: loads the library, creates the VM manager through its class object, starts the
 * Java VM, checks that it runs, stops it and lets go of everything. Exits 0 when the VM ran.
 *   example_host_c [LIBRARY] */
#include <dlfcn.h>
#include <stdio.h>

#include <lmxcore/lmxcore.h>

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : LMXCORE_LIBRARY_FILE;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "example host (C): cannot load %s: %s\n", path, dlerror());
        return 2;
    }
    LmxDllGetClassObjectProc getClassObject = (LmxDllGetClassObjectProc)dlsym(library, "DllGetClassObject");
    LmxDllCanUnloadNowProc canUnloadNow = (LmxDllCanUnloadNowProc)dlsym(library, "DllCanUnloadNow");
    if (getClassObject == NULL || canUnloadNow == NULL) {
        fprintf(stderr, "example host (C): %s lacks its exports\n", path);
        return 2;
    }

    IClassFactory* factory = NULL;
    HRESULT result = getClassObject(&CLSID_JavaVMManager, &IID_IClassFactory, (void**)&factory);
    if (FAILED(result)) {
        fprintf(stderr, "example host (C): DllGetClassObject answered 0x%08X\n", (unsigned)result);
        return 2;
    }
    IJavaVMManager* manager = NULL;
    result = factory->lpVtbl->CreateInstance(factory, NULL, &IID_IJavaVMManager, (void**)&manager);
    factory->lpVtbl->Release(factory);
    if (FAILED(result)) {
        fprintf(stderr, "example host (C): CreateInstance answered 0x%08X\n", (unsigned)result);
        return 2;
    }

    int ran = SUCCEEDED(manager->lpVtbl->StartVM(manager)) && manager->lpVtbl->IsVMRunning(manager) == S_OK;
    printf("example host (C): the Java VM %s\n", ran ? "runs" : "did not start");
    manager->lpVtbl->StopVM(manager);
    manager->lpVtbl->Release(manager);
    printf("example host (C): DllCanUnloadNow answers %s\n", canUnloadNow() == S_OK ? "S_OK" : "S_FALSE");
    return ran ? 0 : 1;
}
