// The release file and the VM library's header of a runtime folder.
#include "diagnosis/runtime_facts.h"

#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/layout.h"

namespace lmx::diagnosis {

namespace {

// A release file is a few kilobytes (its MODULES line is the longest); anything larger is not
// one, and reading stops there rather than pull a huge file into memory.
constexpr uint64_t kReleaseFileLimit = 256 * 1024;
// Both formats put their header tables at the start: ELF program headers right after the
// 64-byte file header, the PE section table within the first kilobyte.
constexpr size_t kHeaderKept = 64 * 1024;
constexpr uint32_t kReadChunk = 64 * 1024;

struct FileBytes {
    bool read = false;
    std::string head;   // the first `keep` bytes
    uint64_t size = 0;  // all the bytes the file gave
};

// Reads the file to its end (or to `limit`), keeping its first `keep` bytes.
FileBytes readStart(const std::string& path, size_t keep, uint64_t limit) {
    FileBytes bytes;
    if (path.empty()) return bytes;
    platform::OpenFile file = platform::openFileForReading(path.c_str());
    if (!file) return bytes;
    std::vector<char> chunk(kReadChunk);
    while (bytes.size < limit) {
        const int64_t got = platform::readFile(file.get(), chunk.data(), kReadChunk);
        if (got < 0) return FileBytes();
        if (got == 0) break;
        const size_t count = static_cast<size_t>(got);
        if (bytes.head.size() < keep) bytes.head.append(chunk.data(), std::min(count, keep - bytes.head.size()));
        bytes.size += count;
    }
    bytes.read = true;
    return bytes;
}

std::string joined(const std::string& folder, const char* name) {
    std::string path = folder;
    if (!path.empty() && path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
    return path + name;
}

// The folder above `folder`; empty when it has none.
std::string parentFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == platform::kPathSeparator) folder.pop_back();
    const size_t last = folder.rfind(platform::kPathSeparator);
    if (last == std::string::npos || last == 0) return last == 0 ? folder.substr(0, 1) : std::string();
    return folder.substr(0, last);
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Values are written KEY="value"; a hand-edited file may lack either quote or both.
std::string unquoted(std::string value) {
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    if (!value.empty() && value.back() == '"') value.pop_back();
    return value;
}

void parseRelease(const std::string& text, RuntimeRelease& release) {
    size_t start = 0;
    // A byte-order mark from an editor would otherwise become part of the first key.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = unquoted(trimmed(line.substr(equals + 1)));
        if (key == "JAVA_VERSION")
            release.version = value;
        else if (key == "IMPLEMENTOR")
            release.implementor = value;
        else if (key == "OS_ARCH")
            release.osArch = value;
    }
}

bool readReleaseAt(const std::string& folder, RuntimeRelease& release) {
    if (folder.empty()) return false;
    const std::string path = joined(folder, "release");
    if (release.path.empty()) release.path = path;
    FileBytes bytes = readStart(path, kReleaseFileLimit, kReleaseFileLimit);
    if (!bytes.read) return false;
    release.path = path;
    release.found = true;
    parseRelease(bytes.head, release);
    release.feature = featureVersion(release.version);
    return true;
}

// --- binary headers ---------------------------------------------------------------------------

// Little- or big-endian reads within the kept bytes; a read past them fails.
class Bytes {
public:
    Bytes(const std::string& data, bool bigEndian) : data_(data), bigEndian_(bigEndian) {}
    bool has(uint64_t at, uint64_t count) const { return at <= data_.size() && count <= data_.size() - at; }
    uint64_t get(uint64_t at, int width) const {
        uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            const uint64_t byte = static_cast<unsigned char>(data_[static_cast<size_t>(at) + i]);
            value |= byte << (8 * (bigEndian_ ? width - 1 - i : i));
        }
        return value;
    }

private:
    const std::string& data_;
    bool bigEndian_;
};

// Whether [offset, offset + count) reaches past the end of a file of `size` bytes.
bool beyond(uint64_t offset, uint64_t count, uint64_t size) { return offset > size || count > size - offset; }

std::string hexMachine(uint16_t machine) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text = "machine 0x";
    for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(machine >> shift) & 0xF];
    return text;
}

constexpr uint16_t kEm386 = 3;
constexpr uint16_t kEmX8664 = 62;
constexpr uint16_t kEmAarch64 = 183;

std::string elfMachineName(uint16_t machine) {
    switch (machine) {
        case kEm386: return "x86";
        case 8: return "mips";
        case 20: return "ppc";
        case 21: return "ppc64";
        case 22: return "s390";
        case 40: return "arm";
        case 43: return "sparcv9";
        case 50: return "ia64";
        case kEmX8664: return "x86-64";
        case kEmAarch64: return "arm64";
        case 243: return "riscv";
        case 258: return "loongarch";
    }
    return hexMachine(machine);
}

