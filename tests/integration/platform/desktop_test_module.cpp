// A second module for the desktop tests, loaded with dlopen as a host loads the library: it has
// its own copy of the real backend, and its tray-like window, icon and menu must land on the
// one desktop of liblmxdesktop.so that the test program sees.
#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "platform/notification_area.h"
#include "platform/window.h"

#define LMX_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace lmx::platform;

constexpr char kClassName[] = "Lmx Desktop Test Module";
constexpr uint32_t kCallback = 3005;
constexpr uint32_t kEnd = kWmUser + 1;

std::thread moduleThread;
WindowHandle moduleWindow = nullptr;
std::atomic<uint32_t> lastCommand{0};

NotifyIconRecord iconRecord(WindowHandle window) {
    NotifyIconRecord record{};
    record.window = window;
    record.flags = kNifMessage | kNifIcon | kNifTip;
    record.callbackMessage = kCallback;
    record.icon = loadSharedIcon(nullptr, 3001);
    std::strcpy(record.tip, "From the module");
    return record;
}

intptr_t LMX_STDCALL procedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    if (message == kWmDestroy) {
        postQuitMessage(0);
        return 0;
    }
    if (message == kEnd) {
        shellNotifyIcon(kNimDelete, iconRecord(window));
        destroyWindow(window);
        return 0;
    }
    if (message == kWmCommand) {
        lastCommand = static_cast<uint32_t>(first & 0xFFFF);
        return 0;
    }
    if (message == kCallback && second == kWmRButtonUp) {
        MenuHandle menu = createPopupMenu();
        appendMenuString(menu, kMfDefault, 41, "&First");
        appendMenuSeparator(menu);
        appendMenuString(menu, 0, 42, "&Second");
        Point cursor{0, 0};
        cursorPosition(cursor);
        trackPopupMenu(menu, kTpmRightButton, cursor.x, cursor.y, window);
        destroyMenu(menu);
        return 0;
    }
    return defaultWindowProcedure(window, message, first, second);
}

}  // namespace

// Starts the module's window thread; answers its window once the icon is in place.
LMX_MODULE_EXPORT void* lmxModuleStart() {
    // Registered once per process, like the library's class; a second start finds it.
    registerWindowClass(kClassName, nullptr, &procedure);
    std::promise<WindowHandle> ready;
    std::future<WindowHandle> made = ready.get_future();
    moduleThread = std::thread([&ready] {
        WindowHandle window = createOverlappedWindow(kClassName, "Module Window", nullptr);
        if (window != nullptr) shellNotifyIcon(kNimAdd, iconRecord(window));
        ready.set_value(window);
        if (window != nullptr) runMessageLoop();
    });
    moduleWindow = made.get();
    return moduleWindow;
}

LMX_MODULE_EXPORT uint32_t lmxModuleLastCommand() { return lastCommand; }

// Removes the icon and ends the window on its own thread, then waits for the thread.
LMX_MODULE_EXPORT void lmxModuleStop() {
    postMessage(moduleWindow, kEnd, 0, 0);
    if (moduleThread.joinable()) moduleThread.join();
}
