/*
 * Finds the entry for a class identifier and creates its class object on first request, cached
 * until releaseClassObjects runs.
 */
#include "module/class_table.h"

#include "module/com_object.h"
#include "module/module_state.h"
#include "tray/java_console.h"
#include "vmhost/java_vm_manager.h"

namespace lmx::module {

namespace {

ClassEntry entries[] = {
    {&kCLSID_JavaVMManager, &ClassObject<CJavaVMManager>::create, {nullptr}},
    {&kCLSID_JavaConsole, &ClassObject<CJavaConsole>::create, {nullptr}},
};

}  // namespace

ClassEntry* findClassEntry(const CLSID& clsid) {
    for (ClassEntry& entry : entries)
        if (sameGuid(*entry.clsid, clsid)) return &entry;
    return nullptr;
}

// The caller gets the table's pointer without an added reference, so it must take its own to keep
// the object.
HRESULT classObjectOf(ClassEntry& entry, IUnknown** out) {
    if (entry.classObject.load() == nullptr) {
        platform::ScopedLock guard(classObjectLock());
        // Another thread may have filled the slot while this one waited; without this second test
        // a new object would overwrite the first.
        if (entry.classObject.load() == nullptr) {
            IUnknown* created = nullptr;
            HRESULT result = entry.createClassObject(kIID_IUnknown, reinterpret_cast<void**>(&created));
            if (FAILED(result)) return result;
            entry.classObject.store(created);
        }
    }
    *out = entry.classObject.load();
    return S_OK;
}

void releaseClassObjects() {
    for (ClassEntry& entry : entries)
        if (IUnknown* classObject = entry.classObject.exchange(nullptr)) classObject->Release();
}

}  // namespace lmx::module
