// Starting a program as a desktop would, Linux only: the library's use of the one process API
// (platform/posix/program_posix.h) for the control panel and the web browser.
#pragma once

#include "platform/desktop/desktop_export.h"

namespace lmx::platform::posix {

// Starts the program (a path, or a name looked up on PATH) with the arguments (argv, null at
// the end; the first is the program's own name), without a shell. The program gets default
// signal handling with nothing blocked and none of this process's descriptors but the three
// standard ones. It is not waited for: a thread of its own collects its exit in the
// background. False when it could not be started.
LMX_DESKTOP_API bool startProgram(const char* file, char* const arguments[]);

}  // namespace lmx::platform::posix
