// The runtime's release file and its VM library's header, read from the fake platform's files.
#include "diagnosis/runtime_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform_fixture.h"

namespace lmx::diagnosis {
namespace {

using lmx::testing::path;

// An absolute folder in the form of the platform being built for, from which the tests build their
// paths.
std::string root() { return platform::kPathSeparator == '\\' ? "C:\\Java" : "/opt/java"; }

class RuntimeFactsTest : public lmx::testing::PlatformTest {};

// --- release file -------------------------------------------------------------------------

TEST_F(RuntimeFactsTest, ReadsTheReleaseFileOfManyShapes) {
    struct Case {
        const char* name;
        std::string text;
        std::string version;
        int feature;
        std::string implementor;
        std::string osArch;
    };
    // Keys must match as a whole. In the first text JAVA_VERSION_DATE follows JAVA_VERSION, and as
    // a later line wins, a match on the beginning of the key would leave the date as the version.
    // Values lose the blanks around them and their quotes, even a single one, and a JAVA_VERSION
    // line without an equals sign is passed over.
    const Case kCases[] = {
        {"as a JDK 17 writes it, with look-alike keys before the real ones",
         "IMPLEMENTOR=\"Eclipse Adoptium\"\nIMPLEMENTOR_VERSION=\"Temurin-17.0.13+11\"\n"
         "JAVA_RUNTIME_VERSION=\"17.0.13+11\"\nJAVA_VERSION=\"17.0.13\"\nJAVA_VERSION_DATE=\"2024-10-15\"\n"
         "MODULES=\"java.base java.logging\"\nOS_ARCH=\"x86_64\"\nOS_NAME=\"Linux\"\n",
         "17.0.13", 17, "Eclipse Adoptium", "x86_64"},
        {"CRLF line ends, blank and comment lines", "# written by hand\r\n\r\nJAVA_VERSION=\"1.8.0_392\"\r\n\r\nOS_ARCH=\"i586\"\r\n",
         "1.8.0_392", 8, "", "i586"},
        {"no quotes, blanks around the equals sign", "  JAVA_VERSION = 11.0.2  \nOS_ARCH=amd64", "11.0.2", 11, "", "amd64"},
        {"an opening quote only, last line without a line end", "JAVA_VERSION=\"1.6.0_04", "1.6.0_04", 6, "", ""},
        {"a bare feature number", "JAVA_VERSION=\"25\"\n", "25", 25, "", ""},
        {"a later line wins", "JAVA_VERSION=\"9\"\nJAVA_VERSION=\"10.0.1\"\n", "10.0.1", 10, "", ""},
        {"no JAVA_VERSION", "OS_NAME=\"Windows\"\nJAVA_VERSION\n", "", 0, "", ""},
        {"an empty file", "", "", 0, "", ""},
    };
    const std::string home = path({root(), "jre"});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The path is the same for each case, so this replaces the text of the case before.
        fake::setFileContent(path({home, "release"}), c.text);
        const RuntimeRelease release = readRuntimeRelease(home, false);
        // Found speaks of the file, not of what is in it: an empty file is found too, with an
        // empty version and feature 0.
        EXPECT_TRUE(release.found);
        EXPECT_EQ(release.path, path({home, "release"}));
        EXPECT_EQ(release.version, c.version);
        EXPECT_EQ(release.feature, c.feature);
        EXPECT_EQ(release.implementor, c.implementor);
        EXPECT_EQ(release.osArch, c.osArch);
    }
}

TEST_F(RuntimeFactsTest, FeatureVersionOfOldAndNewNumbering) {
    struct Case {
        const char* version;
        int feature;
    };
    // After a leading "1." the second number counts, so "1.8.0_392" is 8; otherwise it is the
    // first number, up to the first character that is no digit, so "25-ea" is 25. Zero stands for
    // unknown: a lone "1" does not say which release it is, and 12345678901 does not fit a 32-bit
    // int.
    const Case kCases[] = {
        {"1.6.0_04", 6}, {"1.8.0_392", 8}, {"9", 9},     {"11.0.2", 11},      {"17.0.13", 17}, {"25", 25},
        {"25-ea", 25},   {"", 0},          {"abc", 0},   {"1", 0},            {"1.", 0},       {"0", 0},
        {"v17", 0},      {"1.x", 0},       {"17.", 17},  {"12345678901", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(featureVersion(c.version), c.feature);
    }
}

TEST_F(RuntimeFactsTest, AJdkTypeLooksInItsJreFolderThenInTheJdkFolder) {
    const std::string jre = path({root(), "jdk1.6.0_04", "jre"});
    // Only the JDK folder has the file at first, so finding it proves the step up from the jre
    // folder.
    fake::setFileContent(path({root(), "jdk1.6.0_04", "release"}), "JAVA_VERSION=\"1.6.0_04\"\n");

    RuntimeRelease release = readRuntimeRelease(jre, true);
    EXPECT_TRUE(release.found);
    EXPECT_EQ(release.path, path({root(), "jdk1.6.0_04", "release"}));
    EXPECT_EQ(release.feature, 6);

    // A JRE type's home is the runtime's top folder: its parent is somebody else's.
    release = readRuntimeRelease(jre, false);
    EXPECT_FALSE(release.found);
    // The path names the place that was looked at even though nothing was found there.
    EXPECT_EQ(release.path, path({jre, "release"}));
    EXPECT_EQ(release.feature, 0);

    // The jre folder's own file comes first; a separator at the end of the home changes nothing.
    fake::setFileContent(path({jre, "release"}), "JAVA_VERSION=\"1.6.0_45\"\n");
    // Both files exist now, and their different versions, 1.6.0_45 and 1.6.0_04, show which one
    // was read.
    release = readRuntimeRelease(jre + platform::kPathSeparator, true);
    EXPECT_EQ(release.path, path({jre, "release"}));
    EXPECT_EQ(release.version, "1.6.0_45");
}

TEST_F(RuntimeFactsTest, NoReleaseFileIsNotFound) {
    const std::string jre = path({root(), "jdk", "jre"});
    fake::addFolder(path({jre, "release"}));  // a folder of that name is no file
    // As a JDK type this tries the jre folder and then the jdk folder. Neither holds a release
    // file, and the path reported is that of the first.
    const RuntimeRelease release = readRuntimeRelease(jre, true);
    EXPECT_FALSE(release.found);
    EXPECT_EQ(release.path, path({jre, "release"}));  // the first place looked at
    EXPECT_EQ(release.version, "");
    EXPECT_EQ(release.feature, 0);

    // An empty home has neither a folder nor a parent to look in, and must come back as not found.
    EXPECT_FALSE(readRuntimeRelease("", true).found);
}

// --- VM library header --------------------------------------------------------------------

void put(std::string& bytes, size_t at, uint64_t value, int width, bool bigEndian = false) {
    // The buffer grows with zero bytes when the field lies past its end. The builders below rely
    // on this: writing a zero to the last byte of a header gives that header its full size.
    if (bytes.size() < at + width) bytes.resize(at + width, '\0');
    // The lowest byte goes first unless bigEndian is set: 0x8664 in two bytes becomes 64 86, or 86
    // 64 in big-endian order. Bits above the given width are dropped.
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * (bigEndian ? width - 1 - i : i))) & 0xFF);
}

