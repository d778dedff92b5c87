// UTF-8 sequences, as the system code page of Linux and the session bus carry them. Portable
// C++ only: one reading of what a character is for every place that decodes or checks UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lmx::platform {

// The length of the sequence that a byte starts; 0 for a byte that starts none: a continuation
// byte, or C0, C1 and F5 to FF, which begin only overlong or out-of-range forms.
constexpr size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// One character and the bytes it took; length 0 when the bytes are none.
struct Utf8Character {
    char32_t code = 0;
    size_t length = 0;
};

// The character at text[at], when the bytes there are one in full: a sequence of its length
// whose continuation bytes are all there, in its shortest form (an overlong "\xC0\xAF" would
// smuggle in a "/"), neither a surrogate (which only UTF-16 has) nor above U+10FFFF.
constexpr Utf8Character decodeUtf8(std::string_view text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = utf8SequenceLength(lead);
    if (length == 0 || at + length > text.size()) return {};
    constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    constexpr char32_t kShortestFrom[] = {0, 0, 0x80, 0x800, 0x10000};
    char32_t code = lead & kLeadBits[length];
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {};
        code = (code << 6) | (next & 0x3F);
    }
    if (code < kShortestFrom[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, length};
}

// Appends the code's UTF-8 form, of one to four bytes by its size. Nothing is checked: a
// surrogate is written as its three bytes, which a store that carries raw bytes in UTF-16
// relies on.
inline void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace lmx::platform
