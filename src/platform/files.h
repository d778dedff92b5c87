// Files and system folders.
#pragma once

#include <cstdint>

#include "platform/unique_handle.h"

namespace lmx::platform {

// A file or folder of that name exists (GetFileAttributesA).
bool fileExists(const char* path);

// GetShortPathNameA: the short (8.3) form on win32, the canonical absolute path on Linux.
// Returns the length copied; when it does not fit, the size needed with NUL and the buffer
// untouched; 0 when the path does not exist.
uint32_t shortPathName(const char* path, char* buffer, uint32_t size);

// An open file: a HANDLE on win32, a descriptor on Linux. Borrowed unless held by OpenFile.
using FileHandle = void*;

void closeFile(FileHandle file);
using OpenFile = UniqueHandle<FileHandle, closeFile>;

// A regular file of that name exists: no folder, device, pipe or socket.
bool isRegularFile(const char* path);

// CreateFileA with read access, others allowed to read, write and delete, for an existing
// regular file only. Empty when the file is missing, is anything but a regular file, or
// cannot be opened. Never waits: a pipe without a writer is refused, not waited for.
OpenFile openFileForReading(const char* path);

// ReadFile: the number of bytes read into the buffer, 0 at the end of the file, -1 on failure.
int64_t readFile(FileHandle file, char* buffer, uint32_t size);

// FindFirstFileA on the path as given (no wildcard, so a file or folder of that name
// matches); the search is closed again before this returns.
bool findFirstFileMatches(const char* path);

// GetWindowsDirectoryA (/etc on Linux), with the same return convention.
uint32_t windowsDirectory(char* buffer, uint32_t size);

}  // namespace lmx::platform
