/*
 * Gives tests real Windows state to work on and puts it back afterwards: scratch folders, files,
 * environment variables, registry values and a loaded DLL. The state-changing classes act in their
 * constructors, noting what was there or what they made, and undo it in their destructors. Two
 * objects that touch the same value must therefore end in the reverse order of their making, as
 * locals of one scope do. Setup problems are mostly answered through empty strings, null pointers
 * or result members, which the test has to look at; runWithOutput instead records a test failure
 * itself.
 */
#include "wine_support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>

#include "platform/unique_handle.h"

namespace lmx::wine {

namespace {

// Depth first, because RemoveDirectoryA only removes an empty folder: files and subfolders go
// before the folder that holds them.
void removeTree(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            // Without this skip the recursion would enter the folder itself or climb to its parent
            // and delete there. In a do-while loop, continue still evaluates the condition, so the
            // search moves on.
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &entry));
        // The search holds the folder open, so it has to end before the folder can be removed.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

// Adds the lines for everything below an open key, but none for the key itself, which registryTree
// adds. The caller keeps ownership of the key.
void collectTree(HKEY key, const std::string& path, std::vector<std::string>& lines) {
    char name[256];
    for (DWORD i = 0;; ++i) {
        // On input this is the room in the buffer, on output the name's length without its
        // terminator, so it must be set anew for each call.
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        lines.push_back("value " + path + "\\" + std::string(name, length));
    }
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::string childPath = path + "\\" + std::string(name, length);
        // The line is added before the open is tried, so a subkey that cannot be opened is still
        // listed, only without its contents.
        lines.push_back("key " + childPath);
        HKEY child = nullptr;
        if (RegOpenKeyExA(key, std::string(name, length).c_str(), 0, KEY_READ, &child) == ERROR_SUCCESS) {
            collectTree(child, childPath, lines);
            RegCloseKey(child);
        }
    }
}

}  // namespace

std::string windowsPath(const std::string& path) {
    std::string result = path;
    std::replace(result.begin(), result.end(), '/', '\\');
    // Runs after the slashes are turned, so one test covers both spellings: /a/b has become \a\b
    // and gets Z:, while a path starting with two separators is a network path and is left alone,
    // as is C:\a.
    if (!result.empty() && result[0] == '\\' && (result.size() < 2 || result[1] != '\\')) result = "Z:" + result;
    return result;
}

std::string shortPath(const std::string& path) {
    char buffer[MAX_PATH];
    DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    // When the buffer is too small the call answers the size it needs rather than 0, so a length
    // at or above the buffer's size also counts as failure.
    return length == 0 || length >= sizeof buffer ? std::string() : std::string(buffer, length);
}

std::string environmentValue(const char* name) {
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0) return {};
    // The first call counts the terminator, the second does not: for "abc" size is 4 and length 3,
    // so the resize cuts the extra character. Should the value grow between the calls, length is
    // no longer below size and the answer is empty.
    std::string value(size, '\0');
    DWORD length = GetEnvironmentVariableA(name, &value[0], size);
    value.resize(length < size ? length : 0);
    return value;
}

// True for folders as well as files; FolderChain relies on that to test each level.
bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TempFolder::TempFolder() {
    char base[MAX_PATH];
    DWORD length = GetTempPathA(sizeof base, base);
    std::string root(base, length);
    // GetTempPathA ends its answer with a backslash and the name below starts with one, so one of
    // the two is dropped.
    if (!root.empty() && root.back() == '\\') root.pop_back();
    for (unsigned attempt = 0;; ++attempt) {
        char name[128];
        std::snprintf(name, sizeof name, "\\lmxcore wine test %lu-%u", GetCurrentProcessId(), attempt);
        path_ = root + name;
        if (CreateDirectoryA(path_.c_str(), nullptr)) break;
        // Only a name already in use, such as one left by an earlier process with the same id, is
        // worth another number. Any other error ends the search at once, and the empty path marks
        // the failure.
        if (GetLastError() != ERROR_ALREADY_EXISTS || attempt > 100) {
            path_.clear();
            break;
        }
    }
}

TempFolder::~TempFolder() {
    // The check matters: with an empty path removeTree would search "\*", the root of the current
    // drive.
    if (!path_.empty()) removeTree(path_);
}

