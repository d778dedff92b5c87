// Starting programs through the real ShellExecuteExA. Windows only.
#include <windows.h>

#include <shellapi.h>

#include "platform/shell_execute.h"

namespace lmx::platform {

// The record as 32-bit Windows lays it out.
static_assert(sizeof(SHELLEXECUTEINFOA) == 60, "SHELLEXECUTEINFOA is 60 bytes on 32-bit Windows");

bool shellExecute(const char* file, const char* parameters, int show) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof(info);
    // No flags: the call returns once the program is started and keeps no process handle.
    info.fMask = 0;
    info.hwnd = nullptr;
    info.lpVerb = nullptr;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = nullptr;
    info.nShow = show;
    return ShellExecuteExA(&info) != FALSE;
}

}  // namespace lmx::platform
