// Starting programs through the real ShellExecuteExA. Windows only.
#include <windows.h>

#include <shellapi.h>

#include "platform/shell_execute.h"

namespace lmx::platform {

// The record as Windows lays it out: 60 bytes on 32-bit Windows, 112 on 64-bit, where its
// handles and pointers take 8 bytes and are aligned to 8.
static_assert(sizeof(SHELLEXECUTEINFOA) == (sizeof(void*) == 8 ? 112 : 60), "SHELLEXECUTEINFOA has the system's size");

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
