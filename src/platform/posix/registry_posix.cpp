// The registry on Linux: each hive is a file of the registry export format. HKEY_LOCAL_MACHINE
// is system.reg and HKEY_CURRENT_USER user.reg, both in $LMX_REGISTRY_DIR when it is set;
// otherwise /etc/lmxcore/system.reg and $XDG_CONFIG_HOME/lmxcore/user.reg (by default
// $HOME/.config/lmxcore/user.reg). A missing file is an empty hive.
//
// Opening a key reads its file, and the handle answers queries from what it read. A change
// takes an flock on "<file>.lock" (the data file itself is replaced, so it cannot carry the
// lock), reads the file again, applies the change, writes "<file>.tmp", syncs it and renames
// it over the file: concurrent writers in any process keep each other's values, and readers
// see either the old file or the new one, never part of one. A file that does not parse is
// never replaced (13); one that cannot be read gives 5.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_codes.h"
#include "platform/registry.h"
#include "platform/registry_store.h"

namespace lmx::platform {
namespace {

constexpr uint32_t kErrorWriteFault = 29;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorBadPathname = 161;  // a path that begins with "\\"
constexpr uint32_t kErrorNoAccess = 998;     // data null with a nonzero size

constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyCreateSubKey = 0x0004;
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kGenericExecute = 0x20000000u;
constexpr uint32_t kGenericAll = 0x10000000u;
constexpr uint32_t kMaximumAllowed = 0x02000000u;

uint32_t grantedRights(uint32_t access) {
    if (access & (kGenericRead | kGenericExecute)) access |= kKeyRead;
    if (access & kGenericWrite) access |= kKeyWrite;
    if (access & (kGenericAll | kMaximumAllowed)) access |= kKeyAllAccess;
    return access;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

uint32_t errorOf(int error, uint32_t otherwise) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return kErrorAccessDenied;
        case ENOENT:
        case ENOTDIR:
            return kErrorPathNotFound;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        default:
            return otherwise;
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, to see the error that close can report for written data.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Removes a file when it goes, unless told the file is wanted.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    ~RemoveOnExit() {
        if (armed_) ::unlink(path_.c_str());
    }
    void keep() { armed_ = false; }

private:
    std::string path_;
    bool armed_ = true;
};

struct HiveFile {
    std::string folder;
    std::string path;
    const char* rootName;  // the hive's name in the file
};

const char* nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::string homeFolder() {
    if (const char* home = nonEmptyEnv("HOME")) return home;
    // No HOME (a daemon, a stripped environment): the account's home folder.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    return found->pw_dir != nullptr ? found->pw_dir : "";
}

// Where the hive's file is; false when there is no folder for it (no home folder).
bool locateHive(Hive hive, HiveFile& file) {
    const bool machine = hive == Hive::LocalMachine;
    file.rootName = machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    if (const char* folder = nonEmptyEnv("LMX_REGISTRY_DIR")) {
        file.folder = folder;
    } else if (machine) {
        file.folder = "/etc/lmxcore";
    } else if (const char* config = nonEmptyEnv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
        file.folder = std::string(config) + "/lmxcore";
    } else {
        std::string home = homeFolder();
        if (home.empty()) return false;
        file.folder = home + "/.config/lmxcore";
    }
    while (file.folder.size() > 1 && file.folder.back() == '/') file.folder.pop_back();
    file.path = file.folder + (machine ? "/system.reg" : "/user.reg");
    return true;
}

}  // namespace

std::string registryLocation(Hive hive) {
    HiveFile file;
    return locateHive(hive, file) ? file.path : std::string();
}

namespace {

// Reads and parses the hive's file into store (a missing file leaves it empty). exists and
// mode tell about the file, to keep its permissions when it is replaced.
uint32_t readHive(const HiveFile& file, RegistryStore& store, bool* exists = nullptr, mode_t* mode = nullptr) {
    store.clear();
    if (exists != nullptr) *exists = false;
    FileDescriptor fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return errno == ENOENT ? kErrorSuccess : kErrorAccessDenied;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return kErrorAccessDenied;
    if (exists != nullptr) *exists = true;
    if (mode != nullptr) *mode = info.st_mode & 07777;

    std::string text;
    text.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return kErrorAccessDenied;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    return store.parse(text, file.rootName) ? kErrorSuccess : kErrorInvalidData;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder and any missing folder above it.
uint32_t ensureFolder(const std::string& folder) {
    if (isFolder(folder)) return kErrorSuccess;
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errorOf(errno, kErrorPathNotFound);
        if (slash == std::string::npos) break;
    }
    return isFolder(folder) ? kErrorSuccess : kErrorPathNotFound;
}

bool writableByUs(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// Whether this process may change the hive: the file (when there) and the folder that takes
// the replacement must be writable; when the folder is missing, the nearest one above that is
// there. As on Windows, a key is refused for writing at opening already.
uint32_t checkWritable(const HiveFile& file) {
    if (::access(file.path.c_str(), F_OK) == 0 && !writableByUs(file.path)) return kErrorAccessDenied;
    std::string folder = file.folder;
    while (!isFolder(folder)) {
        if (folder == ".") return kErrorAccessDenied;
        size_t slash = folder.rfind('/');
        if (slash == std::string::npos) {
            folder = ".";  // a relative folder: it would be made in the working folder
        } else {
            folder.resize(slash == 0 ? 1 : slash);
        }
    }
    return writableByUs(folder) ? kErrorSuccess : kErrorAccessDenied;
}

uint32_t writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return errorOf(errno, kErrorWriteFault);
        }
        done += static_cast<size_t>(wrote);
    }
    return kErrorSuccess;
}

