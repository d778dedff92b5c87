// What the session-bus shell makes of the texts and the icon that programs give the
// notification area: texts the bus can carry, menu labels with the bus menus' mnemonic marks,
// notification bodies, and the icon's images as the bus hosts draw them. Portable C++ only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lmx::desktop::bus {

// Valid UTF-8 for the bus: a character cut at the end of the text (the fixed buffers cut by
// bytes) is dropped, and any other byte that starts no valid sequence becomes "?".
std::string busText(const std::string& text);

// A menu item's label: the '&' that marks the mnemonic becomes '_', a literal '_' becomes
// "__", and "&&" (a literal '&') becomes '&'.
std::string menuLabel(const std::string& text);

// A notification body: CR LF (and a lone CR) becomes LF; with markup, '&', '<', '>', '"' and
// '\'' become entities, since such a server reads the body as markup.
std::string notificationBody(const std::string& text, bool markup);

// One image of an icon as the bus hosts take it: width, height, and per pixel alpha, red,
// green and blue bytes in that order (ARGB32 in network byte order), rows top to bottom.
struct Pixmap {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> argb;
};

// Every 32-bit image of an icon file (.ico bytes), in the file's order; the images of other
// depths, and anything malformed, are left out.
std::vector<Pixmap> iconPixmaps(const unsigned char* data, size_t size);

}  // namespace lmx::desktop::bus
