// Texts and icon images for the session bus. Portable C++ only.
#include "platform/desktop/bus_text.h"

#include <cstring>

#include "platform/utf8.h"

namespace lmx::desktop::bus {

namespace {

// Whether the bytes from at to the end are the valid beginning of one character that the cut
// left unfinished.
bool cutCharacter(const std::string& text, size_t at, size_t length) {
    // The length is what the lead byte announces. A three-byte lead at index 4 of a six-byte text
    // needs 4 + 3 = 7 bytes, so it is cut; at index 3 it fits and is left to the decoder.
    if (at + length <= text.size()) return false;
    // The bytes that are left must all be continuation bytes (10xxxxxx). Otherwise the lead byte
    // is malformed rather than cut, and busText must not drop the text after it.
    for (size_t i = at + 1; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
    return true;
}

// Puts together one to four little-endian bytes from the last to the first: 28 01 gives 0x0128. It
// has no bounds check, so callers compare with the size first; reading by bytes also allows any
// alignment.
uint32_t readLittle(const unsigned char* data, size_t size) {
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;) value = (value << 8) | data[i];
    return value;
}

constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kBitmapHeaderSize = 40;

// One 32-bit DIB of an icon: its header, then the bottom-up BGRA rows (and the mask, unused:
// the alpha says all).
bool readDib(const unsigned char* image, size_t size, Pixmap& pixmap) {
    // The size is tested before the first read, so every fixed header field below lies inside the
    // image.
    if (size < kBitmapHeaderSize || readLittle(image, 4) < kBitmapHeaderSize) return false;
    const int32_t width = static_cast<int32_t>(readLittle(image + 4, 4));
    const int32_t doubledHeight = static_cast<int32_t>(readLittle(image + 8, 4));
    const uint32_t bits = readLittle(image + 14, 2);
    const uint32_t compression = readLittle(image + 16, 4);
    // An icon's DIB header counts the colour rows and the mask rows together: 64 there means an
    // image 32 pixels high.
    const int32_t height = doubledHeight / 2;
    // The limit of 512 bounds one image to 512 * 512 * 4 bytes, 1 MiB, and keeps the products
    // below from overflowing.
    if (bits != 32 || compression != 0 || width <= 0 || width > 512 || height <= 0 || height > 512) return false;
    const size_t headerSize = readLittle(image, 4);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The header is compared first so that the subtraction cannot wrap around; dividing the rest
    // by 4 avoids multiplying the pixel count.
    if (headerSize > size || (size - headerSize) / 4 < pixels) return false;
    pixmap.width = width;
    pixmap.height = height;
    pixmap.argb.resize(pixels * 4);
    for (int32_t row = 0; row < height; ++row) {
        // Rows are stored bottom first: for height 32, target row 0 reads stored row 31. Rows of
        // four-byte pixels need no padding.
        const unsigned char* source = image + headerSize + static_cast<size_t>(height - 1 - row) * width * 4;
        uint8_t* target = pixmap.argb.data() + static_cast<size_t>(row) * width * 4;
        for (int32_t x = 0; x < width; ++x, source += 4, target += 4) {
            target[0] = source[3];
            target[1] = source[2];
            target[2] = source[1];
            target[3] = source[0];
        }
    }
    return true;
}

}  // namespace

std::string busText(const std::string& text) {
    std::string valid;
    valid.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = platform::utf8SequenceLength(static_cast<unsigned char>(text[at]));
        // This test comes before decoding, so that an unfinished character ends the text instead
        // of reaching the '?' branch.
        if (length != 0 && cutCharacter(text, at, length)) break;
        const platform::Utf8Character character = platform::decodeUtf8(text, at);
        if (character.length == 0) {
            valid += '?';
            // Only one byte is skipped, so decoding resumes at the very next byte and valid
            // characters after a bad one survive.
            ++at;
            continue;
        }
        valid.append(text, at, character.length);
        at += character.length;
    }
    return valid;
}

std::string menuLabel(const std::string& text) {
    std::string label;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // A pair is taken before a single mark, and its second '&' is skipped: "&&&" gives
            // "&_". A lone '&' at the end becomes '_' as well.
            if (i + 1 < text.size() && text[i + 1] == '&') {
                label += '&';
                ++i;
            } else {
                label += '_';
            }
        } else if (text[i] == '_') {
            label += "__";
        } else {
            label += text[i];
        }
    }
    return label;
}

std::string notificationBody(const std::string& text, bool markup) {
    std::string body;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            body += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
        }
        if (markup) {
            const char* entity = c == '&'   ? "&amp;"
                                 : c == '<' ? "&lt;"
                                 : c == '>' ? "&gt;"
                                 : c == '"' ? "&quot;"
                                 : c == '\'' ? "&apos;"
                                             : nullptr;
            // The text is plain, so an entity already in it is escaped again: "&lt;" becomes
            // "&amp;lt;" and is displayed as it was written.
            if (entity != nullptr) {
                body += entity;
                continue;
            }
        }
        body += c;
    }
    return body;
}

std::vector<Pixmap> iconPixmaps(const unsigned char* data, size_t size) {
    std::vector<Pixmap> pixmaps;
    // The type field at offset 2 must be 1, an icon; a cursor file has 2 there.
    if (data == nullptr || size < kDirectorySize || readLittle(data + 2, 2) != 1) return pixmaps;
    const size_t count = readLittle(data + 4, 2);
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = kDirectorySize + i * kEntrySize;
        // Later entries lie even further on, so the first one that does not fit ends the loop,
        // whatever the count claims.
        if (entry + kEntrySize > size) break;
        const size_t imageSize = readLittle(data + entry + 8, 4);
        const size_t offset = readLittle(data + entry + 12, 4);
        // The offset is tested first so that size - offset cannot wrap. A bad entry costs only its
        // own image.
        if (offset > size || imageSize > size - offset) continue;
        Pixmap pixmap{};
        if (readDib(data + offset, imageSize, pixmap)) pixmaps.push_back(std::move(pixmap));
    }
    return pixmaps;
}

}  // namespace lmx::desktop::bus
