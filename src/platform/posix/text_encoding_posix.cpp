// Conversion to the system code page. Linux only: that code page is UTF-8.
#include "platform/text_encoding.h"

#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace lmx::platform {

namespace {

// Converts between UTF-16 and UTF-8 one character at a time. Input that forms no valid character,
// such as a lone surrogate, becomes a question mark and the conversion goes on, so neither
// direction reports an error.
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string toSystemCodePage(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char16_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < length && isLowSurrogate(text[i + 1])) {
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            out += '?';
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::u16string fromSystemCodePage(const char* raw) {
    const std::string_view text = raw == nullptr ? "" : raw;
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const Utf8Character character = decodeUtf8(text, i);
        // A length of zero means nothing could be decoded here; skipping one byte keeps the loop
        // moving and retries at the next.
        if (character.length == 0) {
            out += u'?';
            ++i;
            continue;
        }
        char32_t code = character.code;
        if (code >= 0x10000) {
            // The reverse split: 0x1F600 leaves 0xF600, whose high bits give D83D and low ten bits
            // DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += character.length;
    }
    return out;
}

}  // namespace lmx::platform