std::string TempFolder::makeFolder(const std::string& relative) const {
    std::string path = path_;
    size_t start = 0;
    // For "a\b" the first round makes ...\a and sets start to 2, the second makes ...\a\b and sets
    // start to 4, past the size of 3, which ends the loop. A level that already exists merely
    // makes its CreateDirectoryA call fail, and the walk goes on.
    while (start <= relative.size()) {
        size_t end = relative.find('\\', start);
        if (end == std::string::npos) end = relative.size();
        path += "\\" + relative.substr(start, end - start);
        CreateDirectoryA(path.c_str(), nullptr);
        start = end + 1;
    }
    return path;
}

// For "C:\a\b" the search from index 3 skips the root's backslash, giving the levels "C:\a" and
// then, at npos, the whole path. If a level cannot be made, made_ stays false, yet the levels
// already in created_ are still removed by the destructor.
FolderChain::FolderChain(const std::string& folder) {
    // The drive's root ("C:\\") is there; each level below it is looked at in turn.
    for (size_t end = folder.find('\\', 3);; end = folder.find('\\', end + 1)) {
        const std::string level = folder.substr(0, end);
        if (!fileExists(level)) {
            if (!CreateDirectoryA(level.c_str(), nullptr)) return;
            created_.push_back(level);
        }
        if (end == std::string::npos) break;
    }
    // A plain file at the path passes the existence test above, so the folder attribute is checked
    // separately.
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    made_ = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FolderChain::~FolderChain() {
    for (auto level = created_.rbegin(); level != created_.rend(); ++level) RemoveDirectoryA(level->c_str());
}

PlacedFile::PlacedFile(const std::string& path, const std::string& content)
    : path_(path), folders_(path.substr(0, path.rfind('\\'))) {
    if (!folders_.made()) return;
    // CREATE_NEW fails when the file exists, which is what protects a file already there; written_
    // then stays false and the destructor leaves it alone.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    written_ = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &done, nullptr) &&
               done == content.size();
    CloseHandle(file);
    // A partly written file is removed here, since the destructor deletes only when written_ is
    // true.
    if (!written_) DeleteFileA(path.c_str());
}

// The body runs before the members are destroyed, so the file is gone by the time folders_ tries
// to remove its folders, which must be empty.
PlacedFile::~PlacedFile() {
    if (written_) DeleteFileA(path_.c_str());
}

EnvironmentSetting::EnvironmentSetting(const char* name, const char* value) : name_(name) {
    // Cleared first so that an ERROR_ENVVAR_NOT_FOUND left by an earlier call is not taken for
    // this one's answer. The error code is what tells an unset variable from a set one whenever
    // the size comes back as 0.
    SetLastError(ERROR_SUCCESS);
    wasSet_ = GetEnvironmentVariableA(name, nullptr, 0) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    oldValue_ = environmentValue(name);
    SetEnvironmentVariableA(name, value);
}

EnvironmentSetting::~EnvironmentSetting() {
    // A null value removes the variable, whereas an empty string would not restore the unset
    // state.
    SetEnvironmentVariableA(name_.c_str(), wasSet_ ? oldValue_.c_str() : nullptr);
}

std::string knownFolder(const GUID& folderId) {
    wchar_t* wide = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(folderId, KF_FLAG_CREATE, nullptr, &wide) == S_OK) {
        char ansi[MAX_PATH];
        // With -1 as the input length the terminator is converted and counted too, hence length -
        // 1 below.
        int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr);
        if (length > 0) folder.assign(ansi, length - 1);
    }
    // Reached on failure as well; CoTaskMemFree accepts null.
    CoTaskMemFree(wide);
    return folder;
}

std::string windowsDirectory() {
    char buffer[MAX_PATH];
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    return length == 0 || length >= sizeof buffer ? std::string() : std::string(buffer, length);
}

