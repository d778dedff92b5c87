// The registry on Linux: each hive is a file of the registry export format. HKEY_LOCAL_MACHINE
// is system.reg and HKEY_CURRENT_USER user.reg, both in $LMX_REGISTRY_DIR when it is set;
// otherwise /etc/lmxcore/system.reg and $XDG_CONFIG_HOME/lmxcore/user.reg (by default
// $HOME/.config/lmxcore/user.reg). A folder variable that is not an absolute path counts as
// unset. A missing file is an empty hive.
//
// Opening a key reads its file, and the handle answers queries from what it read; within a
// read scope (registry.h) a thread keeps the reading of each hive, with the file's identity
// and times, and an opening takes it while the file is unchanged. A change
// takes an flock on "<file>.lock" (the data file itself is replaced, so it cannot carry the
// lock), reads the file again, applies the change, writes "<file>.tmp", syncs it and renames
// it over the file: concurrent writers in any process keep each other's values, and readers
// see either the old file or the new one, never part of one. Only those who may write the hive
// can open its lock file, and a writer waits for the lock 10 seconds at most (33). A hive that
// is a link is written where the link leads, with the lock beside that file; the new file
// keeps the old one's owner, group and mode, or the write fails. A file that does not parse,
// or is larger than 64 MiB, is never replaced (13); one that cannot be read, or is not a
// regular file, gives 5. No function here throws: a failed allocation gives 8.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error_codes.h"
#include "platform/registry.h"
#include "platform/registry_key_rules.h"
#include "platform/posix/last_error_posix.h"
#include "platform/posix/unique_fd_posix.h"
#include "platform/registry_store.h"
#include "platform/sync.h"

namespace lmx::platform {
namespace {

constexpr uint32_t kErrorWriteFault = 29;
constexpr uint32_t kErrorLockViolation = 33;
namespace rules = registry_rules;
// A hive file larger than this is refused unread: a registry of settings is a few kilobytes,
// and the text is held in memory whole.
constexpr off_t kMaxHiveSize = off_t{64} << 20;
// How long a writer waits for another writer's lock before its write fails.
constexpr std::chrono::seconds kLockTimeout{10};


using posix::UniqueFd;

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

// Runs the body of a registry function, which answers with result codes only. What can throw
// below one is an allocation (a hive that fills the memory, a huge value): that answers 8.
template <typename Body>
uint32_t withoutExceptions(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return kErrorNotEnoughMemory;
    }
}

void note(std::string* notes, const std::string& text) {
    if (notes == nullptr) return;
    if (!notes->empty()) *notes += "; ";
    *notes += text;
}

// A folder named by the environment: set, not empty, and absolute. A relative one would put
// the hive wherever the host's current folder happens to be, so it counts as unset (as the
// base directory rules already say of XDG_CONFIG_HOME); notes says so.
const char* folderFromEnv(const char* name, std::string* notes) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return nullptr;
    if (value[0] == '/') return value;
    note(notes, std::string(name) + "=" + value + " is not an absolute path and counts as unset");
    return nullptr;
}

