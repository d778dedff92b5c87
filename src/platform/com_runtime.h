// COM on the calling thread.
#pragma once

#include "platform/com_types.h"

namespace lmx::platform {

// CoInitialize(NULL): S_OK, or S_FALSE when the thread already is in a single-threaded
// apartment; a failure (RPC_E_CHANGED_MODE) when it is in the multithreaded one. The Linux
// backend has no apartments and always succeeds, keeping the same balance.
HRESULT comInitialize();
void comUninitialize();

// COM initialised for one scope, and uninitialised again when it ends if it succeeded.
class ScopedComInitialization {
public:
    ScopedComInitialization() : result_(comInitialize()) {}
    ~ScopedComInitialization() {
        if (SUCCEEDED(result_)) comUninitialize();
    }
    ScopedComInitialization(const ScopedComInitialization&) = delete;
    ScopedComInitialization& operator=(const ScopedComInitialization&) = delete;

    bool succeeded() const { return SUCCEEDED(result_); }
    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

}  // namespace lmx::platform
