// Loading libraries, finding modules and their exports.
#pragma once

#include <cstdint>

#include "platform/unique_handle.h"

namespace lmx::platform {

// HMODULE on win32; a dynamic-loader handle on Linux. Borrowed unless held by LoadedModule.
using ModuleHandle = void*;

// The error code of the calling thread's last failed platform call (GetLastError).
uint32_t lastError();

// LoadLibraryA: null on failure, with lastError() telling why (126 when the file is missing
// or cannot be loaded, 193/11 when it is not a library).
ModuleHandle loadLibrary(const char* path);

// FreeLibrary: gives back one load reference.
void freeLibrary(ModuleHandle module);

// GetModuleHandleA: the module of that file name already in the process, or null. No load
// reference is taken.
ModuleHandle findLoadedModule(const char* fileName);

// GetProcAddress: the export's address, or null.
void* findExportAddress(ModuleHandle module, const char* name);

template <typename Function>
Function findExport(ModuleHandle module, const char* name) {
    return reinterpret_cast<Function>(findExportAddress(module, name));
}

// GetModuleFileNameA: the full path of the module's file (null: the main executable). Returns
// the length copied; when the path does not fit, copies nothing and returns 0.
uint32_t moduleFileName(ModuleHandle module, char* buffer, uint32_t size);

// Keeps the module mapped until the process ends, whatever FreeLibrary calls follow: code of
// a library whose threads keep running must never be unmapped.
bool pinModule(ModuleHandle module);

// Owns one load reference of a library; gives it back when it goes.
using LoadedModule = UniqueHandle<ModuleHandle, freeLibrary>;

}  // namespace lmx::platform
