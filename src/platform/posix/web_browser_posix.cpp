// COM and the web browser. Linux only: there are no apartments, and the browser is a program
// started without a shell.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com_runtime.h"
#include "platform/posix/program_start_posix.h"
#include "platform/web_browser.h"

namespace lmx::platform {

namespace {

constexpr char kDefaultBrowser[] = "xdg-open";

// The first entry of $BROWSER, else xdg-open.
std::string browserProgram() {
    const char* list = std::getenv("BROWSER");
    std::string first = list == nullptr ? std::string() : std::string(list).substr(0, std::strcspn(list, ":"));
    return first.empty() ? kDefaultBrowser : first;
}

}  // namespace

HRESULT comInitialize() { return S_OK; }

void comUninitialize() {}

bool openInBrowser(const char* address) {
    if (address == nullptr) return false;
    std::string program = browserProgram();
    std::string argument = address;
    char* arguments[] = {&program[0], &argument[0], nullptr};
    // The browser may run for as long as the user keeps it: the caller (a Java thread, often
    // the event thread) is not held until it ends.
    return posix::startProgram(program.c_str(), arguments);
}

}  // namespace lmx::platform
