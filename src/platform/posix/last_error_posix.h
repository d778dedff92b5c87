// The calling thread's last error code, kept by the posix backend as Win32 keeps it.
#pragma once

#include <cstdint>

namespace lmx::platform::posix {

void setLastError(uint32_t code);
// The Win32 code closest to an errno value.
uint32_t errorFromErrno(int error);

}  // namespace lmx::platform::posix
