// Memory status and version of the system. Windows only.
#include <windows.h>

#include "platform/system_info.h"

namespace lmx::platform {

namespace {

// A figure as the 32-bit record carries it. A 64-bit process is told the full figures, which
// are capped at 4 GiB - 1 as a 32-bit process sees them, so that both widths apply the heap rule
// to the same numbers (and a machine with more than 4 GiB always gets the smaller heap).
uint32_t capped(SIZE_T bytes) {
    constexpr SIZE_T kMaximum32 = 0xFFFFFFFFu;
    return static_cast<uint32_t>(bytes > kMaximum32 ? kMaximum32 : bytes);
}

}  // namespace

MemoryStatus memoryStatus() {
    MEMORYSTATUS status;
    ZeroMemory(&status, sizeof status);
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    return {capped(status.dwTotalPhys), capped(status.dwAvailVirtual)};
}

bool osVersion(OsVersion& version) {
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    version = {0, 0, 0};
    if (!GetVersionExA(&info)) return false;
    version = {info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
    return true;
}

}  // namespace lmx::platform
