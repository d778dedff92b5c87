// The library's load and unload hooks, the counterpart of the Windows process notifications.
// Linux only.
#include <dlfcn.h>

#include "module/module_state.h"

namespace {

// This library's own loader handle, found through an address inside it. The look-up's extra
// reference is given straight back: the handle stays valid as long as the library is loaded.
void* ownHandle() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ownHandle), &info) == 0 || info.dli_fname == nullptr) return nullptr;
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle;
}

__attribute__((constructor)) void onLibraryLoad() { lmx::module::processAttach(ownHandle()); }

__attribute__((destructor)) void onLibraryUnload() { lmx::module::processDetach(); }

}  // namespace
