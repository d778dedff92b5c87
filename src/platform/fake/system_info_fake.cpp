// Memory status, system version and code page of the in-memory platform.
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"
#include "platform/system_info.h"
#include "platform/text_encoding.h"

namespace lmx {

namespace {

// Gives the in-memory platform settable answers about memory and system version, and converts text
// between UTF-16 and a one-byte code page. The setters in fake write one shared SystemState, and
// the query functions in platform hand its values back. Each function that touches this state
// takes the shared lock itself, so a caller must not already hold it.
struct SystemState {
    platform::MemoryStatus memory{0x80000000u, 0x7FFFFFFFu};
    platform::OsVersion version{platform::kPlatformWin32Nt, 5, 1};
    int versionQueries = 0;
};

SystemState& system() {
    static SystemState state;
    return state;
}

}  // namespace

namespace fake {

void setMemoryStatus(uint32_t totalPhysical, uint32_t availableVirtual) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    system().memory = {totalPhysical, availableVirtual};
}

void setOsVersion(uint32_t platformId, uint32_t majorVersion, uint32_t minorVersion) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    system().version = {platformId, majorVersion, minorVersion};
}

// Counts osVersion calls since the last reset; setting another version leaves the count alone.
int osVersionQueries() {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    return system().versionQueries;
}

void detail::resetSystemInfo() {
    std::lock_guard<std::mutex> guard(stateLock());
    system() = SystemState();
}

}  // namespace fake

namespace platform {

MemoryStatus memoryStatus() {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    return system().memory;
}

bool osVersion(OsVersion& version) {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    ++system().versionQueries;
    version = system().version;
    return true;
}

std::string toSystemCodePage(const char16_t* text, size_t length) {
    std::string converted;
    converted.reserve(length);
    // Each unit is converted alone: 0x00E9 becomes byte 0xE9, 0x0141 becomes '?', and a surrogate
    // pair becomes two question marks.
    for (size_t i = 0; i < length; ++i) converted += text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
    return converted;
}

std::u16string fromSystemCodePage(const char* text) {
    std::u16string converted;
    // The step through unsigned char keeps byte 0xE9 at 0x00E9; where char is signed, a direct
    // cast would give 0xFFE9.
    for (; text != nullptr && *text != '\0'; ++text) converted += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return converted;
}

}  // namespace platform
}  // namespace lmx
