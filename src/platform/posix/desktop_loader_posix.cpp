// The desktop for liblmxcore.so, loaded at its first use: when the console component makes its
// window or a link is opened, not when the library is loaded, so that a start with the tray
// hidden maps nothing of it (nor of what it loads, sd-bus among it). A copy already loaded by
// name comes first, so that a host and the library share one desktop; else the file beside
// this library, else the system's search. Without it, nothing of the desktop works: windows,
// menus and icons cannot be made and programs cannot be started. Linux only.
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/desktop/desktop_entry_points.h"
#include "platform/shell_execute.h"
#include "platform/posix/program_start_posix.h"

namespace lmx::platform {

namespace {

const DesktopEntryPoints* entryPoints(void* library) {
    using Lookup = const DesktopEntryPoints* (*)();
    auto lookup = reinterpret_cast<Lookup>(dlsym(library, LMX_DESKTOP_ENTRY_POINTS));
    const DesktopEntryPoints* table = lookup != nullptr ? lookup() : nullptr;
    return table != nullptr && table->size == sizeof(DesktopEntryPoints) ? table : nullptr;
}

// The desktop library in the folder of the file, if it is there.
void* openBeside(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return nullptr;
    const std::string beside = file.substr(0, slash + 1) + LMX_DESKTOP_LIBRARY_NAME;
    return dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* openDesktop() {
    if (void* loaded = dlopen(LMX_DESKTOP_LIBRARY_NAME, RTLD_NOW | RTLD_NOLOAD)) return loaded;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&openDesktop), &self) != 0 && self.dli_fname != nullptr) {
        // Beside the library as it was named, then beside its file when that name is a link.
        if (void* library = openBeside(self.dli_fname)) return library;
        if (char* real = realpath(self.dli_fname, nullptr)) {
            void* library = openBeside(real);
            std::free(real);
            if (library != nullptr) return library;
        }
    }
    return dlopen(LMX_DESKTOP_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
}

// The table, loaded once; null when there is no desktop library. The library is never
// unloaded (it is built not to be): threads of this module run its code to the end.
const DesktopEntryPoints* desktop() {
    static const DesktopEntryPoints* table = [] {
        void* library = openDesktop();
        return library != nullptr ? entryPoints(library) : nullptr;
    }();
    return table;
}

// Calls the desktop's entry, or answers the fall-back when there is no desktop.
template <typename Entry, typename Result, typename... Arguments>
Result call(Entry DesktopEntryPoints::*entry, Result fallback, Arguments&&... arguments) {
    const DesktopEntryPoints* table = desktop();
    return table != nullptr ? (table->*entry)(std::forward<Arguments>(arguments)...) : fallback;
}

template <typename Entry, typename... Arguments>
void callVoid(Entry DesktopEntryPoints::*entry, Arguments&&... arguments) {
    if (const DesktopEntryPoints* table = desktop()) (table->*entry)(std::forward<Arguments>(arguments)...);
}

}  // namespace

using E = DesktopEntryPoints;

bool registerWindowClass(const char* className, ModuleHandle instance, WindowProcedure procedure) {
    return call(&E::registerWindowClass, false, className, instance, procedure);
}
WindowHandle createOverlappedWindow(const char* className, const char* title, ModuleHandle instance) {
    return call(&E::createOverlappedWindow, WindowHandle{nullptr}, className, title, instance);
}
void hideWindow(WindowHandle window) { callVoid(&E::hideWindow, window); }
bool destroyWindow(WindowHandle window) { return call(&E::destroyWindow, false, window); }
void setWindowUserData(WindowHandle window, void* data) { callVoid(&E::setWindowUserData, window, data); }
void* windowUserData(WindowHandle window) { return call(&E::windowUserData, static_cast<void*>(nullptr), window); }
bool postMessage(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    return call(&E::postMessage, false, window, message, first, second);
}
intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    return call(&E::sendMessage, intptr_t{0}, window, message, first, second);
}
void postQuitMessage(int exitCode) { callVoid(&E::postQuitMessage, exitCode); }
intptr_t defaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    return call(&E::defaultWindowProcedure, intptr_t{0}, window, message, first, second);
}
// Without a desktop there is no message to wait for: the loop ends at once.
void runMessageLoop() { callVoid(&E::runMessageLoop); }
uint32_t windowThread(WindowHandle window) { return call(&E::windowThread, uint32_t{0}, window); }
uint32_t currentThread() { return call(&E::currentThread, uint32_t{0}); }
WindowHandle findWindow(const char* className, const char* title) {
    return call(&E::findWindow, WindowHandle{nullptr}, className, title);
}
WindowHandle findChildWindow(WindowHandle parent, const char* className) {
    return call(&E::findChildWindow, WindowHandle{nullptr}, parent, className);
}
bool windowRect(WindowHandle window, Rect& rect) { return call(&E::windowRect, false, window, rect); }
bool cursorPosition(Point& point) { return call(&E::cursorPosition, false, point); }
bool setForegroundWindow(WindowHandle window) { return call(&E::setForegroundWindow, false, window); }
MenuHandle createPopupMenu() { return call(&E::createPopupMenu, MenuHandle{nullptr}); }
void destroyMenu(MenuHandle menu) { callVoid(&E::destroyMenu, menu); }
bool appendMenuString(MenuHandle menu, uint32_t flags, uint32_t command, const char* text) {
    return call(&E::appendMenuString, false, menu, flags, command, text);
}
bool appendMenuSeparator(MenuHandle menu) { return call(&E::appendMenuSeparator, false, menu); }
bool setMenuItemState(MenuHandle menu, uint32_t command, uint32_t state) {
    return call(&E::setMenuItemState, false, menu, command, state);
}
bool trackPopupMenu(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner) {
    return call(&E::trackPopupMenu, false, menu, flags, x, y, owner);
}
IconHandle loadSharedIcon(ModuleHandle module, uint32_t id) {
    return call(&E::loadSharedIcon, IconHandle{nullptr}, module, id);
}
bool shellNotifyIcon(uint32_t request, const NotifyIconRecord& record) {
    return call(&E::shellNotifyIcon, false, request, record);
}
bool shellExecute(const char* file, const char* parameters, int show) {
    return call(&E::shellExecute, false, file, parameters, show);
}

namespace posix {

bool startProgram(const char* file, char* const arguments[]) {
    return call(&E::startProgram, false, file, arguments);
}

}  // namespace posix

}  // namespace lmx::platform
