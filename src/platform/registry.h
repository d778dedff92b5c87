// Registry keys and values: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, with the Win32 result
// codes of the Reg* functions. The win32 backend calls the real registry; the posix backend
// keeps each hive in a file of the registry export format (system.reg, user.reg); the fake
// keeps them in memory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_handle.h"

namespace lmx::platform {

enum class Hive { LocalMachine, CurrentUser };

constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;

constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyWrite = 0x20006;
constexpr uint32_t kKeyAllAccess = 0xF003F;

using RegistryHandle = void*;

// Closes a handle that openRegistryKey or createRegistryKey gave. Null is ignored.
void closeRegistryKey(RegistryHandle handle);

// Owns one open registry key; closes it when it goes.
using RegistryKey = UniqueHandle<RegistryHandle, closeRegistryKey>;

// Opens an existing key (RegOpenKeyExA). The path uses backslashes on every build, as registry
// paths do. Returns 0 or a Win32 error code (2 when the key does not exist); key is left
// empty on failure.
uint32_t openRegistryKey(Hive hive, const char* path, uint32_t access, RegistryKey& key);

// Opens an existing subkey of an open key, one or more levels below it.
uint32_t openRegistrySubKey(const RegistryKey& parent, const char* path, uint32_t access, RegistryKey& key);

// Opens a key, creating it and every missing key above it (RegCreateKeyExA).
uint32_t createRegistryKey(Hive hive, const char* path, uint32_t access, RegistryKey& key);

// Reads a value (RegQueryValueExA). type and data may be null. On entry *size is the capacity
// of data; on return the size of the value's data. With data null, only the size is answered.
// When the data does not fit, the result is 234 (ERROR_MORE_DATA) and data is not filled.
// A missing value gives 2. A value name of null or "" is the key's default value.
uint32_t queryRegistryValue(const RegistryKey& key, const char* name, uint32_t* type, void* data, uint32_t* size);

// Writes a value (RegSetValueExA). For string types size counts the terminating NUL.
uint32_t setRegistryValue(const RegistryKey& key, const char* name, uint32_t type, const void* data, uint32_t size);

// Removes a value (RegDeleteValueA); 2 when it does not exist.
uint32_t deleteRegistryValue(const RegistryKey& key, const char* name);

// A read scope: while one lives on a thread, the keys opened on that thread share one reading of
// each hive. Where the registry is kept in files, the first opening of a key of a hive in the
// scope parses the hive's file; a later opening in the scope takes what was parsed, as long as
// the file is still the one parsed: the same path, device, inode and size, and the same
// modification and change times to the nanosecond. Otherwise, and after any change of the hive
// made through this registry on that thread, the file is read afresh. Within a scope, only a
// rewrite in place that keeps all of these (the same size, within one tick of the file
// system's clock) can go unseen. Without a scope every opening reads the file, so that a change
// made by anyone between two scopes (two starts of the VM) is always seen by the second. Scopes
// nest; the outermost one's end forgets the readings. A failed reading is never kept: a file
// that is refused is looked at again by the next opening. The system's registry needs no
// parsing: there a scope changes nothing.
class RegistryReadScope {
public:
    RegistryReadScope() { beginRegistryReadScope(); }
    ~RegistryReadScope() { endRegistryReadScope(); }
    RegistryReadScope(const RegistryReadScope&) = delete;
    RegistryReadScope& operator=(const RegistryReadScope&) = delete;

private:
    static void beginRegistryReadScope();
    static void endRegistryReadScope();
};

// Where the hive is kept, for a person to read: the file that holds it where the registry is
// kept in files, else empty (the system's registry itself).
std::string registryLocation(Hive hive);

// The hive's file as a person needs to know it, where the registry is kept in files (else all
// empty): where it is, what was passed over in finding it, and why its text is refused.
struct RegistryFileStatus {
    std::string path;     // as registryLocation gives it
    std::string ignored;  // environment values that were not used, and why; empty when none
    // Why every opening of the hive fails, e.g. "line 3: value without data", "not a regular
    // file"; empty when the file reads (a missing file is an empty hive).
    std::string refusal;
};
RegistryFileStatus registryFileStatus(Hive hive);

}  // namespace lmx::platform
