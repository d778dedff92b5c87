// Message windows and their thread's message loop, popup menus, the cursor, and icons: what
// the console component's hidden window needs. The win32 backend calls the real user32; the
// posix backend and the fake keep windows, per-thread message queues and menus of their own
// (desktop/), so that the same window procedure runs on every build.
#pragma once

#include <cstdint>

#include "platform/com_types.h"
#include "platform/module.h"
#include "platform/unique_handle.h"

namespace lmx::platform {

using WindowHandle = void*;
using MenuHandle = void*;
using IconHandle = void*;

// A window procedure: message, first parameter (WPARAM), second parameter (LPARAM), result.
typedef intptr_t(LMX_STDCALL* WindowProcedure)(WindowHandle window, uint32_t message, uintptr_t first,
                                               intptr_t second);

// Message numbers the library sends, handles or receives as tray notifications.
constexpr uint32_t kWmNull = 0x0000;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;
constexpr uint32_t kWmLButtonDblClk = 0x0203;
constexpr uint32_t kWmRButtonDown = 0x0204;
constexpr uint32_t kWmRButtonUp = 0x0205;
constexpr uint32_t kWmUser = 0x0400;
constexpr uint32_t kNinBalloonShow = kWmUser + 2;
constexpr uint32_t kNinBalloonHide = kWmUser + 3;
constexpr uint32_t kNinBalloonTimeout = kWmUser + 4;
constexpr uint32_t kNinBalloonUserClick = kWmUser + 5;

// --- windows ------------------------------------------------------------------------------------

// RegisterClassA: style 0, no extra bytes, no icon, cursor or menu, the stock white brush as
// background. False when the class cannot be registered (for example because it already is).
bool registerWindowClass(const char* className, ModuleHandle instance, WindowProcedure procedure);

// CreateWindowExA of an overlapped window (WS_OVERLAPPEDWINDOW, extended style 0) at the
// system's default position and size, without parent, menu or creation data; it belongs to
// the calling thread. Null on failure.
WindowHandle createOverlappedWindow(const char* className, const char* title, ModuleHandle instance);

// ShowWindow(SW_HIDE).
void hideWindow(WindowHandle window);

// DestroyWindow: only the thread that owns the window may destroy it; false otherwise. The
// window procedure receives WM_DESTROY before the handle becomes invalid.
bool destroyWindow(WindowHandle window);

// The window's user data (GWL_USERDATA): set, and read (null when none or no window).
void setWindowUserData(WindowHandle window, void* data);
void* windowUserData(WindowHandle window);

// PostMessageA: queues the message for the thread that owns the window; false for a window
// that does not exist.
bool postMessage(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second);

// SendMessageA from the window's own thread or another: the window procedure runs on the
// window's thread and its result is returned.
intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second);

// PostQuitMessage: ends the calling thread's message loop.
void postQuitMessage(int exitCode);

// DefWindowProcA.
intptr_t defaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second);

// GetMessageA, TranslateMessage and DispatchMessageA for every window of the calling thread,
// until the quit message arrives.
void runMessageLoop();

// The identifier of the thread that owns the window (GetWindowThreadProcessId), 0 for none.
uint32_t windowThread(WindowHandle window);
// The calling thread's identifier, as windowThread gives it.
uint32_t currentThread();

// FindWindowA / FindWindowExA: a top-level window, or a child of parent, by class (and
// title, when not null). Null when none.
WindowHandle findWindow(const char* className, const char* title);
WindowHandle findChildWindow(WindowHandle parent, const char* className);

struct Point {
    int32_t x;
    int32_t y;
};

struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// GetWindowRect in screen coordinates; false for no window.
bool windowRect(WindowHandle window, Rect& rect);
// GetCursorPos in screen coordinates.
bool cursorPosition(Point& point);
// SetForegroundWindow.
bool setForegroundWindow(WindowHandle window);

// --- menus --------------------------------------------------------------------------------------

constexpr uint32_t kMfString = 0x0000;
constexpr uint32_t kMfSeparator = 0x0800;
constexpr uint32_t kMfDefault = 0x1000;
constexpr uint32_t kMfsDefault = 0x1000;
constexpr uint32_t kMfsGrayed = 0x0003;
constexpr uint32_t kTpmRightButton = 0x0002;

// CreatePopupMenu; DestroyMenu.
MenuHandle createPopupMenu();
void destroyMenu(MenuHandle menu);
// A popup menu owned: destroyed when its owner goes. Any thread may destroy a menu.
using UniqueMenu = UniqueHandle<MenuHandle, destroyMenu>;
// AppendMenuA with a string item (flags may add MF_DEFAULT) or a separator.
bool appendMenuString(MenuHandle menu, uint32_t flags, uint32_t command, const char* text);
bool appendMenuSeparator(MenuHandle menu);
// SetMenuItemInfoA of the item with that command number, with only its state set.
bool setMenuItemState(MenuHandle menu, uint32_t command, uint32_t state);
// TrackPopupMenu at the screen position; the window receives WM_COMMAND for a chosen item,
// after this returns. False when the menu could not be shown; a menu closed without a choice
// is no failure.
bool trackPopupMenu(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner);

// --- icons --------------------------------------------------------------------------------------

// LoadImageA of the module's icon resource at its default size, shared (LR_SHARED): the system
// owns it. Null when the module has no such icon.
IconHandle loadSharedIcon(ModuleHandle module, uint32_t id);

}  // namespace lmx::platform