// Applies change(store, changed) to the hive under its lock and, when it changed something,
// replaces the file. store is left holding the hive as it now is. change returns 0 or the
// error to give; nothing is written then.
template <typename Change>
uint32_t modifyHive(Hive hive, RegistryStore& store, Change change) {
    HiveFile file;
    if (!locateHive(hive, file)) return kErrorPathNotFound;
    if (uint32_t result = ensureFolder(file.folder)) return result;

    const std::string lockPath = file.path + ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!lock.valid()) return errorOf(errno, kErrorAccessDenied);
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return errorOf(errno, kErrorAccessDenied);
    }

    bool exists = false;
    mode_t mode = 0;
    if (uint32_t result = readHive(file, store, &exists, &mode)) return result;
    if (exists && !writableByUs(file.path)) return kErrorAccessDenied;
    bool changed = false;
    if (uint32_t result = change(store, changed)) return result;
    if (!changed) return kErrorSuccess;
    const std::string text = store.serialize(file.rootName);

    // Only the lock holder writes the temporary file; one left by a crash is removed first.
    const std::string tempPath = file.path + ".tmp";
    ::unlink(tempPath.c_str());
    FileDescriptor temp(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!temp.valid()) return errorOf(errno, kErrorAccessDenied);
    RemoveOnExit removeTemp(tempPath);
    if (exists && ::fchmod(temp.get(), mode) != 0) return errorOf(errno, kErrorAccessDenied);
    if (uint32_t result = writeAll(temp.get(), text)) return result;
    if (::fsync(temp.get()) != 0 || !temp.close()) return errorOf(errno, kErrorWriteFault);
    if (::rename(tempPath.c_str(), file.path.c_str()) != 0) return errorOf(errno, kErrorWriteFault);
    removeTemp.keep();

    // The rename itself lasts only once the folder is on disk too.
    FileDescriptor folder(::open(file.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return kErrorSuccess;
}

// An open key: its hive as read at opening (or at this handle's last change).
struct PosixKey {
    PosixKey(Hive h, std::string p, uint32_t r, RegistryStore s)
        : hive(h), path(std::move(p)), rights(r), snapshot(std::move(s)) {}
    const Hive hive;
    const std::string path;
    const uint32_t rights;
    std::mutex mutex;  // guards snapshot: one handle may serve several threads
    RegistryStore snapshot;
};

PosixKey* keyOf(const RegistryKey& key) { return static_cast<PosixKey*>(key.get()); }

std::string joinPath(std::string_view parent, std::string_view sub) {
    std::string path(parent);
    if (!path.empty() && !sub.empty()) path += '\\';
    path.append(sub);
    return path;
}

bool wantsWrite(uint32_t rights) { return (rights & (kKeySetValue | kKeyCreateSubKey)) != 0; }

uint32_t openExisting(Hive hive, std::string path, uint32_t access, RegistryKey& key) {
    if (!path.empty() && path.front() == '\\') return kErrorBadPathname;
    HiveFile file;
    if (!locateHive(hive, file)) return kErrorFileNotFound;
    RegistryStore store;
    if (uint32_t result = readHive(file, store)) return result;
    if (!store.hasKey(path)) return kErrorFileNotFound;
    const uint32_t rights = grantedRights(access);
    if (wantsWrite(rights)) {
        if (uint32_t result = checkWritable(file)) return result;
    }
    key.reset(new PosixKey(hive, std::move(path), rights, std::move(store)));
    return kErrorSuccess;
}

// Runs a change of the handle's key and takes the hive as written for its snapshot.
template <typename Change>
uint32_t changeKey(PosixKey& handle, Change change) {
    RegistryStore store;
    uint32_t result = modifyHive(handle.hive, store, change);
    if (result == kErrorSuccess || result == kErrorFileNotFound) {
        std::lock_guard<std::mutex> lock(handle.mutex);
        handle.snapshot = std::move(store);
    }
    return result;
}

}  // namespace

