// The library's four exported functions, with C linkage and the COM calling convention.
#pragma once

#include "platform/com_types.h"

#if defined(_WIN32)
#define LMX_EXPORT
#else
#define LMX_EXPORT __attribute__((visibility("default")))
#endif

// The class object of one of the library's component classes. E_POINTER for a null out,
// CLASS_E_CLASSNOTAVAILABLE for a class the library does not serve, E_NOINTERFACE for an
// interface its class object does not offer, E_OUTOFMEMORY when it cannot be made.
extern "C" LMX_EXPORT HRESULT LMX_STDCALL DllGetClassObject(const CLSID& clsid, const IID& iid, void** out);
// S_OK when nothing holds the library any more, otherwise S_FALSE.
extern "C" LMX_EXPORT HRESULT LMX_STDCALL DllCanUnloadNow();
extern "C" LMX_EXPORT HRESULT LMX_STDCALL DllRegisterServer();
extern "C" LMX_EXPORT HRESULT LMX_STDCALL DllUnregisterServer();
