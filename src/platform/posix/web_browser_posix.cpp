// COM and the web browser. Linux only: there are no apartments, and the browser is a program
// started without a shell.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/com_runtime.h"
#include "platform/web_browser.h"

extern char** environ;

namespace lmx::platform {

namespace {

constexpr char kDefaultBrowser[] = "xdg-open";

bool isWebAddress(const char* address) {
    std::string_view text(address);
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (text.size() > scheme.size() && equalsIgnoringAsciiCase(text.substr(0, scheme.size()), scheme)) return true;
    return false;
}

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
    if (address == nullptr || address[0] == '-' || !isWebAddress(address)) return false;
    std::string program = browserProgram();
    char* arguments[] = {&program[0], const_cast<char*>(address), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace lmx::platform
