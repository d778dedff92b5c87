#include "config/product_settings.h"

#include <cstring>

#include "config/absolute_path.h"
#include "config/registry_values.h"
#include "platform/ascii.h"
#include "platform/environment.h"
#include "platform/error_codes.h"

namespace lmx::settings {

namespace {

// Only a string value whose data ends with its terminator, or a multi-string whose data ends
// with two, counts as a folder name.
bool isTerminatedText(uint32_t type, const char* data, uint32_t size) {
    if (type == platform::kRegSz || type == platform::kRegExpandSz) return size >= 1 && data[size - 1] == '\0';
    if (type == platform::kRegMultiSz) return size >= 2 && data[size - 1] == '\0' && data[size - 2] == '\0';
    return false;
}

}  // namespace

std::optional<StoredValue> readStoredValue(platform::Hive hive, const char* key, const char* name) {
    platform::RegistryKey opened;
    if (platform::openRegistryKey(hive, key, platform::kKeyRead, opened) != 0) return std::nullopt;
    StoredValue value;
    uint32_t size = 0;
    if (platform::queryRegistryValue(opened, name, &value.type, nullptr, &size) != 0) return std::nullopt;
    value.data.resize(size);
    if (platform::queryRegistryValue(opened, name, &value.type, value.data.data(), &size) != 0) return std::nullopt;
    value.data.resize(size);
    return value;
}

std::optional<std::string> readEnvironment(const char* name) {
    if (!platform::isEnvironmentVariableSet(name)) return std::nullopt;
    char small[8192];
    uint32_t length = platform::getEnvironmentVariable(name, small, sizeof small);
    if (length < sizeof small) return std::string(small, length);
    std::string whole(length, '\0');
    uint32_t copied = platform::getEnvironmentVariable(name, &whole[0], length);
    whole.resize(copied < length ? copied : 0);
    return whole;
}

std::optional<std::string> javaHomeText() {
    char text[kRegistryTextSize];
    if (FAILED(ReadRegistryString(platform::Hive::LocalMachine, kProductRegistryKey, kJavaHomeValue, text)))
        return std::nullopt;
    return std::string(text);
}

ComponentHome componentJavaHome() {
    platform::RegistryKey key;
    if (uint32_t error = platform::openRegistryKey(platform::Hive::LocalMachine, kProductRegistryKey,
                                                   platform::kKeyRead, key))
        return {error, {}};
    char home[kRegistryTextSize];
    std::memset(home, 0, sizeof home);
    uint32_t type = platform::kRegNone;
    uint32_t size = sizeof home;
    if (platform::queryRegistryValue(key, kJavaHomeValue, &type, home, &size) != 0 ||
        !isTerminatedText(type, home, size))
        return {platform::kErrorInvalidData, {}};
    // An empty or relative home would load the component from below the root of the current
    // drive or the host's current folder: as good as no home.
    if (!isAbsolutePath(home)) return {platform::kErrorInvalidData, {}};
    return {0, home};
}

std::optional<std::string> recorderJavaHome() {
    platform::RegistryKey key;
    if (platform::openRegistryKey(platform::Hive::LocalMachine, kProductRegistryKey, platform::kKeyRead, key) != 0)
        return std::nullopt;
    char home[kRegistryTextSize] = {};
    uint32_t size = kRegistryTextSize;
    if (platform::queryRegistryValue(key, kJavaHomeValue, nullptr, home, &size) != 0) return std::nullopt;
    // The stored text may lack its terminator: the value ends where its data ends.
    std::string folder(home, strnlen(home, size));
    if (!isAbsolutePath(folder)) return std::nullopt;
    return folder;
}

bool recordingWanted() {
    std::optional<std::string> value = readEnvironment(kDeployPerfEnabledVariable);
    if (!value) return false;
    // Only the word false, in any letter case, switches recording off.
    return !platform::equalsIgnoringAsciiCase(*value, "false");
}

}  // namespace lmx::settings
