// Starting a program through the shell.
#pragma once

namespace lmx::platform {

constexpr int kSwShow = 5;

// ShellExecuteExA with the default verb, no owner window, no directory and fMask 0; returns
// at once, without waiting for the program. False when it could not be started. On Linux the
// file is run directly (no shell) with the parameters, when not empty, as its one argument.
bool shellExecute(const char* file, const char* parameters, int show);

}  // namespace lmx::platform
