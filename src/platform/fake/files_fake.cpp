// Files and system folders of the in-memory platform.
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"
#include "platform/files.h"
#include "platform/layout.h"

namespace lmx {

namespace {

struct FileState {
    std::set<std::string> paths;
    std::map<std::string, std::string> shortForms;
    std::string windowsDirectory;
    std::string mainExecutable;
};

const char* defaultWindowsDirectory() { return platform::kPathSeparator == '\\' ? "C:\\WINDOWS" : "/etc"; }
const char* defaultMainExecutable() {
    return platform::kPathSeparator == '\\' ? "C:\\Program Files\\Host\\host.exe" : "/opt/host/bin/host";
}

FileState& files() {
    static FileState state{{}, {}, defaultWindowsDirectory(), defaultMainExecutable()};
    return state;
}

uint32_t copyOut(const std::string& text, char* buffer, uint32_t size) {
    if (buffer == nullptr || text.size() >= size) return static_cast<uint32_t>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<uint32_t>(text.size());
}

}  // namespace

namespace fake {

void addFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    files().paths.insert(path);
}

void removeFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    files().paths.erase(path);
}

void setShortPath(const std::string& path, const std::string& shortPath) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    files().paths.insert(path);
    files().shortForms[path] = shortPath;
}

void setWindowsDirectory(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    files().windowsDirectory = path;
}

void setMainExecutablePath(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    files().mainExecutable = path;
}

void detail::resetFiles() {
    std::lock_guard<std::mutex> guard(stateLock());
    files() = FileState{{}, {}, defaultWindowsDirectory(), defaultMainExecutable()};
}

std::string detail::mainExecutablePath() {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    return files().mainExecutable;
}

}  // namespace fake

namespace platform {

bool fileExists(const char* path) {
    if (path == nullptr) return false;
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    return files().paths.count(path) != 0;
}

uint32_t shortPathName(const char* path, char* buffer, uint32_t size) {
    if (path == nullptr) return 0;
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    if (files().paths.count(path) == 0) return 0;
    auto found = files().shortForms.find(path);
    return copyOut(found == files().shortForms.end() ? std::string(path) : found->second, buffer, size);
}

uint32_t windowsDirectory(char* buffer, uint32_t size) {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    return copyOut(files().windowsDirectory, buffer, size);
}

}  // namespace platform
}  // namespace lmx
