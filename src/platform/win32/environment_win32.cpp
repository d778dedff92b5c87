// Environment variables of the process. Windows only.
#include <windows.h>

#include "platform/environment.h"

namespace lmx::platform {

uint32_t getEnvironmentVariable(const char* name, char* buffer, uint32_t size) {
    return GetEnvironmentVariableA(name, buffer, size);
}

bool isEnvironmentVariableSet(const char* name) {
    // An empty variable still needs one character: its terminating NUL.
    char probe[1];
    return GetEnvironmentVariableA(name, probe, 0) > 0;
}

bool setEnvironmentVariable(const char* name, const char* value) {
    return SetEnvironmentVariableA(name, value) != FALSE;
}

// CreateProcess, ShellExecute and LoadLibrary search the system folders before PATH: a PATH
// without them still finds the system's programs.
std::string defaultSearchPath() { return std::string(); }

}  // namespace lmx::platform
