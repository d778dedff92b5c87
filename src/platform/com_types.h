// The COM base types shared by both builds, from the public header that hosts include too: on
// win32 GUID and HRESULT are the platform's own (from its narrow headers, without <windows.h>);
// on Linux they are defined there with the same size, layout and values, so the interfaces
// built on them have one binary shape everywhere.
#pragma once

#include <cstdint>
#include <cstring>

#include "lmxcore/com_base.h"

#define LMX_STDCALL LMXCORE_STDCALL

namespace lmx {

typedef uint32_t ULONG;

// Compares all 16 bytes, as the class table and QueryInterface require.
inline bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

}  // namespace lmx
