// The table of the library's component classes, searched in order by DllGetClassObject.
#pragma once

#include <atomic>
#include <cstddef>

#include "com/iunknown.h"

namespace lmx::module {

struct ClassEntry {
    const CLSID* clsid;
    // Creates the class's class object and queries it for the interface.
    HRESULT (*createClassObject)(const IID& iid, void** out);
    // The class object, once created: holds one reference, never replaced.
    std::atomic<IUnknown*> classObject;
};

// The entry of that class, or null.
ClassEntry* findClassEntry(const CLSID& clsid);

// The class object of the entry: the cached one, or a new one made and cached under the
// module's class-object lock. E_OUTOFMEMORY when it cannot be made; the slot then stays empty.
HRESULT classObjectOf(ClassEntry& entry, IUnknown** out);

// Releases every cached class object (and with it the instance it holds) and empties its slot.
void releaseClassObjects();

}  // namespace lmx::module
