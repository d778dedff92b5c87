// The process console: where the VM's own output goes when a console was asked for.
#pragma once

#include <cstddef>

namespace lmx::platform {

// AllocConsole: gives the process a console of its own. False when it already has one.
bool allocConsole();

// FreeConsole.
void freeConsole();

// Writes the characters to the standard output handle as console output, all of them. False
// when the system would not take them all.
bool writeConsole(const char* text, size_t length);

}  // namespace lmx::platform
