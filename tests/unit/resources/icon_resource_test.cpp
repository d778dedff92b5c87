#include "icon_resource.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace lmx::resources {
namespace {

uint16_t read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

struct DirectoryEntry {
    unsigned width;
    unsigned height;
    unsigned colourCount;
    unsigned reserved;
    unsigned planes;
    unsigned bitCount;
    uint32_t bytes;
    uint32_t offset;
};

std::vector<DirectoryEntry> directory(const IconFile& file) {
    std::vector<DirectoryEntry> entries;
    const unsigned count = read16(file.data + 4);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* e = file.data + 6 + 16 * i;
        entries.push_back({e[0], e[1], e[2], e[3], read16(e + 4), read16(e + 6), read32(e + 8), read32(e + 12)});
    }
    return entries;
}

std::size_t rowBytes(unsigned width, unsigned bits) { return (width * bits + 31) / 32 * 4; }

// Header, palette (every entry for 8 bits or fewer), XOR bitmap and AND mask of a square image.
std::size_t imageBytes(unsigned size, unsigned bits) {
    return 40 + (bits <= 8 ? 4u << bits : 0) + (rowBytes(size, bits) + rowBytes(size, 1)) * size;
}

// One image of the file, decoded: per pixel (top row first) its colour as 0xAARRGGBB (alpha
// 0xFF below 32 bits per pixel) and its mask bit, true for transparent.
struct Image {
    unsigned size = 0;
    unsigned bits = 0;
    std::vector<uint32_t> colours;
    std::vector<bool> transparent;

    uint32_t colour(unsigned x, unsigned y) const { return colours[y * size + x]; }
    bool isTransparent(unsigned x, unsigned y) const { return transparent[y * size + x]; }
};

Image decode(const unsigned char* dib, unsigned size, unsigned bits) {
    Image image;
    image.size = size;
    image.bits = bits;
    const unsigned char* palette = dib + 40;
    const unsigned char* xorBits = palette + (bits <= 8 ? 4u << bits : 0);
    const unsigned char* andBits = xorBits + rowBytes(size, bits) * size;
    for (unsigned y = 0; y < size; ++y) {
        const unsigned stored = size - 1 - y;  // rows are bottom-up
        const unsigned char* xorRow = xorBits + rowBytes(size, bits) * stored;
        const unsigned char* andRow = andBits + rowBytes(size, 1) * stored;
        for (unsigned x = 0; x < size; ++x) {
            uint32_t colour = 0;
            if (bits == 32) {
                colour = read32(xorRow + 4 * x);
            } else {
                const unsigned index = bits == 8 ? xorRow[x] : (x % 2 == 0 ? xorRow[x / 2] >> 4 : xorRow[x / 2] & 0xF);
                colour = 0xFF000000u | (read32(palette + 4 * index) & 0xFFFFFFu);
            }
            image.colours.push_back(colour);
            image.transparent.push_back(((andRow[x / 8] >> (7 - x % 8)) & 1) != 0);
        }
    }
    return image;
}

TEST(IconFile, UnknownIdsHaveNone) {
    for (uint32_t id : {0u, 1u, 2014u, 3000u, 3002u, 0x10000u + 3001u, 0xFFFFFFFFu}) {
        const IconFile file = iconFile(id);
        EXPECT_EQ(file.data, nullptr) << id;
        EXPECT_EQ(file.size, 0u) << id;
    }
}

// The directory lists the twelve images, the notification area's 16 pixels first (a load with
// no size asked for takes the first image's size), and each lies whole inside the file.
TEST(IconFile, ProductIconDirectoryHasTwelveImagesThatFitTheFile) {
    ASSERT_EQ(kProductIconId, 3001u);
    const IconFile file = iconFile(kProductIconId);
    ASSERT_NE(file.data, nullptr);
    ASSERT_GE(file.size, 6u);
    EXPECT_EQ(read16(file.data), 0u);      // reserved
    EXPECT_EQ(read16(file.data + 2), 1u);  // an icon, not a cursor
    ASSERT_EQ(read16(file.data + 4), 12u);
    ASSERT_GE(file.size, 6u + 16u * 12u);

    std::vector<std::tuple<unsigned, unsigned>> found;
    std::size_t end = 6 + 16 * 12;  // images follow the directory, in its order, without overlap
    for (const DirectoryEntry& e : directory(file)) {
        SCOPED_TRACE(std::to_string(e.width) + " px, " + std::to_string(e.bitCount) + " bpp");
        found.emplace_back(e.width, e.bitCount);
        EXPECT_EQ(e.height, e.width);
        EXPECT_EQ(e.colourCount, e.bitCount == 4 ? 16u : 0u);
        EXPECT_EQ(e.reserved, 0u);
        EXPECT_EQ(e.planes, 1u);
        EXPECT_GE(e.offset, end);
        EXPECT_LE(e.offset + static_cast<std::size_t>(e.bytes), file.size);
        end = e.offset + static_cast<std::size_t>(e.bytes);
    }
    const std::vector<std::tuple<unsigned, unsigned>> expected = {
        {16, 4}, {16, 8}, {16, 32}, {24, 4}, {24, 8}, {24, 32},
        {32, 4}, {32, 8}, {32, 32}, {48, 4}, {48, 8}, {48, 32},
    };
    EXPECT_EQ(found, expected);
    EXPECT_EQ(end, file.size);
}