// The program header fields that decide whether a file is whole: a loadable segment needs offset +
// size bytes of file.
struct Segment {
    uint32_t type;  // 1: PT_LOAD
    uint64_t offset;
    uint64_t size;
};

constexpr uint16_t kElfSharedObject = 3;
constexpr uint16_t kElfExecutable = 2;

// An ELF file of `fileSize` bytes: the file header, then the program headers.
std::string elf(int bits, uint16_t machine, uint16_t type, const std::vector<Segment>& segments, size_t fileSize,
                bool bigEndian = false) {
    const bool wide = bits == 64;
    // The literal is split because a hex escape takes as many hex digits as follow, and the E of
    // ELF would be read as one of them.
    std::string bytes("\x7f" "ELF", 4);
    // Byte 4 gives the width of the file, 2 for 64 bits and 1 for 32; byte 5 gives the byte order,
    // 2 for big-endian. These are single bytes, so they can be read before the order is known; the
    // wider fields after them follow it.
    put(bytes, 4, wide ? 2 : 1, 1);
    put(bytes, 5, bigEndian ? 2 : 1, 1);
    put(bytes, 6, 1, 1);  // EI_VERSION
    put(bytes, 16, type, 2, bigEndian);
    put(bytes, 18, machine, 2, bigEndian);
    const size_t header = wide ? 64 : 52;
    const size_t entry = wide ? 56 : 32;
    // The program headers start right behind the file header, so their offset equals the header's
    // size: 64 or 52.
    put(bytes, wide ? 32 : 28, header, wide ? 8 : 4, bigEndian);     // e_phoff
    put(bytes, wide ? 54 : 42, entry, 2, bigEndian);                 // e_phentsize
    put(bytes, wide ? 56 : 44, segments.size(), 2, bigEndian);       // e_phnum
    // Fills the file header up to its full size, which matters when there are no segments to
    // extend the buffer.
    put(bytes, header - 1, 0, 1);
    for (size_t i = 0; i < segments.size(); ++i) {
        const size_t at = header + i * entry;
        put(bytes, at, segments[i].type, 4, bigEndian);
        // The two ELF forms order these fields differently: the offset is at 8 in the 64-bit entry
        // and at 4 in the 32-bit one, the size in the file at 32 and at 16.
        put(bytes, at + (wide ? 8 : 4), segments[i].offset, wide ? 8 : 4, bigEndian);
        put(bytes, at + (wide ? 32 : 16), segments[i].size, wide ? 8 : 4, bigEndian);
        put(bytes, at + entry - 1, 0, 1);
    }
    // Pads with zeros or cuts, whichever the requested size calls for. The cut is how the cases
    // make incomplete files whose headers still promise the full length.
    bytes.resize(fileSize, '\0');
    return bytes;
}

