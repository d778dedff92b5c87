// What the system tells about its memory and its version.
#pragma once

#include <cstdint>

namespace lmx::platform {

// The two figures of GlobalMemoryStatus's 32-bit record that the library reads, in bytes.
// A 32-bit process sees them capped at 4 GiB - 1; the Linux backend caps them the same way.
struct MemoryStatus {
    uint32_t totalPhysical;
    uint32_t availableVirtual;
};

MemoryStatus memoryStatus();

// GetVersionExA's platform identifier of the NT family.
constexpr uint32_t kPlatformWin32Nt = 2;
// The Linux backend's identifier: no Windows platform at all.
constexpr uint32_t kPlatformOther = 0;

struct OsVersion {
    uint32_t platformId;
    uint32_t majorVersion;
    uint32_t minorVersion;
};

// GetVersionExA with a zero-filled record whose size is set. False when the system refused;
// the record is then all zero.
bool osVersion(OsVersion& version);

}  // namespace lmx::platform
