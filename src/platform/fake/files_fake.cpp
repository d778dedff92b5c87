// Files and system folders of the in-memory platform.
#include <algorithm>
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

// Membership in paths is what makes a path exist; folders, special and refused are marks on top of
// it that make opening fail. The functions that set a mark, a content or a short form therefore
// insert into paths as well. Paths are compared as exact text, with no folding of case or
// separators.
struct FileState {
    std::set<std::string> paths;
    std::set<std::string> folders;
    std::set<std::string> refused;
    std::set<std::string> special;
    std::map<std::string, std::string> contents;
    std::map<std::string, std::string> shortForms;
    std::map<std::string, int> opens;
    int openNow = 0;
    std::string windowsDirectory;
    std::string mainExecutable;
};

// An open file of the fake: its bytes at the time of opening and the read position.
struct OpenFakeFile {
    // A copy, so a later setFileContent or removeFile does not change what an open handle reads.
    std::string content;
    size_t position = 0;
};

// The defaults follow the path separator of the build, so they have the form that path code of
// that build works with.
const char* defaultWindowsDirectory() { return platform::kPathSeparator == '\\' ? "C:\\WINDOWS" : "/etc"; }
const char* defaultMainExecutable() {
    return platform::kPathSeparator == '\\' ? "C:\\Program Files\\Host\\host.exe" : "/opt/host/bin/host";
}

// Builds both the first state and the one after a reset, so the two start from the same defaults.
FileState newFileState() {
    FileState state;
    state.windowsDirectory = defaultWindowsDirectory();
    state.mainExecutable = defaultMainExecutable();
    return state;
}

FileState& files() {
    static FileState state = newFileState();
    return state;
}

// Shared size rule of shortPathName and windowsDirectory: the length without terminator when the
// text was copied, otherwise the size needed with it. For "/etc", size 4 or a null buffer answers
// 5 and writes nothing; size 5 copies five bytes and answers 4.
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

// The count of openings stays, so fileOpens still tells of those made before the removal.
void removeFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    files().paths.erase(path);
    files().folders.erase(path);
    files().special.erase(path);
    files().contents.erase(path);
}

void setFileContent(const std::string& path, const std::string& content) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    files().paths.insert(path);
    files().contents[path] = content;
}

void addFolder(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    files().paths.insert(path);
    files().folders.insert(path);
}

void addSpecialFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    files().paths.insert(path);
    files().special.insert(path);
}

void setOpenRefused(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    files().paths.insert(path);
    files().refused.insert(path);
}

int fileOpens(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    auto found = files().opens.find(path);
    return found == files().opens.end() ? 0 : found->second;
}

int filesOpenNow() {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    return files().openNow;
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

// Close files before this: openNow starts at 0 again, and closing an older handle afterwards would
// bring it to -1.
void detail::resetFiles() {
    std::lock_guard<std::mutex> guard(stateLock());
    files() = newFileState();
}

// Takes stateLock itself, and that mutex is not recursive, so a caller must not already hold it.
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

// A file whose opening is refused is still a regular one; just folders and special files are ruled
// out.
bool isRegularFile(const char* path) {
    if (path == nullptr) return false;
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    const FileState& state = files();
    return state.paths.count(path) != 0 && state.folders.count(path) == 0 && state.special.count(path) == 0;
}

uint32_t shortPathName(const char* path, char* buffer, uint32_t size) {
    if (path == nullptr) return 0;
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    if (files().paths.count(path) == 0) return 0;
    auto found = files().shortForms.find(path);
    return copyOut(found == files().shortForms.end() ? std::string(path) : found->second, buffer, size);
}

// Ends the handle's life, so each handle may be closed once. Null is ignored and leaves the count
// alone.
void closeFile(FileHandle file) {
    if (file == nullptr) return;
    delete static_cast<OpenFakeFile*>(file);
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    --files().openNow;
}

OpenFile openFileForReading(const char* path) {
    if (path == nullptr) return OpenFile();
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    FileState& state = files();
    // Counted ahead of the checks, so attempts on missing paths and folders show up in fileOpens
    // too.
    ++state.opens[path];
    if (state.paths.count(path) == 0 || state.folders.count(path) != 0 || state.special.count(path) != 0 ||
        state.refused.count(path) != 0)
        return OpenFile();
    auto* file = new OpenFakeFile;
    // A path registered without content opens as an empty file, whose first readFile answers 0.
    auto content = state.contents.find(path);
    if (content != state.contents.end()) file->content = content->second;
    ++state.openNow;
    return OpenFile(file);
}

// Works without the lock because it touches nothing but the handle's own object; one handle must
// therefore not be read from two threads at once.
int64_t readFile(FileHandle handle, char* buffer, uint32_t size) {
    auto* file = static_cast<OpenFakeFile*>(handle);
    if (file == nullptr) return -1;
    // Position never passes the end, so the subtraction cannot wrap. With 10 bytes and position 8,
    // a read of 4 gives 2, and the next gives 0, the sign of the end.
    size_t count = std::min<size_t>(size, file->content.size() - file->position);
    std::memcpy(buffer, file->content.data() + file->position, count);
    file->position += count;
    return static_cast<int64_t>(count);
}

// No wildcards are expanded: a pattern matches only a path registered with the very same
// characters.
bool findFirstFileMatches(const char* path) { return fileExists(path); }

uint32_t windowsDirectory(char* buffer, uint32_t size) {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    return copyOut(files().windowsDirectory, buffer, size);
}

}  // namespace platform
}  // namespace lmx