std::string executableFolder() {
    char buffer[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    // A length equal to the buffer's size means the path was cut off, and the answer is then empty
    // rather than a wrong folder.
    std::string path(buffer, length < sizeof buffer ? length : 0);
    size_t separator = path.rfind('\\');
    if (separator != std::string::npos) path.resize(separator);
    return path;
}

// The missing levels must be noted before RegCreateKeyExA, which makes all of them in one call and
// would leave no trace of which were new.
JavaHomeSetting::JavaHomeSetting(const std::string& javaHome) {
    // Each level of the key that is missing now is made here, and removed again at the end.
    for (const char* level : {kVendorKey, "SOFTWARE\\Tessaly\\Lumiox", kProductKey})
        if (!registryKeyExists(HKEY_LOCAL_MACHINE, level)) createdKeys_.push_back(level);
    HKEY key = nullptr;
    result_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (result_ != ERROR_SUCCESS) return;
    DWORD size = 0;
    // Asked twice: first for type and size alone, then for the data. Keeping raw bytes and type
    // lets the destructor put back a value of any kind, not just a REG_SZ.
    if (RegQueryValueExA(key, "JavaHome", nullptr, &oldType_, nullptr, &size) == ERROR_SUCCESS) {
        hadValue_ = true;
        oldData_.resize(size);
        RegQueryValueExA(key, "JavaHome", nullptr, &oldType_, oldData_.data(), &size);
    }
    // The size of a REG_SZ includes its terminator, hence the + 1.
    result_ = RegSetValueExA(key, "JavaHome", 0, REG_SZ, reinterpret_cast<const BYTE*>(javaHome.c_str()),
                             static_cast<DWORD>(javaHome.size() + 1));
    RegCloseKey(key);
}

JavaHomeSetting::~JavaHomeSetting() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        if (hadValue_)
            RegSetValueExA(key, "JavaHome", 0, oldType_, oldData_.data(), static_cast<DWORD>(oldData_.size()));
        else
            RegDeleteValueA(key, "JavaHome");
        RegCloseKey(key);
    }
    // Innermost first, because RegDeleteKeyA refuses a key that still has subkeys. For the same
    // reason a level under which something else has been added stays.
    for (auto level = createdKeys_.rbegin(); level != createdKeys_.rend(); ++level)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, level->c_str());
}

RegistryValueSetting::RegistryValueSetting(HKEY root, const std::string& path, const char* name,
                                           std::optional<DWORD> value)
    : root_(root), path_(path), name_(name) {
    // Notes the levels from the outside in: "A\B" gives "A", then "A\B". This is done even when
    // the value is to be removed, as the tested code may create the key later.
    for (size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
        const std::string level = path.substr(0, end);
        if (!registryKeyExists(root, level)) missingKeys_.push_back(level);
        if (end == std::string::npos) break;
    }
    HKEY key = nullptr;
    if (value) {
        result_ = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    } else {
        // Opened, not created, so that asking for a value's absence does not bring its key into
        // being.
        result_ = RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
        // No key, so no value: nothing to remove.
        if (result_ == ERROR_FILE_NOT_FOUND) result_ = ERROR_SUCCESS;
    }
    // Covers both a real failure, kept in result_, and the missing key that was just turned into
    // success.
    if (key == nullptr) return;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &oldType_, nullptr, &size) == ERROR_SUCCESS) {
        hadValue_ = true;
        oldData_.resize(size);
        RegQueryValueExA(key, name, nullptr, &oldType_, oldData_.data(), &size);
    }
    if (value) {
        const DWORD data = *value;
        result_ = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    } else if (hadValue_) {
        result_ = RegDeleteValueA(key, name);
    }
    RegCloseKey(key);
}

