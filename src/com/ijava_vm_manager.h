// The VM manager's interface, as hosts see it: twelve slots, the COM base operations first.
#pragma once

#include <jni.h>

#include <cstdint>

#include "com/iunknown.h"

namespace lmx {

// {0AB437C0-CD07-11D2-BA21-00105A1F1DAB}
constexpr GUID kIID_IJavaVMManager = {0x0AB437C0, 0xCD07, 0x11D2, {0xBA, 0x21, 0x00, 0x10, 0x5A, 0x1F, 0x1D, 0xAB}};
// {4AA9D0D0-CD09-11D2-BA21-00105A1F1DAB}
constexpr GUID kCLSID_JavaVMManager = {0x4AA9D0D0, 0xCD09, 0x11D2, {0xBA, 0x21, 0x00, 0x10, 0x5A, 0x1F, 0x1D, 0xAB}};

struct IJavaVMManager : IUnknown {
    // S_OK when the VM runs, E_FAIL otherwise (the library has told the user why).
    virtual HRESULT LMX_STDCALL StartVM() = 0;
    virtual HRESULT LMX_STDCALL StopVM() = 0;
    // The calling thread's JNIEnv, attaching it to the VM; null before a successful start.
    virtual JNIEnv* LMX_STDCALL AttachThread() = 0;
    virtual HRESULT LMX_STDCALL DetachThread() = 0;
    // S_OK once the VM has started, E_FAIL before.
    virtual HRESULT LMX_STDCALL IsVMRunning() = 0;
    virtual HRESULT LMX_STDCALL ReservedStatus() = 0;
    virtual HRESULT LMX_STDCALL ReservedText(char* text) = 0;
    virtual HRESULT LMX_STDCALL ReservedTwoArgs(int32_t first, int32_t second) = 0;
    virtual HRESULT LMX_STDCALL ReservedOneArg(int32_t value) = 0;

protected:
    ~IJavaVMManager() = default;
};

}  // namespace lmx