std::string homeFolder(std::string* notes) {
    if (const char* home = folderFromEnv("HOME", notes)) return home;
    // No HOME (a daemon, a stripped environment): the account's home folder.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    return found->pw_dir != nullptr && found->pw_dir[0] == '/' ? found->pw_dir : "";
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the hive's file is; false when there is no folder for it (no home folder). notes
// tells of the environment values that were passed over.
bool locateHive(Hive hive, HiveFile& file, std::string* notes = nullptr) {
    const bool machine = hive == Hive::LocalMachine;
    file.rootName = machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    if (const char* folder = folderFromEnv("LMX_REGISTRY_DIR", notes)) {
        file.folder = folder;
    } else if (machine) {
        file.folder = "/etc/lmxcore";
    } else if (const char* config = folderFromEnv("XDG_CONFIG_HOME", notes)) {
        file.folder = std::string(config) + "/lmxcore";
    } else {
        std::string home = homeFolder(notes);
        if (home.empty()) return false;
        file.folder = home + "/.config/lmxcore";
    }
    while (file.folder.size() > 1 && file.folder.back() == '/') file.folder.pop_back();
    file.path = file.folder + (machine ? "/system.reg" : "/user.reg");
    return true;
}

// Reads and parses the hive's file into store (a missing file leaves it empty). found, when
// given, receives what the file is (st_nlink 0 when there is none), to keep its owner, group
// and mode when it is replaced; reason, why the file is refused. The file is opened without
// waiting, so that a FIFO or a device in its place cannot hold the caller, and only a regular
// file is read.
uint32_t readHive(const HiveFile& file, RegistryStore& store, struct stat* found = nullptr,
                  std::string* reason = nullptr) {
    store.clear();
    if (found != nullptr) *found = {};
    auto refuse = [reason](uint32_t result, const std::string& why) {
        if (reason != nullptr) *reason = why;
        return result;
    };
    UniqueFd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) return kErrorSuccess;
        return refuse(kErrorAccessDenied, std::string("cannot be opened: ") + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return refuse(kErrorAccessDenied, std::strerror(errno));
    // A read of a regular file waits for its data whatever O_NONBLOCK says, so the flag can stay.
    if (!S_ISREG(info.st_mode)) return refuse(kErrorAccessDenied, "not a regular file");
    const auto tooLarge = [] { return "larger than " + std::to_string(kMaxHiveSize >> 20) + " MiB"; };
    if (info.st_size > kMaxHiveSize) return refuse(kErrorInvalidData, tooLarge());
    if (found != nullptr) *found = info;

    try {
        // st_size is a hint only: the file may grow while it is read. The text is read in
        // place, with a byte to spare so that a file of the size found ends in one read; it
        // never holds more than one byte past the largest hive, which tells a larger file.
        constexpr size_t kMostRead = static_cast<size_t>(kMaxHiveSize) + 1;
        std::string text(std::min(static_cast<size_t>(info.st_size) + 1, kMostRead), '\0');
        size_t used = 0;
        while (true) {
            if (used == text.size()) {
                if (used == kMostRead) return refuse(kErrorInvalidData, tooLarge());
                text.resize(std::min(text.size() * 2, kMostRead));
            }
            ssize_t got = ::read(fd.get(), &text[used], text.size() - used);
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                return refuse(kErrorAccessDenied, std::string("cannot be read: ") + std::strerror(errno));
            }
            used += static_cast<size_t>(got);
        }
        text.resize(used);
        std::string error;
        if (!store.parse(text, file.rootName, &error)) return refuse(kErrorInvalidData, error);
    } catch (const std::bad_alloc&) {
        store.clear();
        return refuse(kErrorNotEnoughMemory, "not enough memory to read it");
    }
    return kErrorSuccess;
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
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return posix::errorFromErrno(errno, part.c_str(), kErrorPathNotFound);
        if (slash == std::string::npos) break;
    }
    return isFolder(folder) ? kErrorSuccess : kErrorPathNotFound;
}

bool writableByUs(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// Makes file the one that a write replaces: the hive's file, or the file its links lead to
// (which need not exist yet). A link is followed only when this process or root owns it;
// another user's link would send the write to a file of that user's choosing.
uint32_t followLinks(HiveFile& file) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(file.path.c_str(), &info) != 0) {
            return errno == ENOENT || errno == ENOTDIR ? kErrorSuccess
                                                      : posix::errorFromErrno(errno, file.path.c_str(), kErrorAccessDenied);
        }
        if (!S_ISLNK(info.st_mode)) return kErrorSuccess;
        if (info.st_uid != ::geteuid() && info.st_uid != 0) return kErrorAccessDenied;
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4095) + 1);
        const ssize_t length = ::readlink(file.path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) return kErrorAccessDenied;
        std::string next(target.data(), static_cast<size_t>(length));
        if (next.front() != '/') next = file.folder + "/" + next;
        file.path = next;
        file.folder = folderOf(next);
    }
    return kErrorAccessDenied;  // a loop of links
}

