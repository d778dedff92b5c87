// String resources and message boxes.
#pragma once

#include <cstdint>

#include "platform/module.h"

namespace lmx::platform {

constexpr uint32_t kMbOk = 0x00000000;
constexpr uint32_t kMbIconError = 0x00000010;
constexpr uint32_t kMbIconInformation = 0x00000040;
constexpr uint32_t kMbSetForeground = 0x00010000;
constexpr int kIdOk = 1;

// MessageBoxA with no owner window. On Linux the title and text go to standard error and the
// call answers IDOK at once.
int messageBox(const char* text, const char* title, uint32_t flags);

// LoadStringA: the text of the string resource id of the module, in the user's language, cut
// to fit and always NUL-terminated. Returns the number of characters copied; 0 when the module
// has no such string.
int loadString(ModuleHandle module, uint32_t id, char* buffer, int size);

}  // namespace lmx::platform
