// Conversion of 16-bit characters to the system's 8-bit code page.
#pragma once

#include <cstddef>
#include <string>

namespace lmx::platform {

// WideCharToMultiByte to the ANSI code page: characters that the code page lacks become its
// default character. On Linux the system code page is UTF-8; a surrogate pair is one
// character there, and a lone surrogate becomes "?".
std::string toSystemCodePage(const char16_t* text, size_t length);

// MultiByteToWideChar from the ANSI code page. On Linux the text is read as UTF-8; a byte
// that starts no valid sequence becomes "?". Overlong forms and encoded surrogates are no
// valid sequences: each of their bytes becomes "?".
std::u16string fromSystemCodePage(const char* text);

}  // namespace lmx::platform
