// The calling thread's last error code, kept by the posix backend as Win32 keeps it, and the
// one map from errno values to Win32 codes.
#pragma once

#include <cstdint>

#include "platform/error_codes.h"

namespace lmx::platform::posix {

void setLastError(uint32_t code);

// The Win32 code closest to the errno value of a call on path (null: the call named none),
// otherwise for a value without one. As Win32 answers, a missing file is
// ERROR_FILE_NOT_FOUND (2) and a missing folder on the way to it ERROR_PATH_NOT_FOUND (3):
// ENOENT is 2 when the folder that would hold path is there (or no path is named), else 3.
uint32_t errorFromErrno(int error, const char* path = nullptr, uint32_t otherwise = kErrorInvalidParameter);

}  // namespace lmx::platform::posix