RegistryValueSetting::~RegistryValueSetting() {
    HKEY key = nullptr;
    // Fails when the key does not exist, in which case there is no value to restore and only the
    // levels below are tried.
    if (RegOpenKeyExA(root_, path_.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        if (hadValue_)
            RegSetValueExA(key, name_.c_str(), 0, oldType_, oldData_.data(), static_cast<DWORD>(oldData_.size()));
        else
            RegDeleteValueA(key, name_.c_str());
        RegCloseKey(key);
    }
    for (auto level = missingKeys_.rbegin(); level != missingKeys_.rend(); ++level)
        RegDeleteKeyA(root_, level->c_str());
}

std::optional<DWORD> registryDword(HKEY root, const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // Data longer than 4 bytes already makes the read fail with ERROR_MORE_DATA; the size test
    // catches a REG_DWORD stored with fewer.
    if (read != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return std::nullopt;
    return value;
}

std::vector<std::string> registryTree(HKEY root, const std::string& path) {
    std::vector<std::string> lines;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return lines;
    lines.push_back("key " + path);
    collectTree(key, path, lines);
    RegCloseKey(key);
    // Enumeration order is not something to rely on; sorting lets two snapshots be compared
    // directly. All "key" lines come before the "value" lines.
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool registryKeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::string guidText(const GUID& guid) {
    // The text takes 38 characters with its braces and dashes, 39 with the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

CoreLibrary::CoreLibrary() { load(LMX_LIBRARY_FILE); }

CoreLibrary::CoreLibrary(const std::string& file) { load(file); }

void CoreLibrary::load(const std::string& file) {
    // The conversion lets a Unix build path be passed as it is.
    module_ = LoadLibraryA(windowsPath(file).c_str());
    if (module_ == nullptr) {
        loadError_ = GetLastError();
        return;
    }
    // An export that is not found leaves its pointer null, which complete() reports; the load
    // itself still counts as done. Going through void* avoids a direct cast between unrelated
    // function pointer types.
    getClassObject = reinterpret_cast<GetClassObjectFunction>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    canUnloadNow =
        reinterpret_cast<PlainExportFunction>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
    registerServer =
        reinterpret_cast<PlainExportFunction>(reinterpret_cast<void*>(GetProcAddress(module_, "DllRegisterServer")));
    unregisterServer = reinterpret_cast<PlainExportFunction>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllUnregisterServer")));
}

CoreLibrary::~CoreLibrary() {
    // Gives up this object's hold on the module. Interfaces and export pointers taken from it must
    // not be used once the module is unloaded, so release them first.
    if (module_ != nullptr) FreeLibrary(module_);
}

bool CoreLibrary::complete() const {
    return getClassObject != nullptr && canUnloadNow != nullptr && registerServer != nullptr &&
           unregisterServer != nullptr;
}

// The caller owns the reference returned and must release it.
IClassFactory* CoreLibrary::classFactory() {
    if (getClassObject == nullptr) return nullptr;
    void* factory = nullptr;
    if (getClassObject(kCLSID_JavaVMManager, kIID_IClassFactory, &factory) != S_OK) return nullptr;
    return static_cast<IClassFactory*>(factory);
}

IJavaVMManager* CoreLibrary::createManager() {
    IClassFactory* factory = classFactory();
    if (factory == nullptr) return nullptr;
    void* manager = nullptr;
    HRESULT result = factory->CreateInstance(nullptr, kIID_IJavaVMManager, &manager);
    // The factory is needed only for the one call and is released whether or not it succeeded; the
    // manager's reference is separate and passes to the caller.
    factory->Release();
    return result == S_OK ? static_cast<IJavaVMManager*>(manager) : nullptr;
}

namespace {

// The pointer leads to the caller's own function object, not a copy. An exception must not leave
// the work, as nothing on this thread would catch it.
DWORD WINAPI runWork(void* raw) {
    (*static_cast<const std::function<void()>*>(raw))();
    return 0;
}

}  // namespace

void runOnNewThread(const std::function<void()>& work) {
    HANDLE thread = CreateThread(nullptr, 0, runWork, const_cast<std::function<void()>*>(&work), 0, nullptr);
    if (thread == nullptr) return;
    // This wait is what keeps the reference to work valid for as long as the thread uses it.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

namespace {
// CloseHandle returns BOOL and has the Windows calling convention; this gives the handle wrapper a
// plain void function to call.
void closeKernelHandle(HANDLE handle) { CloseHandle(handle); }
using KernelHandle = platform::UniqueHandle<HANDLE, closeKernelHandle>;
}  // namespace

ChildRun runWithOutput(std::string commandLine, const std::string& folder, DWORD timeoutMs, DWORD pipeSize) {
    ChildRun child;
    // Makes both pipe ends inheritable, which the child needs for the write end.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE readHandle = nullptr;
    HANDLE writeHandle = nullptr;
    if (!CreatePipe(&readHandle, &writeHandle, &inheritable, pipeSize)) {
        ADD_FAILURE() << "CreatePipe: " << GetLastError();
        return child;
    }
    KernelHandle readEnd(readHandle);
    KernelHandle writeEnd(writeHandle);
    // The read end stays with this process; otherwise the child would inherit a copy of it too.
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    // The child holds its own copy: the pipe ends when the child does.
    writeEnd.reset();
    if (!started) {
        ADD_FAILURE() << "cannot start " << commandLine << ": " << GetLastError();
        return child;
    }
    KernelHandle thread(process.hThread);
    KernelHandle running(process.hProcess);
    if (WaitForSingleObject(running.get(), timeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << commandLine << " did not end";
        TerminateProcess(running.get(), 99);
        // TerminateProcess only starts the ending, so a second wait is needed before the exit code
        // is final.
        WaitForSingleObject(running.get(), INFINITE);
    }
    GetExitCodeProcess(running.get(), &child.exitCode);
    child.processId = process.dwProcessId;
    // Whatever the child wrote stays in the pipe after it ends, even if it was ended by force. The
    // loop stops when the pipe is drained and no write handle is left open, which makes ReadFile
    // fail.
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) child.output.append(buffer, got);
    return child;
}

}  // namespace lmx::wine
