// The system libraries that the library loads by name on Windows and that Linux lacks,
// provided by the posix backend itself: "shell32.dll" and "shfolder.dll" with their folder
// functions, which answer with the XDG folders.
#pragma once

#include "platform/module.h"

namespace lmx::platform::posix {

// The built-in library of that name (compared without case), or null.
ModuleHandle findBuiltinLibrary(const char* name);
bool isBuiltinLibrary(ModuleHandle module);
// An export of a built-in library, or null.
void* builtinExport(ModuleHandle module, const char* name);
const char* builtinLibraryName(ModuleHandle module);

}  // namespace lmx::platform::posix
