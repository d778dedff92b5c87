// Components made by the copy of a library that lives in the plug-in home's bin folder, the
// installed runtime that "JavaHome" names, without the system's component registration. The
// library loaded that way is never freed: its load count is raised once per successful load.
#pragma once

#include <cstdint>

#include "com/iunknown.h"
#include "platform/module.h"

namespace lmx {

class ComponentLoader {
public:
    // Loads <JavaHome>\bin\<fileName>. 0, or a Win32 error code: the registry's, 13 when
    // "JavaHome" is missing or no terminated string that fits 260 bytes, 206 when the path
    // would not fit, or the load's own error.
    static uint32_t loadFromRuntime(const char* fileName, platform::ModuleHandle& module);

    // The instance of the class from the runtime's copy of the library, through its
    // DllGetClassObject. The result is 0 or a COM result, or a Win32 error code of
    // loadFromRuntime, which is positive: success is *out being non-null, not the result's
    // sign. E_POINTER for a null out.
    static HRESULT createFromRuntime(const char* fileName, const CLSID& clsid, const IID& iid, void** out);
};

}  // namespace lmx
