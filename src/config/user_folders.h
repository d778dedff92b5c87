// The per-user folders that the configuration lives in, and where the deployment properties
// file is. Free functions without state, except the answer of the system version test, which
// is asked for once per process.
#pragma once

#include <cstddef>

#include "config/buffer_sizes.h"

namespace lmx {

// The buffers below are of the system's path size, so that no null and no short buffer can be
// passed.
using PathBuffer = char[kPathBufferSize];

// "USERPROFILE", or the Windows directory when that variable gives nothing (unset, empty, too
// long for the buffer, or not an absolute folder). Always true.
bool GetUserProfileFolder(PathBuffer& buffer);

// "USER_LMX_PROFILE": true when it is set, not empty, fits, and is an absolute folder;
// otherwise false, with the buffer empty.
bool GetUserProfileOverride(PathBuffer& buffer);

// Whether the system is of the NT family with major version 6.
bool IsWindowsNT6();

// The LocalLow known folder, through "shell32.dll"'s
// "SHGetFolderPathEx". The buffer is left untouched when the library, its export or the call
// fails, or when the folder does not fit.
void GetLocalAppDataLowFolder(PathBuffer& buffer);

// The per-user folder under which the deployment files live: LocalLow on NT 6, else the roaming application data folder through
// "shfolder.dll" or "shell32.dll", else the profile folder. A shell call that exists but
// fails gives false and leaves the buffer as it was; on NT 6 the result is true whatever the
// known-folder call achieved.
bool GetApplicationDataFolder(PathBuffer& buffer);

// The full path of the deployment properties file into a buffer of the given size. False
// for a null buffer, when no absolute folder could be found, or when the path does not fit:
// the buffer then holds an empty text, so that no file is read from a folder nobody chose.
bool GetDeploymentPropertiesPath(char* path, size_t size);

namespace config {
// Forgets the system version test's answer, so that a test can change the system.
void resetVersionCacheForTesting();
}  // namespace config

}  // namespace lmx
