// Files and system folders. Windows only.
#include <windows.h>

#include "platform/files.h"

namespace lmx::platform {

bool fileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

uint32_t shortPathName(const char* path, char* buffer, uint32_t size) {
    return GetShortPathNameA(path, buffer, size);
}

void closeFile(FileHandle file) {
    if (file != nullptr) CloseHandle(file);
}

OpenFile openFileForReading(const char* path) {
    if (path == nullptr) return OpenFile();
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    return OpenFile(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

int64_t readFile(FileHandle file, char* buffer, uint32_t size) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, size, &read, nullptr)) return -1;
    return read;
}

bool findFirstFileMatches(const char* path) {
    if (path == nullptr) return false;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

uint32_t windowsDirectory(char* buffer, uint32_t size) { return GetWindowsDirectoryA(buffer, size); }

}  // namespace lmx::platform
