// Libraries and modules through the dynamic loader. Linux only.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/module.h"
#include "platform/posix/builtin_libraries_posix.h"
#include "platform/posix/last_error_posix.h"
#include "platform/posix/unique_fd_posix.h"

namespace lmx::platform {

namespace posix {

namespace {
thread_local uint32_t threadLastError = 0;
}

void setLastError(uint32_t code) { threadLastError = code; }

namespace {

// Whether the folder that holds path (the current one for a bare name) is there.
bool folderOfPathExists(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return true;
    const std::string folder = slash == path ? std::string("/") : std::string(path, static_cast<size_t>(slash - path));
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

uint32_t errorFromErrno(int error, const char* path, uint32_t otherwise) {
    switch (error) {
        case 0: return kErrorSuccess;
        case ENOENT: return path == nullptr || folderOfPathExists(path) ? kErrorFileNotFound : kErrorPathNotFound;
        case ENOTDIR: return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS: return kErrorAccessDenied;
        case ENOMEM: return kErrorNotEnoughMemory;
        case ENOSPC:
        case EDQUOT: return kErrorDiskFull;
        case ENAMETOOLONG: return kErrorInsufficientBuffer;
        default: return otherwise;
    }
}

}  // namespace posix

namespace {

// A file that exists but is no ELF object of any kind is "not a valid application", as
// Windows says of a file that is no PE image; everything else that fails is "not found".
uint32_t loadFailureCode(int fd) {
    unsigned char magic[SELFMAG] = {};
    ssize_t got = pread(fd, magic, sizeof magic, 0);
    if (got != SELFMAG || std::memcmp(magic, ELFMAG, SELFMAG) != 0) return kErrorBadExeFormat;
    return kErrorModNotFound;
}

// Whether an ELF object of this process's kind holds every byte its loadable segments name.
// The system loader maps such segments without looking and then writes to them, so a file cut
// short would end the process with SIGBUS instead of failing the load; Windows refuses a
// truncated image. Files of other kinds are left to the loader, which refuses them cleanly.
bool segmentsWithinFile(int fd) {
    constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    struct stat status {};
    // The header and, in every object a linker makes, the segment table after it come in one
    // read: the loader reads this much itself.
    unsigned char start[1024];
    ElfW(Ehdr) header{};
    const ssize_t got = fstat(fd, &status) != 0 ? -1 : pread(fd, start, sizeof start, 0);
    if (got < static_cast<ssize_t>(sizeof header)) return true;
    std::memcpy(&header, start, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kOwnClass) return true;
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    const uint64_t tableSize = uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    const uint64_t tableEnd = uint64_t{header.e_phoff} + tableSize;
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || tableEnd > size) return false;
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (tableEnd <= static_cast<uint64_t>(got)) {
        std::memcpy(segments.data(), start + header.e_phoff, static_cast<size_t>(tableSize));
    } else if (pread(fd, segments.data(), static_cast<size_t>(tableSize), static_cast<off_t>(header.e_phoff)) !=
               static_cast<ssize_t>(tableSize)) {
        return false;
    }
    for (const ElfW(Phdr)& segment : segments) {
        if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
            return false;
    }
    return true;
}

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

struct ModuleSearch {
    const char* fileName;
    std::string path;
};

int matchModule(dl_phdr_info* info, size_t, void* raw) {
    auto* search = static_cast<ModuleSearch*>(raw);
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
    if (std::strcmp(baseName(info->dlpi_name), search->fileName) != 0) return 0;
    search->path = info->dlpi_name;
    return 1;
}

// The path the loader knows the module by; empty for a handle it does not know.
std::string loadedPath(ModuleHandle module) {
    link_map* map = nullptr;
    if (module == nullptr || posix::isBuiltinLibrary(module)) return {};
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
    return map->l_name != nullptr ? map->l_name : "";
}

}  // namespace

uint32_t lastError() { return posix::threadLastError; }

ModuleHandle loadLibrary(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        posix::setLastError(kErrorModNotFound);
        return nullptr;
    }
    if (ModuleHandle builtin = posix::findBuiltinLibrary(path)) return builtin;
    // A path names one file, which the loader could not load either when it cannot be opened
    // here; a bare name is the loader's to search for. The file opened is checked, and tells
    // the reason of a failed load.
    posix::UniqueFd file(open(path, O_RDONLY | O_CLOEXEC));
    if (!file && std::strchr(path, '/') != nullptr) {
        posix::setLastError(kErrorModNotFound);
        return nullptr;
    }
    if (file && !segmentsWithinFile(file.get())) {
        posix::setLastError(kErrorBadExeFormat);
        return nullptr;
    }
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) posix::setLastError(file ? loadFailureCode(file.get()) : kErrorModNotFound);
    return module;
}

void freeLibrary(ModuleHandle module) {
    if (module != nullptr && !posix::isBuiltinLibrary(module)) dlclose(module);
}

ModuleHandle findLoadedModule(const char* fileName) {
    if (fileName == nullptr) return dlopen(nullptr, RTLD_LAZY);
    ModuleSearch search{fileName, {}};
    if (dl_iterate_phdr(matchModule, &search) == 0) {
        posix::setLastError(kErrorModNotFound);
        return nullptr;
    }
    // A look-up that takes no reference: the handle stays valid while the module is loaded,
    // and our dlopen's reference is given straight back.
    void* module = dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (module != nullptr) dlclose(module);
    return module;
}

void* findExportAddress(ModuleHandle module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    void* address = posix::isBuiltinLibrary(module) ? posix::builtinExport(module, name) : dlsym(module, name);
    if (address == nullptr) posix::setLastError(kErrorProcNotFound);
    return address;
}

uint32_t moduleFileName(ModuleHandle module, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    char path[PATH_MAX];
    if (module == nullptr) {
        // The process's program does not change while it runs: asked once.
        static const std::string executable = [] {
            char link[PATH_MAX];
            ssize_t length = readlink("/proc/self/exe", link, sizeof link - 1);
            return length < 0 ? std::string() : std::string(link, static_cast<size_t>(length));
        }();
        if (executable.empty()) return 0;
        std::memcpy(path, executable.c_str(), executable.size() + 1);
    } else if (const char* builtin = posix::builtinLibraryName(module)) {
        std::strcpy(path, builtin);
    } else {
        std::string known = loadedPath(module);
        if (known.empty() || realpath(known.c_str(), path) == nullptr) return 0;
    }
    size_t length = std::strlen(path);
    if (length >= size) {
        posix::setLastError(kErrorInsufficientBuffer);
        return 0;
    }
    std::memcpy(buffer, path, length + 1);
    return static_cast<uint32_t>(length);
}

bool pinModule(ModuleHandle module) {
    std::string path = loadedPath(module);
    if (path.empty()) return false;
    void* pinned = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    if (pinned == nullptr) return false;
    dlclose(pinned);
    return true;
}

}  // namespace lmx::platform