// Whether this process may change the hive: the file (when there) and the folder that takes
// the replacement must be writable; when the folder is missing, the nearest one above that is
// there. As on Windows, a key is refused for writing at opening already.
uint32_t checkWritable(HiveFile file) {
    if (uint32_t result = followLinks(file)) return result;
    if (::access(file.path.c_str(), F_OK) == 0 && !writableByUs(file.path)) return kErrorAccessDenied;
    std::string folder = file.folder;
    while (!isFolder(folder)) {
        if (folder == "/" || folder == ".") return kErrorAccessDenied;
        folder = folderOf(folder);
    }
    return writableByUs(folder) ? kErrorSuccess : kErrorAccessDenied;
}

uint32_t writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return posix::errorFromErrno(errno, nullptr, kErrorWriteFault);
        }
        done += static_cast<size_t>(wrote);
    }
    return kErrorSuccess;
}

// Who may open the hive's lock file: the classes of users (owner, group, others) that may
// write the hive, and no one else, since any descriptor of it, even one opened for reading,
// can take the lock and so hold every writer off.
mode_t lockModeFor(const struct stat& hive) {
    const mode_t write = hive.st_nlink > 0 ? hive.st_mode & 0222 : 0200;
    return write | (write << 1);
}

// Gives a lock file made by this process the mode, and the hive's owner and group where this
// process may (root), so that the hive's other writers can open it too.
uint32_t prepareLockFile(int fd, mode_t mode, const struct stat& hive) {
    if (hive.st_nlink > 0 && ::fchown(fd, hive.st_uid, hive.st_gid) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), hive.st_gid);  // a group of the writer's own
    }
    return ::fchmod(fd, mode) == 0 ? kErrorSuccess : posix::errorFromErrno(errno, nullptr, kErrorAccessDenied);
}

// Puts a new lock file in place of one that others than the hive's writers can open (as older
// versions made it, readable by all): whoever holds a descriptor of the old one then locks
// nothing. The path is checked to be that file still, so that a lock file another writer has
// just put in place stays.
uint32_t replaceLockFile(const std::string& lockPath, const struct stat& old, mode_t mode, const struct stat& hive) {
    std::string newPath = lockPath + ".XXXXXX";
    UniqueFd fresh(::mkostemp(newPath.data(), O_CLOEXEC));
    if (!fresh) return posix::errorFromErrno(errno, newPath.c_str(), kErrorAccessDenied);
    RemoveOnExit removeNew(newPath);
    if (uint32_t result = prepareLockFile(fresh.get(), mode, hive)) return result;
    struct stat now {};
    if (::lstat(lockPath.c_str(), &now) != 0 || now.st_ino != old.st_ino || now.st_dev != old.st_dev) {
        return kErrorSuccess;
    }
    if (::rename(newPath.c_str(), lockPath.c_str()) != 0)
        return posix::errorFromErrno(errno, lockPath.c_str(), kErrorAccessDenied);
    removeNew.keep();
    return kErrorSuccess;
}