constexpr uint16_t kPeI386 = 0x14c;
constexpr uint16_t kPeAmd64 = 0x8664;
constexpr uint16_t kPeArm64 = 0xAA64;
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;

std::string peMachineName(uint16_t machine) {
    switch (machine) {
        case kPeI386: return "x86";
        case kPeAmd64: return "x86-64";
        case kPeArm64: return "arm64";
        case 0x1c0:
        case 0x1c4: return "arm";
        case 0x200: return "ia64";
    }
    return hexMachine(machine);
}

// What this build loads. The win32 build is the product; the Linux build loads a VM of its own
// machine and word size, as dlopen would insist.
#if defined(_WIN32)
constexpr bool kNeedsPe = true;
#if defined(_WIN64)
constexpr uint16_t kNeededMachine = kPeAmd64;
#else
constexpr uint16_t kNeededMachine = kPeI386;
#endif
#else
constexpr bool kNeedsPe = false;
#if defined(__x86_64__)
constexpr uint16_t kNeededMachine = kEmX8664;
#elif defined(__i386__)
constexpr uint16_t kNeededMachine = kEm386;
#elif defined(__aarch64__)
constexpr uint16_t kNeededMachine = kEmAarch64;
#else
constexpr uint16_t kNeededMachine = 0;  // not named here: only the word size is compared
#endif
#endif
constexpr int kNeededBits = static_cast<int>(sizeof(void*) * 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kBigEndianBuild = true;
#else
constexpr bool kBigEndianBuild = false;
#endif

void inspectElf(const FileBytes& bytes, VmLibraryKind& kind) {
    kind.format = VmLibraryKind::Format::Elf;
    const std::string& head = bytes.head;
    const int elfClass = head.size() > 4 ? head[4] : 0;
    const bool bigEndian = head.size() > 5 && head[5] == 2;
    kind.bits = elfClass == 1 ? 32 : elfClass == 2 ? 64 : 0;
    const uint64_t headerSize = kind.bits == 64 ? 64 : 52;
    Bytes in(head, bigEndian);
    if (!in.has(0, headerSize)) {
        // Cut inside its own file header: nothing more can be told.
        kind.cutShort = true;
        return;
    }
    if (kind.bits == 0) return;
    const bool wide = kind.bits == 64;
    constexpr uint16_t kSharedObject = 3;  // ET_DYN
    kind.isLibrary = in.get(16, 2) == kSharedObject;
    kind.machine = static_cast<uint16_t>(in.get(18, 2));
    kind.machineName = elfMachineName(kind.machine);
    kind.fitsThisBuild = !kNeedsPe && kind.isLibrary && kind.bits == kNeededBits && bigEndian == kBigEndianBuild &&
                         (kNeededMachine == 0 || kind.machine == kNeededMachine);

    const uint64_t tableOffset = wide ? in.get(32, 8) : in.get(28, 4);
    const uint64_t entrySize = in.get(wide ? 54 : 42, 2);
    const uint64_t entries = in.get(wide ? 56 : 44, 2);
    const uint64_t minimumEntry = wide ? 56 : 32;
    if (entries == 0 || entrySize < minimumEntry) return;
    if (beyond(tableOffset, entries * entrySize, bytes.size)) {
        kind.cutShort = true;
        return;
    }
    constexpr uint64_t kLoad = 1;  // PT_LOAD
    for (uint64_t i = 0; i < entries; ++i) {
        const uint64_t at = tableOffset + i * entrySize;
        if (!in.has(at, minimumEntry)) return;  // beyond the kept bytes: not checked
        if (in.get(at, 4) != kLoad) continue;
        const uint64_t offset = wide ? in.get(at + 8, 8) : in.get(at + 4, 4);
        const uint64_t fileSize = wide ? in.get(at + 32, 8) : in.get(at + 16, 4);
        if (beyond(offset, fileSize, bytes.size)) {
            kind.cutShort = true;
            return;
        }
    }
}

void inspectPe(const FileBytes& bytes, VmLibraryKind& kind) {
    Bytes in(bytes.head, false);
    // A bare "MZ" program of DOS times has no PE header; it is not a library of any kind.
    if (!in.has(0x3c, 4)) {
        if (bytes.size < 0x40) kind.cutShort = true;
        return;
    }
    const uint64_t peHeader = in.get(0x3c, 4);
    constexpr uint64_t kCoffEnd = 24;  // "PE\0\0" and the COFF file header
    if (!in.has(peHeader, kCoffEnd)) {
        if (beyond(peHeader, kCoffEnd, bytes.size)) kind.cutShort = true;
        return;
    }
    if (bytes.head.compare(static_cast<size_t>(peHeader), 4, std::string("PE\0\0", 4)) != 0) return;
    kind.format = VmLibraryKind::Format::Pe;
    kind.machine = static_cast<uint16_t>(in.get(peHeader + 4, 2));
    kind.machineName = peMachineName(kind.machine);
    const uint64_t sections = in.get(peHeader + 6, 2);
    const uint64_t optionalSize = in.get(peHeader + 20, 2);
    constexpr uint64_t kDllFlag = 0x2000;  // IMAGE_FILE_DLL
    const bool dll = (in.get(peHeader + 22, 2) & kDllFlag) != 0;
    const uint64_t optional = peHeader + kCoffEnd;
    uint64_t magic = 0;
    if (optionalSize >= 2 && in.has(optional, 2)) magic = in.get(optional, 2);
    if (magic == kPe32Magic)
        kind.bits = 32;
    else if (magic == kPe32PlusMagic)
        kind.bits = 64;
    else if (kind.machine == kPeI386)
        kind.bits = 32;
    else if (kind.machine == kPeAmd64 || kind.machine == kPeArm64)
        kind.bits = 64;
    // Without an optional header a file is an object file, never something LoadLibrary takes.
    kind.isLibrary = dll && magic != 0;
    const uint64_t neededMagic = kNeededBits == 64 ? kPe32PlusMagic : kPe32Magic;
    kind.fitsThisBuild = kNeedsPe && kind.isLibrary && kind.machine == kNeededMachine && magic == neededMagic;

    constexpr uint64_t kSectionEntry = 40;
    const uint64_t table = optional + optionalSize;
    if (beyond(table, sections * kSectionEntry, bytes.size)) {
        kind.cutShort = true;
        return;
    }
    for (uint64_t i = 0; i < sections; ++i) {
        const uint64_t at = table + i * kSectionEntry;
        if (!in.has(at, kSectionEntry)) return;  // beyond the kept bytes: not checked
        const uint64_t rawSize = in.get(at + 16, 4);
        const uint64_t rawOffset = in.get(at + 20, 4);
        if (rawSize != 0 && beyond(rawOffset, rawSize, bytes.size)) {
            kind.cutShort = true;
            return;
        }
    }
}

}  // namespace

