#include "com/web_page_launcher.h"

#include <string_view>

#include "platform/ascii.h"
#include "platform/com_runtime.h"
#include "platform/web_browser.h"

namespace lmx {

namespace {

// Only http and https pages are opened. Any Java code in the VM can reach OpenWebPage, and the
// browser would also open local files, run the script of a javascript: address, or (on Linux,
// where the address is a program's argument) read an address that begins with "-" as an
// option.
bool isWebPageAddress(const char* address) {
    if (address == nullptr || address[0] == '-') return false;
    std::string_view text(address);
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (text.size() > scheme.size() && platform::equalsIgnoringAsciiCase(text.substr(0, scheme.size()), scheme))
            return true;
    return false;
}

}  // namespace

void WebPageLauncher::OpenWebPage(const char* address) {
    if (!isWebPageAddress(address)) return;
    platform::ScopedComInitialization com;
    if (!com.succeeded()) return;
    // The outcome is not the caller's business: the user sees the page or nothing.
    platform::openInBrowser(address);
}

}  // namespace lmx
