// String resources and message boxes. Linux only: the strings are compiled into the library
// and picked in the language of the user's locale; a message box is written to standard error.
#include <cstdio>
#include <cstring>

#include "platform/ui.h"
#include "string_table.h"

namespace lmx::platform {

int messageBox(const char* text, const char* title, uint32_t flags) {
    std::fprintf(stderr, "[%s]\n%s\n", title != nullptr ? title : "", text != nullptr ? text : "");
    std::fflush(stderr);
    return kIdOk;
}

int loadString(ModuleHandle module, uint32_t id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    const char* text = resources::findString(resources::userLanguage(), id);
    if (text == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(size)) {
        // Cut on a character boundary: never half of a UTF-8 sequence.
        length = static_cast<size_t>(size) - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

}  // namespace lmx::platform