void closeRegistryKey(RegistryHandle handle) { delete static_cast<PosixKey*>(handle); }

uint32_t openRegistryKey(Hive hive, const char* path, uint32_t access, RegistryKey& key) {
    uint32_t result = openExisting(hive, path != nullptr ? path : "", access, key);
    if (result != kErrorSuccess) key.reset();
    return result;
}

uint32_t openRegistrySubKey(const RegistryKey& parent, const char* path, uint32_t access, RegistryKey& key) {
    const PosixKey* from = keyOf(parent);
    if (from == nullptr) {
        key.reset();
        return kErrorInvalidHandle;
    }
    std::string_view sub = path != nullptr ? path : "";
    if (!sub.empty() && sub.front() == '\\') {
        key.reset();
        return kErrorBadPathname;
    }
    // The parent is read before key changes: the two may be the same object.
    uint32_t result = openExisting(from->hive, joinPath(from->path, sub), access, key);
    if (result != kErrorSuccess) key.reset();
    return result;
}

uint32_t createRegistryKey(Hive hive, const char* path, uint32_t access, RegistryKey& key) {
    if (path == nullptr || hasLineBreak(path)) {
        key.reset();
        return kErrorInvalidParameter;
    }
    if (path[0] == '\\') {
        key.reset();
        return kErrorBadPathname;
    }
    // Most keys exist already: then this is an opening, which takes no lock.
    uint32_t result = openExisting(hive, path, access, key);
    if (result != kErrorFileNotFound) {
        if (result != kErrorSuccess) key.reset();
        return result;
    }
    RegistryStore store;
    result = modifyHive(hive, store, [path](RegistryStore& hiveStore, bool& changed) {
        changed = !hiveStore.hasKey(path);
        if (changed) hiveStore.createKey(path);
        return kErrorSuccess;
    });
    if (result != kErrorSuccess) {
        key.reset();
        return result;
    }
    key.reset(new PosixKey(hive, path, grantedRights(access), std::move(store)));
    return kErrorSuccess;
}

uint32_t queryRegistryValue(const RegistryKey& key, const char* name, uint32_t* type, void* data, uint32_t* size) {
    PosixKey* handle = keyOf(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
    if (!(handle->rights & kKeyQueryValue)) return kErrorAccessDenied;

    std::lock_guard<std::mutex> lock(handle->mutex);
    const RegistryValue* value = handle->snapshot.findValue(handle->path, name != nullptr ? name : "");
    if (value == nullptr) return kErrorFileNotFound;

    return value->copyOut(type, data, size);
}

uint32_t setRegistryValue(const RegistryKey& key, const char* name, uint32_t type, const void* data, uint32_t size) {
    PosixKey* handle = keyOf(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if (!(handle->rights & kKeySetValue)) return kErrorAccessDenied;
    if (data == nullptr && size > 0) return kErrorNoAccess;
    const std::string valueName = name != nullptr ? name : "";
    if (hasLineBreak(valueName)) return kErrorInvalidParameter;

    RegistryValue value;
    value.type = type;
    if (size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        value.data.assign(bytes, bytes + size);
    }
    return changeKey(*handle, [&](RegistryStore& store, bool& changed) {
        store.setValue(handle->path, valueName, value);
        changed = true;
        return kErrorSuccess;
    });
}

uint32_t deleteRegistryValue(const RegistryKey& key, const char* name) {
    PosixKey* handle = keyOf(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if (!(handle->rights & kKeySetValue)) return kErrorAccessDenied;
    const std::string valueName = name != nullptr ? name : "";
    return changeKey(*handle, [&](RegistryStore& store, bool& changed) {
        if (!store.deleteValue(handle->path, valueName)) return kErrorFileNotFound;
        changed = true;
        return kErrorSuccess;
    });
}

}  // namespace lmx::platform
