// Files and system folders. Windows only.
#include <windows.h>

#include "platform/files.h"

namespace lmx::platform {

bool fileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

uint32_t shortPathName(const char* path, char* buffer, uint32_t size) {
    return GetShortPathNameA(path, buffer, size);
}

uint32_t windowsDirectory(char* buffer, uint32_t size) { return GetWindowsDirectoryA(buffer, size); }

}  // namespace lmx::platform
