// What a component needs of the library module that made it, handed to its constructor by the
// module's class objects: the components never reach into the module themselves.
#pragma once

#include "com/ijava_console.h"
#include "com/ijava_vm_manager.h"
#include "platform/module.h"

namespace lmx {

struct ModuleContext {
    // This library's own module: where its string resources live, and what a start pins.
    // Null where no library was loaded (a tool or a test with the library linked in).
    platform::ModuleHandle module = nullptr;
    // Told when the one VM manager begins (with it) and ends (with null), so that the module
    // can stop it when it is unloaded. May be null.
    void (*vmManagerChanged)(IJavaVMManager* manager) = nullptr;
    // Creates the console component for a started VM: 0 or a COM result or a Win32 error code,
    // and *out non-null on success only. May be null: there is then no console component.
    HRESULT (*createConsoleComponent)(const CLSID& clsid, const IID& iid, void** out) = nullptr;
};

}  // namespace lmx
