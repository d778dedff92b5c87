// The process console. Linux only: standard output is the console, so there is nothing to
// allocate or release.
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace lmx::platform {

bool allocConsole() { return true; }

void freeConsole() {}

bool writeConsole(const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, text, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace lmx::platform
