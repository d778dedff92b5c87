// Files and system folders. Linux only: the short form of a path is its canonical absolute
// path, and /etc plays the Windows directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/error_codes.h"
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
        posix::setLastError(posix::errorFromErrno(errno, path));
        return 0;
    }
    return copyOut(canonical, buffer, size);
}

// A descriptor travels as a handle one above its number, so that descriptor 0 is no null.
namespace {
FileHandle handleOf(int fd) { return reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd) + 1); }
int descriptorOf(FileHandle file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }
}  // namespace

void closeFile(FileHandle file) {
    if (file != nullptr) close(descriptorOf(file));
}

bool isRegularFile(const char* path) {
    struct stat status;
    return path != nullptr && path[0] != '\0' && stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

OpenFile openFileForReading(const char* path) {
    if (path == nullptr || path[0] == '\0') return OpenFile();
    // Only regular files are opened at all: opening a device can have effects of its own, a
    // pipe without a writer would block, and an endless device never ends.
    struct stat status;
    if (stat(path, &status) != 0) {
        posix::setLastError(posix::errorFromErrno(errno, path));
        return OpenFile();
    }
    if (!S_ISREG(status.st_mode)) {
        posix::setLastError(kErrorAccessDenied);
        return OpenFile();
    }
    // The name may be swapped for a pipe between the test and the opening: the opening never
    // waits, and the descriptor is tested again.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        posix::setLastError(posix::errorFromErrno(errno, path));
        return OpenFile();
    }
    OpenFile file(handleOf(fd));
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        file.reset();
        posix::setLastError(kErrorAccessDenied);
        return OpenFile();
    }
    return file;
}

int64_t readFile(FileHandle file, char* buffer, uint32_t size) {
    for (;;) {
        ssize_t got = read(descriptorOf(file), buffer, size);
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

// Without a wildcard, a find-first search matches exactly the entry of that name.
bool findFirstFileMatches(const char* path) {
    struct stat status;
    return path != nullptr && path[0] != '\0' && lstat(path, &status) == 0;
}

uint32_t windowsDirectory(char* buffer, uint32_t size) { return copyOut("/etc", buffer, size); }

}  // namespace lmx::platform
