// What the tests of the real DLL under Wine share: Windows forms of the build's paths, the
// real registry value the library reads, scratch folders, and the loaded library itself.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "com/ijava_vm_manager.h"
#include "com/iunknown.h"

namespace lmx::wine {

// A path of the build (a Unix path under Wine) in the Windows form that names it from any
// current drive: /a/b becomes Z:\a\b. A path that is already a Windows one keeps its form.
std::string windowsPath(const std::string& path);
// GetShortPathNameA of an existing path; empty when the system makes none.
std::string shortPath(const std::string& path);
// The process environment block's value; empty when unset.
std::string environmentValue(const char* name);
bool fileExists(const std::string& path);

// What a child program left: its exit code (STILL_ACTIVE when it never started), its process
// id, and all it wrote to standard output and standard error.
struct ChildRun {
    DWORD exitCode = STILL_ACTIVE;
    DWORD processId = 0;
    std::string output;
};
// Runs the command line in the folder (empty: this process's own) with this process's
// environment, its two output streams into one pipe of pipeSize bytes, which must hold all it
// writes: the end is waited for first, so that a child that hangs fails the test (it is ended
// with 99 after timeoutMs) instead of holding it.
ChildRun runWithOutput(std::string commandLine, const std::string& folder, DWORD timeoutMs, DWORD pipeSize);

// A fresh folder below the user's temporary folder, removed with all it holds at the end. Its
// name is long and has spaces, so that its short form differs from it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // Creates the folder (and its parents below this one); answers its path.
    std::string makeFolder(const std::string& relative) const;

private:
    std::string path_;
};

// Folders made for the life of the object: every level of the path that is missing now is
// created, and those made here are removed again at the end, innermost first (each only when
// it is empty by then). An absolute path with a drive ("C:\\...") is expected.
class FolderChain {
public:
    explicit FolderChain(const std::string& folder);
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // True when the whole path exists as a folder.
    bool made() const { return made_; }

private:
    std::vector<std::string> created_;  // outermost first
    bool made_ = false;
};

// A file written for the life of the object, with the folders it needs (a FolderChain). It is
// never written over: a file already at the path leaves written() false and stays as it was.
class PlacedFile {
public:
    PlacedFile(const std::string& path, const std::string& content);
    ~PlacedFile();
    PlacedFile(const PlacedFile&) = delete;
    PlacedFile& operator=(const PlacedFile&) = delete;

    bool written() const { return written_; }

private:
    std::string path_;
    FolderChain folders_;
    bool written_ = false;
};

// An environment variable of this process set (or, for a null value, removed) for the life of
// the object; afterwards it is as it was.
class EnvironmentSetting {
public:
    EnvironmentSetting(const char* name, const char* value);
    ~EnvironmentSetting();
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

private:
    std::string name_;
    bool wasSet_ = false;
    std::string oldValue_;
};

// A known folder of Wine's user (SHGetKnownFolderPath, the folder created when missing) in the
// ANSI code page; empty when the shell has none.
std::string knownFolder(const GUID& folderId);
// GetWindowsDirectoryA.
std::string windowsDirectory();
// The folder of this process's executable (GetModuleFileNameA, cut at the last backslash).
std::string executableFolder();

// HKEY_LOCAL_MACHINE\SOFTWARE\Tessaly\Lumiox\1.6.0_04, value JavaHome (REG_SZ) set for the
// life of the object: afterwards the value, and the keys made for it, are gone again (a value
// found there before is put back).
class JavaHomeSetting {
public:
    explicit JavaHomeSetting(const std::string& javaHome);
    ~JavaHomeSetting();
    JavaHomeSetting(const JavaHomeSetting&) = delete;
    JavaHomeSetting& operator=(const JavaHomeSetting&) = delete;

    // ERROR_SUCCESS when the value was written.
    LONG result() const { return result_; }

private:
    std::vector<std::string> createdKeys_;  // outermost first
    bool hadValue_ = false;
    DWORD oldType_ = 0;
    std::vector<BYTE> oldData_;
    LONG result_ = ERROR_SUCCESS;
};

constexpr char kProductKey[] = "SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04";
constexpr char kVendorKey[] = "SOFTWARE\\Tessaly";

// A registry value set to a REG_DWORD (or, for no value, removed) for the life of the object.
// Afterwards the value is as it was, and the levels of the key that were missing before are
// removed again, innermost first: also those that the code under test made meanwhile.
class RegistryValueSetting {
public:
    RegistryValueSetting(HKEY root, const std::string& path, const char* name, std::optional<DWORD> value);
    ~RegistryValueSetting();
    RegistryValueSetting(const RegistryValueSetting&) = delete;
    RegistryValueSetting& operator=(const RegistryValueSetting&) = delete;

    // ERROR_SUCCESS when the value was written or removed (or was not there to remove).
    LONG result() const { return result_; }

private:
    HKEY root_;
    std::string path_;
    std::string name_;
    std::vector<std::string> missingKeys_;  // outermost first
    bool hadValue_ = false;
    DWORD oldType_ = 0;
    std::vector<BYTE> oldData_;
    LONG result_ = ERROR_SUCCESS;
};

// The value when it is a 4-byte REG_DWORD; nothing when it is missing or of another kind.
std::optional<DWORD> registryDword(HKEY root, const std::string& path, const char* name);

// Every key and value below the key, one line each ("key <path>", "value <path>\<name>"),
// sorted; empty when the key does not exist.
std::vector<std::string> registryTree(HKEY root, const std::string& path);
bool registryKeyExists(HKEY root, const std::string& path);
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, as the registry spells a class id.
std::string guidText(const GUID& guid);

typedef HRESULT(__stdcall* GetClassObjectFunction)(const CLSID&, const IID&, void**);
typedef HRESULT(__stdcall* PlainExportFunction)();

// lmxcore.dll, loaded with LoadLibraryA from the build, and its four exports.
class CoreLibrary {
public:
    CoreLibrary();
    // The library loaded from that file (a build path, in either form) instead.
    explicit CoreLibrary(const std::string& file);
    ~CoreLibrary();
    CoreLibrary(const CoreLibrary&) = delete;
    CoreLibrary& operator=(const CoreLibrary&) = delete;

    HMODULE module() const { return module_; }
    DWORD loadError() const { return loadError_; }
    bool complete() const;

    GetClassObjectFunction getClassObject = nullptr;
    PlainExportFunction canUnloadNow = nullptr;
    PlainExportFunction registerServer = nullptr;
    PlainExportFunction unregisterServer = nullptr;

    // The VM manager's class object, asked for IClassFactory; null on failure.
    IClassFactory* classFactory();
    // A reference to the one VM manager, through the class object; null on failure.
    IJavaVMManager* createManager();

private:
    void load(const std::string& file);

    HMODULE module_ = nullptr;
    DWORD loadError_ = 0;
};

// Runs the work on a thread of its own (CreateThread) and waits for it.
void runOnNewThread(const std::function<void()>& work);

}  // namespace lmx::wine
