/*
 * Keeps one piece of state, the scratch folder's path, in a function-local static where empty
 * means that no folder exists. scratchFolder() fills it, makeFolder() builds on it and
 * removeScratchFolder() empties it, so paths handed out before a removal go stale. writeFile() and
 * the environment helpers use the caller's values as they are.
 */
#include "bench_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace lmx::bench {

namespace {

std::string& folderPath() {
    static std::string path;
    return path;
}

}  // namespace

const std::string& scratchFolder() {
    std::string& path = folderPath();
    if (!path.empty()) return path;
    // mkdtemp() writes the chosen name over the six X's, so it needs a writable buffer; path is
    // set only after success, and a failed call leaves the next one free to try again.
    std::string base = std::filesystem::temp_directory_path().string() + "/lmx-micro-bench-XXXXXX";
    if (::mkdtemp(&base[0]) == nullptr) throw std::runtime_error("cannot create a scratch folder below " + base);
    path = base;
    return path;
}

void removeScratchFolder() {
    std::string& path = folderPath();
    if (path.empty()) return;
    // Given an error_code, remove_all() does not throw when a deletion fails, so main() still gets
    // to its summary.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    path.clear();
}

std::string makeFolder(const std::string& relative) {
    std::string path = scratchFolder() + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
}

void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a write that fails only then is still seen by the check
    // below.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

void setEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void unsetEnv(const char* name) { ::unsetenv(name); }

std::string systemRegistryText(int keys, const std::string& javaHome) {
    // What a machine's hive holds besides the product: many vendors' keys of a few values,
    // strings, numbers and binary data, with a comment as a hand-edited file has.
    std::string text = "Windows Registry Editor Version 5.00\n\n; written by the micro benchmarks\n\n";
    const int productAt = keys / 2;
    char line[256];
    for (int i = 0; i < keys; ++i) {
        if (i == productAt) {
            text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]\n";
            text += "\"JavaHome\"=\"" + javaHome + "\"\n";
            text += "\"HideSystemTrayIcon\"=dword:00000000\n\n";
            continue;
        }
        // The three numbers in the name are i split up, which keeps names unique: i = 1234 gives
        // Vendor024, Application 3, Settings 4, and 24 * 50 + 3 * 10 + 4 is 1234 again.
        std::snprintf(line, sizeof line,
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor%03d\\Application %d\\Settings %d]\n"
                      "\"InstallPath\"=\"/opt/vendor%03d/application%d\"\n"
                      "\"Version\"=\"%d.%d.%d\"\n"
                      "\"Flags\"=dword:%08x\n"
                      "\"Signature\"=hex:%02x,%02x,00,ff,10,20\n\n",
                      i / 50, (i / 10) % 5, i % 10, i / 50, (i / 10) % 5, i % 7, i % 13, i, i * 37, i & 0xff,
                      (i >> 8) & 0xff);
        text += line;
    }
    return text;
}

}  // namespace lmx::bench
