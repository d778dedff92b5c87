// COM and the web browser of the in-memory platform: answers set by the test, requests
// recorded.
#include <new>

#include "platform/com_runtime.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"
#include "platform/web_browser.h"

namespace lmx {

namespace {

// Stands in for COM and the browser: calls are counted or recorded, and the answers are those set
// beforehand. The platform functions and the fake ones meet in one BrowserState, guarded by the
// shared lock. Unless told otherwise, COM initialisation answers S_OK and addresses open; a reset
// restores this and clears the counts and requests.
struct BrowserState {
    HRESULT initializeResult = S_OK;
    int initializations = 0;
    int uninitializations = 0;
    std::vector<std::string> requests;
    bool opened = true;
    bool outOfMemory = false;
};

BrowserState& browser() {
    static BrowserState state;
    return state;
}

}  // namespace

namespace fake {

void setComInitializeResult(int32_t result) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    browser().initializeResult = static_cast<HRESULT>(result);
}

int comInitializations() {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    return browser().initializations;
}

int comUninitializations() {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    return browser().uninitializations;
}

const std::vector<std::string>& browserRequests() {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    return browser().requests;
}

void setBrowserResult(bool opened) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    browser().opened = opened;
}

void setBrowserOutOfMemory(bool outOfMemory) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    browser().outOfMemory = outOfMemory;
}

void detail::resetBrowser() {
    std::lock_guard<std::mutex> guard(stateLock());
    browser() = BrowserState();
}

}  // namespace fake

namespace platform {

HRESULT comInitialize() {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    // Counts attempts, not successes: the count rises even when the result set is a failure.
    ++browser().initializations;
    return browser().initializeResult;
}

void comUninitialize() {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    ++browser().uninitializations;
}

bool openInBrowser(const char* address) {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    // Recorded before the outcome is decided, so a request that throws or is refused still appears
    // in the list. Null gets a marker text, which keeps it distinct from an empty address.
    browser().requests.emplace_back(address == nullptr ? "<null>" : address);
    // Takes precedence over the opened flag; the guard releases the lock as the exception leaves.
    if (browser().outOfMemory) throw std::bad_alloc();
    return browser().opened;
}

}  // namespace platform
}  // namespace lmx
