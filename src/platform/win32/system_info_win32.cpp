// Memory status and version of the system. Windows only.
#include <windows.h>

#include "platform/system_info.h"

namespace lmx::platform {

MemoryStatus memoryStatus() {
    MEMORYSTATUS status;
    ZeroMemory(&status, sizeof status);
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    // SIZE_T is 32 bits in this 32-bit library; the casts say so for any other word size.
    return {static_cast<uint32_t>(status.dwTotalPhys), static_cast<uint32_t>(status.dwAvailVirtual)};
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
