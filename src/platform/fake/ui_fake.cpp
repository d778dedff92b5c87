// String resources and message boxes of the in-memory platform: boxes are recorded, strings
// come from the library's own table in the language the test chose.
#include <cstring>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"
#include "platform/ui.h"
#include "string_table.h"

namespace lmx {

namespace {

// Records message boxes instead of showing them, and serves string resources in a language that
// can be switched at run time. Both halves share one UiState: messageBox appends to the list that
// messageBoxes exposes, and setLanguage decides which language loadString looks up. A reset
// empties the list and returns the language to "en".
struct UiState {
    std::vector<fake::MessageBoxRecord> boxes;
    std::string language = "en";
};

UiState& ui() {
    static UiState state;
    return state;
}

}  // namespace

namespace fake {

const std::vector<MessageBoxRecord>& messageBoxes() { return ui().boxes; }

void setLanguage(const std::string& language) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    ui().language = language;
}

void detail::resetUi() {
    std::lock_guard<std::mutex> guard(stateLock());
    ui() = UiState{};
}

}  // namespace fake

namespace platform {

int messageBox(const char* text, const char* title, uint32_t flags) {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    // A null text or title is recorded as an empty string, so a record does not tell the two
    // apart.
    ui().boxes.push_back({text != nullptr ? text : "", title != nullptr ? title : "", flags});
    return kIdOk;
}

int loadString(ModuleHandle module, uint32_t id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    std::string language;
    {
        std::lock_guard<std::mutex> guard(fake::detail::stateLock());
        // Copied under the lock, so that a setLanguage call meanwhile cannot change the characters
        // the lookup reads.
        language = ui().language;
    }
    const char* text = resources::findString(resources::languageFromLocaleName(language.c_str()), id);
    if (text == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    size_t length = std::strlen(text);
    // Keeps one byte for the NUL: with size 4, "Hello" is cut to "Hel" and 3 is returned.
    if (length >= static_cast<size_t>(size)) length = static_cast<size_t>(size) - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

}  // namespace platform
}  // namespace lmx
