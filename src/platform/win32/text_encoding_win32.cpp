// Conversion to the ANSI code page. Windows only.
#include <windows.h>

#include "platform/text_encoding.h"

namespace lmx::platform {

// Converts between UTF-16 and the ANSI code page, calling the system twice each way: first to
// measure, then to fill a string of that size. Empty input and a failed measurement both give an
// empty string.
std::string toSystemCodePage(const char16_t* text, size_t length) {
    if (length == 0) return std::string();
    const auto* wide = reinterpret_cast<const wchar_t*>(text);
    int count = static_cast<int>(length);
    int size = WideCharToMultiByte(CP_ACP, 0, wide, count, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string converted(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, count, &converted[0], size, nullptr, nullptr);
    return converted;
}

std::u16string fromSystemCodePage(const char* text) {
    if (text == nullptr || text[0] == '\0') return std::u16string();
    int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // Length -1 makes the size count the terminator: "abc" measures 4 and is cut to 3 below.
    if (size <= 1) return std::u16string();
    std::u16string converted(static_cast<size_t>(size), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(&converted[0]), size);
    converted.resize(static_cast<size_t>(size) - 1);
    return converted;
}

}  // namespace lmx::platform