// Takes the writers' lock of the hive: an flock on "<file>.lock", held while lock stays open.
// Gives 33 when another writer keeps it longer than kLockTimeout.
uint32_t lockHive(const std::string& lockPath, const struct stat& hive, UniqueFd& lock) {
    const mode_t mode = lockModeFor(hive);
    const auto deadline = std::chrono::steady_clock::now() + kLockTimeout;
    while (true) {
        const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        UniqueFd fd(::open(lockPath.c_str(), flags | O_CREAT | O_EXCL, mode));
        if (fd) {
            if (uint32_t result = prepareLockFile(fd.get(), mode, hive)) return result;
        } else if (errno == EEXIST) {
            fd = UniqueFd(::open(lockPath.c_str(), flags));
            if (!fd) {
                if (errno == ENOENT) continue;  // removed meanwhile
                return posix::errorFromErrno(errno, lockPath.c_str(), kErrorAccessDenied);
            }
        } else {
            return posix::errorFromErrno(errno, lockPath.c_str(), kErrorAccessDenied);
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return kErrorAccessDenied;
        if ((info.st_mode & 07777 & ~mode) != 0) {
            if (uint32_t result = replaceLockFile(lockPath, info, mode, hive)) return result;
            continue;
        }
        // Narrower than the hive's writers need (the hive was opened to a group since): its
        // owner widens it.
        if ((info.st_mode & 07777) != mode && info.st_uid == ::geteuid()) (void)::fchmod(fd.get(), mode);

        // Polled, so that the wait can end: a writer of the hive holds it only for one write.
        auto pause = std::chrono::milliseconds(1);
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return posix::errorFromErrno(errno, nullptr, kErrorAccessDenied);
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return kErrorLockViolation;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
        // The lock counts only while the path still names the file locked: a writer that
        // replaced an old lock file meanwhile has made another one the lock.
        struct stat named {};
        if (::lstat(lockPath.c_str(), &named) == 0 && named.st_ino == info.st_ino && named.st_dev == info.st_dev) {
            lock = std::move(fd);
            return kErrorSuccess;
        }
    }
}

// A hive as read, shared by the scope that read it and every key opened from that reading; a
// change through a key gives that key a reading of its own.
using Snapshot = std::shared_ptr<const RegistryStore>;

// The readings of a thread's read scope: per hive, the store parsed from the file and what the
// file was when it was read. Scopes nest: scopeDepth counts them. The readings are made by the
// outermost one's start and go with its end; the thread's own variables are plain values, so
// that nothing of this library waits for a thread's end (which would keep it loaded).
struct HiveReading {
    bool valid = false;
    std::string path;
    struct stat file {};
    Snapshot store;
};
struct ReadScope {
    HiveReading readings[2];
};
thread_local int scopeDepth = 0;
// Null outside a scope, and in one whose readings could not be allocated (it then reads as if
// there were none).
thread_local ReadScope* readScope = nullptr;

HiveReading& readingOf(Hive hive) { return readScope->readings[hive == Hive::LocalMachine ? 0 : 1]; }

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file is still the one the reading was made of.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && sameTime(a.st_mtim, b.st_mtim) &&
           sameTime(a.st_ctim, b.st_ctim);
}

// Forgets the scope's reading of the hive: this thread is about to change it.
void forgetReading(Hive hive) {
    if (readScope != nullptr) readingOf(hive).valid = false;
}

// Reads the hive's file as readHive does; in a read scope, the scope's reading when the file is
// unchanged since it was made, and a new reading kept for the next opening otherwise.
uint32_t readHiveInScope(Hive hive, const HiveFile& file, Snapshot& snapshot) {
    if (readScope == nullptr) {
        auto store = std::make_shared<RegistryStore>();
        if (uint32_t result = readHive(file, *store)) return result;
        snapshot = std::move(store);
        return kErrorSuccess;
    }
    HiveReading& reading = readingOf(hive);
    if (reading.valid) {
        struct stat now {};
        if (::stat(file.path.c_str(), &now) == 0 && reading.path == file.path && sameFile(reading.file, now)) {
            snapshot = reading.store;
            return kErrorSuccess;
        }
    }
    reading.valid = false;
    auto store = std::make_shared<RegistryStore>();
    struct stat found {};
    if (uint32_t result = readHive(file, *store, &found)) return result;
    snapshot = std::move(store);
    // Only a file that was there is kept: a missing hive costs no parse.
    if (found.st_nlink == 0) return kErrorSuccess;
    // A reading that cannot be kept for want of memory is only not kept: the opening succeeds.
    try {
        reading.path = file.path;
        reading.file = found;
        reading.store = snapshot;
        reading.valid = true;
    } catch (const std::bad_alloc&) {
        reading.store.reset();
    }
    return kErrorSuccess;
}

