// Conversion of 16-bit characters to the system's 8-bit code page.
#pragma once

#include <cstddef>
#include <string>

namespace lmx::platform {

// WideCharToMultiByte to the ANSI code page: characters that the code page lacks become its
// default character. On Linux the system code page is UTF-8; a surrogate pair is one
// character there, and a lone surrogate becomes "?".
std::string toSystemCodePage(const char16_t* text, size_t length);

}  // namespace lmx::platform