// Where a section's raw data lies in the file and how long it is; a size of 0 means it has none.
struct Section {
    uint32_t offset;
    uint32_t size;
};

constexpr uint16_t kPeI386 = 0x14c;
constexpr uint16_t kPeAmd64 = 0x8664;
constexpr uint16_t kPeArm64 = 0xAA64;
constexpr uint16_t kPe32 = 0x10b;
constexpr uint16_t kPe32Plus = 0x20b;
constexpr uint16_t kDll = 0x2000 | 0x0002;  // IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE
constexpr uint16_t kExe = 0x0002;

// A PE file of `fileSize` bytes: DOS header, "PE\0\0" at 0x80, COFF header, optional header,
// section table.
std::string pe(uint16_t machine, uint16_t magic, uint16_t characteristics, const std::vector<Section>& sections,
               size_t fileSize) {
    std::string bytes = "MZ";
    // The DOS header holds the position of the PE signature at 0x3c, and a reader has to follow it
    // to get to 0x80.
    put(bytes, 0x3c, 0x80, 4);
    bytes.resize(0x80, '\0');
    // The explicit length keeps the two zero bytes, which a plain string literal would lose.
    bytes += std::string("PE\0\0", 4);
    // The optional header is larger in PE32+, which moves the section table: to 0x98 + 0xE0 =
    // 0x178 for PE32 and to 0x188 for PE32+.
    const uint16_t optionalSize = magic == kPe32Plus ? 0xF0 : 0xE0;
    // The COFF header follows the four signature bytes at 0x84. From there the section count is at
    // +2, the optional header's size at +16 and the characteristics at +18, and at +20, that is
    // 0x98, the optional header begins with its magic.
    put(bytes, 0x84, machine, 2);
    put(bytes, 0x86, sections.size(), 2);
    put(bytes, 0x94, optionalSize, 2);
    put(bytes, 0x96, characteristics, 2);
    put(bytes, 0x98, magic, 2);
    const size_t table = 0x98 + optionalSize;
    bytes.resize(table, '\0');
    for (size_t i = 0; i < sections.size(); ++i) {
        // A section header takes 40 bytes, with the raw data's size at 16 and its file offset at
        // 20. The zero written at 39 completes the entry.
        const size_t at = table + i * 40;
        put(bytes, at, 0x7865742e, 4);  // ".tex"
        put(bytes, at + 16, sections[i].size, 4);
        put(bytes, at + 20, sections[i].offset, 4);
        put(bytes, at + 39, 0, 1);
    }
    bytes.resize(fileSize, '\0');
    return bytes;
}

