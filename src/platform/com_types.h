// The COM base types shared by both builds. On win32 GUID and HRESULT are the platform's own
// (from its narrow headers, without <windows.h>); on Linux they are defined here with the same
// size, layout and values, so the interfaces built on them have one binary shape everywhere.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <guiddef.h>
#ifndef _HRESULT_DEFINED
#define _HRESULT_DEFINED
typedef long HRESULT;
#endif
#include <winerror.h>
#define LMX_STDCALL __stdcall
#else
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef int32_t HRESULT;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define LMX_STDCALL
#endif

static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
static_assert(sizeof(HRESULT) == 4, "an HRESULT is 32 bits");

namespace lmx {

typedef uint32_t ULONG;

// Compares all 16 bytes, as the class table and QueryInterface require.
inline bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

}  // namespace lmx
