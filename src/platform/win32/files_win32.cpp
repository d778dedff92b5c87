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

bool isRegularFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

OpenFile openFileForReading(const char* path) {
    if (path == nullptr) return OpenFile();
    // The Java side keeps its files open for writing while it runs: sharing reading alone
    // would refuse the opening then. A name that turns out to be a pipe's may only identify
    // this process to the pipe's server, never let it act as this user.
    HANDLE opened = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                nullptr);
    if (opened == INVALID_HANDLE_VALUE) return OpenFile();
    OpenFile file(opened);
    // A pipe, a console or another device is no file to read settings from.
    if (GetFileType(opened) != FILE_TYPE_DISK) {
        file.reset();
        SetLastError(ERROR_ACCESS_DENIED);
        return OpenFile();
    }
    return file;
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
