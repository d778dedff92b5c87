// The win32 body of report.h. The program is built for the Windows subsystem, so that starting
// it from the tray menu (ShellExecuteExA) opens no console window that would vanish with the
// text at once. Its text goes, in this order, to standard output or standard error when the
// starter gave it one (a redirection, a pipe), to the console of the command prompt that
// started it, and otherwise into a message box.
#include "report.h"

#include <windows.h>

#include "lmx_product.h"

namespace lmxpanel {

namespace {

constexpr char kCaption[] = LMX_PRODUCT_NAME "(TM) Control Panel";

// A handle that leads somewhere: GetStdHandle gives null or INVALID_HANDLE_VALUE when the
// starter handed none, and a handle of no known kind cannot be written to either.
bool usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool writeAll(HANDLE handle, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        DWORD chunk = 0;
        if (!WriteFile(handle, text.data() + written, static_cast<DWORD>(text.size() - written), &chunk, nullptr) ||
            chunk == 0)
            return false;
        written += chunk;
    }
    return true;
}

// The console of the process that started this one, when that process has one (a command
// prompt): a program of the Windows subsystem gets no console of its own.
bool writeToParentConsole(const std::string& text) {
    if (GetConsoleWindow() == nullptr && !AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return false;
    bool written = writeAll(console, text);
    CloseHandle(console);
    return written;
}

UINT iconOf(Severity severity) {
    switch (severity) {
        case Severity::Warning: return MB_ICONWARNING;
        case Severity::Error: return MB_ICONERROR;
        case Severity::Information: break;
    }
    return MB_ICONINFORMATION;
}

}  // namespace

void showText(const std::string& text, Severity severity) {
    HANDLE output = GetStdHandle(severity == Severity::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (usable(output) && writeAll(output, text)) return;
    if (writeToParentConsole(text)) return;
    MessageBoxA(nullptr, text.c_str(), kCaption, MB_OK | iconOf(severity));
}

}  // namespace lmxpanel