int featureVersion(const std::string& javaVersion) {
    // Reads a run of digits at `at`; -1 when there is none or it is absurdly long.
    auto number = [&javaVersion](size_t at, size_t& end) {
        int value = 0;
        end = at;
        while (end < javaVersion.size() && javaVersion[end] >= '0' && javaVersion[end] <= '9') {
            if (end - at >= 6) return -1;
            value = value * 10 + (javaVersion[end] - '0');
            ++end;
        }
        return end == at ? -1 : value;
    };
    size_t end = 0;
    const int major = number(0, end);
    if (major <= 0) return 0;
    if (major != 1) return major;
    // Up to Java 8 the feature release was the second number: 1.6.0_04, 1.8.0_392.
    if (end >= javaVersion.size() || javaVersion[end] != '.') return 0;
    const int minor = number(end + 1, end);
    return minor > 0 ? minor : 0;
}

RuntimeRelease readRuntimeRelease(const std::string& runtimeHome, bool jdk) {
    RuntimeRelease release;
    if (readReleaseAt(runtimeHome, release)) return release;
    if (jdk) readReleaseAt(parentFolder(runtimeHome), release);
    return release;
}

VmLibraryKind inspectVmLibrary(const std::string& path) {
    VmLibraryKind kind;
    kind.path = path;
    const FileBytes bytes = readStart(path, kHeaderKept, UINT64_MAX);
    if (!bytes.read) return kind;
    kind.found = true;
    kind.fileSize = bytes.size;
    if (bytes.head.compare(0, 4, "\x7f" "ELF") == 0)
        inspectElf(bytes, kind);
    else if (bytes.head.compare(0, 2, "MZ") == 0)
        inspectPe(bytes, kind);
    return kind;
}

std::string libraryKindThisBuildNeeds() {
    const std::string bits = std::to_string(kNeededBits) + "-bit ";
    if (kNeedsPe)
        return "a " + bits + peMachineName(kNeededMachine) + " DLL (" + (kNeededBits == 64 ? "PE32+" : "PE32") + ")";
    if (kNeededMachine == 0) return "a " + bits + "ELF shared object of this machine";
    return "a " + bits + elfMachineName(kNeededMachine) + " ELF shared object";
}

}  // namespace lmx::diagnosis