// Applies change(store, changed) to the hive under its lock and, when it changed something,
// replaces the file. store is left holding the hive as it now is. change returns 0 or the
// error to give; nothing is written then.
template <typename Change>
uint32_t modifyHive(Hive hive, RegistryStore& store, Change change) {
    forgetReading(hive);
    HiveFile file;
    if (!locateHive(hive, file)) return kErrorPathNotFound;
    if (uint32_t result = followLinks(file)) return result;
    if (uint32_t result = ensureFolder(file.folder)) return result;

    // The lock file's mode follows the hive's; a hive that appears meanwhile is read below.
    struct stat before {};
    if (::stat(file.path.c_str(), &before) != 0) before = {};
    UniqueFd lock;
    if (uint32_t result = lockHive(file.path + ".lock", before, lock)) return result;

    struct stat info {};
    if (uint32_t result = readHive(file, store, &info)) return result;
    const bool exists = info.st_nlink > 0;
    if (exists && !writableByUs(file.path)) return kErrorAccessDenied;
    bool changed = false;
    if (uint32_t result = change(store, changed)) return result;
    if (!changed) return kErrorSuccess;
    const std::string text = store.serialize(file.rootName);

    // Only the lock holder writes the temporary file; one left by a crash is removed first.
    const std::string tempPath = file.path + ".tmp";
    ::unlink(tempPath.c_str());
    UniqueFd temp(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!temp) return posix::errorFromErrno(errno, tempPath.c_str(), kErrorAccessDenied);
    RemoveOnExit removeTemp(tempPath);
    if (exists) {
        // The new file is the old one but for its text. Owner and group go first, as a change
        // of owner clears the set-id bits. A writer that may not give them fails here rather
        // than make another user's hive its own.
        if (::fchown(temp.get(), info.st_uid, info.st_gid) != 0) return kErrorAccessDenied;
        if (::fchmod(temp.get(), info.st_mode & 07777) != 0)
            return posix::errorFromErrno(errno, nullptr, kErrorAccessDenied);
    }
    if (uint32_t result = writeAll(temp.get(), text)) return result;
    if (::fsync(temp.get()) != 0 || !posix::closeNow(temp)) return posix::errorFromErrno(errno, nullptr, kErrorWriteFault);
    if (::rename(tempPath.c_str(), file.path.c_str()) != 0)
        return posix::errorFromErrno(errno, file.path.c_str(), kErrorWriteFault);
    removeTemp.keep();

    // The rename itself lasts only once the folder is on disk too.
    UniqueFd folder(::open(file.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.get());
    return kErrorSuccess;
}

// An open key: its hive as read at opening (or at this handle's last change).
// A handle with the hive as it read when opened or last written through it.
struct PosixKey : rules::KeyHandle {
    PosixKey(Hive h, std::string p, uint32_t r, Snapshot s) : KeyHandle(h, std::move(p), r), snapshot(std::move(s)) {}
    RecursiveLock snapshotLock;  // guards snapshot: one handle may serve several threads
    Snapshot snapshot;           // never null
};

PosixKey* keyOf(const RegistryKey& key) { return static_cast<PosixKey*>(key.get()); }

uint32_t openExisting(Hive hive, std::string path, uint32_t access, RegistryKey& key) {
    if (uint32_t refused = rules::checkOpenPath(path)) return refused;
    HiveFile file;
    if (!locateHive(hive, file)) return kErrorFileNotFound;
    Snapshot store;
    if (uint32_t result = readHiveInScope(hive, file, store)) return result;
    if (!store->hasKey(path)) return kErrorFileNotFound;
    const uint32_t rights = rules::grantedRights(access);
    if (rules::wantsWrite(rights)) {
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
        auto written = std::make_shared<const RegistryStore>(std::move(store));
        ScopedLock guard(handle.snapshotLock);
        handle.snapshot = std::move(written);
    }
    return result;
}

}  // namespace

void RegistryReadScope::beginRegistryReadScope() {
    if (scopeDepth++ == 0) readScope = new (std::nothrow) ReadScope();
}

void RegistryReadScope::endRegistryReadScope() {
    if (--scopeDepth > 0) return;
    delete readScope;
    readScope = nullptr;
}

void closeRegistryKey(RegistryHandle handle) { delete static_cast<PosixKey*>(handle); }

uint32_t openRegistryKey(Hive hive, const char* path, uint32_t access, RegistryKey& key) {
    uint32_t result = withoutExceptions([&] { return openExisting(hive, path != nullptr ? path : "", access, key); });
    if (result != kErrorSuccess) key.reset();
    return result;
}

