// The COM base interfaces: IUnknown, IClassFactory and their identifiers, on the binary types
// of the platform layer.
#pragma once

#include "platform/com_types.h"

namespace lmx {

// The COM base interface. Declared in our namespace so that it never collides with the
// platform's declaration inside the win32 backend; the slot order and calling convention are
// those of COM, so the vtable is the one every COM client expects. No virtual destructor: it
// would take a slot.
struct IUnknown {
    virtual HRESULT LMX_STDCALL QueryInterface(const IID& iid, void** out) = 0;
    virtual ULONG LMX_STDCALL AddRef() = 0;
    virtual ULONG LMX_STDCALL Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT LMX_STDCALL CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    virtual HRESULT LMX_STDCALL LockServer(int lock) = 0;

protected:
    ~IClassFactory() = default;
};

// {00000000-0000-0000-C000-000000000046}
constexpr GUID kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
constexpr GUID kIID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace lmx
