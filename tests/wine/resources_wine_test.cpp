// The resources of the real lmxcore.dll as Win32 reads them under Wine: the product icon's group
// and images, the icon the tray loads from it, and the string table. The library is loaded as a
// data file, so none of its code runs; the icon file and the settings it was built from come
// from the same generators (resources/icon_resource.h, web_site.h) and are compared whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "icon_resource.h"
#include "web_site.h"

namespace lmx::wine {
namespace {

constexpr WORD kIconGroupId = 3001;

uint16_t read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A build path (a Unix one under Wine) as Win32 names it: /a/b is Z:\a\b.
std::string windowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return !path.empty() && path[0] == '\\' ? "Z:" + path : path;
}

// The bytes of one resource of the module; empty when it has none.
std::vector<unsigned char> resourceBytes(HMODULE module, LPCSTR name, LPCSTR type) {
    HRSRC found = FindResourceA(module, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const auto* data = static_cast<const unsigned char*>(LockResource(loaded));
    if (data == nullptr) return {};
    return std::vector<unsigned char>(data, data + SizeofResource(module, found));
}

class WineResources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExA(windowsPath(LMX_LIBRARY_FILE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << LMX_LIBRARY_FILE << ": error " << GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }

    std::string loadString(UINT id) const {
        char buffer[260] = {};
        const int length = LoadStringA(module_, id, buffer, sizeof buffer);
        return std::string(buffer, length > 0 ? length : 0);
    }

    HMODULE module_ = nullptr;
};

// The group's directory (GRPICONDIR with 14-byte entries that name an RT_ICON each) lists the
// twelve images of the icon file, in its order, and each image is that file's image byte for
// byte.
TEST_F(WineResources, IconGroupHoldsTheTwelveImagesOfTheIconFile) {
    const std::vector<unsigned char> group = resourceBytes(module_, MAKEINTRESOURCEA(kIconGroupId), RT_GROUP_ICON);
    ASSERT_EQ(group.size(), 6u + 14u * 12u);
    EXPECT_EQ(read16(&group[0]), 0u);
    EXPECT_EQ(read16(&group[2]), 1u);
    ASSERT_EQ(read16(&group[4]), 12u);

    const resources::IconFile file = resources::iconFile(resources::kProductIconId);
    ASSERT_NE(file.data, nullptr);
    ASSERT_EQ(read16(file.data + 4), 12u);

    std::vector<std::tuple<unsigned, unsigned>> found;
    for (unsigned i = 0; i < 12; ++i) {
        const unsigned char* entry = &group[6 + 14 * i];
        const unsigned char* fileEntry = file.data + 6 + 16 * i;
        SCOPED_TRACE("image " + std::to_string(i) + ": " + std::to_string(entry[0]) + " px, " +
                     std::to_string(read16(entry + 6)) + " bpp");
        found.emplace_back(entry[0], read16(entry + 6));
        // Width, height, colour count, reserved, planes, bit count, bytes: as in the file.
        EXPECT_EQ(std::memcmp(entry, fileEntry, 12), 0);

        const std::vector<unsigned char> image = resourceBytes(module_, MAKEINTRESOURCEA(read16(entry + 12)), RT_ICON);
        ASSERT_EQ(image.size(), read32(entry + 8));
        const uint32_t offset = read32(fileEntry + 12);
        ASSERT_LE(offset + image.size(), file.size);
        EXPECT_EQ(std::memcmp(image.data(), file.data + offset, image.size()), 0);
    }
    const std::vector<std::tuple<unsigned, unsigned>> expected = {
        {16, 4}, {16, 8}, {16, 32}, {24, 4}, {24, 8}, {24, 32},
        {32, 4}, {32, 8}, {32, 32}, {48, 4}, {48, 8}, {48, 32},
    };
    EXPECT_EQ(found, expected);
}

// The tray's load: no size asked for, no default-size option, shared. The system takes the
// first image's size, the notification area's 16 pixels.
TEST_F(WineResources, TrayLoadOfTheIconGivesTheSmallImage) {
    HANDLE icon = LoadImageA(module_, MAKEINTRESOURCEA(kIconGroupId), IMAGE_ICON, 0, 0, LR_SHARED);
    ASSERT_NE(icon, nullptr) << "error " << GetLastError();
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
    BITMAP colour = {};
    const bool haveColour = info.hbmColor != nullptr && GetObjectA(info.hbmColor, sizeof colour, &colour) != 0;
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    EXPECT_TRUE(info.fIcon);
    ASSERT_TRUE(haveColour);
    EXPECT_EQ(colour.bmWidth, 16);
    EXPECT_EQ(colour.bmHeight, 16);
    // A shared icon belongs to the system: it is not destroyed here.
}

TEST_F(WineResources, TrayStringsInEnglish) {
    struct Case {
        UINT id;
        std::string text;
    };
    const Case kCases[] = {
        {2010, "Open &Console"},
        {2011, "Hide &Console"},
        {2012, "&About Java Technology"},
        {2013, "Exit"},
        {2014, "Quorvane"},
        {2015, "&Hide Icon"},
        {2016, "Quorvane"},
        {2017, std::string("Visit us for more information at:\r\n") + resources::kWebSiteAddress},
        {2018, "&Open Control Panel"},
        {2019, std::string("&Go to ") + resources::kWebSiteName},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        EXPECT_EQ(loadString(c.id), c.text);
    }
}

}  // namespace
}  // namespace lmx::wine
