/*
 * Loads a library from the runtime's own bin folder and makes a COM object straight from its class
 * factory. Control runs from the configured home folder to a full path, the loaded module, its
 * DllGetClassObject export, an IClassFactory and finally the instance. No state is kept between
 * calls, so each one resolves the folder and loads the library again.
 */
#include "module/component_loader.h"

#include <cstdio>

#include "config/product_settings.h"
#include "platform/layout.h"

namespace lmx {

namespace {

constexpr uint32_t kPathSize = 260;
constexpr uint32_t kErrorFileNameTooLong = 206;

typedef HRESULT(LMX_STDCALL* GetClassObjectFunction)(const CLSID&, const IID&, void**);

}  // namespace

uint32_t ComponentLoader::loadFromRuntime(const char* fileName, platform::ModuleHandle& module) {
    // Cleared first, so the caller sees a null module on every failure path.
    module = nullptr;
    const settings::ComponentHome home = settings::componentJavaHome();
    if (home.error != 0) return home.error;
    char path[kPathSize];
    // snprintf returns the length the whole path needs without its terminator, even when it had to
    // cut it. A result of 259 therefore just fits the 260 bytes, and 260 is refused below.
    int length = std::snprintf(path, sizeof path, "%s" LMX_SEP "bin" LMX_SEP "%s", home.folder.c_str(), fileName);
    // A cut path would name another file.
    if (length < 0 || static_cast<uint32_t>(length) >= sizeof path) return kErrorFileNameTooLong;
    module = platform::loadLibrary(path);
    return module == nullptr ? platform::lastError() : 0;
}

HRESULT ComponentLoader::createFromRuntime(const char* fileName, const CLSID& clsid, const IID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    platform::ModuleHandle module = nullptr;
    if (uint32_t error = loadFromRuntime(fileName, module)) return static_cast<HRESULT>(error);
    auto getClassObject = platform::findExport<GetClassObjectFunction>(module, "DllGetClassObject");
    // A library that serves no class objects serves none of this class either.
    if (getClassObject == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    IClassFactory* factory = nullptr;
    HRESULT result = getClassObject(clsid, kIID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result)) return result;
    if (factory == nullptr) return E_POINTER;
    result = factory->CreateInstance(nullptr, iid, out);
    // The factory is released whether or not CreateInstance succeeded. An instance it made carries
    // its own reference, which passes to the caller through out.
    factory->Release();
    return result;
}

}  // namespace lmx
