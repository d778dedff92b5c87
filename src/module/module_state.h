// The state of one load of the library: its module handle, the lock count that decides when
// it may be unloaded, the lock around class-object creation, and the one VM manager.
#pragma once

#include <cstdint>

#include "com/module_context.h"
#include "platform/module.h"
#include "platform/sync.h"

namespace lmx {

class CJavaVMManager;

namespace module {

// Reasons to stay loaded: outside references to instances and LockServer locks. Changed
// only by atomic increment and decrement.
void lockModule();
void unlockModule();
int32_t lockCount();

// This library's own module: where its string resources live, and what StartVM hands on.
platform::ModuleHandle moduleHandle();

// Serialises the creation of cached class objects.
platform::RecursiveLock& classObjectLock();

// The one VM manager, from its constructor until its destructor; null otherwise.
CJavaVMManager* activeVMManager();
void setActiveVMManager(CJavaVMManager* manager);

// What the components are given: this module's handle, the VM manager's announcement and the
// console component's factory (the component loader's copy from the runtime's bin folder).
ModuleContext componentContext();

// Process notifications. Attach installs the class table; detach stops and releases the VM
// manager, releases the cached class objects and ends the module.
void processAttach(platform::ModuleHandle module);
void processDetach();

}  // namespace module
}  // namespace lmx
