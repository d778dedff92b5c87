// Files and system folders. Linux only: the short form of a path is its canonical absolute
// path, and /etc plays the Windows directory.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/posix/last_error_posix.h"

namespace lmx::platform {

namespace {

uint32_t copyOut(const char* text, char* buffer, uint32_t size) {
    size_t length = std::strlen(text);
    if (buffer == nullptr || length >= size) return static_cast<uint32_t>(length + 1);
    std::memcpy(buffer, text, length + 1);
    return static_cast<uint32_t>(length);
}

}  // namespace

bool fileExists(const char* path) {
    struct stat status;
    return path != nullptr && path[0] != '\0' && stat(path, &status) == 0;
}

uint32_t shortPathName(const char* path, char* buffer, uint32_t size) {
    if (path == nullptr || path[0] == '\0') return 0;
    char canonical[PATH_MAX];
    if (realpath(path, canonical) == nullptr) {
        posix::setLastError(posix::errorFromErrno(errno));
        return 0;
    }
    return copyOut(canonical, buffer, size);
}

uint32_t windowsDirectory(char* buffer, uint32_t size) { return copyOut("/etc", buffer, size); }

}  // namespace lmx::platform
