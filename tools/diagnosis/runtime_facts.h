// What a runtime folder says about itself: the release file that every JDK and JRE since Java 6
// carries in its top folder, and the header of its VM library. Both are read through the
// platform layer, so a diagnosis on the fake platform sees the fake's files. Neither loads nor
// runs anything, and neither fails: what cannot be read is reported as not found.
#pragma once

#include <cstdint>
#include <string>

namespace lmx::diagnosis {

struct RuntimeRelease {
    // The file that was read; when none was found, the first place looked at.
    std::string path;
    bool found = false;
    // JAVA_VERSION without its quotes, e.g. "17.0.13" or "1.8.0_392"; empty when absent.
    std::string version;
    // The feature release: 6 for "1.6.0_04", 17 for "17.0.13"; 0 when unknown.
    int feature = 0;
    std::string implementor;  // IMPLEMENTOR, when present
    std::string osArch;       // OS_ARCH, e.g. "x86_64", "amd64", "i586"; when present
};

// Reads <runtimeHome>/release. For a JDK type the runtime home is the JDK's jre folder, which
// carries a release file only in some JDKs, so its parent (the JDK's top folder) is tried next.
// Tolerates CRLF line ends, blank and comment lines, blanks around "=" and missing quotes.
RuntimeRelease readRuntimeRelease(const std::string& runtimeHome, bool jdk);

// The feature release of a JAVA_VERSION value: "1.x..." gives x (the old numbering up to Java 8),
// anything else its leading number ("9", "11.0.2", "25-ea"); 0 when the text starts with none.
int featureVersion(const std::string& javaVersion);

struct VmLibraryKind {
    enum class Format { Unknown, Elf, Pe };

    std::string path;
    bool found = false;      // the file could be opened and read
    Format format = Format::Unknown;
    // An ELF shared object or a PE DLL. A position-independent ELF program is a shared object
    // too by its header; telling it apart needs its dynamic section, which is not read.
    bool isLibrary = false;
    uint16_t machine = 0;    // ELF e_machine or COFF machine, as in the file
    // "x86", "x86-64", "arm64", ...; "machine 0x1234" for one not named here; empty when the
    // file is not a library at all.
    std::string machineName;
    int bits = 0;              // 32 or 64; 0 when unknown
    bool fitsThisBuild = false;
    // A loadable segment (ELF) or a section's raw data (PE) reaches past the end of the file,
    // as after a download or a copy that stopped early. The loader would refuse it.
    bool cutShort = false;
    uint64_t fileSize = 0;
};

// Reads the header of the file at `path`. Never loads it. The whole file is read to learn its
// size (the platform layer has no call for that); only its first 64 KiB are kept, and a header
// table that lies beyond them is not checked for being cut short.
VmLibraryKind inspectVmLibrary(const std::string& path);

// What this build can load, in words, e.g. "a 32-bit x86 PE DLL (PE32)" or
// "a 64-bit x86-64 ELF shared object".
std::string libraryKindThisBuildNeeds();

}  // namespace lmx::diagnosis