// Each image's header agrees with its entry (height doubled for the XOR bitmap and the AND
// mask), and its size is exactly header, palette and both bitmaps.
TEST(IconFile, ProductIconImagesMatchTheirEntries) {
    const IconFile file = iconFile(kProductIconId);
    ASSERT_NE(file.data, nullptr);
    for (const DirectoryEntry& e : directory(file)) {
        SCOPED_TRACE(std::to_string(e.width) + " px, " + std::to_string(e.bitCount) + " bpp");
        ASSERT_LE(e.offset + 40u, file.size);
        const unsigned char* h = file.data + e.offset;
        EXPECT_EQ(read32(h), 40u);  // BITMAPINFOHEADER
        EXPECT_EQ(read32(h + 4), e.width);
        EXPECT_EQ(read32(h + 8), 2 * e.height);
        EXPECT_EQ(read16(h + 12), 1u);
        EXPECT_EQ(read16(h + 14), e.bitCount);
        EXPECT_EQ(read32(h + 16), 0u);  // BI_RGB
        EXPECT_EQ(read32(h + 32), 0u);  // all 2^bits palette entries
        const std::size_t bitmaps = (rowBytes(e.width, e.bitCount) + rowBytes(e.width, 1)) * e.height;
        EXPECT_EQ(read32(h + 20), bitmaps);  // biSizeImage
        EXPECT_EQ(e.bytes, imageBytes(e.width, e.bitCount));
    }
}

// What each image shows: the rounded square leaves its corners transparent and covers the
// middle; at least three colours (square, letter, tail) survive every depth; a transparent
// pixel is black, so that drawing through the mask leaves the screen as it was. At 32 bits the
// edges are anti-aliased and the mask is exactly the fully transparent pixels.
TEST(IconFile, ProductIconImagesShowTheArtwork) {
    const IconFile file = iconFile(kProductIconId);
    ASSERT_NE(file.data, nullptr);
    for (const DirectoryEntry& e : directory(file)) {
        SCOPED_TRACE(std::to_string(e.width) + " px, " + std::to_string(e.bitCount) + " bpp");
        ASSERT_LE(e.offset + static_cast<std::size_t>(e.bytes), file.size);
        ASSERT_EQ(e.bytes, imageBytes(e.width, e.bitCount));
        const Image image = decode(file.data + e.offset, e.width, e.bitCount);
        const unsigned last = image.size - 1;
        for (auto [x, y] : {std::pair<unsigned, unsigned>{0, 0}, {last, 0}, {0, last}, {last, last}}) {
            EXPECT_TRUE(image.isTransparent(x, y)) << x << "," << y;
        }
        EXPECT_FALSE(image.isTransparent(image.size / 2, image.size / 2));
        EXPECT_FALSE(image.isTransparent(image.size / 2, 1));

        std::set<uint32_t> opaqueColours;
        std::size_t clear = 0, partial = 0, solid = 0;
        for (unsigned y = 0; y < image.size; ++y) {
            for (unsigned x = 0; x < image.size; ++x) {
                const uint32_t colour = image.colour(x, y);
                if (image.isTransparent(x, y)) {
                    EXPECT_EQ(colour & 0xFFFFFFu, 0u) << "transparent pixel " << x << "," << y << " not black";
                } else {
                    opaqueColours.insert(colour & 0xFFFFFFu);
                }
                if (image.bits != 32) continue;
                const uint32_t alpha = colour >> 24;
                EXPECT_EQ(image.isTransparent(x, y), alpha == 0) << x << "," << y << " alpha " << alpha;
                (alpha == 0 ? clear : alpha == 0xFF ? solid : partial)++;
            }
        }
        EXPECT_GE(opaqueColours.size(), 3u);
        if (image.bits == 32) {
            EXPECT_GT(clear, 0u);
            EXPECT_GT(solid, image.size * image.size / 2);
            EXPECT_GT(partial, image.size);  // the rounded corners and the letter's edges at least
        }
    }
}

}  // namespace
}  // namespace lmx::resources
