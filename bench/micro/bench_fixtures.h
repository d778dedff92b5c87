// The benchmarks' files on disk: one scratch folder per run, created on first use and removed
// when the run ends, and the small helpers that fill it and point the environment at it.
#pragma once

#include <string>

namespace lmx::bench {

// The run's scratch folder (absolute); created on first use.
const std::string& scratchFolder();
// Removes the scratch folder and everything in it; a later use creates a new one.
void removeScratchFolder();

// Creates the folder below the scratch folder, with every folder above it; its absolute path.
std::string makeFolder(const std::string& relative);
// Writes the whole file, replacing it. Throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const std::string& text);
void setEnv(const char* name, const std::string& value);
void unsetEnv(const char* name);

// A system.reg of the registry export format naming that many keys, most of them other
// programs' keys with a few values each; one of them, near the middle, is the product's key
// with "JavaHome" set to javaHome. No key is named twice.
std::string systemRegistryText(int keys, const std::string& javaHome);

}  // namespace lmx::bench
