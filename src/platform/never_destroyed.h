// An object built in place when its holder is, and never destroyed: for state that code must
// still find while a process ends. At exit, the C++ runtime destroys static objects before a
// library's own destructor runs (on Linux, for a library that was loaded and never unloaded),
// and the VM's threads run until the process is gone. Holding it in the library's own static
// storage rather than on the heap, nothing is left behind when the library is unloaded.
#pragma once

#include <new>
#include <utility>

namespace lmx::platform {

template <typename T>
class NeverDestroyed {
public:
    template <typename... Arguments>
    explicit NeverDestroyed(Arguments&&... arguments) {
        new (storage_) T(std::forward<Arguments>(arguments)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace lmx::platform
