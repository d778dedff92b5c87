// The desktop library's entry points as one table, for a module that loads the library at its
// first use rather than linking it (liblmxcore.so): the library exports the one C function
// below, and the module calls everything through the table it returns. Linux only.
#pragma once

#include <cstdint>

#include "platform/desktop/desktop_export.h"
#include "platform/notification_area.h"
#include "platform/window.h"

namespace lmx::platform {

struct DesktopEntryPoints {
    // sizeof(DesktopEntryPoints) as the library was built: a module built against another
    // table does not use it.
    uint32_t size;
    bool (*registerWindowClass)(const char* className, ModuleHandle instance, WindowProcedure procedure);
    WindowHandle (*createOverlappedWindow)(const char* className, const char* title, ModuleHandle instance);
    void (*hideWindow)(WindowHandle window);
    bool (*destroyWindow)(WindowHandle window);
    void (*setWindowUserData)(WindowHandle window, void* data);
    void* (*windowUserData)(WindowHandle window);
    bool (*postMessage)(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second);
    intptr_t (*sendMessage)(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second);
    void (*postQuitMessage)(int exitCode);
    intptr_t (*defaultWindowProcedure)(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second);
    void (*runMessageLoop)();
    uint32_t (*windowThread)(WindowHandle window);
    uint32_t (*currentThread)();
    WindowHandle (*findWindow)(const char* className, const char* title);
    WindowHandle (*findChildWindow)(WindowHandle parent, const char* className);
    bool (*windowRect)(WindowHandle window, Rect& rect);
    bool (*cursorPosition)(Point& point);
    bool (*setForegroundWindow)(WindowHandle window);
    MenuHandle (*createPopupMenu)();
    void (*destroyMenu)(MenuHandle menu);
    bool (*appendMenuString)(MenuHandle menu, uint32_t flags, uint32_t command, const char* text);
    bool (*appendMenuSeparator)(MenuHandle menu);
    bool (*setMenuItemState)(MenuHandle menu, uint32_t command, uint32_t state);
    bool (*trackPopupMenu)(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner);
    IconHandle (*loadSharedIcon)(ModuleHandle module, uint32_t id);
    bool (*shellNotifyIcon)(uint32_t request, const NotifyIconRecord& record);
    bool (*shellExecute)(const char* file, const char* parameters, int show);
    bool (*startProgram)(const char* file, char* const arguments[]);
};

}  // namespace lmx::platform

// The library's file name, and the name of its one C entry point.
#define LMX_DESKTOP_LIBRARY_NAME "liblmxdesktop.so"
#define LMX_DESKTOP_ENTRY_POINTS "lmxDesktopEntryPoints"

extern "C" LMX_DESKTOP_API const lmx::platform::DesktopEntryPoints* lmxDesktopEntryPoints();
