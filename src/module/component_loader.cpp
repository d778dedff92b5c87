#include "module/component_loader.h"

#include <cstdio>
#include <cstring>

#include "config/absolute_path.h"
#include "config/registry_values.h"
#include "platform/error_codes.h"
#include "platform/layout.h"
#include "platform/registry.h"

namespace lmx {

namespace {

constexpr uint32_t kPathSize = 260;
constexpr uint32_t kErrorFileNameTooLong = 206;

typedef HRESULT(LMX_STDCALL* GetClassObjectFunction)(const CLSID&, const IID&, void**);

// Only a string value whose data ends with its terminator, or a multi-string whose data ends
// with two, counts as a folder name.
bool isTerminatedText(uint32_t type, const char* data, uint32_t size) {
    if (type == platform::kRegSz || type == platform::kRegExpandSz) return size >= 1 && data[size - 1] == '\0';
    if (type == platform::kRegMultiSz) return size >= 2 && data[size - 1] == '\0' && data[size - 2] == '\0';
    return false;
}

}  // namespace

uint32_t ComponentLoader::loadFromRuntime(const char* fileName, platform::ModuleHandle& module) {
    module = nullptr;
    platform::RegistryKey key;
    if (uint32_t error = platform::openRegistryKey(platform::Hive::LocalMachine, kProductRegistryKey,
                                                   platform::kKeyRead, key))
        return error;
    char home[kPathSize];
    std::memset(home, 0, sizeof home);
    uint32_t type = platform::kRegNone;
    uint32_t size = sizeof home;
    if (platform::queryRegistryValue(key, "JavaHome", &type, home, &size) != 0 || !isTerminatedText(type, home, size))
        return platform::kErrorInvalidData;
    // An empty or relative home would load the component from below the root of the current
    // drive or the host's current folder: as good as no home.
    if (!isAbsolutePath(home)) return platform::kErrorInvalidData;
    char path[kPathSize];
    int length = std::snprintf(path, sizeof path, "%s" LMX_SEP "bin" LMX_SEP "%s", home, fileName);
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
    factory->Release();
    return result;
}

}  // namespace lmx
