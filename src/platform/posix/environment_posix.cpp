// Environment variables of the process. Linux only: "USERPROFILE", which Windows always sets,
// is read as HOME when it is unset.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/environment.h"

namespace lmx::platform {

namespace {

// Windows always sets the user's profile folder; Linux names the same folder HOME.
const char* lookUp(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr && std::strcmp(name, "USERPROFILE") == 0) return std::getenv("HOME");
    return value;
}

}  // namespace

uint32_t getEnvironmentVariable(const char* name, char* buffer, uint32_t size) {
    if (name == nullptr) return 0;
    const char* value = lookUp(name);
    if (value == nullptr || value[0] == '\0') return 0;
    size_t length = std::strlen(value);
    if (buffer == nullptr || length >= size) return static_cast<uint32_t>(length + 1);
    std::memcpy(buffer, value, length + 1);
    return static_cast<uint32_t>(length);
}

bool isEnvironmentVariableSet(const char* name) { return name != nullptr && lookUp(name) != nullptr; }

bool setEnvironmentVariable(const char* name, const char* value) {
    if (name == nullptr || name[0] == '\0') return false;
    return (value == nullptr ? unsetenv(name) : setenv(name, value, 1)) == 0;
}

std::string defaultSearchPath() {
    size_t size = confstr(_CS_PATH, nullptr, 0);
    if (size <= 1) return std::string();
    std::string path(size, '\0');
    if (confstr(_CS_PATH, &path[0], size) != size) return std::string();
    path.resize(size - 1);
    return path;
}

}  // namespace lmx::platform
