#include "tray/web_page_launcher.h"

#include "platform/com_runtime.h"
#include "platform/web_browser.h"

namespace lmx {

void WebPageLauncher::OpenWebPage(const char* address) {
    if (address == nullptr) return;
    platform::ScopedComInitialization com;
    if (!com.succeeded()) return;
    // The outcome is not the caller's business: the user sees the page or nothing.
    platform::openInBrowser(address);
}

}  // namespace lmx
