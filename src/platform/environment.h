// Environment variables of the process.
#pragma once

#include <cstdint>
#include <string>

namespace lmx::platform {

// As GetEnvironmentVariableA: when the value fits, copies it with its NUL and returns its
// length; when it does not, leaves buffer untouched and returns the size needed, NUL included;
// when the variable is unset (or empty), returns 0.
uint32_t getEnvironmentVariable(const char* name, char* buffer, uint32_t size);

// Whether the variable is set at all, also to an empty value.
bool isEnvironmentVariableSet(const char* name);

// Sets a variable for the process; a null value removes it. False when the system refused.
bool setEnvironmentVariable(const char* name, const char* value);

// The system's own search path for programs, for a PATH that names none: on Linux the one
// that confstr(_CS_PATH) gives (the folders of the standard utilities). Empty on Windows, whose
// program and library searches take in the system folders whatever PATH holds, and empty when
// the system gives none.
std::string defaultSearchPath();

}  // namespace lmx::platform
