// The fake backend's shared state: one lock for all of it, since tests call the library from
// several threads at once.
#pragma once

#include <mutex>
#include <string>

namespace lmx::fake::detail {

std::mutex& stateLock();

void resetEnvironment();
void resetFiles();
void resetModules();
void resetUi();
void resetConsole();
void resetSystemInfo();
void resetBrowser();
void resetDesktop();

// The path moduleFileName answers for the main executable.
std::string mainExecutablePath();

}  // namespace lmx::fake::detail
