#include "config/user_folders.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "config/absolute_path.h"
#include "config/product_settings.h"
#include "platform/files.h"
#include "platform/layout.h"
#include "platform/module.h"
#include "platform/shell_folders.h"
#include "platform/system_info.h"
#include "platform/text_encoding.h"

namespace lmx {

namespace {

constexpr char kDeploymentPropertiesFormat[] =
    "%s" LMX_SEP "Orvane" LMX_SEP "Java" LMX_SEP "Deployment" LMX_SEP "deployment.properties";

// The version test's answer, kept for the life of the process. Two racing first calls both
// ask the system and store the same answer.
std::atomic<bool> versionTested{false};
std::atomic<bool> versionIsNT6{false};

// A folder variable's value when it is set, fits the buffer and is absolute; else an empty
// buffer. A relative folder would be taken below the host's current folder: it counts as
// unset.
bool readFolderVariable(const char* name, PathBuffer& buffer) {
    buffer[0] = '\0';
    const std::optional<std::string> value = settings::readEnvironment(name);
    if (!value || value->empty() || value->size() >= kPathBufferSize || !isAbsolutePath(*value)) return false;
    std::memcpy(buffer, value->c_str(), value->size() + 1);
    return true;
}

// SHGetFolderPathA of shfolder.dll; true when the library loaded, with the call's outcome.
bool tryShFolder(PathBuffer& buffer, bool& result) {
    platform::LoadedModule library(platform::loadLibrary(platform::kShFolderLibrary));
    if (!library) return false;
    auto getFolderPath = platform::findExport<platform::SHGetFolderPathAFunction>(library.get(), "SHGetFolderPathA");
    if (getFolderPath == nullptr) {
        result = GetUserProfileFolder(buffer);
        return true;
    }
    result = SUCCEEDED(getFolderPath(nullptr, platform::kCsidlAppData, nullptr, 0, buffer));
    return true;
}

// SHGetSpecialFolderPathA of shell32.dll, the folder created when missing.
bool useShell32(PathBuffer& buffer) {
    platform::LoadedModule library(platform::loadLibrary(platform::kShell32Library));
    auto getSpecialFolderPath =
        platform::findExport<platform::SHGetSpecialFolderPathAFunction>(library.get(), "SHGetSpecialFolderPathA");
    if (getSpecialFolderPath == nullptr) return GetUserProfileFolder(buffer);
    return getSpecialFolderPath(nullptr, buffer, platform::kCsidlAppData, 1) != 0;
}

}  // namespace

bool GetUserProfileFolder(PathBuffer& buffer) {
    if (readFolderVariable(kUserProfileVariable, buffer)) return true;
    uint32_t length = platform::windowsDirectory(buffer, kPathBufferSize);
    if (length == 0 || length >= kPathBufferSize) buffer[0] = '\0';
    return true;
}

bool GetUserProfileOverride(PathBuffer& buffer) { return readFolderVariable(kUserProfileOverrideVariable, buffer); }

bool IsWindowsNT6() {
    if (versionTested.load(std::memory_order_acquire)) return versionIsNT6.load(std::memory_order_relaxed);
    platform::OsVersion version;
    bool nt6 = platform::osVersion(version) && version.platformId == platform::kPlatformWin32Nt &&
               version.majorVersion == 6;
    versionIsNT6.store(nt6, std::memory_order_relaxed);
    versionTested.store(true, std::memory_order_release);
    return nt6;
}

void GetLocalAppDataLowFolder(PathBuffer& buffer) {
    platform::LoadedModule library(platform::loadLibrary(platform::kShell32Library));
    if (!library) return;
    auto getFolderPath = platform::findExport<platform::SHGetFolderPathExFunction>(library.get(), "SHGetFolderPathEx");
    if (getFolderPath == nullptr) return;
    char16_t wide[kPathBufferSize];
    if (getFolderPath(platform::kFolderIdLocalAppDataLow, 0, nullptr, wide, kPathBufferSize) != S_OK) return;
    size_t length = 0;
    while (length < kPathBufferSize && wide[length] != u'\0') ++length;
    std::string folder = platform::toSystemCodePage(wide, length);
    // A folder that would not fit is not cut: a cut path names some other folder.
    if (folder.size() >= kPathBufferSize) return;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
}

bool GetApplicationDataFolder(PathBuffer& buffer) {
    if (IsWindowsNT6()) {
        GetLocalAppDataLowFolder(buffer);
        return true;
    }
    bool result = false;
    if (tryShFolder(buffer, result)) return result;
    return useShell32(buffer);
}

bool GetDeploymentPropertiesPath(char* path, size_t size) {
    if (path == nullptr || size == 0) return false;
    path[0] = '\0';
    PathBuffer folder;
    folder[0] = '\0';
    // A shell call that failed may have left anything in the buffer: no folder then. Without
    // a folder, or with a relative one (a relative HOME below the Linux folders), the path
    // would depend on the host's current folder.
    if (!GetUserProfileOverride(folder) && !GetApplicationDataFolder(folder)) return false;
    if (!isAbsolutePath(folder)) return false;
    int length = std::snprintf(path, size, kDeploymentPropertiesFormat, folder);
    if (length < 0 || static_cast<size_t>(length) >= size) {
        path[0] = '\0';
        return false;
    }
    return true;
}

namespace config {
void resetVersionCacheForTesting() {
    versionTested.store(false);
    versionIsNT6.store(false);
}
}  // namespace config

}  // namespace lmx
