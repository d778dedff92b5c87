// Windows, the message loop, popup menus, the cursor and icons through the real user32.
// Windows only.
#include <windows.h>

#include "platform/window.h"

namespace lmx::platform {

// The portable procedure type is handed to RegisterClassA as it is: both are functions of a
// handle, a 32-bit message number and two pointer-sized parameters returning a pointer-sized
// result (__stdcall on 32-bit Windows, the one calling convention of x86-64 on 64-bit), so the
// two signatures are one binary shape and the system calls ours directly.
static_assert(sizeof(WPARAM) == sizeof(uintptr_t), "WPARAM is the first message parameter");
static_assert(sizeof(LPARAM) == sizeof(intptr_t), "LPARAM is the second message parameter");
static_assert(sizeof(LRESULT) == sizeof(intptr_t), "LRESULT is the procedure's result");
static_assert(sizeof(UINT) == sizeof(uint32_t), "UINT is the message number");
static_assert(sizeof(HWND) == sizeof(WindowHandle), "a window handle is a pointer");

// The item record as the menu calls expect it: the form with the item's bitmap, 48 bytes on
// 32-bit Windows and 80 on 64-bit, where its five handles and pointers take 8 bytes each.
static_assert(sizeof(MENUITEMINFOA) == (sizeof(void*) == 8 ? 80 : 48), "MENUITEMINFOA is the form with the bitmap");

namespace {

HWND toWindow(WindowHandle window) { return static_cast<HWND>(window); }
HMENU toMenu(MenuHandle menu) { return static_cast<HMENU>(menu); }
HINSTANCE toInstance(ModuleHandle module) { return static_cast<HINSTANCE>(module); }

}  // namespace

// --- windows ------------------------------------------------------------------------------------

bool registerWindowClass(const char* className, ModuleHandle instance, WindowProcedure procedure) {
    WNDCLASSA windowClass = {};
    windowClass.style = 0;
    windowClass.lpfnWndProc = reinterpret_cast<WNDPROC>(procedure);
    windowClass.hInstance = toInstance(instance);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = className;
    return RegisterClassA(&windowClass) != 0;
}

WindowHandle createOverlappedWindow(const char* className, const char* title, ModuleHandle instance) {
    return CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, toInstance(instance), nullptr);
}

void hideWindow(WindowHandle window) { ShowWindow(toWindow(window), SW_HIDE); }

bool destroyWindow(WindowHandle window) { return DestroyWindow(toWindow(window)) != FALSE; }

void setWindowUserData(WindowHandle window, void* data) {
    SetWindowLongPtrA(toWindow(window), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
}

void* windowUserData(WindowHandle window) {
    return reinterpret_cast<void*>(GetWindowLongPtrA(toWindow(window), GWLP_USERDATA));
}

bool postMessage(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    return PostMessageA(toWindow(window), message, first, second) != FALSE;
}

intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    return SendMessageA(toWindow(window), message, first, second);
}

void postQuitMessage(int exitCode) { PostQuitMessage(exitCode); }

intptr_t defaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    return DefWindowProcA(toWindow(window), message, first, second);
}

void runMessageLoop() {
    MSG message;
    // 0 is the quit message; -1 an error (an invalid argument), which would repeat for ever.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

uint32_t windowThread(WindowHandle window) { return GetWindowThreadProcessId(toWindow(window), nullptr); }

uint32_t currentThread() { return GetCurrentThreadId(); }

WindowHandle findWindow(const char* className, const char* title) { return FindWindowA(className, title); }

WindowHandle findChildWindow(WindowHandle parent, const char* className) {
    return FindWindowExA(toWindow(parent), nullptr, className, nullptr);
}

bool windowRect(WindowHandle window, Rect& rect) {
    RECT screen;
    if (!GetWindowRect(toWindow(window), &screen)) return false;
    rect = {screen.left, screen.top, screen.right, screen.bottom};
    return true;
}

bool cursorPosition(Point& point) {
    POINT screen;
    if (!GetCursorPos(&screen)) return false;
    point = {screen.x, screen.y};
    return true;
}

bool setForegroundWindow(WindowHandle window) { return SetForegroundWindow(toWindow(window)) != FALSE; }

// --- menus --------------------------------------------------------------------------------------

MenuHandle createPopupMenu() { return CreatePopupMenu(); }

void destroyMenu(MenuHandle menu) {
    if (menu != nullptr) DestroyMenu(toMenu(menu));
}

bool appendMenuString(MenuHandle menu, uint32_t flags, uint32_t command, const char* text) {
    return AppendMenuA(toMenu(menu), MF_STRING | flags, command, text) != FALSE;
}

bool appendMenuSeparator(MenuHandle menu) { return AppendMenuA(toMenu(menu), MF_SEPARATOR, 0, nullptr) != FALSE; }

bool setMenuItemState(MenuHandle menu, uint32_t command, uint32_t state) {
    MENUITEMINFOA item = {};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_STATE;
    item.fState = state;
    return SetMenuItemInfoA(toMenu(menu), command, FALSE, &item) != FALSE;
}

bool trackPopupMenu(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner) {
    return TrackPopupMenu(toMenu(menu), flags, x, y, 0, toWindow(owner), nullptr) != FALSE;
}

// --- icons --------------------------------------------------------------------------------------

IconHandle loadSharedIcon(ModuleHandle module, uint32_t id) {
    // Width and height 0 without LR_DEFAULTSIZE: the resource's own size, not the system metric's.
    return LoadImageA(toInstance(module), MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, LR_SHARED);
}

}  // namespace lmx::platform
