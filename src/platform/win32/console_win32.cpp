// The process console. Windows only.
#include <windows.h>

#include "platform/console.h"

namespace lmx::platform {

bool allocConsole() { return AllocConsole() != FALSE; }

void freeConsole() { FreeConsole(); }

bool writeConsole(const char* text, size_t length) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
    while (length > 0) {
        DWORD chunk = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        DWORD written = 0;
        // Standard output may be redirected to a file or pipe, which is no console: the
        // same characters are then written as plain bytes.
        if (!WriteConsoleA(output, text, chunk, &written, nullptr) &&
            !WriteFile(output, text, chunk, &written, nullptr))
            return false;
        if (written == 0) return false;
        text += written;
        length -= written;
    }
    return true;
}

}  // namespace lmx::platform
