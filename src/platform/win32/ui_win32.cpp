// String resources and message boxes. Windows only.
#include <windows.h>

#include "platform/ui.h"

namespace lmx::platform {

// Shows message boxes that have no owner window and loads string resources into the caller's
// buffer.
int messageBox(const char* text, const char* title, uint32_t flags) {
    return MessageBoxA(nullptr, text, title, flags);
}

int loadString(ModuleHandle module, uint32_t id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    int length = LoadStringA(static_cast<HINSTANCE>(module), id, buffer, size);
    // Callers that ignore the result still find a terminated string.
    if (length <= 0) buffer[0] = '\0';
    return length;
}

}  // namespace lmx::platform