uint32_t openRegistrySubKey(const RegistryKey& parent, const char* path, uint32_t access, RegistryKey& key) {
    uint32_t result = withoutExceptions([&] {
        const PosixKey* from = keyOf(parent);
        if (from == nullptr) return kErrorInvalidHandle;
        std::string_view sub = path != nullptr ? path : "";
        if (uint32_t refused = rules::checkOpenPath(sub)) return refused;
        // The parent is read before key changes: the two may be the same object.
        return openExisting(from->hive, rules::joinPath(from->path, sub), access, key);
    });
    if (result != kErrorSuccess) key.reset();
    return result;
}

uint32_t createRegistryKey(Hive hive, const char* path, uint32_t access, RegistryKey& key) {
    uint32_t result = withoutExceptions([&] {
        if (uint32_t refused = rules::checkCreatePath(path)) return refused;
        // Most keys exist already: then this is an opening, which takes no lock.
        uint32_t opened = openExisting(hive, path, access, key);
        if (opened != kErrorFileNotFound) return opened;
        RegistryStore store;
        uint32_t created = modifyHive(hive, store, [path](RegistryStore& hiveStore, bool& changed) {
            changed = !hiveStore.hasKey(path);
            if (changed) hiveStore.createKey(path);
            return kErrorSuccess;
        });
        if (created != kErrorSuccess) return created;
        key.reset(new PosixKey(hive, path, rules::grantedRights(access),
                               std::make_shared<const RegistryStore>(std::move(store))));
        return kErrorSuccess;
    });
    if (result != kErrorSuccess) key.reset();
    return result;
}

uint32_t queryRegistryValue(const RegistryKey& key, const char* name, uint32_t* type, void* data, uint32_t* size) {
    PosixKey* handle = keyOf(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if (uint32_t refused = rules::checkQuery(*handle, data, size)) return refused;

    return withoutExceptions([&] {
        ScopedLock guard(handle->snapshotLock);
        const RegistryValue* value = handle->snapshot->findValue(handle->path, name != nullptr ? name : "");
        if (value == nullptr) return kErrorFileNotFound;
        return value->copyOut(type, data, size);
    });
}

uint32_t setRegistryValue(const RegistryKey& key, const char* name, uint32_t type, const void* data, uint32_t size) {
    PosixKey* handle = keyOf(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if (uint32_t refused = rules::checkSet(*handle, name != nullptr ? name : "", data, size)) return refused;
    return withoutExceptions([&] {
        const std::string valueName = name != nullptr ? name : "";
        const RegistryValue value = rules::valueOf(type, data, size);
        return changeKey(*handle, [&](RegistryStore& store, bool& changed) {
            store.setValue(handle->path, valueName, value);
            changed = true;
            return kErrorSuccess;
        });
    });
}

uint32_t deleteRegistryValue(const RegistryKey& key, const char* name) {
    PosixKey* handle = keyOf(key);
    if (handle == nullptr) return kErrorInvalidHandle;
    if (uint32_t refused = rules::checkDelete(*handle)) return refused;
    return withoutExceptions([&] {
        const std::string valueName = name != nullptr ? name : "";
        return changeKey(*handle, [&](RegistryStore& store, bool& changed) {
            if (!store.deleteValue(handle->path, valueName)) return kErrorFileNotFound;
            changed = true;
            return kErrorSuccess;
        });
    });
}

std::string registryLocation(Hive hive) {
    try {
        HiveFile file;
        return locateHive(hive, file) ? file.path : std::string();
    } catch (...) {
        return std::string();
    }
}

RegistryFileStatus registryFileStatus(Hive hive) {
    try {
        RegistryFileStatus status;
        HiveFile file;
        if (!locateHive(hive, file, &status.ignored)) return status;
        status.path = file.path;
        RegistryStore store;
        readHive(file, store, nullptr, &status.refusal);
        return status;
    } catch (...) {
        return RegistryFileStatus();
    }
}

}  // namespace lmx::platform
