/* The COM binary types the library's interfaces are built on: GUID (IID, CLSID), HRESULT with
 * the result codes the library answers, and the calling convention of COM methods.
 *
 * On Windows they are the system's own, from its narrow headers <guiddef.h> and <winerror.h>,
 * so this header sits beside <windows.h> and <objbase.h> in either order. Elsewhere they are
 * defined here with the same size, layout and values. Usable from C and from C++. */
#ifndef LMXCORE_COM_BASE_H
#define LMXCORE_COM_BASE_H

#include <stdint.h>

#if defined(_WIN32)
#include <guiddef.h>
#ifndef _HRESULT_DEFINED
#define _HRESULT_DEFINED
typedef long HRESULT;
#endif
#include <winerror.h>
#define LMXCORE_STDCALL __stdcall
#else
typedef struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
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
#define LMXCORE_STDCALL
#endif

/* A GUID argument: by reference in C++, by address in C; the same at the binary level. */
#ifdef __cplusplus
#define LMXCORE_REFGUID const GUID&
#else
#define LMXCORE_REFGUID const GUID*
#endif

#ifdef __cplusplus
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
static_assert(sizeof(HRESULT) == 4, "an HRESULT is 32 bits");
#else
typedef char lmxcore_guid_is_16_bytes[sizeof(GUID) == 16 ? 1 : -1];
typedef char lmxcore_hresult_is_32_bits[sizeof(HRESULT) == 4 ? 1 : -1];
#endif

#endif /* LMXCORE_COM_BASE_H */
