// The library's four exported functions.
#include "module/exports.h"

#include "module/class_table.h"
#include "module/module_state.h"

using lmx::module::ClassEntry;

HRESULT LMX_STDCALL DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    ClassEntry* entry = lmx::module::findClassEntry(clsid);
    if (entry == nullptr) {
        *out = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    lmx::IUnknown* classObject = nullptr;
    HRESULT result = lmx::module::classObjectOf(*entry, &classObject);
    if (FAILED(result)) {
        *out = nullptr;
        return result;
    }
    return classObject->QueryInterface(iid, out);
}

HRESULT LMX_STDCALL DllCanUnloadNow() {
    return lmx::module::lockCount() == 0 ? S_OK : S_FALSE;
}

// The library registers nothing: hosts reach it by path, never through the registry.
HRESULT LMX_STDCALL DllRegisterServer() { return S_OK; }
HRESULT LMX_STDCALL DllUnregisterServer() { return S_OK; }
