// Window classes, message windows and each thread's message queue, with the rules of the
// system's own: posted messages are handled in order on the thread that made the window, a
// message sent from another thread runs there while the sender waits (and handles what is sent
// to it meanwhile), only the owner may destroy a window, and a quit ends the loop once the
// messages before it are handled.
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/desktop/desktop_state.h"
#include "platform/window.h"

namespace lmx::platform {

using desktop::detail::Desktop;
using desktop::detail::desktop;
using desktop::detail::lookUpWindow;

namespace {

// Where CW_USEDEFAULT puts a new window; the windows here are never shown.
constexpr Rect kDefaultWindowRect = {0, 0, 640, 480};

// Class names are compared without letter case, as the system compares them.
std::string classKey(const char* name) {
    std::string key(name);
    for (char& c : key) c = lowerAscii(c);
    return key;
}

bool matches(const char* wanted, const std::string& actual) {
    return wanted == nullptr || equalsIgnoringAsciiCase(wanted, actual);
}

}  // namespace

LMX_DESKTOP_API bool registerWindowClass(const char* className, ModuleHandle instance, WindowProcedure procedure) {
    if (className == nullptr || className[0] == '\0' || procedure == nullptr) return false;
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    desktop::detail::WindowClass windowClass{className, instance, procedure};
    bool added = state.classes.emplace(classKey(className), std::move(windowClass)).second;
    if (added) desktop::detail::noteChange(state);
    return added;
}

LMX_DESKTOP_API WindowHandle createOverlappedWindow(const char* className, const char* title, ModuleHandle instance) {
    if (className == nullptr) return nullptr;
    Desktop& state = desktop();
    std::unique_lock<std::mutex> lock(state.lock);
    auto found = state.classes.find(classKey(className));
    if (found == state.classes.end()) return nullptr;
    desktop::detail::Window window;
    window.className = found->second.name;
    window.title = title != nullptr ? title : "";
    window.instance = instance;
    window.procedure = found->second.procedure;
    window.thread = desktop::detail::threadId();
    window.queue = desktop::detail::ownQueue(state);
    window.rect = kDefaultWindowRect;
    WindowProcedure procedure = window.procedure;
    WindowHandle handle = desktop::detail::newHandle(state);
    state.windows.emplace(reinterpret_cast<uintptr_t>(handle), std::move(window));
    desktop::detail::noteChange(state);
    lock.unlock();
    // The procedure meets the window before anyone else can; refused, it is destroyed again.
    if (procedure(handle, desktop::kWmCreate, 0, 0) != -1) return handle;
    destroyWindow(handle);
    return nullptr;
}

LMX_DESKTOP_API void hideWindow(WindowHandle window) {
    // Nothing to do: no window here is ever shown.
}

LMX_DESKTOP_API bool destroyWindow(WindowHandle window) {
    Desktop& state = desktop();
    std::unique_lock<std::mutex> lock(state.lock);
    desktop::detail::Window* record = lookUpWindow(state, window);
    if (record == nullptr || record->destroying || record->procedure == nullptr) return false;
    // Only the thread that owns a window may destroy it.
    if (record->thread != desktop::detail::threadId()) return false;
    record->destroying = true;
    WindowProcedure procedure = record->procedure;
    lock.unlock();
    // The window still exists while its procedure handles WM_DESTROY: its user data can be read.
    procedure(window, kWmDestroy, 0, 0);
    lock.lock();
    desktop::detail::eraseWindow(state, window);
    return true;
}

LMX_DESKTOP_API void setWindowUserData(WindowHandle window, void* data) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    desktop::detail::Window* record = lookUpWindow(state, window);
    if (record == nullptr) return;
    record->userData = data;
    desktop::detail::noteChange(state);
}

LMX_DESKTOP_API void* windowUserData(WindowHandle window) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    desktop::detail::Window* record = lookUpWindow(state, window);
    return record == nullptr ? nullptr : record->userData;
}

LMX_DESKTOP_API bool postMessage(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    desktop::detail::Window* record = lookUpWindow(state, window);
    if (record == nullptr) return false;
    // The shell's windows take every message and act on none.
    if (record->queue == nullptr) return true;
    record->queue->posted.push_back({window, message, first, second});
    record->queue->wake.notify_all();
    return true;
}

