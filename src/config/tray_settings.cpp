#include "config/tray_settings.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace lmx {

namespace {

// The product key, opened one level at a time as the installer's keys are laid out.
constexpr size_t levelCount(std::string_view path) {
    size_t levels = 1;
    for (char c : path)
        if (c == '\\') ++levels;
    return levels;
}

// The level of the product key at the index: the text between two backslashes.
std::string productKeyLevel(size_t index) {
    std::string_view rest = kProductRegistryKey;
    for (; index > 0; --index) rest.remove_prefix(rest.find('\\') + 1);
    return std::string(rest.substr(0, rest.find('\\')));
}

// The balloon key, opened or else created; false when neither works.
bool openBalloonKey(uint32_t access, platform::RegistryKey& key) {
    if (platform::openRegistryKey(platform::Hive::CurrentUser, kBalloonRegistryKey, access, key) == 0) return true;
    return platform::createRegistryKey(platform::Hive::CurrentUser, kBalloonRegistryKey, access, key) == 0;
}

// The product's version key, opened one level at a time with every level kept open; the
// array's keys close innermost first when the chain goes.
class ProductKeyChain {
public:
    // The last level with the given access, the others for reading.
    bool open(uint32_t lastAccess) {
        if (platform::openRegistryKey(platform::Hive::LocalMachine, productKeyLevel(0).c_str(), platform::kKeyRead,
                                      levels_[0]) != 0)
            return false;
        for (size_t level = 1; level < kLevels; ++level) {
            uint32_t access = level + 1 == kLevels ? lastAccess : platform::kKeyRead;
            if (platform::openRegistrySubKey(levels_[level - 1], productKeyLevel(level).c_str(), access,
                                             levels_[level]) != 0)
                return false;
        }
        return true;
    }
    const platform::RegistryKey& versionKey() const { return levels_[kLevels - 1]; }

private:
    static constexpr size_t kLevels = levelCount(kProductRegistryKey);
    platform::RegistryKey levels_[kLevels];
};

}  // namespace

uint32_t ReadBalloonShown() {
    platform::RegistryKey key;
    if (!openBalloonKey(platform::kKeyRead | platform::kKeyWrite, key)) return 0;
    // The value's type is not examined: its data, up to 4 bytes, is read into a zeroed word, so
    // a shorter value counts with its bytes as they stand. A longer one cannot be read.
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (platform::queryRegistryValue(key, kBalloonShownValue, nullptr, &value, &size) != 0) return 0;
    return value;
}

uint32_t balloonShownWord(const std::vector<uint8_t>& data) {
    uint32_t value = 0;
    // An empty vector may hold no array at all: nothing is copied from it.
    if (!data.empty() && data.size() <= sizeof value) std::memcpy(&value, data.data(), data.size());
    return value;
}

void WriteBalloonShown(uint32_t value) {
    platform::RegistryKey key;
    if (!openBalloonKey(platform::kKeyRead | platform::kKeyWrite, key)) return;
    platform::setRegistryValue(key, kBalloonShownValue, platform::kRegDword, &value, sizeof value);
}

bool IsTrayIconEnabled() {
    ProductKeyChain keys;
    if (!keys.open(platform::kKeyRead)) return false;
    uint32_t type = platform::kRegNone;
    uint32_t value = 1;
    uint32_t size = sizeof value;
    if (platform::queryRegistryValue(keys.versionKey(), kHideSystemTrayIconValue, &type, &value, &size) != 0) return false;
    return type == platform::kRegDword && size == sizeof value && value == 0;
}

bool SetTrayIconEnabled(bool shown) {
    ProductKeyChain keys;
    if (!keys.open(platform::kKeyRead | platform::kKeyWrite)) return false;
    uint32_t value = shown ? 0 : 1;
    // The answer is whether the key could be opened for writing, whatever the write gives.
    platform::setRegistryValue(keys.versionKey(), kHideSystemTrayIconValue, platform::kRegDword, &value, sizeof value);
    return true;
}

}  // namespace lmx
