// The registry file reader of the posix backend: any bytes as the text of a hive file. A text
// that parses must come back whole through serialize and a second parse; a text that is refused
// must say why and leave the store as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry_store.h"

namespace {

using lmx::platform::RegistryStore;

constexpr std::string_view kHive = "HKEY_LOCAL_MACHINE";

// What a store already holds when a text is read into it as an import: the input's deletions
// and overrides then meet existing keys and values, of this hive and of another.
constexpr std::string_view kExisting =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]\n"
    "\"JavaHome\"=\"/opt/lumiox\"\n"
    "\"HideSystemTrayIcon\"=dword:00000001\n"
    "@=hex(2):2f,00,6f,00,70,00,74,00,00,00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04\\Sub]\n"
    "\"Paths\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\n"
    "\"Data\"=hex:00,01,ff\n";

void require(bool condition, const char* what, std::string_view detail = {}) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Every section of this hive in the text form names a key that the store has.
void requireSectionsFound(const RegistryStore& store, const std::string& text) {
    const std::string prefix = "[" + std::string(kHive);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.size() < prefix.size() + 1 || line.substr(0, prefix.size()) != prefix || line.back() != ']') continue;
        std::string_view rest = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (rest.empty()) continue;  // the hive's own root
        if (rest.front() != '\\') continue;  // another hive whose name begins with this one's
        require(store.hasKey(rest.substr(1)), "a written key is not found", line);
    }
}

// Reads the text into the store and checks the outcome.
void checkImport(RegistryStore& store, std::string_view text) {
    const std::string before = store.serialize(kHive);
    std::string error;
    if (!store.parse(text, kHive, &error)) {
        require(!error.empty(), "a refused text gives no reason");
        require(store.serialize(kHive) == before, "a refused text changed the store");
        return;
    }
    const std::string written = store.serialize(kHive);
    requireSectionsFound(store, written);

    RegistryStore reread;
    std::string rereadError;
    require(reread.parse(written, kHive, &rereadError), "the written text is refused", rereadError + "\n" + written);
    require(reread.serialize(kHive) == written, "the written text reads back different keys or values", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    RegistryStore fresh;
    checkImport(fresh, text);

    static const RegistryStore existing = [] {
        RegistryStore store;
        require(store.parse(kExisting, kHive), "the existing hive text is refused");
        return store;
    }();
    RegistryStore imported(existing);
    checkImport(imported, text);
    return 0;
}