LMX_DESKTOP_API intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    Desktop& state = desktop();
    std::unique_lock<std::mutex> lock(state.lock);
    desktop::detail::Window* record = lookUpWindow(state, window);
    if (record == nullptr || record->procedure == nullptr) return 0;
    if (record->thread == desktop::detail::threadId()) {
        WindowProcedure procedure = record->procedure;
        lock.unlock();
        return procedure(window, message, first, second);
    }
    std::shared_ptr<desktop::detail::ThreadQueue> own = desktop::detail::ownQueue(state);
    auto request = std::make_shared<desktop::detail::SentMessage>();
    request->window = window;
    request->message = message;
    request->first = first;
    request->second = second;
    request->sender = own;
    record->queue->sent.push_back(request);
    record->queue->wake.notify_all();
    // While it waits, the sender handles what other threads send to it, so that two threads
    // that send to each other never wait for ever.
    while (!request->done) {
        if (!own->sent.empty()) {
            desktop::detail::handleSentMessage(lock, state, *own);
            continue;
        }
        own->wake.wait(lock);
    }
    return request->result;
}

LMX_DESKTOP_API void postQuitMessage(int exitCode) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    std::shared_ptr<desktop::detail::ThreadQueue> own = desktop::detail::ownQueue(state);
    own->quitPosted = true;
    own->wake.notify_all();
}

LMX_DESKTOP_API void runMessageLoop() {
    Desktop& state = desktop();
    std::unique_lock<std::mutex> lock(state.lock);
    std::shared_ptr<desktop::detail::ThreadQueue> own = desktop::detail::ownQueue(state);
    for (;;) {
        if (!own->sent.empty()) {
            desktop::detail::handleSentMessage(lock, state, *own);
            continue;
        }
        if (!own->posted.empty()) {
            desktop::detail::PostedMessage message = own->posted.front();
            own->posted.pop_front();
            desktop::detail::Window* record = lookUpWindow(state, message.window);
            // A message for a window destroyed since it was posted is dropped.
            if (record == nullptr || record->procedure == nullptr) continue;
            WindowProcedure procedure = record->procedure;
            lock.unlock();
            procedure(message.window, message.message, message.first, message.second);
            lock.lock();
            desktop::detail::noteChange(state);
            continue;
        }
        // The quit comes after every message posted before it, as the system's does.
        if (own->quitPosted) {
            own->quitPosted = false;
            return;
        }
        own->busy = false;
        desktop::detail::noteChange(state);
        own->wake.wait(lock);
        own->busy = true;
    }
}

LMX_DESKTOP_API uint32_t windowThread(WindowHandle window) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    desktop::detail::Window* record = lookUpWindow(state, window);
    return record == nullptr ? 0 : record->thread;
}

LMX_DESKTOP_API uint32_t currentThread() { return desktop::detail::threadId(); }

LMX_DESKTOP_API WindowHandle findWindow(const char* className, const char* title) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    // The newest window first, as the system searches from the top of its stacking order.
    for (auto it = state.windows.rbegin(); it != state.windows.rend(); ++it) {
        const desktop::detail::Window& window = it->second;
        if (window.parent == nullptr && matches(className, window.className) && matches(title, window.title))
            return reinterpret_cast<WindowHandle>(it->first);
    }
    return nullptr;
}

LMX_DESKTOP_API WindowHandle findChildWindow(WindowHandle parent, const char* className) {
    if (parent == nullptr) return findWindow(className, nullptr);
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    if (lookUpWindow(state, parent) == nullptr) return nullptr;
    for (auto it = state.windows.rbegin(); it != state.windows.rend(); ++it)
        if (it->second.parent == parent && matches(className, it->second.className))
            return reinterpret_cast<WindowHandle>(it->first);
    return nullptr;
}

LMX_DESKTOP_API bool windowRect(WindowHandle window, Rect& rect) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    desktop::detail::Window* record = lookUpWindow(state, window);
    if (record == nullptr) return false;
    rect = record->rect;
    return true;
}

LMX_DESKTOP_API bool cursorPosition(Point& point) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    point = state.cursor;
    return true;
}

LMX_DESKTOP_API bool setForegroundWindow(WindowHandle window) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    if (lookUpWindow(state, window) == nullptr) return false;
    state.foreground = window;
    desktop::detail::noteChange(state);
    return true;
}

}  // namespace lmx::platform
