// The shell's folder functions for Linux, built into the posix backend. The roaming
// application data folder is $XDG_CONFIG_HOME (else $HOME/.config), the LocalLow folder is
// $XDG_DATA_HOME (else $HOME/.local/share). Linux only.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/builtin_libraries_posix.h"

#include "platform/ascii.h"
#include "platform/shell_folders.h"
#include "platform/text_encoding.h"

namespace lmx::platform::posix {

namespace {

// Emulates two Windows libraries with a static table of names and function addresses. A caller
// gets a handle from findBuiltinLibrary, passes it to builtinExport and calls the address it
// receives. The handle is simply the address of a table entry, so it needs no release and stays
// valid as long as the table. The folder functions keep no state: they read the environment at
// each call, so a changed variable shows in the next answer.
constexpr uint32_t kMaxPath = 260;
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);

// The XDG folder named by the variable, else the fall-back below the home folder; empty when
// neither can be had.
std::string xdgFolder(const char* variable, const char* belowHome) {
    const char* value = std::getenv(variable);
    // A relative value counts as unset: with XDG_CONFIG_HOME=conf and HOME=/root the answer is
    // /root/.config.
    if (value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return std::string();
    return std::string(home) + belowHome;
}

std::string roamingFolder() { return xdgFolder("XDG_CONFIG_HOME", "/.config"); }
std::string localLowFolder() { return xdgFolder("XDG_DATA_HOME", "/.local/share"); }

bool createFolders(const std::string& folder) {
    // Makes each parent before its child, since mkdir creates one level only: "/a/b" gives "/a",
    // then "/a/b". The search starts at 1 to skip the leading slash, which would otherwise yield
    // an empty first part.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        // On the last round substr took the whole path; returning here also keeps slash + 1 from
        // wrapping to 0 and starting over.
        if (slash == std::string::npos) return true;
    }
}

bool copyPath(const std::string& folder, char* path) {
    // The limit includes the NUL, so 259 characters is the longest path copied. The caller's
    // buffer must have room for that, as its size is not passed in.
    if (path == nullptr || folder.empty() || folder.size() >= kMaxPath) return false;
    std::memcpy(path, folder.c_str(), folder.size() + 1);
    return true;
}

// Only reports the path: the folder is neither created nor checked for existence. A null buffer or
// a path that is too long gives kFileNotFound too.
HRESULT getFolderPathA(void*, int folder, void*, uint32_t, char* path) {
    if (folder != kCsidlAppData) return kInvalidArgument;
    return copyPath(roamingFolder(), path) ? S_OK : kFileNotFound;
}

int getSpecialFolderPathA(void*, char* path, int folder, int create) {
    if (folder != kCsidlAppData) return 0;
    std::string roaming = roamingFolder();
    // An empty path skips creation and is turned down by copyPath below.
    if (create != 0 && !roaming.empty() && !createFolders(roaming)) return 0;
    return copyPath(roaming, path) ? 1 : 0;
}

HRESULT getFolderPathEx(const GUID& folderId, uint32_t, void*, char16_t* path, uint32_t capacity) {
    if (path == nullptr || !sameGuid(folderId, kFolderIdLocalAppDataLow)) return kInvalidArgument;
    std::u16string folder = fromSystemCodePage(localLowFolder().c_str());
    if (folder.empty()) return kFileNotFound;
    // Capacity counts char16_t units including the NUL: a folder of 20 units needs at least 21.
    if (folder.size() >= capacity) return E_FAIL;
    std::memcpy(path, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
    return S_OK;
}

struct Export {
    const char* name;
    void* address;
};

struct BuiltinLibrary {
    const char* name;
    Export exports[3];
};

// The static_cast to the declared function type makes the compiler reject a function whose
// signature differs, which reinterpret_cast alone would let through. Unused export slots hold a
// null name, which builtinExport skips.
const BuiltinLibrary kLibraries[] = {
    {kShell32Library,
     {{"SHGetFolderPathEx", reinterpret_cast<void*>(static_cast<SHGetFolderPathExFunction>(&getFolderPathEx))},
      {"SHGetSpecialFolderPathA",
       reinterpret_cast<void*>(static_cast<SHGetSpecialFolderPathAFunction>(&getSpecialFolderPathA))},
      {"SHGetFolderPathA", reinterpret_cast<void*>(static_cast<SHGetFolderPathAFunction>(&getFolderPathA))}}},
    {kShFolderLibrary,
     {{"SHGetFolderPathA", reinterpret_cast<void*>(static_cast<SHGetFolderPathAFunction>(&getFolderPathA))},
      {nullptr, nullptr},
      {nullptr, nullptr}}},
};


// Compares addresses without dereferencing the handle, so null or a handle of the dynamic loader
// simply finds nothing.
const BuiltinLibrary* libraryOf(ModuleHandle module) {
    for (const BuiltinLibrary& library : kLibraries)
        if (module == &library) return &library;
    return nullptr;
}

}  // namespace

ModuleHandle findBuiltinLibrary(const char* name) {
    if (name == nullptr) return nullptr;
    for (const BuiltinLibrary& library : kLibraries)
        if (equalsIgnoringAsciiCase(name, library.name)) return const_cast<BuiltinLibrary*>(&library);
    return nullptr;
}

bool isBuiltinLibrary(ModuleHandle module) { return libraryOf(module) != nullptr; }

void* builtinExport(ModuleHandle module, const char* name) {
    const BuiltinLibrary* library = libraryOf(module);
    if (library == nullptr || name == nullptr) return nullptr;
    // Export names must match in case, unlike the library names in findBuiltinLibrary.
    for (const Export& entry : library->exports)
        if (entry.name != nullptr && std::strcmp(entry.name, name) == 0) return entry.address;
    return nullptr;
}

const char* builtinLibraryName(ModuleHandle module) {
    const BuiltinLibrary* library = libraryOf(module);
    return library == nullptr ? nullptr : library->name;
}

}  // namespace lmx::platform::posix
