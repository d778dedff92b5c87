// Control of the in-memory platform that unit tests link in place of a real backend. Every
// platform call of the library then reads and records state here; reset() returns it all to
// a new machine (empty registry and environment, no files, no modules, nothing recorded).
// Threads, events and locks stay real.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/window.h"

namespace lmx::platform {
class RegistryStore;
}

namespace lmx::fake {

void reset();

// --- registry -------------------------------------------------------------------------------
platform::RegistryStore& registry(platform::Hive hive);
void resetRegistry();
// Number of successful key openings so far, to tell whether a value was read again.
int registryOpenCount();
// From now on (until resetRegistry) every opening, creation, read, write and deletion throws
// std::bad_alloc, as a backend that runs out of memory does.
void setRegistryOutOfMemory(bool outOfMemory);

// --- environment ----------------------------------------------------------------------------
void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);
// The value, or "<unset>".
std::string env(const std::string& name);
// What defaultSearchPath answers (default: empty, as on Windows).
void setDefaultSearchPath(const std::string& path);

// --- files ----------------------------------------------------------------------------------
void addFile(const std::string& path);
void removeFile(const std::string& path);
// The short form shortPathName answers for an existing path (default: the path itself).
void setShortPath(const std::string& path, const std::string& shortPath);
// A file with these bytes: openFileForReading and readFile give them.
void setFileContent(const std::string& path, const std::string& content);
// A folder: it exists, and opening it as a file fails.
void addFolder(const std::string& path);
// A file that is no regular file (a pipe, a device): it exists, and opening it fails.
void addSpecialFile(const std::string& path);
// The file exists but cannot be opened, as when another program holds it.
void setOpenRefused(const std::string& path);
// Calls of openFileForReading for the path, refused ones included.
int fileOpens(const std::string& path);
// Files opened and not yet closed.
int filesOpenNow();
void setWindowsDirectory(const std::string& path);
void setMainExecutablePath(const std::string& path);

// --- system information -------------------------------------------------------------------
// Bytes, as the 32-bit memory status record gives them. Default: 2 GiB physical, 2 GiB - 1
// available to the process.
void setMemoryStatus(uint32_t totalPhysical, uint32_t availableVirtual);
// Default: NT platform, version 5.1.
void setOsVersion(uint32_t platformId, uint32_t majorVersion, uint32_t minorVersion);
// Number of osVersion calls so far.
int osVersionQueries();

// The code page that toSystemCodePage converts to is Latin-1: characters above 255 become "?".

// --- modules --------------------------------------------------------------------------------
struct Module {
    std::string path;
    std::map<std::string, void*> exports;
    uint32_t loadError = 0;  // nonzero: loading fails with this code
    int loadCount = 0;       // references taken by loadLibrary, given back by freeLibrary
    int loadsEver = 0;       // loadLibrary calls that succeeded
    int freesEver = 0;       // freeLibrary calls
    bool pinned = false;
};

// A library file that loadLibrary can load by its path; the file exists from now on.
Module& addModule(const std::string& path, std::map<std::string, void*> exports = {});
// The registered module of that path, or null.
Module* module(const std::string& path);
// Marks a module as already loaded in the process (as if the host had loaded it).
void preload(const std::string& path);
// Number of loadLibrary calls, failed ones included, for any path.
int loadAttempts();

// --- user interface -------------------------------------------------------------------------
struct MessageBoxRecord {
    std::string text;
    std::string title;
    uint32_t flags;
};
const std::vector<MessageBoxRecord>& messageBoxes();
// The language loadString answers in: "en" (default), "de", "es", "fr", "it", "sv",
// "zh_TW", "ja", "ko", "zh_CN".
void setLanguage(const std::string& language);

// --- COM and the web browser ---------------------------------------------------------------
// What comInitialize answers (default S_OK).
void setComInitializeResult(int32_t result);
int comInitializations();
int comUninitializations();
// Addresses handed to openInBrowser, in order; its answer (default true).
const std::vector<std::string>& browserRequests();
void setBrowserResult(bool opened);
// openInBrowser records the address and then throws std::bad_alloc, as a backend that runs
// out of memory while it converts the address does.
void setBrowserOutOfMemory(bool outOfMemory);

// --- desktop: windows, menus, the notification area, program start --------------------------
// The windows, queues, menus and icons are those of the Linux desktop; the shell's side of them
// (icons, tips and balloons, delivering notifications, the menu chooser, cursor, taskbar, the
// log of requests, waits) is lmx::desktop in platform/desktop/desktop_shell.h.
// reset() empties the desktop too. Threads of an earlier test that still run lose their
// windows: what was queued for them is dropped, senders waiting for them get 0, and their
// message loops return. A test should still end the windows and threads it made.
// A thread's end destroys its windows, except in the win32 build: the i686 MinGW runtime gives
// no sign of a thread's end, so there its windows stay until destroyed or reset.

// Programs that shellExecute was asked to start, in order (empty for a null text), as the
// desktop's log of program starts holds them.
struct ShellExecution {
    std::string file;
    std::string parameters;
    int show;
};
std::vector<ShellExecution> shellExecutions();
// What shellExecute answers (default true).
void setShellExecuteResult(bool started);
// The icon resources that loadSharedIcon finds in every module (default: 3001 only); each
// (module, id) has one handle for the whole run.
void setIconIds(std::vector<uint32_t> ids);
// Every call of defaultWindowProcedure, in order.
struct DefaultProcedureCall {
    platform::WindowHandle window;
    uint32_t message;
    uintptr_t first;
    intptr_t second;
};
std::vector<DefaultProcedureCall> defaultProcedureCalls();

// --- console --------------------------------------------------------------------------------
int consoleAllocations();
int consoleReleases();
std::string consoleOutput();
// Whether writeConsole refuses the text (default false): nothing is written.
void setConsoleWritesFail(bool fail);

}  // namespace lmx::fake