// What the build under test loads: the win32 product takes PE32 i386 DLLs, the win64 one PE32+
// x86-64 DLLs, the Linux build ELF shared objects of its own machine. Rows say which kind they are.
enum class FitsOn { None, Win32, Win64, LinuxX8664 };

bool fitsHere(FitsOn fits) {
#if defined(_WIN64)
    // _WIN64 has to be asked first, because 64-bit Windows defines _WIN32 as well and would
    // otherwise be taken for the 32-bit build.
    return fits == FitsOn::Win64;
#elif defined(_WIN32)
    return fits == FitsOn::Win32;
#elif !defined(_WIN32) && defined(__x86_64__)
    return fits == FitsOn::LinuxX8664;
#else
    (void)fits;
    return false;
#endif
}

// On another machine, such as arm64 Linux, fitsHere() answers false even for a library of that
// machine, so the test must leave the fit unchecked there.
constexpr bool kBuildIsCovered =
#if defined(_WIN32) || defined(__x86_64__)
    true;
#else
    false;
#endif

TEST_F(RuntimeFactsTest, InspectsElfAndPeHeaders) {
    const uint64_t kBig = 200 * 1024;  // more than the header bytes that are kept
    struct Case {
        const char* name;
        std::string bytes;
        bool isLibrary;
        std::string machineName;
        int bits;
        FitsOn fits;
        bool cutShort;
    };
    // The answers are independent: a library cut short keeps its machine and still fits, since
    // fitting is about the kind of file and not its completeness. The sizes sit on the edge: a
    // segment at 4096 of 4096 bytes needs 8192, so 8191 is cut short. An ELF file of 20 bytes
    // still tells its width from byte 4, but no machine is reported.
    const Case kCases[] = {
        {"ELF64 x86-64 shared object", elf(64, 62, kElfSharedObject, {{1, 0, 4096}, {1, 4096, 4096}}, 8192), true,
         "x86-64", 64, FitsOn::LinuxX8664, false},
        {"ELF32 x86 shared object", elf(32, 3, kElfSharedObject, {{1, 0, 1024}}, 1024), true, "x86", 32,
         FitsOn::None, false},
        {"ELF64 arm64 shared object", elf(64, 183, kElfSharedObject, {{1, 0, 512}}, 512), true, "arm64", 64,
         FitsOn::None, false},
        {"ELF32 big-endian ppc", elf(32, 20, kElfSharedObject, {{1, 0, 256}}, 256, true), true, "ppc", 32,
         FitsOn::None, false},
        {"ELF machine without a name", elf(64, 0x1234, kElfSharedObject, {}, 128), true, "machine 0x1234", 64,
         FitsOn::None, false},
        {"ELF64 x86-64 program, not a library", elf(64, 62, kElfExecutable, {{1, 0, 256}}, 256), false, "x86-64",
         64, FitsOn::None, false},
        {"ELF loadable segment past the end", elf(64, 62, kElfSharedObject, {{1, 0, 4096}, {1, 4096, 4096}}, 8191),
         true, "x86-64", 64, FitsOn::LinuxX8664, true},
        {"ELF32 loadable segment past the end", elf(32, 3, kElfSharedObject, {{1, 0, 2048}}, 2000), true, "x86", 32,
         FitsOn::None, true},
        {"ELF segment that is not loaded may lie anywhere",
         elf(64, 62, kElfSharedObject, {{4, 100000, 64}, {1, 0, 512}}, 512), true, "x86-64", 64,
         FitsOn::LinuxX8664, false},
        {"ELF program headers past the end", elf(64, 62, kElfSharedObject, {{1, 0, 64}}, 64 + 20), true, "x86-64",
         64, FitsOn::LinuxX8664, true},
        {"ELF cut inside its file header", elf(64, 62, kElfSharedObject, {}, 20), false, "", 64, FitsOn::None, true},
        {"ELF larger than the kept bytes, whole", elf(64, 62, kElfSharedObject, {{1, 0, kBig}}, kBig), true,
         "x86-64", 64, FitsOn::LinuxX8664, false},
        {"ELF larger than the kept bytes, last byte missing", elf(64, 62, kElfSharedObject, {{1, 0, kBig}}, kBig - 1),
         true, "x86-64", 64, FitsOn::LinuxX8664, true},
        {"PE32 i386 DLL", pe(kPeI386, kPe32, kDll, {{0x400, 0x200}, {0x600, 0x200}}, 0x800), true, "x86", 32,
         FitsOn::Win32, false},
        {"PE32+ x86-64 DLL", pe(kPeAmd64, kPe32Plus, kDll, {{0x400, 0x200}}, 0x600), true, "x86-64", 64,
         FitsOn::Win64, false},
        // Machine and header form must agree: neither width loads these.
        {"PE32 with the x86-64 machine", pe(kPeAmd64, kPe32, kDll, {{0x400, 0x200}}, 0x600), true, "x86-64", 32,
         FitsOn::None, false},
        {"PE32+ with the i386 machine", pe(kPeI386, kPe32Plus, kDll, {{0x400, 0x200}}, 0x600), true, "x86", 64,
         FitsOn::None, false},
        {"PE32+ arm64 DLL", pe(kPeArm64, kPe32Plus, kDll, {{0x400, 0x200}}, 0x600), true, "arm64", 64, FitsOn::None,
         false},
        {"PE32 i386 program, not a DLL", pe(kPeI386, kPe32, kExe, {{0x400, 0x200}}, 0x600), false, "x86", 32,
         FitsOn::None, false},
        {"PE section data past the end", pe(kPeI386, kPe32, kDll, {{0x400, 0x200}, {0x600, 0x200}}, 0x7ff), true,
         "x86", 32, FitsOn::Win32, true},
        {"PE section without data may point anywhere", pe(kPeI386, kPe32, kDll, {{0x100000, 0}, {0x400, 0x200}}, 0x600),
         true, "x86", 32, FitsOn::Win32, false},
        {"PE section table past the end", pe(kPeI386, kPe32, kDll, {{0x400, 0x200}}, 0x98 + 0xE0 + 10), true, "x86",
         32, FitsOn::Win32, true},
        {"PE cut before its PE header", pe(kPeI386, kPe32, kDll, {}, 0x82), false, "", 0, FitsOn::None, true},
        {"MZ without a PE header", std::string("MZ") + std::string(200, '\0'), false, "", 0, FitsOn::None, false},
        {"a text file", "not a library at all\n", false, "", 0, FitsOn::None, false},
        {"an empty file", "", false, "", 0, FitsOn::None, false},
    };
    const std::string library = path({root(), "bin", "client", platform::kVmLibraryFileName});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fake::setFileContent(library, c.bytes);
        const VmLibraryKind kind = inspectVmLibrary(library);
        EXPECT_EQ(kind.path, library);
        EXPECT_TRUE(kind.found);
        // The size is that of the whole file, also for the cases that are larger than the header
        // bytes kept.
        EXPECT_EQ(kind.fileSize, c.bytes.size());
        EXPECT_EQ(kind.isLibrary, c.isLibrary);
        EXPECT_EQ(kind.machineName, c.machineName);
        EXPECT_EQ(kind.bits, c.bits);
        EXPECT_EQ(kind.cutShort, c.cutShort);
        if (kBuildIsCovered) {
            EXPECT_EQ(kind.fitsThisBuild, fitsHere(c.fits));
        }
    }
    // Checked after the loop, so it also covers the files whose inspection stops early, such as
    // the empty one and the text file.
    EXPECT_EQ(fake::filesOpenNow(), 0);
}

TEST_F(RuntimeFactsTest, AFileThatCannotBeReadIsNotFound) {
    const std::string folder = path({root(), "bin", "server"});
    fake::addFolder(folder);
    const std::string refused = path({root(), "bin", "client", platform::kVmLibraryFileName});
    fake::setOpenRefused(refused);
    // Four ways to fail: a path where nothing is, a folder, a file that refuses to open and an
    // empty path. The caller sees the same result for each.
    for (const std::string& missing : {path({root(), "missing"}), folder, refused, std::string()}) {
        SCOPED_TRACE(missing);
        const VmLibraryKind kind = inspectVmLibrary(missing);
        EXPECT_FALSE(kind.found);
        EXPECT_FALSE(kind.isLibrary);
        EXPECT_FALSE(kind.fitsThisBuild);
        // Cut short is said of a file that was read and ended too early, so it must stay false
        // when nothing could be read.
        EXPECT_FALSE(kind.cutShort);
    }
}

}  // namespace
}  // namespace lmx::diagnosis
