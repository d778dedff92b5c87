// One registry hive held in memory, and its text form: the Windows registry export format,
// version 5.00. The posix backend keeps each hive in such a file; the fake keeps it in memory
// only. Key paths and value names compare without regard to ASCII letter case, as Windows
// compares them; their spelling is kept as first written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lmx::platform {

struct RegistryValue {
    uint32_t type = 0;          // kRegSz, kRegDword, ...
    std::vector<uint8_t> data;  // as RegQueryValueExA answers it (8-bit texts, NUL included)

    // A REG_SZ (or the given string type) of the text and its terminating NUL.
    static RegistryValue string(std::string_view text, uint32_t type = 1);
    static RegistryValue dword(uint32_t value);
    // Answers a query of this value as RegQueryValueExA does: type and size always (when
    // asked), the data only when data is given and *size holds it; 234 when it does not.
    uint32_t copyOut(uint32_t* type, void* data, uint32_t* size) const;
    bool operator==(const RegistryValue& other) const { return type == other.type && data == other.data; }
};

class RegistryStore {
public:
    // The key path below the hive, backslash-separated, e.g. "SOFTWARE\Tessaly\Lumiox".
    // Empty components are ignored, so "" and "\\" are the hive root. Paths and value names
    // must not hold line breaks, which the text form cannot carry (the backends refuse them).
    // A key exists when it was created, given a value or read from a text, and so does every
    // key above such a key: those are implied, never stored, so a key many levels deep costs
    // what its one path costs, and the text form holds a section only for a key of the first
    // kind. Deleting a key keeps its parent.
    bool hasKey(std::string_view path) const;
    // Creates the key; the keys above it exist from then on.
    void createKey(std::string_view path);
    // The value, or null. An empty name is the key's default value.
    const RegistryValue* findValue(std::string_view path, std::string_view name) const;
    // Sets the value, creating the key when missing.
    void setValue(std::string_view path, std::string_view name, RegistryValue value);
    bool deleteValue(std::string_view path, std::string_view name);
    void clear();
    bool empty() const;

    // Reads the export-format text of one hive; keys of other hives are kept as well, under
    // their full name, but findValue sees only keys below hiveName. Comments (";"), blank
    // lines, CRLF line ends, a UTF-8 byte order mark (or a UTF-16LE one, for a file as
    // Windows exports it) and "\" continuations of hex data are understood. The text is
    // applied to what the store holds, as an import is: a new store becomes what the text
    // says, and its "[-KEY]" and "Name"=- lines delete. Quoted strings are kept as the bytes
    // of the text; hex(2) and hex(7) data are converted from UTF-16LE to UTF-8. False, with a
    // reason ("line N: ..."), on text that is not of this format; the store is then unchanged.
    // Reading takes time in proportion to the text (times the logarithm of its key count).
    // Memory is allocated as the text asks: std::bad_alloc reaches the caller, and the store is
    // then unchanged.
    bool parse(std::string_view text, std::string_view hiveName, std::string* error = nullptr);
    // The export-format text of the whole store, keys below hiveName (for example
    // "HKEY_LOCAL_MACHINE"), sorted, with "\n" line ends. Strings that a quoted form cannot
    // carry exactly (no final NUL, an inner NUL, a line break) are written as hex(1) bytes;
    // 8-bit text that is not UTF-8 survives hex(2)/hex(7) as lone UTF-16 surrogates
    // U+DC80..U+DCFF, so parse(serialize()) always gives the same values back. One section for
    // each stored key (see hasKey), none for the keys only implied above them.
    std::string serialize(std::string_view hiveName) const;

private:
    // ASCII letters compare without case; "\\" sorts before every other character, so that
    // a key's subkeys follow it directly ("A", "A\\B", "A B").
    struct Less {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    struct Key {
        std::map<std::string, RegistryValue, Less> values;  // name as first written -> value
    };
    // Path (spelling as first written) -> key: only the stored keys (see hasKey). The hive root
    // "" always exists and is stored only once it holds a value.
    using KeyMap = std::map<std::string, Key, Less>;

    // Whether the key is stored or lies above a stored key.
    static bool containsIn(const KeyMap& keys, std::string_view canonicalPath);
    // The stored key, stored now when missing, spelled as the nearest existing key above it.
    static Key& createIn(KeyMap& keys, std::string_view canonicalPath);
    // Removes the key and all keys below it; its parent stays.
    static void deleteTreeIn(KeyMap& keys, std::string_view canonicalPath);

    KeyMap keys_;    // below the hive
    KeyMap others_;  // keys of other hives read by parse, under their full name
};

}  // namespace lmx::platform
