// The version resources of the installation's Windows files as Win32 reads them under Wine
// (GetFileVersionInfo, VerQueryValue): the numbers 1.6.0.4, the product's texts, and each
// file's own names and kind.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lmx::wine {
namespace {

// Runs one parameterised test for each installed file. Each VersionedFile pairs a path with the
// names and kind expected of that file, while the version numbers and product texts are the same
// for all. The test loads the whole version resource into one buffer, then checks the fixed block,
// the string table and the translation table. Every pointer VerQueryValueA hands back points into
// that buffer, so it must outlive them.
struct VersionedFile {
    const char* path;
    const char* originalFilename;
    const char* internalName;
    DWORD fileType;
};

// Wine maps the Unix root to drive Z: by default, so "/opt/a.dll" becomes "Z:\opt\a.dll"; a
// relative path only has its slashes turned, and an empty one stays empty.
std::string windowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return !path.empty() && path[0] == '\\' ? "Z:" + path : path;
}

// One text of the U.S. English, Unicode string table; "<missing>" when there is none.
std::string text(const std::vector<char>& info, const char* name) {
    std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0)
        return "<missing>";
    // The reported length can include the terminating null, which would make the comparisons fail;
    // strnlen stops before it and never reads past the value.
    return std::string(value, strnlen(value, length));
}

class WineVersionResources : public ::testing::TestWithParam<VersionedFile> {};

TEST_P(WineVersionResources, NameTheProductItsMakerAndVersion) {
    const VersionedFile& file = GetParam();
    std::string path = windowsPath(file.path);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    // A size of zero is how the call reports failure, so the test stops before reading into an
    // empty buffer.
    ASSERT_GT(size, 0u) << path << " has no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two parts, the higher in the upper word: 1.6 is 0x00010006 and 0.4 is
    // 0x00000004.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 6u);
    EXPECT_EQ(fixed->dwFileVersionLS, (0u << 16) | 4u);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, file.fileType);

    EXPECT_EQ(text(info, "FileVersion"), "1.6.0_04");
    EXPECT_EQ(text(info, "ProductVersion"), "1.6.0_04");
    EXPECT_EQ(text(info, "ProductName"), "Lumiox");
    EXPECT_EQ(text(info, "CompanyName"), "Tessaly");
    EXPECT_EQ(text(info, "OriginalFilename"), file.originalFilename);
    EXPECT_EQ(text(info, "InternalName"), file.internalName);
    // Only a part of the text is required here; "<missing>" contains neither word, so an absent
    // entry still fails.
    EXPECT_NE(text(info, "FileDescription").find("Lumiox"), std::string::npos);
    EXPECT_NE(text(info, "LegalCopyright").find("Tessaly"), std::string::npos);

    // The translation table names the string table that was read.
    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // Four bytes are one pair of WORDs, language then code page; only the first pair is checked.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    // 1200 is 0x04B0, the second half of the "040904B0" that text() queries.
    EXPECT_EQ(translation[1], 1200);
}

INSTANTIATE_TEST_SUITE_P(Files, WineVersionResources,
                         ::testing::Values(VersionedFile{LMX_LIBRARY_FILE, "lmxcore.dll", "lmxcore", VFT_DLL},
                                           VersionedFile{LMX_DEPLOY_FILE, "deploy.dll", "deploy", VFT_DLL},
                                           VersionedFile{LMX_PANEL_FILE, "lmxpanel.exe", "lmxpanel", VFT_APP}));

}  // namespace
}  // namespace lmx::wine
