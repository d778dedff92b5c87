// The in-memory platform for unit tests: resetting it.
#include "platform/fake/fake_platform.h"

#include "platform/fake/fake_state.h"

namespace lmx::fake {

namespace detail {

std::mutex& stateLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace detail

void reset() {
    resetRegistry();
    detail::resetEnvironment();
    detail::resetFiles();
    detail::resetModules();
    detail::resetUi();
    detail::resetConsole();
    detail::resetSystemInfo();
    detail::resetBrowser();
    detail::resetDesktop();
}

}  // namespace lmx::fake
