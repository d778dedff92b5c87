// UTF-8 as the library reads it: any bytes, as text from the system's code page or for the
// session bus. The decoder never reads past the text and takes only characters that the encoder
// writes back as the bytes they came from; a text made for the bus is valid UTF-8 throughout, no longer than
// what it was made from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/desktop/bus_text.h"
#include "platform/utf8.h"

namespace {

using lmx::platform::appendUtf8;
using lmx::platform::decodeUtf8;
using lmx::platform::Utf8Character;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at < text.size(); ++at) {
        const Utf8Character character = decodeUtf8(text, at);
        if (character.length == 0) continue;
        require(character.length <= text.size() - at, "a character runs past the end of the text");
        require(character.code <= 0x10FFFF && (character.code < 0xD800 || character.code > 0xDFFF),
                "a surrogate or a code above U+10FFFF was decoded");
        std::string encoded;
        appendUtf8(encoded, character.code);
        require(encoded == std::string_view(text).substr(at, character.length),
                "a character does not encode back to its bytes");
    }

    const std::string bus = lmx::desktop::bus::busText(text);
    require(bus.size() <= text.size(), "the bus's text grew");
    for (size_t at = 0; at < bus.size();) {
        const Utf8Character character = decodeUtf8(bus, at);
        require(character.length != 0, "the bus's text is not valid UTF-8");
        at += character.length;
    }
    return 0;
}
