// The process console of the in-memory platform: allocations and output are recorded.
#include <string>

#include "platform/console.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"

namespace lmx {

namespace {

// Holds what the library did to its console: allocConsole and freeConsole switch open and count,
// writeConsole appends to output, and the functions of lmx::fake read or steer the same object. It
// is reached through console() with stateLock held, because tests call in from several threads.
struct ConsoleState {
    int allocations = 0;
    int releases = 0;
    bool open = false;
    std::string output;
    bool writesFail = false;
};

ConsoleState& console() {
    static ConsoleState state;
    return state;
}

}  // namespace

namespace fake {

int consoleAllocations() {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    return console().allocations;
}

int consoleReleases() {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    return console().releases;
}

std::string consoleOutput() {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    return console().output;
}

void setConsoleWritesFail(bool fail) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    console().writesFail = fail;
}

void detail::resetConsole() {
    std::lock_guard<std::mutex> guard(stateLock());
    console() = ConsoleState{};
}

}  // namespace fake

namespace platform {

bool allocConsole() {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    // A second allocation while the console is open fails and is not counted: two calls in a row
    // answer true, then false, and allocations stays 1.
    if (console().open) return false;
    console().open = true;
    ++console().allocations;
    return true;
}

void freeConsole() {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    console().open = false;
    ++console().releases;
}

bool writeConsole(const char* text, size_t length) {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    if (console().writesFail) return false;
    // Takes exactly length bytes, so text needs no terminator, and successive writes join up
    // without a separator.
    console().output.append(text, length);
    return true;
}

}  // namespace platform
}  // namespace lmx
