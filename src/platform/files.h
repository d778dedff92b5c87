// Files and system folders.
#pragma once

#include <cstdint>

namespace lmx::platform {

// A file or folder of that name exists (GetFileAttributesA).
bool fileExists(const char* path);

// GetShortPathNameA: the short (8.3) form on win32, the canonical absolute path on Linux.
// Returns the length copied; when it does not fit, the size needed with NUL and the buffer
// untouched; 0 when the path does not exist.
uint32_t shortPathName(const char* path, char* buffer, uint32_t size);

// GetWindowsDirectoryA (/etc on Linux), with the same return convention.
uint32_t windowsDirectory(char* buffer, uint32_t size);

}  // namespace lmx::platform
