// The shell's folder functions as the library finds them, by name, in "shell32.dll" and
// "shfolder.dll". Loading those libraries and looking the functions up is the caller's work,
// so that a system without one of them is handled where the fall-backs are decided. The Linux
// backend provides both libraries itself, answering with the XDG folders.
#pragma once

#include <cstdint>

#include "platform/com_types.h"

namespace lmx::platform {

constexpr char kShell32Library[] = "shell32.dll";
constexpr char kShFolderLibrary[] = "shfolder.dll";

// The per-user roaming application data folder.
constexpr int kCsidlAppData = 26;

// {A520A1A4-1780-4FF6-BD18-167343C5AF16}: the per-user low-integrity local application data
// folder ("LocalLow").
constexpr GUID kFolderIdLocalAppDataLow = {
    0xA520A1A4, 0x1780, 0x4FF6, {0xBD, 0x18, 0x16, 0x73, 0x43, 0xC5, 0xAF, 0x16}};

// The known-folder path: capacity in 16-bit characters, NUL included.
typedef HRESULT(LMX_STDCALL* SHGetFolderPathExFunction)(const GUID& folderId, uint32_t flags, void* token,
                                                        char16_t* path, uint32_t capacity);
// The folder of a CSIDL class into a buffer of 260 characters.
typedef HRESULT(LMX_STDCALL* SHGetFolderPathAFunction)(void* window, int folder, void* token, uint32_t flags,
                                                       char* path);
// The same, older; creates the folder when asked to. Non-zero on success.
typedef int(LMX_STDCALL* SHGetSpecialFolderPathAFunction)(void* window, char* path, int folder, int create);

}  // namespace lmx::platform
